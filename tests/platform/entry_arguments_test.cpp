// The Linux player's command line as the entry reads it: which Windows
// command line WinMain gets, where the screen goes, and the Linux options.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/posix/entry/arguments.h"

namespace {

struct Case {
  const char *args;      // blank-separated, without the program name
  const char *envWindow; // $XSCREENSAVER_WINDOW, null: unset
  KvaPlayerArguments::Action action;
  const char *line;      // for WinMain (kRun)
  KvaOutput output;
  uint64_t window;
  int depth, width, height;
  bool mute;
};

KvaPlayerArguments Parse(const Case &c) {
  std::vector<std::string> words{"kvasaver"};
  std::istringstream in(c.args);
  for (std::string w; in >> w;) words.push_back(w);
  std::vector<const char *> argv;
  for (const std::string &w : words) argv.push_back(w.c_str());
  return KvaParsePlayerArguments(static_cast<int>(argv.size()), argv.data(), c.envWindow);
}

TEST(PlayerArguments, WindowsSwitchesXscreensaverOptionsAndLinuxOptions) {
  using A = KvaPlayerArguments;
  const Case cases[] = {
      // No mode: save in a window of its own, or in $XSCREENSAVER_WINDOW.
      {"", nullptr, A::kRun, "/s", kvaOutputWindow, 0, 0, 0, 0, false},
      {"", "0x2a", A::kRun, "/s", kvaOutputForeign, 42, 0, 0, 0, false},
      {"", "junk", A::kRun, "/s", kvaOutputWindow, 0, 0, 0, 0, false},
      // Windows switches pass as they are; the display keeps its own rules.
      {"/s", nullptr, A::kRun, "/s", kvaOutputDefault, 0, 0, 0, 0, false},
      {"-S", nullptr, A::kRun, "-S", kvaOutputDefault, 0, 0, 0, 0, false},
      {"/p 1234", nullptr, A::kRun, "/p 1234", kvaOutputDefault, 0, 0, 0, 0, false},
      {"-p:77", nullptr, A::kRun, "-p:77", kvaOutputDefault, 0, 0, 0, 0, false},
      {"/x", nullptr, A::kRun, "/x", kvaOutputDefault, 0, 0, 0, 0, false},
      {"c", nullptr, A::kRun, "c", kvaOutputDefault, 0, 0, 0, 0, false},
      // xscreensaver's options, with one dash or two.
      {"-root", "123", A::kRun, "/s", kvaOutputForeign, 123, 0, 0, 0, false},
      {"--root", nullptr, A::kRun, "/s", kvaOutputRoot, 0, 0, 0, 0, false},
      {"-window-id 0x1C00003", "99", A::kRun, "/s", kvaOutputForeign, 0x1C00003, 0, 0, 0, false},
      {"--window-id=4194307", nullptr, A::kRun, "/s", kvaOutputForeign, 4194307, 0, 0, 0, false},
      {"-root -window", "5", A::kRun, "/s", kvaOutputWindow, 0, 0, 0, 0, false},
      {"-window -fps --fullscreen", nullptr, A::kRun, "/s", kvaOutputFullScreen, 0, 0, 0, 0, false},
      // Linux settings, beside a mode or alone.
      {"--mute --depth 8 --screen 800x600", nullptr, A::kRun, "/s", kvaOutputWindow, 0, 8, 800, 600, true},
      {"-depth=4 /c", nullptr, A::kRun, "/c", kvaOutputDefault, 0, 4, 0, 0, false},
      {"-screen 320X200 -root", nullptr, A::kRun, "/s", kvaOutputRoot, 0, 0, 320, 200, false},
      // Help and version before anything else.
      {"--help /s", nullptr, A::kHelp, "", kvaOutputDefault, 0, 0, 0, 0, false},
      {"-h", nullptr, A::kHelp, "", kvaOutputDefault, 0, 0, 0, 0, false},
      {"--version", nullptr, A::kVersion, "", kvaOutputDefault, 0, 0, 0, 0, false},
      {"--version -help", nullptr, A::kHelp, "", kvaOutputDefault, 0, 0, 0, 0, false},
      // Usage errors.
      {"--bogus", nullptr, A::kUsageError, "", kvaOutputDefault, 0, 0, 0, 0, false},
      {"-sx", nullptr, A::kUsageError, "", kvaOutputDefault, 0, 0, 0, 0, false},
      {"-window-id", nullptr, A::kUsageError, "", kvaOutputDefault, 0, 0, 0, 0, false},
      {"-window-id 0", nullptr, A::kUsageError, "", kvaOutputDefault, 0, 0, 0, 0, false},
      {"-window-id 12ab", nullptr, A::kUsageError, "", kvaOutputDefault, 0, 0, 0, 0, false},
      {"--depth 16", nullptr, A::kUsageError, "", kvaOutputDefault, 0, 0, 0, 0, false},
      {"--screen 100", nullptr, A::kUsageError, "", kvaOutputDefault, 0, 0, 0, 0, false},
      {"--mute=yes", nullptr, A::kUsageError, "", kvaOutputDefault, 0, 0, 0, 0, false},
  };
  for (const Case &c : cases) {
    KvaPlayerArguments a = Parse(c);
    SCOPED_TRACE(std::string("'") + c.args + "' with " + (c.envWindow ? c.envWindow : "no window"));
    ASSERT_EQ(a.action, c.action) << a.error;
    if (c.action == A::kUsageError) {
      EXPECT_FALSE(a.error.empty());
      continue;
    }
    if (c.action != A::kRun) continue;
    EXPECT_EQ(a.commandLine, c.line);
    EXPECT_EQ(a.output, c.output);
    EXPECT_EQ(a.window, c.window);
    EXPECT_EQ(a.depth, c.depth);
    EXPECT_EQ(a.width, c.width);
    EXPECT_EQ(a.height, c.height);
    EXPECT_EQ(a.mute, c.mute);
  }
}

}  // namespace
