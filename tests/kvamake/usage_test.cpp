// kvamake's usage messages as a user meets them: the short help of a bare
// `kvamake`, unknown options with the nearest right one, the parser's
// complaints in the tool's words, each pointing at the subcommand's --help.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "cli.h"

namespace {

struct Outcome {
  int code;
  std::string out, err;
};

Outcome Kvamake(std::vector<std::string> words) {
  words.insert(words.begin(), "kvamake");
  std::vector<const char *> argv;
  for (const std::string &w : words) argv.push_back(w.c_str());
  std::ostringstream out, err;
  int code = kvamake::RunCommandLine(static_cast<int>(argv.size()), argv.data(), out, err, false);
  return Outcome{code, out.str(), err.str()};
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
    Outcome r = Kvamake(c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.err.find("were not expected"), std::string::npos);
  }
}

TEST(Usage, BareKvamakePrintsAShortHelp) {
  Outcome r = Kvamake({});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
  for (const char *part : {"kvamake build show.toml -o holiday.scr", "kvamake check clock.kva",
                           "Commands: build, new, info, extract, render, play, check, install, uninstall.",
                           "'kvamake COMMAND --help'", "docs/applets.md", "man kvamake"})
    EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
  EXPECT_LT(std::count(r.out.begin(), r.out.end(), '\n'), 20) << "short";
}

}  // namespace
