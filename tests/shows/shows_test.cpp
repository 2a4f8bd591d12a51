// Whole shows built from the manifests in tests/shows with kvamake and played
// with the real player in virtual time: every effect brings its picture
// exactly into place and, when the picture goes, the screen under it is as
// it was before; texts, applets and pictures follow each other in time.
#include <gtest/gtest.h>
#include <png.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "host/player_run.h"
#include "tools/kvamake/saver.h"

namespace {

namespace fs = std::filesystem;

constexpr int kW = 96, kH = 72;
constexpr uint32_t kBackground = 0x102030;  // the manifest's background

// The show's pictures as colours (0xRRGGBB) of their pixels.
uint32_t PatternAt(int x, int y) { return (uint32_t(40 + x * 3) << 16) | (uint32_t(30 + y * 4) << 8) | 200u; }
uint32_t SubjectAt(int x, int y) { return (uint32_t(250 - x * 5) << 16) | (uint32_t(20 + y * 9) << 8) | uint32_t(x * 7 + y); }
uint32_t MarkerAt(int, int) { return 0x00FF00; }

struct Place {
  int x, y, w, h;
  uint32_t (*at)(int, int);
  bool Contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};
// Where the player puts them on a 96x72 screen: centred, centred, top left.
constexpr Place kPattern = {16, 12, 64, 48, PatternAt};
constexpr Place kSubject = {32, 24, 32, 24, SubjectAt};
constexpr Place kMarker = {0, 0, 4, 4, MarkerAt};

void WritePng(const fs::path &path, const Place &p) {
  std::vector<uint8_t> rgba(static_cast<size_t>(p.w * p.h * 4));
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      uint32_t c = p.at(x, y);
      uint8_t *px = &rgba[static_cast<size_t>((y * p.w + x) * 4)];
      px[0] = uint8_t(c >> 16), px[1] = uint8_t(c >> 8), px[2] = uint8_t(c), px[3] = 255;
    }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(p.w);
  image.height = static_cast<png_uint_32>(p.h);
  image.format = PNG_FORMAT_RGBA;
  ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr));
}

fs::path ShowsFolder() {
  const char *data = std::getenv("KVA_TEST_DATA");  // the tests folder (else the working directory)
  return fs::path(data ? data : ".") / "shows";
}

// A show of tests/shows built with kvamake in a fresh directory: the
// manifest (with @EFFECT@ replaced when an effect is given), the files it
// names from tests/shows, and the pictures made here.
struct ShowBuild {
  fs::path dir;
  fs::path saver;

  ShowBuild(const char *manifestName, std::initializer_list<const char *> files, std::initializer_list<Place> pictures,
            std::initializer_list<const char *> pictureNames, const std::string &effect = "")
      : ShowBuild(manifestName, files, pictures, pictureNames, {{"@EFFECT@", effect}}) {}

  // The same with any placeholders of the manifest replaced.
  ShowBuild(const char *manifestName, std::initializer_list<const char *> files, std::initializer_list<Place> pictures,
            std::initializer_list<const char *> pictureNames,
            std::initializer_list<std::pair<std::string, std::string>> replacements) {
    std::string t = (fs::temp_directory_path() / "kva-show-XXXXXX").string();
    dir = mkdtemp(t.data());
    std::ifstream in(ShowsFolder() / manifestName);
    std::stringstream text;
    text << in.rdbuf();
    std::string manifest = text.str();
    EXPECT_FALSE(manifest.empty()) << manifestName;
    for (const auto &[from, to] : replacements)
      for (size_t at; (at = manifest.find(from)) != std::string::npos;) manifest.replace(at, from.size(), to);
    std::ofstream(dir / "show.toml") << manifest;
    for (const char *f : files) fs::copy_file(ShowsFolder() / f, dir / f);
    auto name = pictureNames.begin();
    for (const Place &p : pictures) WritePng(dir / *name++, p);
    kvamake::Manifest m = kvamake::ParseManifest(dir / "show.toml");
    saver = dir / "show.scr";
    kvamake::BuildSaver(saver, kvamake::Bytes(1000, 0x90), m);
  }
  ~ShowBuild() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

bool OnRing(const Place &p, int x, int y) {
  Place outer = {p.x - 1, p.y - 1, p.w + 2, p.h + 2, p.at};
  return outer.Contains(x, y) && !p.Contains(x, y);
}

// What the screen should show with the given pictures on it, later ones on
// top, leaving out the one-pixel ring around 'skipRingOf' when given; the
// first differing pixel in words, or empty.
std::string CompareScreen(std::initializer_list<Place> shown, const Place *skipRingOf = nullptr) {
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      if (skipRingOf && OnRing(*skipRingOf, x, y)) continue;
      uint32_t want = kBackground;
      for (const Place &p : shown)
        if (p.Contains(x, y)) want = p.at(x - p.x, y - p.y);
      uint32_t got = Pixel(x, y);
      if (got != want) {
        char text[96];
        std::snprintf(text, sizeof text, "pixel (%d, %d) is %06x, not %06x", x, y, got, want);
        return text;
      }
    }
  return "";
}

struct EffectCase {
  const char *name;
  bool stays;  // No Clear leaves the picture on the screen
};

class EveryEffect : public ::testing::TestWithParam<EffectCase> {};

// In the wait phase (1.5 s) the subject sits exactly centred over the
// pattern (the ring around it may hold what the arrival's moves pushed into
// it: the sequencer restores that ring when the picture goes); once the
// marker is up (4 s) the pattern is whole again.
TEST_P(EveryEffect, ArrivesInPlaceAndLeavesTheScreenAsItWas) {
  const EffectCase &c = GetParam();
  ShowBuild show("effects.toml", {}, {kPattern, kSubject, kMarker}, {"pattern.png", "subject.png", "marker.png"},
                 c.name);
  ASSERT_TRUE(fs::exists(show.saver));
  std::string arrived = "not sampled", left = "not sampled";
  PLAYERRUN run;
  run.width = kW;
  run.height = kH;
  run.untilMs = 4500;
  run.At(1500, [&] { arrived = CompareScreen({kPattern, kSubject}, &kSubject); });
  run.At(4000, [&] { left = c.stays ? CompareScreen({kPattern, kSubject, kMarker}) : CompareScreen({kPattern, kMarker}); });
  PLAYERRESULT r = RunPlayer(show.saver.string(), "s", run);
  EXPECT_TRUE(r.closedByHarness);
  EXPECT_EQ(arrived, "") << "after the arrival";
  EXPECT_EQ(left, "") << "after the departure";
}

INSTANTIATE_TEST_SUITE_P(Shows, EveryEffect,
                         ::testing::Values(EffectCase{"None", false}, EffectCase{"Chaos and Order", false},
                                           EffectCase{"Horizontal Split", false}, EffectCase{"No Clear", true},
                                           EffectCase{"Plummet", false}, EffectCase{"Quadrants", false},
                                           EffectCase{"Random Effect", false}, EffectCase{"Sandstorm", false},
                                           EffectCase{"Tile", false}, EffectCase{"Vertical Split", false},
                                           EffectCase{"Wipe in from Left", false},
                                           EffectCase{"Wipe in from Right", false}),
                         [](const ::testing::TestParamInfo<EffectCase> &param) {
                           std::string name;
                           for (const char *c = param.param.name; *c; ++c)
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           return name;
                         });

}  // namespace

namespace {

int RedPixels() {
  int n = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) n += Pixel(x, y) == 0xFF0000;
  return n;
}

// sequence.toml: the text box (red) for a second, the applet's one-second
// sleep, then the marker; the text stays on the screen (restore = false).
TEST(Shows, BlocksFollowEachOtherInTime) {
  ShowBuild show("sequence.toml", {"wait.kva"}, {kMarker}, {"marker.png"});
  int redAt500 = 0, redAt1500 = 0, redAt2500 = 0;
  bool markerAt1500 = true, markerAt2500 = false;
  PLAYERRUN run;
  run.width = kW;
  run.height = kH;
  run.untilMs = 3000;
  run.At(500, [&] { redAt500 = RedPixels(); });
  run.At(1500, [&] {
    redAt1500 = RedPixels();
    markerAt1500 = Pixel(1, 1) == 0x00FF00;
  });
  run.At(2500, [&] {
    redAt2500 = RedPixels();
    markerAt2500 = Pixel(1, 1) == 0x00FF00;
  });
  PLAYERRESULT r = RunPlayer(show.saver.string(), "s", run);
  EXPECT_TRUE(r.closedByHarness);
  EXPECT_GT(redAt500, 400) << "the 60x20 text box";
  EXPECT_EQ(redAt1500, redAt500) << "the text stays while the applet waits";
  EXPECT_FALSE(markerAt1500) << "the applet is still sleeping";
  EXPECT_TRUE(markerAt2500);
  EXPECT_EQ(redAt2500, redAt500);
}

// large.toml: a 160x120 picture on the 96x72 screen shows its centre,
// exactly on a true-colour display; on a palette display in colours of the
// default palette only. Its blue is 150 everywhere: remapped, every pixel
// takes the nearest blue level (170); dithered, the error spreads over 170
// and 85.
uint32_t LargeAt(int x, int y) { return (uint32_t(x) << 16) | (uint32_t(2 * y) << 8) | 150u; }
constexpr Place kLarge = {-32, -24, 160, 120, LargeAt};

TEST(Shows, LargePictureShowsItsCentreInTheDisplaysColours) {
  struct Case {
    int depth;
    const char *remap;
  };
  for (Case c : {Case{24, "false"}, Case{8, "false"}, Case{8, "true"}}) {
    SCOPED_TRACE(testing::Message() << "depth " << c.depth << ", remap " << c.remap);
    ShowBuild show("large.toml", {}, {kLarge, kMarker}, {"large.png", "marker.png"},
                   {{"@DURATION@", "1"}, {"@REMAP@", c.remap}});
    std::string centre = "not sampled";
    std::set<uint32_t> colours, blues;
    bool offPalette = false;
    PLAYERRUN run;
    run.width = kW;
    run.height = kH;
    run.depth = c.depth;
    run.untilMs = 1000;
    run.At(500, [&] {
      if (c.depth == 24) centre = CompareScreen({kLarge});
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          colours.insert(Pixel(x, y));
          blues.insert(Pixel(x, y) & 0xFF);
          offPalette = offPalette || !InDefaultPalette(Pixel(x, y));
        }
    });
    RunPlayer(show.saver.string(), "s", run);
    if (c.depth == 24) {
      EXPECT_EQ(centre, "");
    } else {
      EXPECT_FALSE(offPalette);
      EXPECT_GT(colours.size(), 8u);
      const std::set<uint32_t> remapped{170}, dithered{85, 170};
      EXPECT_EQ(blues, std::strcmp(c.remap, "true") == 0 ? remapped : dithered);
    }
  }
}

// Durations from the manifest: 1 moves on when the cell is done (arrival,
// two seconds of wait, departure), 3 after three seconds, 0 never.
TEST(Shows, DurationDecidesWhenTheShowMovesOn) {
  struct Case {
    const char *duration;
    std::optional<uint64_t> markerFrom;  // first seen within 100 ms after this
  };
  for (Case c : {Case{"1", 2000}, Case{"3", 3000}, Case{"0", std::nullopt}}) {
    SCOPED_TRACE(testing::Message() << "duration " << c.duration);
    ShowBuild show("large.toml", {}, {kLarge, kMarker}, {"large.png", "marker.png"},
                   {{"@DURATION@", c.duration}, {"@REMAP@", "false"}});
    std::optional<uint64_t> seen;
    PLAYERRUN run;
    run.width = kW;
    run.height = kH;
    run.untilMs = 6000;
    run.Every(0, 5990, 10, [&](uint64_t t) {
      if (!seen && Pixel(1, 1) == 0x00FF00) seen = t;
    });
    RunPlayer(show.saver.string(), "s", run);
    if (!c.markerFrom) {
      EXPECT_FALSE(seen) << "marker at " << *seen;
    } else {
      ASSERT_TRUE(seen);
      EXPECT_GE(*seen, *c.markerFrom);
      EXPECT_LT(*seen, *c.markerFrom + 100);
    }
  }
}

}  // namespace

namespace {

// fitted.toml, made for 96x72, played on other screens: each picture is
// scaled by the ratio of the screens (contain: the smaller one; cover: the
// larger, cropped around its focus), placed as its block says with its
// offset scaled alike; away from the edges between colours the resampled
// pixels are exactly the picture's colours, and the screen around it is the
// background. A screen whose ratio leaves a picture as it is shows it as
// stored.
uint32_t HalvesAt(int x, int) { return x < 24 ? 0xFF0000 : 0x0000FF; }
uint32_t CornerAt(int, int) { return 0x00FF00; }
uint32_t CoverAt(int, int y) { return y < 36 ? 0xFFFF00 : 0x00FFFF; }

struct Zone {
  int left, top, right, bottom;
  uint32_t colour;
};
// What one picture should look like on the screen: the exact zones, and its
// whole extent (outside it: the background).
struct Look {
  std::vector<Zone> zones;
  Zone extent;
};

// The first pixel that differs from 'look' on a w x h screen (around the
// picture: 'background'), in words.
std::string CheckLook(const Look &look, int w, int h, uint32_t background = kBackground) {
  char text[128];
  for (const Zone &z : look.zones)
    for (int y = z.top; y < z.bottom; ++y)
      for (int x = z.left; x < z.right; ++x)
        if (Pixel(x, y) != z.colour) {
          std::snprintf(text, sizeof text, "pixel (%d, %d) is %06x, not %06x", x, y, Pixel(x, y), z.colour);
          return text;
        }
  const Zone &e = look.extent;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if ((x < e.left || x >= e.right || y < e.top || y >= e.bottom) && Pixel(x, y) != background) {
        std::snprintf(text, sizeof text, "pixel (%d, %d) outside the picture is %06x", x, y, Pixel(x, y));
        return text;
      }
  return "";
}

struct FittedScreen {
  int w, h;
  Look halves, corner, cover;
};

const FittedScreen kFittedScreens[] = {
    // Twice the design: everything doubles, the corner offset too.
    {192, 144,
     {{{48, 48, 88, 96, 0xFF0000}, {104, 48, 144, 96, 0x0000FF}}, {48, 48, 144, 96, 0}},
     {{{8, 4, 40, 28, 0x00FF00}}, {8, 4, 40, 28, 0}},
     {{{0, 0, 192, 64, 0xFFFF00}, {0, 80, 192, 144, 0x00FFFF}}, {0, 0, 192, 144, 0}}},
    // Twice as wide only: contain keeps the scale (the pictures as stored,
    // every pixel exact); cover doubles and keeps the top.
    {192, 72,
     {{{72, 24, 96, 48, 0xFF0000}, {96, 24, 120, 48, 0x0000FF}}, {72, 24, 120, 48, 0}},
     {{{4, 2, 20, 14, 0x00FF00}}, {4, 2, 20, 14, 0}},
     {{{0, 0, 192, 60, 0xFFFF00}}, {0, 0, 192, 72, 0}}},
    // 1.5 wide, twice as tall: contain takes 1.5; cover takes 2 and crops
    // the sides around the centre.
    {144, 144,
     {{{36, 54, 66, 90, 0xFF0000}, {78, 54, 108, 90, 0x0000FF}}, {36, 54, 108, 90, 0}},
     {{{6, 3, 30, 21, 0x00FF00}}, {6, 3, 30, 21, 0}},
     {{{0, 0, 144, 64, 0xFFFF00}, {0, 80, 144, 144, 0x00FFFF}}, {0, 0, 144, 144, 0}}},
};

ShowBuild FittedShow(const char *wait, const char *duration) {
  return ShowBuild("fitted.toml", {}, {Place{0, 0, 48, 24, HalvesAt}, Place{0, 0, 16, 12, CornerAt},
                                       Place{0, 0, 96, 72, CoverAt}},
                   {"halves.png", "corner.png", "cover.png"}, {{"@WAIT@", wait}, {"@DURATION@", duration}});
}

TEST(Shows, PicturesAreFittedToTheScreenTheyPlayOn) {
  ShowBuild show = FittedShow("1", "1");
  for (const FittedScreen &s : kFittedScreens) {
    SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
    std::string halves = "not sampled", corner = "not sampled", cover = "not sampled", again = "not sampled";
    PLAYERRUN run;
    run.width = s.w;
    run.height = s.h;
    run.untilMs = 3600;
    run.At(500, [&] { halves = CheckLook(s.halves, s.w, s.h); });
    run.At(1500, [&] { corner = CheckLook(s.corner, s.w, s.h); });
    run.At(2500, [&] { cover = CheckLook(s.cover, s.w, s.h); });
    run.At(3500, [&] { again = CheckLook(s.halves, s.w, s.h); });
    PLAYERRESULT r = RunPlayer(show.saver.string(), "s", run);
    EXPECT_TRUE(r.closedByHarness);
    EXPECT_EQ(halves, "") << "the red and blue picture";
    EXPECT_EQ(corner, "") << "the corner picture";
    EXPECT_EQ(cover, "") << "the cover picture";
    EXPECT_EQ(again, "") << "the first picture on the second pass";
  }
}

// On a palette display the fitted picture is reduced as every picture is:
// only default-palette colours, in the fitted picture's place (the
// background is the display's nearest colour), red on the left and blue on
// the right of it (the error spread from the edge between them touches the
// channels a little).
TEST(Shows, FittedPicturesAreReducedOnPaletteDisplays) {
  ShowBuild show = FittedShow("1", "1");
  const FittedScreen &s = kFittedScreens[0];
  std::string outside = "not sampled";
  bool offPalette = false, halves = false;
  PLAYERRUN run;
  run.width = s.w;
  run.height = s.h;
  run.depth = 8;
  run.untilMs = 700;
  run.At(500, [&] {
    outside = CheckLook(Look{{}, s.halves.extent}, s.w, s.h, Pixel(0, 0));
    for (int y = 0; y < s.h; ++y)
      for (int x = 0; x < s.w; ++x) offPalette = offPalette || !InDefaultPalette(Pixel(x, y));
    halves = true;
    for (const Zone &z : s.halves.zones)
      for (int y = z.top; y < z.bottom; ++y)
        for (int x = z.left; x < z.right; ++x)
          halves = halves && (Pixel(x, y) & 0x808080) == (z.colour & 0x808080);
  });
  RunPlayer(show.saver.string(), "s", run);
  EXPECT_EQ(outside, "");
  EXPECT_FALSE(offPalette);
  EXPECT_TRUE(halves);
}

std::vector<size_t> LiveHandles() {
  std::vector<size_t> live;
  for (int kind = HK_MEMORY; kind <= HK_OTHER; ++kind) live.push_back(KvaTestLiveHandles(HandleKind(kind)));
  return live;
}

// The next fitted picture is made while the current one waits: a show that
// moves on before the wait is over (duration 2, wait 5), one that loops,
// and one closed while a picture is being made or waits to be taken all end
// with nothing left behind.
TEST(Shows, PicturesMadeAheadLeaveNothingBehind) {
  struct Case {
    const char *wait, *duration;
    uint64_t until;
  };
  for (Case c : {Case{"5", "2", 4500}, Case{"1", "1", 7300}, Case{"1", "1", 1200}, Case{"30", "0", 2000}}) {
    SCOPED_TRACE(testing::Message() << "wait " << c.wait << ", duration " << c.duration << ", until " << c.until);
    ShowBuild show = FittedShow(c.wait, c.duration);
    PLAYERRUN run;
    run.width = 192;
    run.height = 144;
    run.untilMs = c.until;
    RunPlayer(show.saver.string(), "s", run);  // what stays for the process (fonts, stock objects)
    const std::vector<size_t> before = LiveHandles();
    std::string corner = "not sampled";
    const uint64_t cornerAt = std::strcmp(c.duration, "2") == 0 ? 2500 : 1500;
    if (c.until > 3000) {
      run.At(cornerAt, [&] { corner = CheckLook(kFittedScreens[0].corner, 192, 144); });
    }
    PLAYERRESULT r = RunPlayer(show.saver.string(), "s", run);
    EXPECT_TRUE(r.closedByHarness);
    EXPECT_FALSE(r.watchdog);
    if (c.until > 3000) {
      EXPECT_EQ(corner, "") << "the picture after the first";
    }
    EXPECT_EQ(LiveHandles(), before) << "handles of each kind, from memory blocks on";
  }
}

}  // namespace
