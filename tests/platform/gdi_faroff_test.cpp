// Polygons and lines whose vertices lie far outside the bitmap draw exactly
// the pixels that the plain rules give: fills sample pixel centres (an odd
// number of crossings at or left of the centre, or a nonzero winding), and
// lines step along their major axis rounding the minor one. The rules are
// evaluated here pixel by pixel, as the slow reference.
#include <random>

#include "gdi_fixture.h"

namespace {

constexpr int kW = 40, kH = 30;

struct Shape {
  std::vector<POINT> points;
};

// Vertices near the bitmap or far away in any direction, up to the
// coordinate range that GDI keeps.
std::vector<Shape> RandomShapes(int count, uint32_t seed) {
  std::mt19937 random(seed);
  auto coordinate = [&](int extent) -> LONG {
    switch (random() % 4) {
      case 0:
        return LONG(int(random() % uint32_t(extent + 20)) - 10);
      case 1:
        return LONG(random() % 2 ? 1000000 + random() % 1000 : -1000000 - int(random() % 1000));
      case 2:
        return random() % 2 ? 134217727 : -134217727;
      default:
        return LONG(int(random() % 200000) - 100000);
    }
  };
  std::vector<Shape> shapes;
  for (int i = 0; i < count; ++i) {
    Shape s;
    int n = 3 + int(random() % 6);
    for (int k = 0; k < n; ++k) s.points.push_back(POINT{coordinate(kW), coordinate(kH)});
    shapes.push_back(s);
  }
  return shapes;
}

// The fill rule at the centre of pixel (x, y).
bool InsideByRule(const std::vector<POINT> &p, int mode, int x, int y) {
  int count = 0, winding = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    POINT a = p[i], b = p[(i + 1) % p.size()];
    if (a.y == b.y || y < std::min(a.y, b.y) || y >= std::max(a.y, b.y)) continue;
    double c = a.x + (double(y) - a.y) * double(b.x - a.x) / double(b.y - a.y);
    if (c <= x) {
      ++count;
      winding += b.y > a.y ? 1 : -1;
    }
  }
  return mode == WINDING ? winding != 0 : count % 2 == 1;
}

// Whether the line from 'a' towards 'b' (without 'b') covers pixel (x, y).
bool OnLineByRule(POINT a, POINT b, int x, int y) {
  int64_t dx = int64_t(b.x) - a.x, dy = int64_t(b.y) - a.y;
  bool xMajor = std::llabs(dx) >= std::llabs(dy);
  int64_t major = std::llabs(xMajor ? dx : dy), minor = std::llabs(xMajor ? dy : dx);
  int64_t along = xMajor ? x - a.x : y - a.y, across = xMajor ? y - a.y : x - a.x;
  int64_t k = (xMajor ? dx : dy) < 0 ? -along : along;
  if (k < 0 || k >= major) return false;
  // The nearest pixel across; exactly halfway, the upper one of an x-major
  // line and the left one of a y-major line (the smaller coordinate).
  int64_t num = 2 * k * minor + major;
  int64_t q = num / (2 * major);
  bool forward = (xMajor ? dy : dx) > 0;
  if (forward && num % (2 * major) == 0 && q > 0) q--;
  return across == (forward ? q : -q);
}

class GdiFarOff : public GdiTest {
 protected:
  void SetUp() override {
    UseDisplay(64, 48, 24);
    canvas = GdiTestSelect(GdiTestBitmap(kW, kH, 24, std::vector<uint32_t>(kW * kH, 0xFFFFFF)));
  }
  void TearDown() override {
    GdiTestRelease(canvas);
    GdiTest::TearDown();
  }
  void Clear() { PatBlt(canvas.dc, 0, 0, kW, kH, WHITENESS); }
  bool Drawn(const std::vector<uint32_t> &px, int x, int y) { return px[size_t(y * kW + x)] != 0xFFFFFF; }
  GdiTestDC canvas;
};

TEST_F(GdiFarOff, PolygonFillsFollowTheRule) {
  HGDIOBJ oldPen = SelectObject(canvas.dc, GetStockObject(NULL_PEN));
  HGDIOBJ oldBrush = SelectObject(canvas.dc, GetStockObject(BLACK_BRUSH));
  int mismatches = 0, drawn = 0;
  for (const Shape &s : RandomShapes(400, 12)) {
    for (int mode : {ALTERNATE, WINDING}) {
      Clear();
      SetPolyFillMode(canvas.dc, mode);
      ASSERT_TRUE(Polygon(canvas.dc, s.points.data(), int(s.points.size())));
      std::vector<uint32_t> px = GdiTestPixels(canvas.bitmap);
      for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
          bool want = InsideByRule(s.points, mode, x, y);
          drawn += want;
          if (Drawn(px, x, y) != want && mismatches++ < 5) {
            ADD_FAILURE() << "pixel " << x << "," << y << " mode " << mode << " first vertex " << s.points[0].x
                          << "," << s.points[0].y;
          }
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(drawn, 10000) << "the shapes reach the bitmap";
  SelectObject(canvas.dc, oldBrush);
  SelectObject(canvas.dc, oldPen);
}

TEST_F(GdiFarOff, LinesFollowTheRule) {
  HGDIOBJ oldPen = SelectObject(canvas.dc, GetStockObject(BLACK_PEN));
  int mismatches = 0, drawn = 0;
  for (const Shape &s : RandomShapes(400, 34)) {
    Clear();
    ASSERT_TRUE(Polyline(canvas.dc, s.points.data(), int(s.points.size())));
    std::vector<uint32_t> px = GdiTestPixels(canvas.bitmap);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        bool want = false;
        for (size_t i = 0; i + 1 < s.points.size(); ++i) want = want || OnLineByRule(s.points[i], s.points[i + 1], x, y);
        drawn += want;
        if (Drawn(px, x, y) != want && mismatches++ < 5) ADD_FAILURE() << "pixel " << x << "," << y;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(drawn, 1000) << "the lines reach the bitmap";
  SelectObject(canvas.dc, oldPen);
}

// A curve that cannot reach the bitmap draws nothing and the next one goes
// on from its end; a curve of far-off control points still draws the part
// of it that crosses the bitmap, and only there.
TEST_F(GdiFarOff, BezierCurvesAcrossFarOffPoints) {
  HGDIOBJ oldPen = SelectObject(canvas.dc, GetStockObject(BLACK_PEN));
  const POINT visible[4] = {{-2000, 5}, {10, 0}, {0, 28}, {36, 26}};
  ASSERT_TRUE(PolyBezier(canvas.dc, visible, 4));
  const std::vector<uint32_t> alone = GdiTestPixels(canvas.bitmap);
  Clear();
  const POINT chain[7] = {{-1000, -1000}, {-5000000, 3000000}, {-9000000, -4000000}, {-2000, 5},
                          {10, 0},        {0, 28},            {36, 26}};
  ASSERT_TRUE(PolyBezier(canvas.dc, chain, 7));
  EXPECT_EQ(GdiTestPixels(canvas.bitmap), alone);
  Clear();
  // Symmetric about the bitmap's centre row: the curve runs through it
  // nearly straight, from far left to far right.
  const POINT through[4] = {{-100000000, 15}, {-30000000, 15}, {30000000, 15}, {100000000, 15}};
  ASSERT_TRUE(PolyBezier(canvas.dc, through, 4));
  std::vector<uint32_t> px = GdiTestPixels(canvas.bitmap);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) EXPECT_EQ(Drawn(px, x, y), y == 15) << x << "," << y;
  SelectObject(canvas.dc, oldPen);
}

// A wide pen draws a path as the union of its segments' strokes, each pixel
// once: for every ROP, the path gives the pixels that drawing its segments
// one by one (each a lone LineTo) gives, near and far-off vertices alike,
// pens from 2 pixels to wider than the bitmap, and clipped.
TEST_F(GdiFarOff, WidePathsAreTheirSegmentsStrokes) {
  struct PenCase {
    int rop2;
    int width;
    bool clipped;
  };
  const PenCase cases[] = {{R2_COPYPEN, 2, false},  {R2_COPYPEN, 7, false}, {R2_COPYPEN, 30, true},
                           {R2_COPYPEN, 1000000, false}, {R2_MERGEPEN, 9, false}, {R2_NOTCOPYPEN, 5, true},
                           {R2_XORPEN, 6, false},    {R2_NOT, 11, false}};
  GdiTestDC reference = GdiTestSelect(GdiTestBitmap(kW, kH, 24, std::vector<uint32_t>(kW * kH, 0xFFFFFF)));
  HGDIOBJ oldBrush = SelectObject(canvas.dc, GetStockObject(NULL_BRUSH));
  int drawn = 0;
  for (const PenCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "rop " << c.rop2 << " width " << c.width);
    HPEN pen = CreatePen(PS_SOLID, c.width, RGB(200, 40, 90));
    for (HDC dc : {canvas.dc, reference.dc}) {
      SelectObject(dc, pen);
      SetROP2(dc, c.rop2);
      SelectClipRgn(dc, nullptr);
      if (c.clipped) IntersectClipRect(dc, 5, 3, 31, 22);
    }
    int mismatched = 0;
    std::vector<Shape> shapes = RandomShapes(30, 56 + uint32_t(c.width));
    std::mt19937 random(uint32_t(c.width));
    for (int i = 0; i < 60; ++i) {  // vertices around the bitmap's edges, strokes reaching in from outside
      Shape near;
      for (int k = 0; k < 3 + i % 5; ++k)
        near.points.push_back(POINT{LONG(int(random() % 90) - 25), LONG(int(random() % 80) - 25)});
      shapes.push_back(near);
    }
    // A long path that goes over itself: the same strokes again and again
    // round the bitmap, now and then a new one into it.
    Shape loop;
    const POINT ring[4] = {{-60, -60}, {100, -60}, {100, 90}, {-60, 90}};
    for (int k = 0; k < 600; ++k)
      loop.points.push_back(k % 37 == 36 ? POINT{LONG(random() % 50) - 5, LONG(random() % 40) - 5} : ring[k % 4]);
    shapes.push_back(loop);
    for (const Shape &s : shapes) {
      for (bool closed : {false, true}) {
        PatBlt(canvas.dc, 0, 0, kW, kH, WHITENESS);
        PatBlt(reference.dc, 0, 0, kW, kH, WHITENESS);
        if (closed) {
          ASSERT_TRUE(Polygon(canvas.dc, s.points.data(), int(s.points.size())));
        } else {
          ASSERT_TRUE(Polyline(canvas.dc, s.points.data(), int(s.points.size())));
        }
        size_t ends = closed ? s.points.size() : s.points.size() - 1;
        for (size_t i = 0; i < ends; ++i) {
          POINT a = s.points[i], b = s.points[(i + 1) % s.points.size()];
          MoveToEx(reference.dc, a.x, a.y, nullptr);
          LineTo(reference.dc, b.x, b.y);
        }
        std::vector<uint32_t> got = GdiTestPixels(canvas.bitmap), want = GdiTestPixels(reference.bitmap);
        mismatched += got != want;
        for (uint32_t v : want) drawn += v != 0xFFFFFF;
      }
    }
    EXPECT_EQ(mismatched, 0);
    for (HDC dc : {canvas.dc, reference.dc}) {
      SelectObject(dc, GetStockObject(BLACK_PEN));
      SetROP2(dc, R2_COPYPEN);
      SelectClipRgn(dc, nullptr);
    }
    DeleteObject(pen);
  }
  EXPECT_GT(drawn, 100000) << "the paths reach the bitmap";
  SelectObject(canvas.dc, oldBrush);
  GdiTestRelease(reference);
}

// A pen wider than the bitmap covers it with its first curve: the curves
// after it change nothing, however many and wherever they go, and the
// bitmap is the pen's colour exactly to the clip.
TEST_F(GdiFarOff, CurveWiderThanTheBitmapCoversTheClip) {
  HPEN pen = CreatePen(PS_SOLID, 1000000, RGB(0, 0, 0));
  HGDIOBJ oldPen = SelectObject(canvas.dc, pen);
  IntersectClipRect(canvas.dc, 3, 4, 20, 25);
  std::vector<POINT> points{{10, 10}};
  std::mt19937 random(9);
  for (int i = 0; i < 3 * 5000; ++i) points.push_back(POINT{LONG(random() % 4000) - 2000, LONG(random() % 4000) - 2000});
  ASSERT_TRUE(PolyBezier(canvas.dc, points.data(), DWORD(points.size())));
  std::vector<uint32_t> px = GdiTestPixels(canvas.bitmap);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) EXPECT_EQ(Drawn(px, x, y), x >= 3 && x < 20 && y >= 4 && y < 25) << x << "," << y;
  SelectClipRgn(canvas.dc, nullptr);
  SelectObject(canvas.dc, oldPen);
  DeleteObject(pen);
}

}  // namespace
