// Installing savers as xscreensaver hacks: the edits of ~/.xscreensaver keep
// every other byte, install and uninstall undo each other and are idempotent,
// and only Linux savers that load are taken.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <set>
#include <sstream>

#include "fixtures.h"
#include "install.h"

using namespace kvamake;
using fixtures::Kvamake;
using fixtures::TempDir;

namespace {

// Reads a file as text without changing its line ends, so the comparisons below are byte for byte.
std::string ReadText(const fs::path &p) {
  Bytes b = fixtures::Read(p);
  return std::string(b.begin(), b.end());
}

// The command, not the title, identifies an entry when it is removed: AddProgramEntry is given
// both, RemoveProgramEntry this string alone.
const std::string kCommand = "/home/u/.local/share/kvasaver/savers/autumn --root";

// One edit of a settings file. There is no field for the text after removal: it equals `before`
// except in the two cases that the loop names.
struct EditCase {
  const char *what;
  std::string before;
  std::string after;  // with our entry added
};

// The expected text comes from ProgramEntry itself, so the cases check where an entry goes and how
// the lines around it are joined, not how the entry is spelt. Pass true for `last` when no other
// program follows. The result carries no line end; the cases add "\n" or "\r\n" to suit their
// file.
std::string Entry(bool last) { return ProgramEntry("Autumn", kCommand, last); }

TEST(XscreensaverFile, AddingAndRemovingAnEntryKeepsEveryOtherByte) {
  // A new entry goes to the head of the list, directly below the programs line. A program that
  // stood on that line moves to a line of its own and keeps its leading space: "programs: qix
  // --root" becomes the continued header, our entry, then " qix --root".
  const EditCase cases[] = {
      {"a list on continued lines",
       "# my settings\ntimeout:\t0:10:00\nprograms:\t\t\\\n  maze --root \\n\\\n  qix --root \\n\n\nmode:\trandom\n",
       "# my settings\ntimeout:\t0:10:00\nprograms:\t\t\\\n" + Entry(false) +
           "\n  maze --root \\n\\\n  qix --root \\n\n\nmode:\trandom\n"},
      {"an empty list", "programs:\nmode:\tone\n", "programs:\t\\\n" + Entry(true) + "\nmode:\tone\n"},
      {"a list on the programs line", "programs: qix --root\n",
       "programs:\t\\\n" + Entry(false) + "\n qix --root\n"},
      {"CR LF line ends", "programs:\t\\\r\n  maze --root \\n\r\n",
       "programs:\t\\\r\n" + Entry(false) + "\r\n  maze --root \\n\r\n"},
      {"no line end at the end", "programs:\t\\\n  maze --root \\n",
       "programs:\t\\\n" + Entry(false) + "\n  maze --root \\n"},
  };
  for (const EditCase &c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<std::string> added = AddProgramEntry(c.before, "Autumn", kCommand);
    // The optional must hold a value before the next line dereferences it, hence an assertion that
    // ends the test.
    ASSERT_TRUE(added);
    EXPECT_EQ(*added, c.after);
    std::optional<std::string> removed = RemoveProgramEntry(*added, kCommand);
    ASSERT_TRUE(removed);
    // The one-line list comes back continued, which the daemon reads alike.
    if (std::string(c.what) == "a list on the programs line")
      EXPECT_EQ(*removed, "programs:\t\\\n qix --root\n");
    else if (std::string(c.what) == "an empty list")
      EXPECT_EQ(*removed, "programs:\t\nmode:\tone\n");
    else
      EXPECT_EQ(*removed, c.before);
  }
}

TEST(XscreensaverFile, FindsOnlyItsOwnEntryAndOnlyTheRealList) {
  // A "programs:" inside another resource's continued value is not the list.
  std::string tricky = "textLiteral:\tsee \\\nprograms: here\nprograms:\t\\\n  maze --root \\n\n";
  // The textLiteral line ends in a backslash, so "programs: here" is still part of its value. A
  // search for the first line starting with "programs:" would put the entry there; it has to go
  // under the second one.
  std::optional<std::string> added = AddProgramEntry(tricky, "Autumn", kCommand);
  ASSERT_TRUE(added);
  EXPECT_EQ(*added, "textLiteral:\tsee \\\nprograms: here\nprograms:\t\\\n" + Entry(false) + "\n  maze --root \\n\n");
  // With no programs resource there is nothing to add to, and the result is empty instead of a
  // file with a new list.
  EXPECT_FALSE(AddProgramEntry("mode:\tone\n", "Autumn", kCommand));

  // Another saver whose path starts like ours is not ours.
  std::string other = "programs:\t\\\n  \"A\" " + kCommand + "2 \\n\\\n  maze --root \\n\n";
  // The line holds kCommand followed directly by "2", so a plain substring search would remove it.
  // An empty result means that no entry matched.
  EXPECT_FALSE(RemoveProgramEntry(other, kCommand));

  // Rewritten by the daemon's settings with ours last: the one before ends the list.
  std::string ourLast = "programs:\t\\\n  maze --root \\n\\\n\t\t\t\t" + kCommand + "\t\t\\n\n";
  // Tabs surround the command here and the title is gone, so the match cannot depend on the layout
  // that ProgramEntry writes. The maze line must also lose its closing backslash, or it would
  // continue into the line after the list.
  EXPECT_EQ(RemoveProgramEntry(ourLast, kCommand), "programs:\t\\\n  maze --root \\n\n");
}

// The forms of our entry as xscreensaver's settings dialog writes the list
// back after any change (taken from its own output): commands of 40 or more
// characters wrapped at a word, the list name on a line of its own or dropped
// (a blank line left), disabled ("-"), with a visual, with options added.
TEST(XscreensaverFile, RecognisesOurEntryInEveryFormTheSettingsDialogWrites) {
  const std::string head = "programs:\t\t\t\t\t\t\t\t      \\\n";
  const std::string maze = "\t\t\t\tmaze --root\t\t\t\t    \\n\\\n";
  const std::string qix = "\t\t\t\tqix --root\t\t\t\t    \\n\\\n";
  const std::string wrapped =
      "\t\t\t\t  /home/u/.local/share/kvasaver/savers/autumn   \\\n\t\t\t\t  --root\t\t\t\t    \\n\\\n";
  const struct {
    const char *what;
    std::string ours;
  } forms[] = {
      {"name dropped", "\t\t\t\t\t\t\t\t\t      \\\n" + wrapped},
      {"name kept", "\t\t   \"Autumn Leaves\"\t\t\t\t      \\\n" + wrapped},
      {"disabled", "-\t\t      \"Autumn\"\t\t\t\t      \\\n" + wrapped},
      {"with a visual", "  GL: \t\t\t \"Autumn\"\t\t\t\t      \\\n" + wrapped},
      {"options added", "\t\t\t\t\t\t\t\t\t      \\\n" + wrapped.substr(0, wrapped.size() - 10) +
                            " --mute --depth 8 \\n\\\n"},
      {"on one line", "\t\t\t\t" + kCommand + "\t\t\\n\\\n"},
  };
  for (const auto &f : forms) {
    SCOPED_TRACE(f.what);
    // First, between two others, and last (the list then ends with a blank line).
    EXPECT_EQ(RemoveProgramEntry(head + f.ours + maze + "\n", kCommand), head + maze + "\n");
    EXPECT_EQ(RemoveProgramEntry(head + maze + f.ours + qix + "\n", kCommand), head + maze + qix + "\n");
    EXPECT_EQ(RemoveProgramEntry(head + maze + f.ours + "\n", kCommand), head + maze + "\n");
    // Two of ours (what an install after such a rewrite used to leave) both go.
    EXPECT_EQ(RemoveProgramEntry(head + f.ours + maze + f.ours + "\n", kCommand), head + maze + "\n");
  }
  // Wrapped, another saver is still not ours.
  std::string other = head + "\t\t\t\t  /home/u/.local/share/kvasaver/savers/autumn2   \\\n\t\t\t\t  --root \\n\\\n" +
                      head.substr(9) + "\t\t\t\t  /home/u/.local/share/kvasaver/savers/autumn   \\\n\t\t\t\t  --root2 \\n\\\n" +
                      maze + "\n";
  EXPECT_FALSE(RemoveProgramEntry(other, kCommand));
  // An entry begun on the programs: line itself.
  EXPECT_EQ(RemoveProgramEntry("programs: " + kCommand + " \\n\\\n" + maze + "\n", kCommand),
            "programs:\t\\\n" + maze + "\n");
}

TEST(XscreensaverFile, ANewFileListsTheDaemonsOwnPrograms) {
  // Of these defaults the new file takes the programs resource alone, without its leading
  // asterisk; timeout and mode stay out.
  std::string defaults = "*timeout: 10\n*programs:\t\\\n\t\tmaze --root \\n\\\n- GL:\tsproingies --root \\n\n*mode: random\n";
  // Everything up to the first line end is skipped, so the wording of the opening line is left
  // open.
  EXPECT_EQ(NewXscreensaverFile(defaults).substr(NewXscreensaverFile(defaults).find('\n') + 1),
            "programs:\t\\\n\t\tmaze --root \\n\\\n- GL:\tsproingies --root \\n\n");
  // Without defaults the list is still present but empty, a form that AddProgramEntry accepts, as
  // the "an empty list" case above shows.
  std::string none = NewXscreensaverFile("");
  EXPECT_EQ(none.substr(none.find('\n') + 1), "programs:\n");
}

TEST(XscreensaverFile, TheSettingsDescriptionEscapesTheShowsTexts) {
  std::string xml = SettingsXml("autumn", "Leaves & <rain>", "A \"clock\"");
  EXPECT_NE(xml.find("<screensaver name=\"autumn\" _label=\"Leaves &amp; &lt;rain&gt;\">"), std::string::npos);
  EXPECT_NE(xml.find("A &quot;clock&quot;"), std::string::npos);
  for (const char *arg : {"arg-set=\"--depth 8\"", "arg-set=\"--mute\"", "arg-set=\"--window\"", "arg=\"--root\""})
    EXPECT_NE(xml.find(arg), std::string::npos) << arg;
}

// A saver the player loads: a pretend ELF player image with a real show.
fs::path BuildSaver(const TempDir &dir, const std::string &name) {
  // Fixes the time that reproducible builds use in place of the clock. It stays set for the tests
  // that follow in this process.
  setenv("SOURCE_DATE_EPOCH", "946684800", 1);
  fs::path player = dir / "player.bin";
  // The literal is split because E is a hex digit and would otherwise be read as part of the \x7f
  // escape. The length is that one byte plus the 24 characters after it.
  fixtures::WriteText(player, std::string("\x7f" "ELF pretend player image", 25));
  fixtures::WriteText(dir / "show.toml",
                      "title = \"Autumn\"\ndescription = \"Leaves\"\n[[block]]\nkind = \"text\"\ntext = \"Hi\"\n");
  fs::path saver = dir / name;
  auto r = Kvamake({"build", (dir / "show.toml").string(), "-o", saver.string(), "--player", player.string()});
  // A fatal ASSERT returns without a value and so cannot be used in a function that returns a
  // path.
  EXPECT_EQ(r.code, 0) << r.err;
  return saver;
}

// Points HOME at an empty temporary folder for as long as the object lives, so install and
// uninstall work there and not in the home of whoever runs the tests. Create it before the first
// install command.
struct Home {
  TempDir dir;
  std::string oldHome;
  Home() {
    // getenv gives null for an unset variable, and a std::string must not be built from null.
    oldHome = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", dir.path.c_str(), 1);
  }
  // The body runs before the members are destroyed, so HOME points elsewhere again before the
  // folder goes.
  ~Home() { setenv("HOME", oldHome.c_str(), 1); }
};

// Runs install twice and uninstall twice on one file. The second run of each must succeed and say
// that there was nothing to do.
TEST(InstallCommand, InstallThenUninstallLeavesTheUsersFileByteForByte) {
  TempDir work;
  fs::path saver = BuildSaver(work, "autumn.kvasaver");
  Home home;
  std::string mine = "# mine\nprograms:\t\\\n  maze --root \\n\n\nmode:\tone\nselected:\t0\n";
  fixtures::WriteText(home.dir / ".xscreensaver", mine);

  auto first = Kvamake({"install", saver.string()});
  ASSERT_EQ(first.code, 0) << first.err;
  // The installed name is the saver's file name without its extension, while the entry in the list
  // shows the title from show.toml, "Autumn".
  fs::path installed = home.dir / ".local/share/kvasaver/savers/autumn";
  EXPECT_EQ(fixtures::Read(installed), fixtures::Read(saver));
  // The daemon starts the saver as a program, so the copy needs its execute permission.
  EXPECT_NE(fs::status(installed).permissions() & fs::perms::owner_exec, fs::perms::none);
  std::string listed = ReadText(home.dir / ".xscreensaver");
  EXPECT_EQ(listed, *AddProgramEntry(mine, "Autumn", installed.string() + " --root"));
  // The backup holds the file as it was before the entry was added.
  EXPECT_EQ(ReadText(home.dir / ".xscreensaver.kvamake-backup"), mine);
  EXPECT_NE(first.out.find("XSECURELOCK_SAVER=" + installed.string()), std::string::npos);

  auto again = Kvamake({"install", saver.string()});
  EXPECT_EQ(again.code, 0);
  EXPECT_EQ(ReadText(home.dir / ".xscreensaver"), listed);
  EXPECT_NE(again.out.find("unchanged"), std::string::npos);

  auto out = Kvamake({"uninstall", "autumn"});
  ASSERT_EQ(out.code, 0) << out.err;
  EXPECT_EQ(ReadText(home.dir / ".xscreensaver"), mine);
  EXPECT_FALSE(fs::exists(installed));
  auto twice = Kvamake({"uninstall", "autumn"});
  EXPECT_EQ(twice.code, 0);
  EXPECT_NE(twice.out.find("not installed"), std::string::npos);
}

TEST(InstallCommand, UninstallAfterOtherEditsTakesOutOnlyItsLine) {
  TempDir work;
  fs::path saver = BuildSaver(work, "autumn.kvasaver");
  Home home;
  // No file yet: one is made, and removed again when nothing else touched it.
  ASSERT_EQ(Kvamake({"install", saver.string(), "--name", "fall"}).code, 0);
  // The name given with --name replaces the one taken from the file name, so uninstall has to be
  // given "fall" too.
  fs::path file = home.dir / ".xscreensaver";
  ASSERT_TRUE(fs::exists(file));
  ASSERT_EQ(Kvamake({"uninstall", "fall"}).code, 0);
  EXPECT_FALSE(fs::exists(file));

  fixtures::WriteText(file, "programs:\t\\\n  maze --root \\n\n");
  ASSERT_EQ(Kvamake({"install", saver.string()}).code, 0);
  // This line is newer than any backup made at install. Putting a backup back would lose it, so
  // uninstall has to cut its entry out of the current text.
  fixtures::WriteText(file, ReadText(file) + "lock:\tTrue\n");  // the user's own edit since
  ASSERT_EQ(Kvamake({"uninstall", "autumn"}).code, 0);
  EXPECT_EQ(ReadText(file), "programs:\t\\\n  maze --root \\n\nlock:\tTrue\n");
}

TEST(InstallCommand, RefusesWhatCannotBeAHack) {
  TempDir work;
  fs::path saver = BuildSaver(work, "autumn.kvasaver");
  Home home;
  fixtures::WriteText(work / "windows.scr", "MZ not a Linux saver");
  fixtures::WriteText(work / "plain", "\x7f" "ELF but no show");
  // Exit code 1 goes with a saver file that cannot be installed, 2 with arguments that are wrong
  // in themselves, such as a name with a slash or two options that exclude each other.
  struct {
    std::vector<std::string> args;
    int code;
    const char *says;
  } cases[] = {
      {{"install", (work / "windows.scr").string()}, 1, "--target linux"},
      {{"install", (work / "plain").string()}, 1, "cannot load"},
      {{"install", (work / "missing").string()}, 1, "no such file"},
      {{"install", saver.string(), "--name", "../evil"}, 2, "cannot name a saver"},
      {{"install", saver.string(), "--user", "--system"}, 2, "excludes"},
      {{"uninstall", "a/b"}, 2, "cannot name a saver"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args[1]);
    auto r = Kvamake(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  // A refusal comes before anything is written: after all six cases not even the .local folder
  // exists.
  EXPECT_FALSE(fs::exists(home.dir / ".xscreensaver"));
  EXPECT_FALSE(fs::exists(home.dir / ".local"));
}

TEST(InstallCommand, SystemWideGoesToTheDaemonsFoldersUnderDestdir) {
  TempDir work;
  fs::path saver = BuildSaver(work, "autumn.kvasaver");
  Home home;
  TempDir stage;
  // DESTDIR is put in front of the system paths, so the test needs no rights to the real /usr.
  setenv("DESTDIR", stage.path.c_str(), 1);
  auto r = Kvamake({"install", saver.string(), "--system"});
  auto again = Kvamake({"install", saver.string(), "--system"});
  auto out = Kvamake({"uninstall", "autumn", "--system"});
  // All three commands run before the first assertion, because a failing ASSERT returns at once
  // and would leave DESTDIR set for later tests.
  unsetenv("DESTDIR");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find(stage.path.string() + "/usr/libexec/xscreensaver/autumn"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("/usr/share/xscreensaver/config/autumn.xml"), std::string::npos);
  // The second run must not print "installed" at all, since both files are already in place.
  EXPECT_EQ(again.out.find("installed"), std::string::npos) << again.out;
  EXPECT_EQ(out.code, 0);
  EXPECT_FALSE(fs::exists(stage / "usr/libexec/xscreensaver/autumn"));
  EXPECT_FALSE(fs::exists(stage / "usr/share/xscreensaver/config/autumn.xml"));
  EXPECT_FALSE(fs::exists(home.dir / ".xscreensaver"));
}

}  // namespace

TEST(XscreensaverFile, OursComesFirstWhenTheListStartsOnTheProgramsLine) {
  std::string before = "programs:  maze --root \\n\\\n  qix --root \\n\n";
  std::optional<std::string> added = AddProgramEntry(before, "Autumn", kCommand);
  ASSERT_TRUE(added);
  EXPECT_EQ(*added, "programs:\t\\\n" + Entry(false) + "\n  maze --root \\n\\\n  qix --root \\n\n");
}

TEST(XscreensaverFile, SelectingReplacesOrAddsModeAndSelected) {
  const struct {
    const char *before, *after;
  } cases[] = {
      {"mode:\t\trandom\nselected:\t4\nprograms:\tmaze\n", "mode:\t\tone\nselected:\t\t0\nprograms:\tmaze\n"},
      {"programs:\tmaze\n", "programs:\tmaze\nmode:\t\tone\nselected:\t\t0\n"},
      {"programs:\tmaze", "programs:\tmaze\nmode:\t\tone\nselected:\t\t0\n"},
  };
  for (const auto &c : cases) EXPECT_EQ(SelectProgram(c.before, 0), c.after) << c.before;
}

// A made file shows the saver; --select makes an existing one show it; a
// symbolic link (a dotfile manager's) stays a link to the edited file.
TEST(InstallCommand, SelectsTheSaverAndFollowsALinkedFile) {
  TempDir work;
  fs::path saver = BuildSaver(work, "autumn.kvasaver");
  {
    Home home;
    ASSERT_EQ(Kvamake({"install", saver.string()}).code, 0);
    std::string made = ReadText(home.dir / ".xscreensaver");
    EXPECT_NE(made.find("\nmode:\t\tone\n"), std::string::npos) << made;
    EXPECT_NE(made.find("\nselected:\t\t0\n"), std::string::npos) << made;
  }
  Home home;
  fs::create_directories(home.dir / "dotfiles");
  std::string mine = "mode:\trandom\nprograms:\t\\\n  maze --root \\n\n";
  fixtures::WriteText(home.dir / "dotfiles" / "xscreensaver", mine);
  fs::create_symlink("dotfiles/xscreensaver", home.dir / ".xscreensaver");
  auto r = Kvamake({"install", saver.string(), "--select"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(home.dir / ".xscreensaver"));
  std::string listed = ReadText(home.dir / "dotfiles" / "xscreensaver");
  EXPECT_NE(listed.find("savers/autumn --root"), std::string::npos) << listed;
  EXPECT_EQ(listed.rfind("mode:\t\tone\n", 0), 0u) << listed;
  ASSERT_EQ(Kvamake({"uninstall", "autumn"}).code, 0);
  EXPECT_TRUE(fs::is_symlink(home.dir / ".xscreensaver"));
  EXPECT_EQ(ReadText(home.dir / "dotfiles" / "xscreensaver"), mine);
}

// The bash completion as bash runs it: the fixed values of --target and
// --depth after those options, and for uninstall the names installed for this
// user (not the install's hidden records), else options and files as before.
TEST(Completions, BashOffersOptionValuesAndInstalledNames) {
  if (std::system("command -v bash >/dev/null 2>&1") != 0) GTEST_SKIP() << "no bash";
  TempDir work;
  auto script = Kvamake({"completions", "bash"});
  ASSERT_EQ(script.code, 0) << script.err;
  fixtures::WriteText(work / "kvamake.bash", script.out);
  fs::create_directories(work / "home" / kUserSaversFolder);
  for (const char *name : {"autumn", "winter", ".autumn.xscreensaver-before"})
    fixtures::WriteText(work / "home" / kUserSaversFolder / name, "x");
  // complete.sh WORDS...: completes the last word as bash would after a Tab.
  fixtures::WriteText(work / "complete.sh",
                      "source ./kvamake.bash\nCOMP_WORDS=(kvamake \"$@\")\nCOMP_CWORD=$#\n_kvamake\necho \"${COMPREPLY[*]}\"\n");
  const struct {
    const char *words;  // as typed (shell words), the last one being completed
    const char *offered;
  } cases[] = {
      {"build show.toml --target ''", "linux windows"},
      {"build show.toml --target w", "windows"},
      {"render s --depth ''", "1 4 8 24"},
      {"play s --depth 2", "24"},
      {"uninstall ''", "autumn winter"},
      {"uninstall w", "winter"},
      {"uninstall --s", "--system"},
      {"install --s", "--select --system"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.words);
    std::string cmd = "cd '" + work.path.string() + "' && HOME='" + (work / "home").string() +
                      "' bash ./complete.sh " + c.words + " >out.txt";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::string got = ReadText(work / "out.txt");
    // compgen lists files in the folder's order: compare as sets of words.
    std::istringstream gotWords(got), wantWords(c.offered);
    std::set<std::string> have{std::istream_iterator<std::string>(gotWords), {}};
    std::set<std::string> want{std::istream_iterator<std::string>(wantWords), {}};
    EXPECT_EQ(have, want) << got;
  }
}
