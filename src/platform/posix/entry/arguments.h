// The Linux player's command line: the Windows switches (/s, /c, /p N,
// /l N, /a [N]) pass to WinMain as they are; xscreensaver's options (-root,
// -window-id ID, -window, -fps, also with two dashes) and the Linux options
// (--mute, --depth N, --screen WxH, --fullscreen, --help, --version) are
// turned into the display's and sound's choices and a Windows command line.
#pragma once
#include <cstdint>
#include <string>

#include "platform/posix/display/display.h"

struct KvaPlayerArguments {
  enum Action { kRun, kHelp, kVersion, kUsageError } action = kRun;
  std::string commandLine;  // for WinMain, without the program name
  KvaOutput output = kvaOutputDefault;
  uint64_t window = 0;      // kvaOutputForeign: the X window
  int depth = 0;            // 0: the environment's or 24
  int width = 0, height = 0;  // 0: the environment's or the output's
  bool mute = false;
  std::string error;        // kUsageError: what is wrong
};

// Reads argv (argv[0] is the program). 'xscreensaverWindow' is the value of
// $XSCREENSAVER_WINDOW (null when unset). Without a Windows switch the player
// saves: into $XSCREENSAVER_WINDOW when that names a window, else in a
// window of its own. The last of -root, -window-id, -window and --fullscreen
// decides where.
KvaPlayerArguments KvaParsePlayerArguments(int argc, const char *const *argv, const char *xscreensaverWindow);

// The usage text that --help prints, naming the program as it was started.
std::string KvaPlayerUsage(const std::string &program);
