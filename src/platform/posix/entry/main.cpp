// The process entry on POSIX: takes over the ending signals, reads the Linux
// options and xscreensaver's (entry/arguments.cpp) into the display's and
// sound's choices, registers the player's dialog templates (what the
// resource compiler gives the Windows player) and hands the Windows command
// line, without the program name, to WinMain as Windows does.
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/win32.h"
#include "platform/posix/display/display.h"
#include "platform/posix/entry/arguments.h"
#include "platform/posix/kernel/ending.h"
#include "platform/posix/kernel/tempdir.h"
#include "platform/posix/user/dialog_templates.h"
#include "platform/posix/winmm/audio.h"
#include "showfile/signature.h"

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nShowCmd);

namespace {

// In a window of another program the player has no use without it: the
// host learns at once (exit status 1) instead of a player running unseen.
bool ForeignOutputOpened(const KvaPlayerArguments &a) {
  if (a.output != kvaOutputForeign && a.output != kvaOutputRoot) return true;
  const char *backend = KvaDisplayBackendName();
  if (std::strcmp(backend, "x11") == 0) return true;
  const char *chosen = std::getenv("KVA_DISPLAY");
  return chosen && std::strcmp(chosen, "headless") == 0 && std::strcmp(backend, "headless") == 0;
}

// A hack lives no longer than the program that started it: a daemon that
// goes before it could signal its hack (it may be killed just after the
// start) would leave the hack playing into a window nobody shows. Its end
// comes as SIGTERM, the ordinary ending.
void EndWithParent(pid_t parent) {
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) KvaRequestEnd("the starting program is gone");
}

// The name the program was started by (a saver is often renamed: holiday,
// Demo.scr), without its folder.
std::string ProgramName(const char *argv0) {
  std::string name = argv0 && *argv0 ? argv0 : "kvasaver";
  size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Saving in a window of our own with the screen-saver password on: the
// display locks the screen (the host of another program's window locks it
// itself). The switch is the command line's first: /s, -s, /S...
bool LocksTheScreen(const KvaPlayerArguments &a) {
  if (a.output == kvaOutputForeign || a.output == kvaOutputRoot) return false;
  size_t at = a.commandLine.find_first_not_of(' ');
  if (at == std::string::npos || at + 1 >= a.commandLine.size()) return false;
  if ((a.commandLine[at] != '/' && a.commandLine[at] != '-') || (a.commandLine[at + 1] | 0x20) != 's') return false;
  HKEY key = nullptr;
  if (RegOpenKeyA(HKEY_CURRENT_USER, "Control Panel\\Desktop", &key) != ERROR_SUCCESS) return false;
  DWORD value = 0, size = sizeof value;
  LONG status = RegQueryValueExA(key, "ScreenSaveUsePassword", nullptr, nullptr, reinterpret_cast<BYTE *>(&value), &size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS && value != 0;  // as the password question reads it
}

// READAT over a file descriptor.
int ReadDescriptorAt(void *source, uint64_t offset, void *buffer, DWORD count) {
  int fd = *static_cast<int *>(source);
  return pread(fd, buffer, count, static_cast<off_t>(offset)) == static_cast<ssize_t>(count) ? 1 : 0;
}

// Whether this program carries a show: the player alone (as built, before
// kvamake appends a show to a copy of it) has nothing to play.
bool CarriesShow() {
  int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;  // not known: let the loader say
  struct stat st;
  int isSigned = 0;
  bool carries = fstat(fd, &st) != 0 ||
                 FindShowEnd(ReadDescriptorAt, &fd, static_cast<uint64_t>(st.st_size), &isSigned) != 0;
  close(fd);
  return carries;
}

}  // namespace

int main(int argc, char **argv) {
  pid_t parent = getppid();
  KvaEndOnSignals(argv);  // first, before any library starts a thread
  KvaPlayerArguments a = KvaParsePlayerArguments(argc, argv, std::getenv("XSCREENSAVER_WINDOW"));
  switch (a.action) {
    case KvaPlayerArguments::kHelp:
      std::fputs(KvaPlayerUsage(ProgramName(argv[0])).c_str(), stdout);
      return 0;
    case KvaPlayerArguments::kVersion:
      std::printf("kvasaver %s\n", KVA_VERSION);
      return 0;
    case KvaPlayerArguments::kUsageError: {
      std::string name = ProgramName(argv[0]);
      std::fprintf(stderr, "%s: %s\nTry '%s --help' for the options.\n", name.c_str(), a.error.c_str(), name.c_str());
      return 2;
    }
    case KvaPlayerArguments::kRun:
      break;
  }
  if (!CarriesShow()) {
    std::string name = ProgramName(argv[0]);
    std::fprintf(stderr,
                 "%s: this is the player alone, it carries no show; 'kvamake build SHOW.toml -o NAME' makes a saver "
                 "(a copy of it with a show)\n",
                 name.c_str());
    return 1;
  }
  if (a.output == kvaOutputForeign || a.output == kvaOutputRoot) EndWithParent(parent);
  if (a.mute) AudioSelectBackend("headless");
  KvaDisplayChooseOutput(a.output, a.window);
  if (LocksTheScreen(a)) KvaDisplayRequestLock();
  if (a.width || a.depth) KvaDisplayConfigure(a.width, a.height, a.depth, nullptr);
  if (!ForeignOutputOpened(a)) {
    std::fprintf(stderr, "kvasaver: nothing to draw into; ending\n");
    return 1;
  }
  KvaRegisterDialogTemplates(kvaDialogTemplates, kvaDialogTemplateCount);
  KvaRemoveStaleTempDirectories();  // what killed players left behind
  return WinMain(GetModuleHandleA(nullptr), nullptr, a.commandLine.data(), 1);
}
