// kvamake's command line as a user meets it: --version, a mistyped
// subcommand, unknown options and the other usage errors with their pointer
// to the subcommand's --help, the short help of a bare kvamake, and NO_COLOR
// taking the colour away but not the progress bar.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "cli.h"
#include "fixtures.h"

namespace {

// Calls RunCommandLine in-process, with string streams standing in for stdout and stderr, and
// checks the exit code and both texts. Kvamake builds the argument array and hands back an
// Outcome. One test walks a table of argument lists without a terminal; the other runs a build and
// a failing info twice with the terminal flag on, changing NO_COLOR in the process environment
// between the rounds.
struct Outcome {
  int code;
  std::string out, err;
};

Outcome Kvamake(std::vector<std::string> words, bool terminal) {
  words.insert(words.begin(), "kvamake");
  std::vector<const char *> argv;
  // These pointers lead into the strings of words, so words must not grow or change from here
  // until the call returns.
  for (const std::string &w : words) argv.push_back(w.c_str());
  std::ostringstream out, err;
  int code = kvamake::RunCommandLine(static_cast<int>(argv.size()), argv.data(), out, err, terminal);
  return Outcome{code, out.str(), err.str()};
}

TEST(Cli, VersionAndMistypedCommands) {
  struct Case {
    std::vector<std::string> args;
    int code;
    const char *out;  // expected in stdout ("" = nothing)
    const char *err;  // expected in stderr
  } cases[] = {
      {{"--version"}, 0, "kvamake ", ""},
      {{"biuld", "show.toml"},
       2,
       "",
       "unknown command 'biuld'; the commands are build, new, info, extract, render, play, check, install, uninstall "
       "(did you mean 'build'?)"},
      {{"frobnicate"}, 2, "", "unknown command 'frobnicate'; the commands are build,"},
      {{}, 0, "Commands: build, new, info,", ""},
  };
  for (const Case &c : cases) {
    Outcome r = Kvamake(c.args, false);
    SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args[0]);
    EXPECT_EQ(r.code, c.code);
    if (*c.out) EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    else EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  EXPECT_EQ(Kvamake({"frobnicate"}, false).err.find("did you mean"), std::string::npos);
}

TEST(Usage, ErrorsSayWhatWasMeantAndWhereHelpIs) {
  struct Case {
    std::vector<std::string> args;
    std::string err;  // the whole of stderr
  } cases[] = {
      {{"--bogus"}, "kvamake: unknown option '--bogus' of kvamake\nRun 'kvamake --help' for usage.\n"},
      {{"build", "show.toml", "--outptu", "x"},
       "kvamake: unknown option '--outptu' of 'kvamake build' (did you mean '--output'?)\n"
       "Run 'kvamake build --help' for usage.\n"},
      {{"render", "s.scr", "--att=1"},
       "kvamake: unknown option '--att' of 'kvamake render' (did you mean '--at'?)\n"
       "Run 'kvamake render --help' for usage.\n"},
      {{"build", "show.toml", "-x"},
       "kvamake: unknown option '-x' of 'kvamake build'\nRun 'kvamake build --help' for usage.\n"},
      {{"info", "a", "b", "c"},
       "kvamake: too many arguments for 'kvamake info': 'b', 'c' are not expected\n"
       "Run 'kvamake info --help' for usage.\n"},
      {{"render", "s.scr", "--size", "5"},
       "kvamake: --size: '5' is not WxH (1 to 16384 each)\nRun 'kvamake render --help' for usage.\n"},
      {{"check"}, "kvamake: script is required\nRun 'kvamake check --help' for usage.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args.back() : ""));
    Outcome r = Kvamake(c.args, false);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.err.find("were not expected"), std::string::npos);
  }
}

TEST(Usage, BareKvamakePrintsAShortHelp) {
  Outcome r = Kvamake({}, false);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
  for (const char *part : {"kvamake build show.toml -o holiday.scr", "kvamake check clock.kva",
                           "Commands: build, new, info, extract, render, play, check, install, uninstall.",
                           "'kvamake COMMAND --help'", "docs/applets.md", "man kvamake"})
    EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
  EXPECT_LT(std::count(r.out.begin(), r.out.end(), '\n'), 20) << "short";
}

TEST(Cli, NoColorKeepsTheProgressBar) {
  fixtures::TempDir dir;
  fixtures::WriteText(dir.path / "show.toml", "title = \"T\"\ndescription = \"D\"\n\n[[block]]\nkind = \"text\"\ntext = \"Hi\"\n");
  fixtures::WriteText(dir.path / "player", "player image");
  std::vector<std::string> build{"build", (dir.path / "show.toml").string(), "-o", (dir.path / "out").string(),
                                 "--player", (dir.path / "player").string()};
  std::vector<std::string> broken{"info", (dir.path / "missing").string()};
  unsetenv("TERM");
  for (bool noColour : {false, true}) {
    // The last argument 1 replaces a value already set; the other branch drops one inherited from
    // the caller's shell.
    if (noColour) setenv("NO_COLOR", "1", 1);
    else unsetenv("NO_COLOR");
    SCOPED_TRACE(noColour ? "NO_COLOR=1" : "no NO_COLOR");
    Outcome made = Kvamake(build, true);
    EXPECT_EQ(made.code, 0) << made.err;
    EXPECT_NE(made.err.find("building ["), std::string::npos) << made.err;
    Outcome failed = Kvamake(broken, true);
    EXPECT_EQ(failed.code, 1);
    // With colour, the escape must be the very first character (position 0); with NO_COLOR it may
    // appear nowhere.
    EXPECT_EQ(failed.err.find("\033["), noColour ? std::string::npos : 0u) << failed.err;
  }
  unsetenv("NO_COLOR");
}

}  // namespace
