// Reading the Linux player's command line (see arguments.h).
#include "platform/posix/entry/arguments.h"

#include <cctype>
#include <cstring>

namespace {

// The options of our own, with one dash or two; 'value' when one follows.
struct OptionName {
  const char *name;
  bool value;
};
// Names are stored without dashes and matched whole. A new entry also needs a branch in
// KvaParsePlayerArguments, or it is accepted and does nothing, as fps is.
constexpr OptionName kOptions[] = {
    {"help", false},  {"version", false}, {"root", false},  {"window", false},     {"window-id", true},
    {"fps", false},   {"mute", false},    {"depth", true},  {"screen", true},      {"fullscreen", false},
};

// A Windows switch: '/' and anything, '-' with a mode letter alone or before
// ':' or a digit, or a word without a dash (its first letter is the mode).
bool IsWindowsSwitch(const char *arg) {
  if (arg[0] == '/') return true;
  // A bare word passes through so that a switch can have a separate operand: in "/p 1234" the
  // second argument arrives here as "1234".
  if (arg[0] != '-') return true;
  char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(arg[1])));
  // The test for a zero letter is needed because strchr also finds the terminating zero, so a lone
  // "-" would otherwise count as a mode.
  if (!letter || !std::strchr("scpla", letter)) return false;
  char next = arg[2];
  // The character after the letter separates modes from options with the same initial: "-s",
  // "-p:12" and "-p12" are switches, while "-screen" and "-cfoo" go on to FindOption.
  return next == 0 || next == ':' || std::isdigit(static_cast<unsigned char>(next));
}

// The option 'arg' names (with its "=value" part split off), or null.
const OptionName *FindOption(const char *arg, std::string *inlineValue, bool *hasInline) {
  // Relies on arg starting with a dash, which holds because IsWindowsSwitch has already taken
  // everything else.
  const char *name = arg + (arg[1] == '-' ? 2 : 1);
  std::string word = name;
  *hasInline = false;
  size_t eq = word.find('=');
  // Only the first '=' splits: "--depth=8" gives the word "depth" and the value "8", and
  // "--depth=" gives an empty value that still counts as inline.
  if (eq != std::string::npos) {
    *inlineValue = word.substr(eq + 1);
    *hasInline = true;
    word.resize(eq);
  }
  for (const OptionName &o : kOptions)
    if (word == o.name) return &o;
  return nullptr;
}

// Builds a fresh result, so nothing read from earlier arguments survives an error.
KvaPlayerArguments Failed(std::string what) {
  KvaPlayerArguments a;
  a.action = KvaPlayerArguments::kUsageError;
  a.error = std::move(what);
  return a;
}

}  // namespace

// Goes through the arguments once, left to right, and settles the defaults after the loop. The
// first bad option ends the parse, even when help was asked for before it.
KvaPlayerArguments KvaParsePlayerArguments(int argc, const char *const *argv, const char *xscreensaverWindow) {
  KvaPlayerArguments a;
  bool chosen = false;  // an option said where to show
  for (int i = 1; i < argc; ++i) {
    const char *arg = argv[i];
    // An empty argument has no leading dash, so IsWindowsSwitch would take it and leave a stray
    // space in the command line.
    if (!*arg) continue;
    if (std::strcmp(arg, "-h") == 0) {
      a.action = KvaPlayerArguments::kHelp;
      continue;
    }
    if (IsWindowsSwitch(arg)) {
      if (!a.commandLine.empty()) a.commandLine += ' ';
      a.commandLine += arg;
      continue;
    }
    std::string value;
    bool hasInline = false;
    const OptionName *o = FindOption(arg, &value, &hasInline);
    if (!o) return Failed(std::string("unknown option '") + arg + "'");
    if (o->value && !hasInline) {
      if (i + 1 >= argc) return Failed(std::string("option '") + arg + "' needs a value");
      // The next argument is consumed whatever it looks like: "--depth -root" takes "-root" as the
      // depth and fails the check below.
      value = argv[++i];
    } else if (!o->value && hasInline) {
      return Failed(std::string("option '-") + o->name + "' takes no value");
    }
    std::string name = o->name;
    if (name == "help") {
      a.action = KvaPlayerArguments::kHelp;
    } else if (name == "version") {
      // Help wins over version in whichever order the two are given.
      if (a.action != KvaPlayerArguments::kHelp) a.action = KvaPlayerArguments::kVersion;
    } else if (name == "root") {
      chosen = true;
      a.output = KvaParseWindowId(xscreensaverWindow, &a.window) ? kvaOutputForeign : kvaOutputRoot;
    } else if (name == "window-id") {
      if (!KvaParseWindowId(value.c_str(), &a.window))
        return Failed("-window-id: '" + value + "' is not a window id (decimal, or hexadecimal after 0x)");
      chosen = true;
      a.output = kvaOutputForeign;
    } else if (name == "window") {
      chosen = true;
      a.output = kvaOutputWindow;
    } else if (name == "fullscreen") {
      chosen = true;
      a.output = kvaOutputFullScreen;
    } else if (name == "mute") {
      a.mute = true;
    } else if (name == "depth") {
      // Comparing the exact text means std::stoi sees one of four known strings and cannot throw;
      // "08" is refused.
      if (value != "1" && value != "4" && value != "8" && value != "24")
        return Failed("--depth: '" + value + "' is not 1, 4, 8 or 24");
      a.depth = std::stoi(value);
    } else if (name == "screen") {
      if (!KvaParseScreenSize(value.c_str(), &a.width, &a.height))
        return Failed("--screen: '" + value + "' is not WxH (1 to 16384 each)");
    }
    // fps: accepted and ignored (the saver shows no frame counter).
  }
  // Drops the id left by an overridden option: "-window-id 5 -window" ends with an output of our
  // own and window 0.
  if (a.output != kvaOutputForeign) a.window = 0;
  if (a.commandLine.empty()) {
    // No mode asked for: save, as xscreensaver's hacks do, where the host
    // program's window is, else in a window of our own.
    a.commandLine = "/s";
    // Reached only without a Windows switch. With an explicit "/s" and no placement option, the
    // output stays kvaOutputDefault and xscreensaverWindow is not consulted.
    if (!chosen) {
      a.output = KvaParseWindowId(xscreensaverWindow, &a.window) ? kvaOutputForeign : kvaOutputWindow;
    }
  }
  return a;
}

std::string KvaPlayerUsage(const std::string &program) {
  return "Usage: " + program + " [OPTION...] [/s | /c | /p HWND | /a [HWND]]\n"
         "Plays the show this saver carries.\n"
         "\n"
         "Without a mode it plays in a window of its own, or in the window that\n"
         "$XSCREENSAVER_WINDOW names, as xscreensaver and XSecureLock start it.\n"
         "\n"
         "Where to play (the last one given counts):\n"
         "  -root, --root          in $XSCREENSAVER_WINDOW, else on the root window\n"
         "  -window-id ID          in the X window ID (decimal, or hexadecimal after 0x)\n"
         "  -window, --window      in a window of its own\n"
         "  --fullscreen           on the whole desktop\n"
         "Settings:\n"
         "  --screen WxH           size of its own window (default 640x480); $KVA_SCREEN\n"
         "  --depth N              emulate a display of 1, 4, 8 or 24 bits; $KVA_DEPTH\n"
         "  --mute                 play the sounds silently; $KVA_AUDIO=headless\n"
         "  -fps                   accepted and ignored\n"
         "  -h, --help             show this help and exit\n"
         "  --version              show the version and exit\n"
         "Windows modes (exit status 1, as on Windows):\n"
         "  /s  save on the whole screen    /c  show the show's information\n"
         "  /p HWND, /l HWND  preview      /a  change the password\n"
         "Options take one dash or two. In a window of another program it shows\n"
         "no cursor, takes no input and ends on SIGTERM; the host program locks.\n";
}
