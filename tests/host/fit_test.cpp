// Pictures fitted where the show plays: the fit table (each rule on screens
// of several shapes for pictures of several shapes: the scaled size, the
// part kept and the offsets), the cases that keep the stored picture, and
// the picture made ready: the stored pixels exactly on the design screen,
// resampled and reduced elsewhere.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "host/host.h"
#include "host/prepare.h"
#include "host/show_fixture.h"
#include "imaging/dib.h"
#include "imaging/dither.h"
#include "imaging/palette.h"

namespace {

struct FitCase {
  const char *what;
  DWORD fit;
  LONG focusX, focusY;      // in 1/10000
  LONG width, height;       // the stored picture
  SCREENPAIR screens;
  LONG offsetX, offsetY;
  RESAMPLEWINDOW want;      // scaled size, then the part kept
  LONG wantX, wantY;        // the offsets scaled
};

constexpr LONG kMid = 5000;
constexpr SCREENPAIR kFullHd(LONG w, LONG h) { return {1920, 1080, w, h}; }

const FitCase kFits[] = {
    // contain: the smaller ratio, never cropped.
    {"contain to 4K", EXTFIT_CONTAIN, kMid, kMid, 1920, 1080, kFullHd(3840, 2160), 10, -20,
     {3840, 2160, 0, 0, 3840, 2160}, 20, -40},
    {"contain to 1366x768 (height ratio the smaller)", EXTFIT_CONTAIN, kMid, kMid, 1920, 1080, kFullHd(1366, 768), 0, 0,
     {1365, 768, 0, 0, 1365, 768}, 0, 0},
    {"contain a portrait picture on a wide screen", EXTFIT_CONTAIN, kMid, kMid, 608, 1080, kFullHd(3840, 1600), 0, 0,
     {901, 1600, 0, 0, 901, 1600}, 0, 0},
    {"contain on a portrait screen (width ratio)", EXTFIT_CONTAIN, kMid, kMid, 1920, 1080, kFullHd(1080, 1920), 100, 100,
     {1080, 608, 0, 0, 1080, 608}, 56, 56},
    {"contain a small picture, scaled up too", EXTFIT_CONTAIN, kMid, kMid, 640, 480, kFullHd(3840, 2160), 0, 0,
     {1280, 960, 0, 0, 1280, 960}, 0, 0},
    // cover: the larger ratio, cropped to the screen around the focus.
    {"cover on a portrait screen, centred", EXTFIT_COVER, kMid, kMid, 1920, 1080, kFullHd(1080, 1920), 0, 0,
     {3413, 1920, 1167, 0, 1080, 1920}, 0, 0},
    {"cover on a portrait screen, focus left", EXTFIT_COVER, 0, kMid, 1920, 1080, kFullHd(1080, 1920), 0, 0,
     {3413, 1920, 0, 0, 1080, 1920}, 0, 0},
    {"cover on a portrait screen, focus right", EXTFIT_COVER, 10000, kMid, 1920, 1080, kFullHd(1080, 1920), 0, 0,
     {3413, 1920, 2333, 0, 1080, 1920}, 0, 0},
    {"cover on an ultra-wide screen, focus at 0.4 down", EXTFIT_COVER, kMid, 4000, 1920, 1080, kFullHd(2560, 1080), 0,
     0, {2560, 1440, 0, 36, 2560, 1080}, 0, 0},
    {"cover on an ultra-wide screen, focus near the bottom", EXTFIT_COVER, kMid, 9000, 1920, 1080, kFullHd(2560, 1080),
     0, 0, {2560, 1440, 0, 360, 2560, 1080}, 0, 0},
    {"cover to 4K", EXTFIT_COVER, kMid, kMid, 1920, 1080, kFullHd(3840, 2160), 0, 0, {3840, 2160, 0, 0, 3840, 2160},
     0, 0},
    // width and height: their own ratio, cropped where larger.
    {"width on 1280x1024", EXTFIT_WIDTH, kMid, kMid, 1920, 1080, kFullHd(1280, 1024), 30, 0,
     {1280, 720, 0, 0, 1280, 720}, 20, 0},
    {"width on a portrait screen", EXTFIT_WIDTH, kMid, kMid, 1920, 1080, kFullHd(1080, 1920), 0, 0,
     {1080, 608, 0, 0, 1080, 608}, 0, 0},
    {"height on an ultra-wide screen", EXTFIT_HEIGHT, kMid, kMid, 1920, 1080, kFullHd(2560, 1080), 0, 0,
     {1920, 1080, 0, 0, 1920, 1080}, 0, 0},
    {"height on a portrait screen, cropped", EXTFIT_HEIGHT, kMid, kMid, 1920, 1080, kFullHd(1080, 1920), 0, 40,
     {3413, 1920, 1167, 0, 1080, 1920}, 0, 71},
    {"height of a picture taller than the design, cropped at the top", EXTFIT_HEIGHT, kMid, 0, 500, 2000,
     kFullHd(1366, 768), 0, 0, {356, 1422, 0, 0, 356, 768}, 0, 0},
    {"a picture of one pixel", EXTFIT_COVER, kMid, kMid, 1, 1, kFullHd(640, 480), 0, 0, {1, 1, 0, 0, 1, 1}, 0, 0},
};

TEST(FitTable, EachRuleOnScreensOfOtherSizes) {
  for (const FitCase &c : kFits) {
    SCOPED_TRACE(c.what);
    EXTFIT fit = {c.fit, c.focusX, c.focusY};
    PICTUREFIT plan = PlanPictureFit(c.width, c.height, &fit, &c.screens, c.offsetX, c.offsetY);
    const RESAMPLEWINDOW &w = plan.window;
    bool same = c.want.scaledWidth == c.width && c.want.scaledHeight == c.height;
    EXPECT_EQ(plan.resample, same ? 0 : 1);
    if (same) continue;
    EXPECT_EQ(w.scaledWidth, c.want.scaledWidth);
    EXPECT_EQ(w.scaledHeight, c.want.scaledHeight);
    EXPECT_EQ(w.left, c.want.left);
    EXPECT_EQ(w.top, c.want.top);
    EXPECT_EQ(w.width, c.want.width);
    EXPECT_EQ(w.height, c.want.height);
    EXPECT_LE(w.width, c.screens.width);
    EXPECT_LE(w.height, c.screens.height);
    EXPECT_EQ(plan.offsetX, c.wantX);
    EXPECT_EQ(plan.offsetY, c.wantY);
  }
}

// Nothing is resampled, and the offsets stay, where the picture is to stay
// as stored.
TEST(FitTable, KeepsTheStoredPicture) {
  struct Case {
    const char *what;
    DWORD fit;
    LONG width, height;
    SCREENPAIR screens;
  };
  const Case cases[] = {
      {"the design screen", EXTFIT_COVER, 1920, 1080, kFullHd(1920, 1080)},
      {"the design screen, a picture larger than it", EXTFIT_CONTAIN, 3000, 2000, kFullHd(1920, 1080)},
      {"fit none", EXTFIT_NONE, 1920, 1080, kFullHd(3840, 2160)},
      {"an unknown fit", 9, 1920, 1080, kFullHd(3840, 2160)},
      {"no design size", EXTFIT_CONTAIN, 1920, 1080, {0, 0, 3840, 2160}},
      {"a design size beyond 16384", EXTFIT_CONTAIN, 1920, 1080, {20000, 1080, 3840, 2160}},
      {"a design size below 16", EXTFIT_CONTAIN, 1920, 1080, {8, 8, 3840, 2160}},
      {"contain where the smaller ratio is 1", EXTFIT_CONTAIN, 1920, 1080, kFullHd(3840, 1080)},
      {"width where the width is the design's", EXTFIT_WIDTH, 1920, 800, kFullHd(1920, 1200)},
      {"a picture without pixels", EXTFIT_CONTAIN, 0, 10, kFullHd(3840, 2160)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXTFIT fit = {c.fit, kMid, kMid};
    PICTUREFIT plan = PlanPictureFit(c.width, c.height, &fit, &c.screens, 15, -7);
    EXPECT_EQ(plan.resample, 0);
    EXPECT_EQ(plan.offsetX, 15);
    EXPECT_EQ(plan.offsetY, -7);
  }
}

// A picture block as the loader makes it: the stored picture and, when
// given, a FIT record as its extension.
struct FitBlock {
  BLOCK block = {};
  FitBlock(const Bytes &dib, const EXTFIT *fit) {
    block.blockType = TAG_IMAG;
    block.data = Handle(dib.data(), dib.size());
    if (fit) {
      BYTE *records = nullptr;
      size_t size = 0, capacity = 0;
      AppendExtensionRecord(&records, &size, &capacity, EXT_FIT, fit, sizeof *fit);
      block.extraData = Handle(records, size);
      std::free(records);
    }
  }
  ~FitBlock() { DestroyBlock(&block); }
  static HGLOBAL Handle(const void *p, size_t size) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, size);
    std::memcpy(GlobalLock(h), p, size);
    GlobalUnlock(h);
    return h;
  }
};

Bytes BytesOf(HGLOBAL h) {
  const BYTE *p = static_cast<const BYTE *>(GlobalLock(h));
  Bytes b(p, p + GlobalSize(h));
  GlobalUnlock(h);
  return b;
}

// Made ready on a true-colour display of the design size, a fitted
// picture is the stored one byte for byte, placed as the block says.
TEST(PreparedPicture, OnTheDesignScreenIsTheStoredPicture) {
  const Bytes dib = MakeColourDib(30, 20, [](int x, int y) { return RGB(x * 8, y * 12, 77); });
  const EXTFIT fit = {EXTFIT_COVER, kMid, kMid};
  FitBlock b(dib, &fit);
  const SCREENPAIR screens = {30, 20, 30, 20};
  const int saved = devicebits;
  devicebits = 24;
  PICTUREFIT plan = PlanBlockFit(&b.block, &screens);
  PREPAREDPICTURE p;
  ASSERT_EQ(MakePreparedPicture(&b.block, nullptr, &plan, &screens, &p), 1);
  EXPECT_EQ(p.fitted, 0);
  EXPECT_EQ(BytesOf(p.picture), dib);
  GlobalFree(p.picture);
  devicebits = saved;
}

// Elsewhere it is resampled to the fitted size (24 bits on a true-colour
// display, reduced to the default palette on a palette display), and the
// placement comes with it; without a FIT record it stays as stored.
TEST(PreparedPicture, ElsewhereIsFittedThenReduced) {
  const Bytes dib = MakeSolidDib(30, 20, RGB(255, 0, 0));
  const EXTFIT fit = {EXTFIT_CONTAIN, kMid, kMid};
  const SCREENPAIR screens = {30, 20, 90, 80};
  struct Case {
    int depth;
    bool withFit;
    LONG width, height, bits;
  };
  const int saved = devicebits;
  for (Case c : {Case{24, true, 90, 60, 24}, Case{8, true, 90, 60, 8}, Case{24, false, 30, 20, 24}}) {
    SCOPED_TRACE(testing::Message() << c.depth << " bits, " << (c.withFit ? "fitted" : "no FIT record"));
    FitBlock b(dib, c.withFit ? &fit : nullptr);
    b.block.imageHeader.offsetX = 4;
    devicebits = c.depth;
    PICTUREFIT plan = PlanBlockFit(&b.block, &screens);
    PREPAREDPICTURE p;
    ASSERT_EQ(MakePreparedPicture(&b.block, nullptr, &plan, &screens, &p), 1);
    LONG w = 0, h = 0, bits = 0;
    GetBitmapDimensions(p.picture, &w, &h, &bits, nullptr);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    EXPECT_EQ(bits, c.bits);
    EXPECT_EQ(p.fitted, c.withFit ? 1 : 0);
    if (c.withFit) {
      EXPECT_EQ(p.width, c.width);
      EXPECT_EQ(p.height, c.height);
      EXPECT_EQ(p.offsetX, 12);
    }
    const BYTE *px = LockDib(p.picture);
    LONG v = GetDibPixel(px, w / 2, h / 2);
    GlobalUnlock(p.picture);
    EXPECT_EQ(v, c.depth == 24 ? LONG(RGB(255, 0, 0)) : LONG(CubeIndex(255, 0, 0)));
    GlobalFree(p.picture);
  }
  devicebits = saved;
}

}  // namespace
