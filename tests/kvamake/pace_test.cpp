// kvamake's side of shows in seconds: `transition`, `scroll` and `shuffle`
// read from the manifest, stored as TRAN, SCRL and SHUF with their classic
// fallbacks, shown by info, round-tripped by extract, refused by --classic;
// `new` writing them (and a classic folder build not); a 100-photo folder that reaches every photo in its
// seconds; and render's default screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fixtures.h"
#include "kvamake.h"
#include "support/savers.h"

using namespace kvamake;
using fixtures::Kvamake;
using fixtures::Result;
using fixtures::TempDir;

namespace {

Bytes Solid(int w, int h, uint8_t r) {
  Bytes px;
  for (int i = 0; i < w * h; i++) px.insert(px.end(), {r, 40, 80, 255});
  return px;
}

struct PaceDir {
  TempDir dir;
  fs::path player = dir / "player.bin";
  PaceDir() {
    setenv("SOURCE_DATE_EPOCH", "946684800", 1);
    fixtures::WriteText(player, "pretend player image");
    fixtures::Write(dir / "a.png", fixtures::Png(8, 6, Solid(8, 6, 200)));
  }
  Manifest Parse(const std::string &text) {
    fixtures::WriteText(dir / "show.toml", text);
    return ParseManifest(dir / "show.toml");
  }
  Result Build(const std::string &text, const fs::path &out, bool classic = false) {
    fixtures::WriteText(dir / "show.toml", text);
    std::vector<std::string> args = {"build", (dir / "show.toml").string(), "-o", out.string(), "--player",
                                     player.string()};
    if (classic) args.push_back("--classic");
    return Kvamake(args);
  }
};

const char kPicture[] = "[[block]]\nkind = \"picture\"\nfile = \"a.png\"\n";

TEST(Pace, ManifestTakesTransitionsScrollsAndShuffle) {
  PaceDir d;
  Manifest m = d.Parse(std::string("shuffle = true\ntransition = 1.5\n") + kPicture +  // the default
                       kPicture + "transition = [0.5, 2]\n" +                          // its own
                       kPicture + "speed = 30\n" +                                      // classic
                       "[[block]]\nkind = \"text\"\ntext = \"x\"\nlayout = \"ticker\"\nscroll = 12\n");
  EXPECT_TRUE(m.shuffle);
  ASSERT_EQ(m.blocks.size(), 4u);
  ASSERT_TRUE(m.blocks[0].picture.transition);
  EXPECT_EQ(*m.blocks[0].picture.transition, std::make_pair(1.5, 1.5));
  ASSERT_TRUE(m.blocks[1].picture.transition);
  EXPECT_EQ(*m.blocks[1].picture.transition, std::make_pair(0.5, 2.0));
  EXPECT_FALSE(m.blocks[2].picture.transition) << "a block with speed keeps the classic pace";
  EXPECT_EQ(m.blocks[2].picture.speed, 30);
  EXPECT_EQ(m.blocks[3].text.scroll, 12.0);
}

// info shows the records with their values; the classic speed stands in for
// a classic reader (6 columns a tick across the 1920-pixel screen in about
// the arrival's seconds: 81 - 6000 x 1.5 / 1920 = 76; a ticker's 4 pixels:
// 81 - 4000 x 12 / 1920 = 56, below 1 for long times is 1).
TEST(Pace, RecordsAndFallbacksAreStoredShownAndExtractedBack) {
  PaceDir d;
  const std::string manifest = std::string("shuffle = true\n") + kPicture + "transition = 1.5\n" + kPicture +
                               "transition = [0.5, 60]\n" +
                               "[[block]]\nkind = \"text\"\ntext = \"x\"\nlayout = \"scroll\"\nscroll = 12\n";
  fs::path saver = d.dir / "s.saver";
  Result r = d.Build(manifest, saver);
  ASSERT_EQ(r.code, 0) << r.err;
  r = Kvamake({"info", saver.string(), "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  for (const char *want : {"\"record\": \"SHUF\", \"size\": 4, \"shuffle\": true",
                           "\"record\": \"TRAN\", \"size\": 8, \"arrival_ms\": 1500, \"departure_ms\": 1500",
                           "\"record\": \"TRAN\", \"size\": 8, \"arrival_ms\": 500, \"departure_ms\": 60000",
                           "\"record\": \"SCRL\", \"size\": 4, \"crossing_ms\": 12000", "\"speed\": 76",
                           "\"speed\": 79", "\"speed\": 56"})
    EXPECT_NE(r.out.find(want), std::string::npos) << want << "\n" << r.out;
  // extract writes the keys back (and the fallbacks as stored), and the
  // rebuilt saver is the same.
  fs::path taken = d.dir / "taken", again = d.dir / "again.saver";
  r = Kvamake({"extract", saver.string(), "-o", taken.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  std::string text;
  {
    Bytes b = fixtures::Read(taken / "show.toml");
    text.assign(b.begin(), b.end());
  }
  EXPECT_NE(text.find("transition = 1.5\n"), std::string::npos) << text;
  EXPECT_NE(text.find("transition = [0.5, 60]\n"), std::string::npos) << text;
  EXPECT_NE(text.find("scroll = 12\n"), std::string::npos) << text;
  EXPECT_NE(text.find("shuffle = true\n"), std::string::npos) << text;
  r = Kvamake({"build", (taken / "show.toml").string(), "-o", again.string(), "--player", d.player.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(fixtures::Read(again), fixtures::Read(saver));
}

TEST(Pace, ClassicBuildsRefuseTheKeys) {
  PaceDir d;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {std::string(kPicture) + "transition = 2\n", "transition"},
      {"shuffle = true\n" + std::string(kPicture), "shuffle"},
      {"[[block]]\nkind = \"text\"\ntext = \"x\"\nlayout = \"ticker\"\nscroll = 5\n", "scroll"},
  };
  for (const auto &[manifest, key] : cases) {
    SCOPED_TRACE(key);
    Result r = d.Build(manifest, d.dir / "c.saver", true);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("'" + key + "' needs a show extension"), std::string::npos) << r.err;
  }
}

TEST(Pace, NewWritesTransitionsAndShuffle) {
  PaceDir d;
  fs::path photos = d.dir / "photos";
  fs::create_directory(photos);
  fixtures::Write(photos / "p.png", fixtures::Png(8, 6, Solid(8, 6, 10)));
  for (bool shuffle : {false, true}) {
    std::vector<std::string> args = {"new", photos.string(), "-o", (d.dir / "new.toml").string()};
    if (shuffle) args.push_back("--shuffle");
    Result r = Kvamake(args);
    ASSERT_EQ(r.code, 0) << r.err;
    Manifest m = ParseManifest(d.dir / "new.toml");
    EXPECT_EQ(m.shuffle, shuffle);
    ASSERT_FALSE(m.blocks.empty());
    for (const BlockEntry &b : m.blocks) {
      if (b.kind != BlockKind::Picture) continue;
      EXPECT_FALSE(b.picture.speedGiven);
      ASSERT_TRUE(b.picture.transition);
      EXPECT_EQ(*b.picture.transition, std::make_pair(1.5, 1.5));
    }
  }
  // A classic saver of a folder keeps the classic pace instead.
  fs::path saver = d.dir / "classic.saver";
  Result r = Kvamake({"build", photos.string(), "-o", saver.string(), "--player", d.player.string(), "--classic", "-q"});
  ASSERT_EQ(r.code, 0) << r.err;
  r = Kvamake({"info", saver.string(), "--json"});
  EXPECT_EQ(r.out.find("TRAN"), std::string::npos) << r.out;
}

// A folder of 100 photos at wait 5 reaches each photo within its wait plus
// two transitions of the one before (at most 100 x 8 s in all, where the
// classic pace took hours), measured on the virtual clock by the sheet's
// first still moment of every block.
TEST(Pace, HundredPhotosReachEveryPhotoInItsSeconds) {
  PaceDir d;
  fs::path photos = d.dir / "photos";
  fs::create_directory(photos);
  for (int i = 0; i < 100; i++) {
    char name[32];
    snprintf(name, sizeof name, "p%03d.png", i);
    fixtures::Write(photos / name, fixtures::Png(16, 12, Solid(16, 12, uint8_t(i * 2))));
  }
  fs::path saver = d.dir / "photos.saver", sheet = d.dir / "sheet.png";
  Result r = Kvamake({"build", photos.string(), "-o", saver.string(), "--player", d.player.string(), "--screen",
                      "320x240", "--wait", "5", "-q"});
  ASSERT_EQ(r.code, 0) << r.err;
  r = Kvamake({"render", saver.string(), "--sheet", sheet.string(), "--until", "1200"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<double> at;
  for (size_t p = r.out.find("\"at\": "); p != std::string::npos; p = r.out.find("\"at\": ", p + 1))
    at.push_back(std::stod(r.out.substr(p + 6)));
  ASSERT_EQ(at.size(), 100u) << r.out;
  EXPECT_EQ(r.out.find("\"still\": false"), std::string::npos) << r.out;
  EXPECT_LT(at[0], 1.5 + 0.2);
  // A still moment to the next: the wait, a departure and an arrival (and
  // the few ticks between the blocks).
  for (size_t i = 1; i < at.size(); i++) EXPECT_LE(at[i] - at[i - 1], 5 + 2 * 1.5 + 0.2) << "photo " << i + 1;
  EXPECT_LT(at.back(), 100 * (5 + 2 * 1.5));
}

// render, --sheet and --video take the show's own screen by default (the
// header's, written from the manifest's `screen`); a header without a size
// of 320 to 8192 a side (a classic show's) gives 640 x 480. A click on the
// last column is inside the screen, one further is a usage error.
struct ScreenCase {
  LONG designWidth, designHeight;
  int width, height;
};

TEST(Pace, RenderTakesTheShowsScreen) {
  PaceDir d;
  const ScreenCase cases[] = {{800, 600, 800, 600}, {0, 0, 640, 480},     {319, 240, 640, 480},
                              {1024, 8193, 640, 480}, {8192, 320, 8192, 320}, {-800, 600, 640, 480}};
  fs::path frames = d.dir / "frames";
  fs::create_directory(frames);
  for (const ScreenCase &c : cases) {
    SCOPED_TRACE(std::to_string(c.designWidth) + "x" + std::to_string(c.designHeight));
    Bytes bytes = BuildSaver([&](SHOWWRITER *w) {
      w->head.designWidth = c.designWidth;
      w->head.designHeight = c.designHeight;
      IMAGEHEADER h;
      ShowWriterDefaultImageHeader(&h);
      Bytes dib = MakeTestDib(4, 3, 24);
      ShowWriterAddPicture(w, &h, dib.data(), dib.size(), 6);
    });
    ASSERT_FALSE(bytes.empty());
    fs::path saver = d.dir / "s.saver";
    fixtures::Write(saver, bytes);
    auto click = [&](int x, int y) {
      return Kvamake({"render", saver.string(), "--at", "0.1", "-o", frames.string(), "--input",
                      "click@1:" + std::to_string(x) + ":" + std::to_string(y)});
    };
    Result inside = click(c.width - 1, c.height - 1);
    EXPECT_EQ(inside.code, 0) << inside.err;
    EXPECT_EQ(click(c.width, 0).code, 2);
    EXPECT_EQ(click(0, c.height).code, 2);
  }
}

}  // namespace
