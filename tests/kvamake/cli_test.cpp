// kvamake's command line as a user meets it: --version, a mistyped
// subcommand, and NO_COLOR taking the colour away but not the progress bar.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "cli.h"
#include "fixtures.h"

namespace {

struct Outcome {
  int code;
  std::string out, err;
};

Outcome Kvamake(std::vector<std::string> words, bool terminal) {
  words.insert(words.begin(), "kvamake");
  std::vector<const char *> argv;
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

TEST(Cli, NoColorKeepsTheProgressBar) {
  fixtures::TempDir dir;
  fixtures::WriteText(dir.path / "show.toml", "title = \"T\"\ndescription = \"D\"\n\n[[block]]\nkind = \"text\"\ntext = \"Hi\"\n");
  fixtures::WriteText(dir.path / "player", "player image");
  std::vector<std::string> build{"build", (dir.path / "show.toml").string(), "-o", (dir.path / "out").string(),
                                 "--player", (dir.path / "player").string()};
  std::vector<std::string> broken{"info", (dir.path / "missing").string()};
  unsetenv("TERM");
  for (bool noColour : {false, true}) {
    if (noColour) setenv("NO_COLOR", "1", 1);
    else unsetenv("NO_COLOR");
    SCOPED_TRACE(noColour ? "NO_COLOR=1" : "no NO_COLOR");
    Outcome made = Kvamake(build, true);
    EXPECT_EQ(made.code, 0) << made.err;
    EXPECT_NE(made.err.find("building ["), std::string::npos) << made.err;
    Outcome failed = Kvamake(broken, true);
    EXPECT_EQ(failed.code, 1);
    EXPECT_EQ(failed.err.find("\033["), noColour ? std::string::npos : 0u) << failed.err;
  }
  unsetenv("NO_COLOR");
}

}  // namespace
