// Crossfade and motion when a saver is built: the manifest keys, the margin a
// moving picture is stored with, the records and the choice of "auto", the
// round trip through extract, and build --classic refusing them.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "kvamake.h"
#include "motion.h"

using namespace kvamake;
using fixtures::Kvamake;
using fixtures::Result;
using fixtures::TempDir;

namespace {

Bytes Photo(int w, int h) {
  Bytes rgba(size_t(w) * size_t(h) * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t *p = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
      p[0] = uint8_t(x * 3), p[1] = uint8_t(y * 5), p[2] = uint8_t(x ^ y), p[3] = 255;
    }
  return fixtures::Png(w, h, rgba);
}

struct Show {
  TempDir dir;
  fs::path player = dir / "player.bin";
  Show() {
    setenv("SOURCE_DATE_EPOCH", "946684800", 1);  // builds a second apart store the same time
    fixtures::WriteText(player, "pretend player image");
    fixtures::Write(dir / "wide.png", Photo(400, 300));
  }
  Manifest Parse(const std::string &text) {
    fixtures::WriteText(dir / "show.toml", text);
    return ParseManifest(dir / "show.toml");
  }
  Result Build(const std::string &text, const char *name, bool classic = false) {
    fixtures::WriteText(dir / "show.toml", text);
    std::vector<std::string> args = {"build", (dir / "show.toml").string(), "-o", (dir / name).string(), "--player",
                                     player.string()};
    if (classic) args.push_back("--classic");
    return Kvamake(args);
  }
};

TEST(Motion, ManifestKeysAndTheirDefaults) {
  Show s;
  Manifest m = s.Parse(
      "motion = \"auto\"\n"
      "[[block]]\nkind = \"picture\"\nfile = \"wide.png\"\nappear = \"crossfade\"\ndisappear = \"Crossfade\"\n"
      "disappear_fallback = \"Tile\"\n"
      "[[block]]\nkind = \"picture\"\nfile = \"wide.png\"\nappear = \"Plummet\"\nmotion = \"none\"\n");
  const PictureEntry &a = m.blocks[0].picture, &b = m.blocks[1].picture;
  EXPECT_EQ(a.appearNewer, EXTEFFECT_CROSSFADE);
  EXPECT_EQ(a.appear, 0);  // the fallback unless given: None
  EXPECT_EQ(a.disappearNewer, EXTEFFECT_CROSSFADE);
  EXPECT_EQ(a.disappear, 8);
  EXPECT_EQ(a.motion, kMotionAuto);  // the header's
  EXPECT_EQ(b.appearNewer, 0u);
  EXPECT_EQ(b.appear, 4);
  EXPECT_EQ(b.motion, kMotionNone);
  // Without the header key a picture stands still.
  EXPECT_EQ(s.Parse("[[block]]\nkind = \"picture\"\nfile = \"wide.png\"\n").blocks[0].picture.motion, kMotionNone);
}

struct AutoCase {
  const char *name;
  int width, height;
  double focusX, focusY;
  DWORD kind;
  EXTRECT from, to;
};

// 'auto' by the stored picture's shape against the 4:3 screen and by its
// focus; the parts are 0.8 of the picture (1 / 1.25). The sizes are those
// a 320 x 240 show stores (fitted to 400 x 300).
TEST(Motion, AutoChoosesByShapeAndFocus) {
  Manifest m;
  m.screenWidth = 320, m.screenHeight = 240;
  const AutoCase cases[] = {
      {"wider: across", 400, 150, 0.5, 0.5, EXTMOTION_PAN, {0, 1000, 8000, 8000}, {2000, 1000, 8000, 8000}},
      {"taller: down", 150, 300, 0.5, 0.3, EXTMOTION_PAN, {1000, 0, 8000, 8000}, {1000, 2000, 8000, 8000}},
      {"off-centre focus: towards it", 400, 300, 0.9, 0.2, EXTMOTION_ZOOM_IN, {0, 0, 10000, 10000},
       {2000, 0, 8000, 8000}},
  };
  for (const AutoCase &c : cases) {
    SCOPED_TRACE(c.name);
    PictureEntry p;
    p.file = "x.png";
    p.motion = kMotionAuto;
    p.focusX = c.focusX, p.focusY = c.focusY;
    EXTMOTION r = PictureMotion(p, m, c.width, c.height);
    EXPECT_EQ(r.motion, c.kind);
    EXPECT_EQ(r.margin, 1250u);
    auto same = [](const EXTRECT &a, const EXTRECT &b) {
      return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
    };
    EXPECT_TRUE(same(r.from, c.from)) << r.from.x << " " << r.from.y << " " << r.from.width << " " << r.from.height;
    EXPECT_TRUE(same(r.to, c.to)) << r.to.x << " " << r.to.y << " " << r.to.width << " " << r.to.height;
  }
  // A centred focus zooms in or out, by the file's name, the same every time.
  PictureEntry p;
  p.motion = kMotionAuto;
  int in = 0, out = 0;
  for (const char *name : {"a.png", "b.png", "c.png", "d.png", "e.png", "f.png"}) {
    p.file = name;
    DWORD kind = PictureMotion(p, m, 400, 300).motion;
    EXPECT_EQ(kind, PictureMotion(p, m, 400, 300).motion);
    (kind == EXTMOTION_ZOOM_IN ? in : out) += 1;
    EXPECT_TRUE(kind == EXTMOTION_ZOOM_IN || kind == EXTMOTION_ZOOM_OUT);
  }
  EXPECT_GT(in, 0);
  EXPECT_GT(out, 0);
}

// Fitted to 1.25 times the screen; a picture smaller than that keeps its size
// and its record says how much larger than its plain fit it is.
TEST(Motion, AMovingPictureIsStoredWithItsMargin) {
  Manifest m;
  m.screenWidth = 320, m.screenHeight = 240;
  PictureEntry p;
  p.motion = kMotionZoomIn;
  Fit fit = StoredFit(p, m);
  EXPECT_EQ(fit.screenWidth, 400);
  EXPECT_EQ(fit.screenHeight, 300);
  EXPECT_EQ(PictureMotion(p, m, 400, 300).margin, 1250u);
  EXPECT_EQ(PictureMotion(p, m, 200, 150).margin, 1000u);  // small: shown at its size, zoomed into
  EXPECT_EQ(PictureMotion(p, m, 200, 150).to.width, 8000);
  p.motion = kMotionNone;
  EXPECT_EQ(StoredFit(p, m).screenWidth, 320);
  EXPECT_EQ(PictureMotion(p, m, 400, 300).motion, EXTMOTION_NONE);
}

TEST(Motion, RecordsRoundTripThroughExtractAndClassicBuildsRefuseThem) {
  Show s;
  const std::string text =
      "screen = [320, 240]\nmotion = \"zoom-out\"\n"
      "[[block]]\nkind = \"picture\"\nfile = \"wide.png\"\nappear = \"Crossfade\"\nappear_fallback = \"Tile\"\n"
      "[[block]]\nkind = \"picture\"\nfile = \"wide.png\"\nmotion = \"pan\"\nmotion_from = [0, 0, 0.5, 0.5]\n";
  Result r = s.Build(text, "a");
  ASSERT_EQ(r.code, 0) << r.err;
  Result info = Kvamake({"info", (s.dir / "a").string(), "--json"});
  EXPECT_NE(info.out.find("{\"record\": \"EFCT\", \"size\": 8, \"arrival\": \"Crossfade\", \"departure\": \"classic\"}"),
            std::string::npos) << info.out;
  EXPECT_NE(info.out.find("\"motion\": \"zoom-out\", \"margin\": 1.25, \"from\": {\"x\": 0.1, \"y\": 0.1, \"width\": 0.8"),
            std::string::npos) << info.out;
  EXPECT_NE(info.out.find("\"motion\": \"pan\", \"margin\": 1.25, \"from\": {\"x\": 0, \"y\": 0, \"width\": 0.5"),
            std::string::npos) << info.out;
  EXPECT_NE(info.out.find("\"width\": 400, \"height\": 300"), std::string::npos) << info.out;
  fs::path taken = s.dir / "taken";
  r = Kvamake({"extract", (s.dir / "a").string(), "-o", taken.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  r = Kvamake({"build", (taken / "show.toml").string(), "-o", (s.dir / "b").string(), "--player", s.player.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(fixtures::Read(s.dir / "b"), fixtures::Read(s.dir / "a"));
  // A classic build names the key that needs a record.
  r = s.Build("[[block]]\nkind = \"picture\"\nfile = \"wide.png\"\nmotion = \"pan\"\n", "c", true);
  EXPECT_NE(r.code, 0);
  EXPECT_NE(r.err.find("motion"), std::string::npos) << r.err;
  r = s.Build("[[block]]\nkind = \"picture\"\nfile = \"wide.png\"\ndisappear = \"Crossfade\"\n", "d", true);
  EXPECT_NE(r.code, 0);
  EXPECT_NE(r.err.find("appear"), std::string::npos) << r.err;
}

}  // namespace
