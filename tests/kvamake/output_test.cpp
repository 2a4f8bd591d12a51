// What kvamake writes: outputs appear whole or not at all, an output that is
// an input is refused, a running saver can be rebuilt; extract writes its
// folder whole, names the block it cannot convert (as info does), and writes
// a manifest that builds whatever the saver's values are.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "fixtures.h"
#include "saver.h"
#include "showfile/format.h"
#include "support/savers.h"

using fixtures::Kvamake;
using fixtures::Result;
using fixtures::TempDir;
namespace fs = std::filesystem;

namespace {

// Names in 'dir' other than those given (left-over temporary files show).
std::vector<std::string> OtherEntries(const fs::path &dir, std::vector<std::string> known) {
  std::vector<std::string> other;
  for (const auto &e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (std::find(known.begin(), known.end(), name) == known.end()) other.push_back(name);
  }
  return other;
}

struct Show {
  TempDir dir;
  fs::path player = dir / "player.bin", manifest = dir / "show.toml", photo = dir / "photo.png";
  Show() {
    setenv("SOURCE_DATE_EPOCH", "946684800", 1);
    fixtures::WriteText(player, "pretend player image");
    fixtures::Write(photo, fixtures::Png(2, 2, kvamake::Bytes(16, 200)));
    fixtures::WriteText(manifest, "title = \"T\"\n\n[[block]]\nkind = \"picture\"\nfile = \"photo.png\"\n");
  }
  Result Build(const fs::path &out, const fs::path &manifestPath) const {
    return Kvamake({"build", manifestPath.string(), "-o", out.string(), "--player", player.string()});
  }
};

// An output that is one of the inputs, under any name, is refused before
// anything is written.
TEST(Outputs, AnOutputThatIsAnInputIsRefused) {
  Show s;
  ASSERT_EQ(link(s.manifest.c_str(), (s.dir / "other-name.toml").c_str()), 0);
  for (const fs::path &out : {s.manifest, s.photo, s.player, s.dir / "other-name.toml"}) {
    SCOPED_TRACE(out.string());
    kvamake::Bytes before = fixtures::Read(out);
    Result r = s.Build(out, s.manifest);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("is also an input"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(out.string()), std::string::npos) << r.err;
    EXPECT_EQ(fixtures::Read(out), before);
  }
  EXPECT_EQ(OtherEntries(s.dir.path, {"player.bin", "show.toml", "photo.png", "other-name.toml"}),
            std::vector<std::string>{});
}

// A build that fails keeps the saver that was there and leaves no temporary
// file; a failure to write says why and where.
TEST(Outputs, AFailedBuildKeepsTheOldSaverAndSaysWhy) {
  Show s;
  fs::path saver = s.dir / "saver";
  ASSERT_EQ(s.Build(saver, s.manifest).code, 0);
  kvamake::Bytes good = fixtures::Read(saver);
  fixtures::WriteText(s.dir / "broken.png", "not a picture at all");
  fixtures::WriteText(s.dir / "broken.toml", "title = \"T\"\n\n[[block]]\nkind = \"picture\"\nfile = \"broken.png\"\n");
  Result r = s.Build(saver, s.dir / "broken.toml");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(fixtures::Read(saver), good);
  EXPECT_EQ(OtherEntries(s.dir.path, {"player.bin", "show.toml", "photo.png", "saver", "broken.png", "broken.toml"}),
            std::vector<std::string>{});
  r = s.Build(s.dir / "no" / "such" / "folder" / "saver", s.manifest);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find((s.dir / "no" / "such" / "folder").string()), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(std::strerror(ENOENT)), std::string::npos) << r.err;
}

// A saver that is running is replaced, not written into: here the "player"
// is a real program that runs while the saver is rebuilt over it.
TEST(Outputs, ARunningSaverCanBeRebuilt) {
  Show s;
  fs::copy_file("/bin/sleep", s.player, fs::copy_options::overwrite_existing);
  fs::path saver = s.dir / "saver";
  ASSERT_EQ(s.Build(saver, s.manifest).code, 0);
  EXPECT_EQ(fs::status(saver).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    execl(saver.c_str(), saver.c_str(), "5", static_cast<char *>(nullptr));
    _exit(127);
  }
  usleep(200 * 1000);  // the saver is being executed now
  fixtures::WriteText(s.manifest, "title = \"Second\"\n\n[[block]]\nkind = \"picture\"\nfile = \"photo.png\"\n");
  Result r = s.Build(saver, s.manifest);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(r.code, 0) << r.err;
  kvamake::Walk w = kvamake::WalkSaver(saver);
  EXPECT_EQ(w.error, "");
  ASSERT_GE(w.headHeader.size(), 836u);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(w.headHeader.data()) + 828), "Second");
}

// A show in which no block waits is built, with a warning; info gives the
// same warning. A held sound, or any picture, text or applet, is a show
// that waits.
TEST(Build, AShowThatNeverWaitsIsWarnedAbout) {
  Show s;
  fixtures::Write(s.dir / "ping.wav", fixtures::Wav(1, 1, 11025, 8, {1, 2, 3, 4}));
  fixtures::WriteText(s.dir / "end.kva", "end()\n");
  const std::string sound = "\n[[block]]\nkind = \"sound\"\nfile = \"ping.wav\"\n";
  struct Case {
    const char *name;
    std::string blocks;
    bool warned;
  } cases[] = {
      {"a sound without hold", sound, true},
      {"sounds without hold", sound + sound, true},
      {"a held sound", sound + "hold = true\n", false},
      {"an applet", sound + "\n[[block]]\nkind = \"applet\"\nscript = \"end.kva\"\n", false},
      {"a picture", "\n[[block]]\nkind = \"picture\"\nfile = \"photo.png\"\n", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::WriteText(s.dir / "m.toml", "title = \"T\"\n" + c.blocks);
    fs::path saver = s.dir / "saver";
    Result r = s.Build(saver, s.dir / "m.toml");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find("warning: " + saver.string() + ": no block of this show waits") != std::string::npos, c.warned)
        << r.err;
    Result text = Kvamake({"info", saver.string()});
    EXPECT_EQ(text.code, 0);
    EXPECT_EQ(text.out.find("warning      no block of this show waits") != std::string::npos, c.warned) << text.out;
    Result json = Kvamake({"info", saver.string(), "--json"});
    EXPECT_EQ(json.out.find("\"warning\": null") == std::string::npos, c.warned) << json.out;
  }
}

// Savers made with the show writer itself, with values a manifest does not
// check for.
kvamake::Bytes Image() { return MakePlayerImage(64); }

// One bad block among good ones: extract writes nothing and names the
// block, its kind and the reason; info says the same of the same block.
TEST(Extract, ABlockThatCannotBeConvertedLeavesNoFolder) {
  TempDir dir;
  Bytes dib = MakeTestDib(4, 3, 24);
  Bytes saver = BuildSaver([&](SHOWWRITER *w) {
    IMAGEHEADER h;
    ShowWriterDefaultImageHeader(&h);
    ShowWriterAddPicture(w, &h, dib.data(), dib.size(), 6);
    SOUNDHEADER sh{};
    const BYTE shortWave[10] = {1, 0, 1, 0};
    ShowWriterAddSound(w, &sh, TAG_WAVE, shortWave, sizeof shortWave);
  }, Image());
  ASSERT_FALSE(saver.empty());
  fs::path path = dir / "bad.saver";
  fixtures::Write(path, saver);
  const std::string reason = "a wave sound without its format record";
  fs::path out = dir / "taken";
  Result r = Kvamake({"extract", path.string(), "-o", out.string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("block 2 (sound) cannot be extracted: " + reason), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(OtherEntries(dir.path, {"bad.saver"}), std::vector<std::string>{});
  r = Kvamake({"info", path.string(), "--json"});
  size_t block2 = r.out.find("\"index\": 2");
  ASSERT_NE(block2, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"notConvertible\": \"" + reason + "\"", block2), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("notConvertible"), r.out.find("notConvertible", block2)) << "only that block";
}

// A folder in the way: an empty one is taken, one with files is refused
// and left as it was, as is a file of that name.
TEST(Extract, TheTargetFolderMustBeNewOrEmpty) {
  TempDir dir;
  Bytes dib = MakeTestDib(2, 2, 8);
  fs::path path = dir / "s";
  fixtures::Write(path, BuildSaver([&](SHOWWRITER *w) {
    IMAGEHEADER h;
    ShowWriterDefaultImageHeader(&h);
    ShowWriterAddPicture(w, &h, dib.data(), dib.size(), 6);
  }, Image()));
  fs::create_directory(dir / "empty");
  fs::create_directory(dir / "full");
  fixtures::WriteText(dir / "full" / "mine.txt", "keep");
  struct Case {
    const char *target;
    bool ok;
  } cases[] = {{"empty", true}, {"full", false}, {"s", false}, {"new/deeper", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.target);
    Result r = Kvamake({"extract", path.string(), "-o", (dir / c.target).string()});
    EXPECT_EQ(r.code, c.ok ? 0 : 1) << r.err;
    EXPECT_EQ(fs::exists(dir / c.target / "show.toml"), c.ok);
  }
  EXPECT_EQ(OtherEntries(dir / "full", {}), std::vector<std::string>{"mine.txt"});
  EXPECT_EQ(fixtures::Read(dir / "s").size(), fs::file_size(path));
}

// Every value the format holds survives extract and build: the manifest
// takes those outside its checked ranges in its `stored` table. An empty
// text is taken apart too.
TEST(Extract, ValuesOutsideTheManifestsRangesBuildBackTheSame) {
  TempDir dir;
  Bytes dib = MakeTestDib(4, 3, 24);
  Bytes saver = BuildSaver([&](SHOWWRITER *w) {
    IMAGEHEADER h;
    ShowWriterDefaultImageHeader(&h);
    h.offsetX = INT_MAX;
    h.offsetY = INT_MIN;
    h.placement = 9;
    h.appearEffect = 99;
    h.disappearEffect = -1;
    h.speed = INT_MIN;
    h.waitTime = -5;
    h.duration = 0xFFFFFFFFu;
    ShowWriterAddPicture(w, &h, dib.data(), dib.size(), 6);
    SCRTEXT t{};
    t.kind = 4;  // a box without a box
    t.alignment = 7;
    t.fontHeight = 5000;
    t.textColour = 0xFF000000u;
    t.backColour = 0x01FFFFFFu;
    t.speed = 0;
    t.margin = -3;
    t.duration = 100000;
    std::strcpy(t.fontName, "Arial");
    t.tag = TAG_TEXT;
    t.flags = BLOCK_HAS_PAYLOAD;
    ShowWriterAddBlock(w, &t, sizeof t, nullptr, 0);  // no text at all
    SCRTEXT plain{};
    plain.kind = 0;
    plain.speed = 40;
    plain.boxWidth = -1;
    std::strcpy(plain.fontName, "Arial");
    ShowWriterAddText(w, &plain, "x", 2);
    APPLETHEADER a{};
    a.stackSize = 0;
    ShowWriterAddApplet(w, &a, nullptr, 0, nullptr, 0, "end()", 5, 6);
  }, Image());
  ASSERT_FALSE(saver.empty());
  fs::path path = dir / "odd.saver", player = dir / "player.bin", again = dir / "again";
  fixtures::Write(path, saver);
  fixtures::Write(player, Image());
  Result r = Kvamake({"extract", path.string(), "-o", (dir / "taken").string()});
  ASSERT_EQ(r.code, 0) << r.err;
  r = Kvamake({"build", (dir / "taken" / "show.toml").string(), "-o", again.string(), "--player", player.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  kvamake::Walk before = kvamake::WalkSaver(path), after = kvamake::WalkSaver(again);
  ASSERT_EQ(after.error, "");
  ASSERT_EQ(before.blocks.size(), after.blocks.size());
  for (size_t i = 1; i + 1 < before.blocks.size(); ++i) {
    SCOPED_TRACE("block " + std::to_string(i));
    const kvamake::Bytes &x = before.blocks[i].header, &y = after.blocks[i].header;
    ASSERT_EQ(x.size(), y.size());
    // Everything after the tag, length and flags words, as stored.
    EXPECT_EQ(kvamake::Bytes(x.begin() + 12, x.end()), kvamake::Bytes(y.begin() + 12, y.end()));
  }
}

}  // namespace
