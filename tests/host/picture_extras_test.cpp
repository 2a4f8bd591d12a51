// A picture block's extension records in the running player: the slow zoom
// shows the expected part of the stored picture at the start, the middle and
// the end of the wait (against a slow reference of our own); a crossfade
// fades; on a palette display the classic fallback plays and the picture
// stands still.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "effects/effect.h"
#include "host/player_run.h"
#include "host/show_fixture.h"
#include "showfile/extension.h"

namespace {

constexpr int kScreenW = 160, kScreenH = 120;
constexpr int kStoredW = 100, kStoredH = 75;  // kept 1.25 times the 80 x 60 area
constexpr int kAreaX = 40, kAreaY = 30, kAreaW = 80, kAreaH = 60;

COLORREF Detail(int x, int y) { return RGB((x * 37 + y * 11) & 255, (y * 53 + x * 5) & 255, (x * y + 91) & 255); }

const EXTMOTION kZoomIn = {EXTMOTION_ZOOM_IN, 1250, {0, 0, 10000, 10000}, {1000, 1500, 8000, 8000}};

Bytes Records(bool crossfade, bool motion) {
  BYTE *records = nullptr;
  size_t size = 0, capacity = 0;
  const DWORD effects[2] = {EXTEFFECT_CROSSFADE, EXTEFFECT_CROSSFADE};
  if (crossfade) AppendExtensionRecord(&records, &size, &capacity, EXT_EFFECTS, effects, sizeof effects);
  if (motion) AppendExtensionRecord(&records, &size, &capacity, EXT_MOTION, &kZoomIn, sizeof kZoomIn);
  Bytes out(records, records + size);
  free(records);
  return out;
}

// The moving picture, then the marker; its departure is No Clear, so its
// last frame stays on the screen.
SaverFile *MovingShow(bool crossfade, LONG wait) {
  return new SaverFile([=](SHOWWRITER *w) {
    Bytes records = Records(crossfade, true);
    ShowWriterAddExtension(w, EXTENSION_SCOPE_NEXT, records.data(), records.size());
    AddPicture(w, PictureHeader(1, wait, EFFECT_NONE, EFFECT_NCLEAR), MakeColourDib(kStoredW, kStoredH, Detail));
    AddMarker(w);
  });
}

int Channel(COLORREF c, int which) { return which == 0 ? GetRValue(c) : which == 1 ? GetGValue(c) : GetBValue(c); }

// The slow reference: the area's pixel (i, j) at progress t (0..1) is the
// bilinear sample, at its centre mapped into the rectangle between 'from'
// and 'to', of the stored picture (held inside it).
int ReferenceChannel(int i, int j, double t, int which) {
  auto lerp = [t](LONG a, LONG b) { return (a + (b - a) * t) / 10000.0; };
  double rx = lerp(kZoomIn.from.x, kZoomIn.to.x) * kStoredW, ry = lerp(kZoomIn.from.y, kZoomIn.to.y) * kStoredH;
  double rw = lerp(kZoomIn.from.width, kZoomIn.to.width) * kStoredW;
  double rh = lerp(kZoomIn.from.height, kZoomIn.to.height) * kStoredH;
  double u = std::fmin(std::fmax(rx + (i + 0.5) * rw / kAreaW - 0.5, 0), kStoredW - 1);
  double v = std::fmin(std::fmax(ry + (j + 0.5) * rh / kAreaH - 0.5, 0), kStoredH - 1);
  int x0 = int(u), y0 = int(v), x1 = std::min(x0 + 1, kStoredW - 1), y1 = std::min(y0 + 1, kStoredH - 1);
  double fx = u - x0, fy = v - y0;
  double top = Channel(Detail(x0, y0), which) * (1 - fx) + Channel(Detail(x1, y0), which) * fx;
  double bottom = Channel(Detail(x0, y1), which) * (1 - fx) + Channel(Detail(x1, y1), which) * fx;
  return int(std::lround(top * (1 - fy) + bottom * fy));
}

// The largest channel difference between the screen's area and the
// reference at progress t.
int Distance(const std::vector<uint32_t> &area, double t) {
  int worst = 0;
  for (int j = 0; j < kAreaH; ++j)
    for (int i = 0; i < kAreaW; ++i) {
      uint32_t shown = area[size_t(j) * kAreaW + i];
      COLORREF c = RGB((shown >> 16) & 255, (shown >> 8) & 255, shown & 255);
      for (int which = 0; which < 3; ++which) worst = std::max(worst, std::abs(Channel(c, which) - ReferenceChannel(i, j, t, which)));
    }
  return worst;
}

std::vector<uint32_t> Area(int x, int y, int w, int h) {
  std::vector<uint32_t> out;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) out.push_back(Pixel(x + i, y + j));
  return out;
}

// The progress whose reference is nearest to the area (to 1/200, then to
// 1/20000 around it), and how near.
std::pair<double, int> NearestProgress(const std::vector<uint32_t> &area) {
  std::pair<double, int> best = {0, 1 << 30};
  for (int k = 0; k <= 200; ++k) {
    int d = Distance(area, k / 200.0);
    if (d < best.second) best = {k / 200.0, d};
  }
  const double coarse = best.first;
  for (int k = -100; k <= 100; ++k) {
    int d = Distance(area, coarse + k / 20000.0);
    if (d < best.second) best = {coarse + k / 20000.0, d};
  }
  return best;
}

constexpr int kTolerance = 3;  // weights of 1/256, truncating blends

TEST(PictureExtras, ZoomShowsTheExpectedPartAtTheStartMiddleAndEndOfTheWait) {
  std::unique_ptr<SaverFile> saver(MovingShow(false, 4));
  std::vector<uint32_t> start, middle, end;
  PLAYERRUN run;
  run.width = kScreenW, run.height = kScreenH;
  run.untilMs = 5500;
  run.At(45, [&] { start = Area(kAreaX, kAreaY, kAreaW, kAreaH); });
  run.At(2000, [&] { middle = Area(kAreaX, kAreaY, kAreaW, kAreaH); });
  run.At(5000, [&] { end = Area(kAreaX, kAreaY, kAreaW, kAreaH); });
  RunPlayer(saver->path, "s", run);
  ASSERT_EQ(start.size(), size_t(kAreaW * kAreaH));
  EXPECT_LE(Distance(start, 0), kTolerance) << "the wait begins on 'from'";
  EXPECT_LE(Distance(end, 1), kTolerance) << "the wait ends on 'to', which No Clear leaves";
  // Halfway through the four seconds' wait, within the frame timer's steps.
  auto [t, d] = NearestProgress(middle);
  EXPECT_LE(d, kTolerance);
  EXPECT_NEAR(t, 0.5, 0.03);
  // The picture's screen area only: the stored picture's margin stays off it.
  EXPECT_TRUE(AreaIs(0, 8, kScreenW, kAreaY, 0));
  EXPECT_TRUE(AreaIs(kAreaX + kAreaW, 0, kScreenW, kScreenH, 0));
}

struct DisplayCase {
  const char *name;
  int depth;
  bool fades;   // the arrival is a blend, not the picture at once
  bool moves;   // the area changes during the wait
};

// Crossfade and motion on a true-colour display; on a palette display the
// fallback (None) shows the picture at once and it stands still, as a
// classic reader shows it: the stored picture, centred.
TEST(PictureExtras, PaletteDisplaysPlayTheClassicFallbackStill) {
  const DisplayCase cases[] = {{"true colour", 24, true, true}, {"palette", 8, false, false}};
  for (const DisplayCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<SaverFile> saver(MovingShow(true, 3));
    std::vector<uint32_t> early, later, waiting, waitingLater;
    PLAYERRUN run;
    run.width = kScreenW, run.height = kScreenH, run.depth = c.depth;
    run.untilMs = 3000;
    run.At(400, [&] { early = Area(kAreaX, kAreaY, kAreaW, kAreaH); });
    run.At(800, [&] { later = Area(kAreaX, kAreaY, kAreaW, kAreaH); });
    run.At(1800, [&] { waiting = Area(kAreaX, kAreaY, kAreaW, kAreaH); });
    run.At(2400, [&] { waitingLater = Area(kAreaX, kAreaY, kAreaW, kAreaH); });
    RunPlayer(saver->path, "s", run);
    EXPECT_EQ(early != later, c.fades);
    EXPECT_EQ(waiting != waitingLater, c.moves);
    if (c.depth == 8) {
      // The whole stored picture, placed by its own size: (30, 22) to (130, 97).
      EXPECT_FALSE(AreaIs(30, 22, 31, 97, 0));
      EXPECT_TRUE(AreaIs(0, 8, 29, kScreenH, 0));
    }
  }
}

}  // namespace
