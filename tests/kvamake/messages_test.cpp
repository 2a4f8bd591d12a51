// What kvamake says of a manifest or a command line that is not right: the
// whole standard error of each case, so that the wording is held as written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"

namespace {

using fixtures::Kvamake;
using fixtures::TempDir;
namespace fs = std::filesystem;

// Every "{m}" of text replaced by the manifest's path, "{d}" by the folder's.
std::string Expand(std::string text, const fs::path &dir) {
  for (auto [mark, value] :
       {std::pair<std::string, std::string>{"{m}", (dir / "show.toml").string()}, {"{d}", dir.string()}}) {
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
      text.replace(at, mark.size(), value);
  }
  return text;
}

// 'count' picture blocks, each with one unknown key.
std::string ManyUnknownKeys(int count) {
  std::string text;
  for (int i = 0; i < count; i++) text += "[[block]]\nkind = \"picture\"\nfile = \"p.png\"\nwaitt = 1\n";
  return text;
}

struct Case {
  const char *what;
  std::string manifest;           // written to {d}/show.toml
  std::vector<std::string> args;  // after "kvamake"; {m} and {d} expanded
  int code;
  std::string err;  // the whole of standard error
};

TEST(Messages, ManifestAndCommandLineErrorsSayWhatWasMeant) {
  const std::string picture = "[[block]]\nkind = \"picture\"\nfile = \"p.png\"\n";
  const std::vector<std::string> build = {"build", "{m}", "-o", "{d}/out", "--player", "{d}/player"};
  std::string twenty;
  for (int i = 0; i < 20; i++)
    twenty += "kvamake: {m}:" + std::to_string(4 + 4 * i) + ": unknown key 'waitt' (did you mean 'wait'?)\n";
  const Case cases[] = {
      {"every error of the manifest at once, by line, with the nearest key, value or effect",
       picture + "apear = \"Tile\"\nWait = 3\nplacement = \"center\"\nfocus = [1.3, 0.5]\ndisappear = \"Fade\"\n"
                 "[[block]]\nkind = \"text\"\ntext = \"x\"\ncolor = \"#FFFFFF\"\nspeed = 2.5\n"
                 "[[block]]\nkind = \"pictre\"\n",
       build, 1,
       "kvamake: {m}:4: unknown key 'apear' (did you mean 'appear'?)\n"
       "kvamake: {m}:5: unknown key 'Wait' (did you mean 'wait'?)\n"
       "kvamake: {m}:6: 'placement' must be one of centre | top-left | top-right | bottom-left | bottom-right"
       " (did you mean \"centre\"?)\n"
       "kvamake: {m}:7: 'focus' value 1.3 is out of range 0..1\n"
       "kvamake: {m}:8: 'disappear': no effect named \"Fade\"; the effects are \"None\", \"Chaos and Order\", "
       "\"Horizontal Split\", \"No Clear\", \"Plummet\", \"Quadrants\", \"Random Effect\", \"Sandstorm\", \"Tile\", "
       "\"Vertical Split\", \"Wipe in from Left\", \"Wipe in from Right\", \"Crossfade\" (or the index 0..11)\n"
       "kvamake: {m}:12: unknown key 'color' (did you mean 'colour'?)\n"
       "kvamake: {m}:13: 'speed' must be an integer, not 2.5\n"
       "kvamake: {m}:15: 'kind' must be picture | text | sound | applet (did you mean \"picture\"?)\n"},
      {"a near effect name", picture + "appear = \"Wipe from Left\"\n", build, 1,
       "kvamake: {m}:4: 'appear': no effect named \"Wipe from Left\" (did you mean \"Wipe in from Left\"?); the "
       "effects are \"None\", \"Chaos and Order\", \"Horizontal Split\", \"No Clear\", \"Plummet\", \"Quadrants\", "
       "\"Random Effect\", \"Sandstorm\", \"Tile\", \"Vertical Split\", \"Wipe in from Left\", \"Wipe in from Right\", "
       "\"Crossfade\" (or the index 0..11)\n"},
      {"a decimal out of range, as written", picture + "transition = 75.5\n", build, 1,
       "kvamake: {m}:4: 'transition' is 75.5; it must be a number of seconds in 0.1..60\n"},
      {"no more than twenty errors", ManyUnknownKeys(25), build, 1, twenty + "kvamake: {m}: 5 more errors not shown\n"},
      {"a string without its closing quote", "title = \"Autumn\n" + picture, build, 1,
       "kvamake: {m}:1: missing closing quote: a string ends on the line it starts (\"\"\" ... \"\"\" holds several "
       "lines)\n"},
      {"[block] beside [[block]]", "[block]\nkind = \"text\"\n" + picture, build, 1,
       "kvamake: {m}:3: [block] should be [[block]]: each of them is written [[block]]\n"},
      {"[block] alone", "[block]\nkind = \"text\"\ntext = \"a\"\n", build, 1,
       "kvamake: {m}:1: [block] should be [[block]]: each block is written [[block]]\n"},
      {"a key without '='", "title \"Autumn\"\n" + picture, build, 1,
       "kvamake: {m}:1: missing '=' after the key (write key = value)\n"},
      {"a saver where the manifest goes",
       "",
       {"build", "{d}/saver", "-o", "{d}/out"},
       2,
       "kvamake: '{d}/saver' is a program (a saver or a player), not a manifest: build takes SHOW.toml or a folder; "
       "'kvamake extract {d}/saver -o DIR' writes a saver's manifest and media back out\n"
       "Run 'kvamake build --help' for usage.\n"},
      {"a saver named .exe",
       picture,
       {"build", "{m}", "-o", "{d}/friend.exe"},
       2,
       "kvamake: -o {d}/friend.exe: a Windows screen saver is named NAME.scr (-o {d}/friend.scr); for Linux give a "
       "name without .exe (or --target to build it so all the same)\nRun 'kvamake build --help' for usage.\n"},
      {"render without what to make",
       "",
       {"render", "{d}/saver"},
       2,
       "kvamake: render makes frames (--at 1,2.5 -o DIR), a video (--video OUT.mp4) or a contact sheet "
       "(--sheet OUT.png): give one\nRun 'kvamake render --help' for usage.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    fixtures::WriteText(dir / "show.toml", c.manifest);
    fixtures::Write(dir / "p.png", fixtures::Png(1, 1, {1, 2, 3, 255}));
    fixtures::WriteText(dir / "player", "pretend player");
    fixtures::WriteText(dir / "saver", std::string("\x7f"
                                                   "ELF a saver"));
    std::vector<std::string> args;
    for (const std::string &a : c.args) args.push_back(Expand(a, dir.path));
    fixtures::Result r = Kvamake(args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.err, Expand(c.err, dir.path));
    EXPECT_FALSE(fs::exists(dir / "out"));
    EXPECT_FALSE(fs::exists(dir / "friend.exe"));
  }
}

}  // namespace
