// Lines and shapes, pixel by pixel: exclusive right and bottom edges, the
// null-pen rule, inside-frame pens, Bresenham lines without their last
// point, thin outlines, counterclockwise arcs and the polygon fill modes.
#include <string>

#include "gdi_fixture.h"

namespace {

// A white memory bitmap with a black 1-pixel pen and a grey brush selected.
class GdiShapes : public GdiTest {
 protected:
  void SetUp() override {
    UseDisplay(64, 48, 24);
    canvas = GdiTestSelect(GdiTestBitmap(kW, kH, 24, std::vector<uint32_t>(kW * kH, 0xFFFFFF)));
    grey = CreateSolidBrush(RGB(128, 128, 128));
    oldBrush = SelectObject(canvas.dc, grey);
    oldPen = SelectObject(canvas.dc, GetStockObject(BLACK_PEN));
  }
  void TearDown() override {
    SelectObject(canvas.dc, oldBrush);
    SelectObject(canvas.dc, oldPen);
    DeleteObject(grey);
    GdiTestRelease(canvas);
  }
  // Rows of the canvas's first 'w' x 'h' pixels: '.' white, '#' black,
  // 'o' grey, '?' anything else.
  std::vector<std::string> Picture(int w, int h) {
    std::vector<uint32_t> px = GdiTestPixels(canvas.bitmap);
    std::vector<std::string> rows;
    for (int y = 0; y < h; ++y) {
      std::string row;
      for (int x = 0; x < w; ++x) {
        uint32_t v = px[size_t(y * kW + x)];
        row += v == 0xFFFFFF ? '.' : v == 0 ? '#' : v == 0x808080 ? 'o' : '?';
      }
      rows.push_back(row);
    }
    return rows;
  }
  bool Drawn(int x, int y) { return GdiTestPixels(canvas.bitmap)[size_t(y * kW + x)] != 0xFFFFFF; }
  static constexpr int kW = 24, kH = 16;
  GdiTestDC canvas;
  HBRUSH grey = nullptr;
  HGDIOBJ oldBrush = nullptr, oldPen = nullptr;
};

using Rows = std::vector<std::string>;

TEST_F(GdiShapes, RectangleOutlinesAndFillsInsideItsBox) {
  ASSERT_TRUE(Rectangle(canvas.dc, 1, 1, 7, 5));
  EXPECT_EQ(Picture(8, 6), (Rows{"........", ".######.", ".#oooo#.", ".#oooo#.", ".######.", "........"}));
}

TEST_F(GdiShapes, NullPenRectangleIsOnePixelSmaller) {
  SelectObject(canvas.dc, GetStockObject(NULL_PEN));
  ASSERT_TRUE(Rectangle(canvas.dc, 1, 1, 7, 5));
  EXPECT_EQ(Picture(8, 6), (Rows{"........", ".ooooo..", ".ooooo..", ".ooooo..", "........", "........"}));
}

TEST_F(GdiShapes, InsideFramePenStaysInsideWidePenIsCentred) {
  HPEN inside = CreatePen(PS_INSIDEFRAME, 2, 0), wide = CreatePen(PS_SOLID, 3, 0);
  SelectObject(canvas.dc, GetStockObject(NULL_BRUSH));
  SelectObject(canvas.dc, inside);
  Rectangle(canvas.dc, 1, 1, 7, 7);
  EXPECT_EQ(Picture(8, 8), (Rows{"........", ".######.", ".######.", ".##..##.", ".##..##.", ".######.",
                                 ".######.", "........"}));
  SelectObject(canvas.dc, wide);
  Rectangle(canvas.dc, 12, 2, 18, 8);  // path on 12..17: the pen covers 11..18
  EXPECT_FALSE(Drawn(10, 5));
  EXPECT_TRUE(Drawn(11, 5));
  EXPECT_TRUE(Drawn(18, 5));
  EXPECT_FALSE(Drawn(19, 5));
  EXPECT_FALSE(Drawn(15, 5));
  SelectObject(canvas.dc, GetStockObject(BLACK_PEN));
  DeleteObject(inside);
  DeleteObject(wide);
}

TEST_F(GdiShapes, LinesLeaveOutTheirLastPoint) {
  MoveToEx(canvas.dc, 0, 0, nullptr);
  LineTo(canvas.dc, 5, 0);
  LineTo(canvas.dc, 5, 3);
  MoveToEx(canvas.dc, 7, 0, nullptr);
  LineTo(canvas.dc, 10, 3);
  POINT p;
  GetCurrentPositionEx(canvas.dc, &p);
  EXPECT_EQ(p.x, 10);
  EXPECT_EQ(p.y, 3);
  EXPECT_EQ(Picture(11, 4), (Rows{"######.#...", ".....#..#..", ".....#...#.", "..........."}));
  // Exclusive or twice gives the canvas back.
  SetROP2(canvas.dc, R2_XORPEN);
  SelectObject(canvas.dc, GetStockObject(WHITE_PEN));
  MoveToEx(canvas.dc, 0, 0, nullptr);
  LineTo(canvas.dc, 5, 0);
  EXPECT_EQ(Picture(5, 1), (Rows{"....."}));
}

// Where a line passes halfway between two pixels, the upper one (shallow
// lines) or the left one (steep lines) is lit, whichever way it runs.
TEST_F(GdiShapes, LinesHalfwayBetweenPixelsTakeTheUpperOrLeftOne) {
  const struct {
    POINT from, to, lit, dark;
  } cases[] = {
      {{0, 0}, {8, 2}, {2, 0}, {2, 1}},    // 0.5 below the row at x = 2
      {{8, 0}, {0, 2}, {6, 0}, {6, 1}},
      {{0, 2}, {8, 0}, {2, 1}, {2, 2}},
      {{8, 2}, {0, 0}, {6, 1}, {6, 2}},
      {{0, 0}, {2, 8}, {0, 2}, {1, 2}},    // 0.5 right of the column at y = 2
      {{0, 8}, {2, 0}, {0, 6}, {1, 6}},
      {{2, 0}, {0, 8}, {1, 2}, {2, 2}},
      {{2, 8}, {0, 0}, {1, 6}, {2, 6}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.from.x << "," << c.from.y << " to " << c.to.x << "," << c.to.y);
    PatBlt(canvas.dc, 0, 0, kW, kH, WHITENESS);
    MoveToEx(canvas.dc, c.from.x, c.from.y, nullptr);
    LineTo(canvas.dc, c.to.x, c.to.y);
    EXPECT_TRUE(Drawn(c.lit.x, c.lit.y));
    EXPECT_FALSE(Drawn(c.dark.x, c.dark.y));
  }
}

TEST_F(GdiShapes, EllipseIsSymmetricAndInsideItsBox) {
  ASSERT_TRUE(Ellipse(canvas.dc, 0, 0, 9, 7));
  Rows pic = Picture(10, 8);
  EXPECT_EQ(pic[7], "..........");
  for (const std::string &row : pic) EXPECT_EQ(row[9], '.');
  for (int y = 0; y < 7; ++y) {
    std::string row = pic[size_t(y)].substr(0, 9);
    EXPECT_EQ(row, std::string(row.rbegin(), row.rend())) << y;  // left-right
    EXPECT_EQ(row, pic[size_t(6 - y)].substr(0, 9)) << y;          // top-bottom
  }
  EXPECT_EQ(pic[0][0], '.');
  EXPECT_EQ(pic[3], "#ooooooo#.");
  EXPECT_EQ(pic[0][4], '#');
}

// Outlines of one-pixel pens are one pixel thin: where the edge steps
// diagonally, no pixel touches the next one both sideways and downwards.
// The brush stays inside the outline.
TEST_F(GdiShapes, ThinPenOutlinesOfCurvesAreOnePixelThin) {
  struct Case {
    const char *name;
    void (*draw)(HDC);
  };
  const Case cases[] = {
      {"ellipse", [](HDC dc) { Ellipse(dc, 0, 0, 23, 15); }},
      {"roundrect", [](HDC dc) { RoundRect(dc, 0, 0, 24, 16, 14, 12); }},
      {"arc", [](HDC dc) { Arc(dc, 0, 0, 24, 16, 24, 8, 24, 8); }},
  };
  for (const Case &c : cases) {
    PatBlt(canvas.dc, 0, 0, kW, kH, WHITENESS);
    c.draw(canvas.dc);
    Rows pic = Picture(kW, kH);
    auto at = [&](int x, int y) { return x >= 0 && y >= 0 && x < kW && y < kH ? pic[size_t(y)][size_t(x)] : '.'; };
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        if (at(x, y) == '#') {
          EXPECT_FALSE(at(x + 1, y) == '#' && at(x, y + 1) == '#' && at(x + 1, y + 1) != '#')
              << c.name << " at " << x << "," << y;
          EXPECT_FALSE(at(x - 1, y) == '#' && at(x, y + 1) == '#' && at(x - 1, y + 1) != '#')
              << c.name << " at " << x << "," << y;
        }
        if (at(x, y) == 'o') {
          EXPECT_TRUE(at(x - 1, y) != '.' && at(x + 1, y) != '.' && at(x, y - 1) != '.' && at(x, y + 1) != '.')
              << c.name << " brush outside the outline at " << x << "," << y;
        }
      }
    }
  }
}

// Polygon fills sample pixel centres on the integer points, like the lines
// of the outline, so the fill never leaks past the outline.
TEST_F(GdiShapes, PolygonFillStaysWithinItsOutline) {
  POINT tri[3] = {{1, 1}, {9, 1}, {1, 9}};
  SelectObject(canvas.dc, GetStockObject(NULL_PEN));
  Polygon(canvas.dc, tri, 3);
  EXPECT_EQ(Picture(10, 10), (Rows{"..........", ".oooooooo.", ".ooooooo..", ".oooooo...", ".ooooo....",
                                   ".oooo.....", ".ooo......", ".oo.......", ".o........", ".........."}));
  PatBlt(canvas.dc, 0, 0, kW, kH, WHITENESS);
  SelectObject(canvas.dc, GetStockObject(BLACK_PEN));
  POINT steep[3] = {{12, 0}, {21, 15}, {2, 15}};
  Polygon(canvas.dc, steep, 3);
  for (const std::string &row : Picture(kW, kH)) {
    size_t first = row.find_first_not_of('.'), last = row.find_last_not_of('.');
    if (first == std::string::npos) continue;
    EXPECT_EQ(row[first], '#') << row;
    EXPECT_EQ(row[last], '#') << row;
  }
}

TEST_F(GdiShapes, PieAndArcRunCounterclockwise) {
  SelectObject(canvas.dc, GetStockObject(NULL_PEN));
  // From three o'clock to nine o'clock counterclockwise: the upper half.
  ASSERT_TRUE(Pie(canvas.dc, 0, 0, 12, 12, 12, 6, 0, 6));
  for (int y = 0; y < 12; ++y) EXPECT_EQ(Drawn(6, y), y < 6) << y;
  SelectObject(canvas.dc, GetStockObject(BLACK_PEN));
  SelectObject(canvas.dc, GetStockObject(NULL_BRUSH));
  // From twelve to six o'clock counterclockwise: the left half of the outline.
  ASSERT_TRUE(Arc(canvas.dc, 12, 0, 24, 12, 18, 0, 18, 12));
  EXPECT_TRUE(Drawn(12, 6));
  EXPECT_FALSE(Drawn(23, 6));
}

// Inside-frame pens of any width keep a pie's or chord's whole outline,
// straight edges included, within the bounding box; the outline still
// reaches the box and the radials the centre.
TEST_F(GdiShapes, WideInsideFramePiesAndChordsStayInTheirBox) {
  const struct {
    int width;
    bool pie;
    RECT box;
    POINT from, to;
  } cases[] = {
      {6, true, {10, 10, 70, 70}, {70, 30}, {10, 70}},   // 10 to 200 degrees
      {15, true, {5, 5, 75, 75}, {75, 40}, {75, 40}},    // the full turn
      {2, true, {20, 8, 60, 72}, {60, 8}, {20, 72}},     // 45 to 225, a tall box
      {9, true, {4, 20, 76, 60}, {40, 20}, {76, 60}},    // 90 to 315, a wide box
      {7, false, {10, 10, 70, 70}, {70, 10}, {10, 70}},  // chord
  };
  const int size = 80;
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "width " << c.width << (c.pie ? " pie" : " chord"));
    GdiTestDC big = GdiTestSelect(GdiTestBitmap(size, size, 24, std::vector<uint32_t>(size * size, 0xFFFFFF)));
    HPEN pen = CreatePen(PS_INSIDEFRAME, c.width, 0);
    HGDIOBJ oldPen = SelectObject(big.dc, pen);
    HGDIOBJ oldBrush = SelectObject(big.dc, GetStockObject(NULL_BRUSH));
    const RECT &b = c.box;
    if (c.pie) {
      ASSERT_TRUE(Pie(big.dc, b.left, b.top, b.right, b.bottom, c.from.x, c.from.y, c.to.x, c.to.y));
    } else {
      ASSERT_TRUE(Chord(big.dc, b.left, b.top, b.right, b.bottom, c.from.x, c.from.y, c.to.x, c.to.y));
    }
    SelectObject(big.dc, oldBrush);
    SelectObject(big.dc, oldPen);
    DeleteObject(pen);
    std::vector<uint32_t> px = GdiTestPixels(big.bitmap);
    int outside = 0, l = size, t = size, r = -1, bt = -1;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        if (px[size_t(y * size + x)] == 0xFFFFFF) continue;
        bool in = x >= b.left && x < b.right && y >= b.top && y < b.bottom;
        outside += in ? 0 : 1;
        l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), bt = std::max(bt, y);
      }
    }
    EXPECT_EQ(outside, 0);
    // Every sweep here passes twelve o'clock; the full turn meets all edges.
    EXPECT_EQ(t, b.top);
    if (c.from.x == c.to.x && c.from.y == c.to.y) {
      EXPECT_EQ(l, b.left);
      EXPECT_EQ(r, b.right - 1);
      EXPECT_EQ(bt, b.bottom - 1);
    }
    if (c.pie) {
      int cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
      EXPECT_NE(px[size_t(cy * size + cx)], 0xFFFFFFu) << "the radials meet at the centre";
    }
    GdiTestRelease(big);
  }
}

TEST_F(GdiShapes, PolygonFillModes) {
  // A five-pointed star drawn in one stroke: its centre is inside by winding
  // but outside by the alternate rule.
  POINT star[5] = {{10, 0}, {16, 15}, {1, 5}, {19, 5}, {4, 15}};
  SelectObject(canvas.dc, GetStockObject(NULL_PEN));
  EXPECT_EQ(GetPolyFillMode(canvas.dc), ALTERNATE);
  ASSERT_TRUE(Polygon(canvas.dc, star, 5));
  EXPECT_FALSE(Drawn(10, 8));
  EXPECT_TRUE(Drawn(10, 3));
  SetPolyFillMode(canvas.dc, WINDING);
  Polygon(canvas.dc, star, 5);
  EXPECT_TRUE(Drawn(10, 8));
  EXPECT_FALSE(Polygon(canvas.dc, star, 1));
}

TEST_F(GdiShapes, PolygonLeavesOutRightAndBottomEdgesWithoutAPen) {
  POINT square[4] = {{1, 1}, {5, 1}, {5, 4}, {1, 4}};
  SelectObject(canvas.dc, GetStockObject(NULL_PEN));
  Polygon(canvas.dc, square, 4);
  EXPECT_EQ(Picture(7, 5), (Rows{".......", ".oooo..", ".oooo..", ".oooo..", "......."}));
}

TEST_F(GdiShapes, RoundRectCutsItsCorners) {
  ASSERT_TRUE(RoundRect(canvas.dc, 0, 0, 12, 10, 6, 6));
  EXPECT_FALSE(Drawn(0, 0));
  EXPECT_FALSE(Drawn(11, 9));
  EXPECT_TRUE(Drawn(0, 5));
  EXPECT_TRUE(Drawn(6, 0));
  EXPECT_TRUE(Drawn(11, 5));
  EXPECT_FALSE(Drawn(12, 5));
}

TEST_F(GdiShapes, BezierNeedsOneMoreThanAMultipleOfThreePoints) {
  POINT pts[4] = {{0, 0}, {3, 9}, {9, 9}, {12, 0}};
  EXPECT_FALSE(PolyBezier(canvas.dc, pts, 3));
  EXPECT_FALSE(Drawn(0, 0));
  ASSERT_TRUE(PolyBezier(canvas.dc, pts, 4));
  EXPECT_TRUE(Drawn(0, 0));
  EXPECT_TRUE(Drawn(12, 0));
  EXPECT_TRUE(Drawn(6, 6) || Drawn(6, 7));  // the curve's lowest point is at y 6.75
  EXPECT_FALSE(Drawn(6, 0));
}

TEST_F(GdiShapes, PixelsAndFramesRespectTheClip) {
  IntersectClipRect(canvas.dc, 0, 0, 4, 4);
  EXPECT_EQ(SetPixel(canvas.dc, 3, 3, RGB(0, 0, 0)), 0u);
  EXPECT_EQ(SetPixel(canvas.dc, 4, 3, RGB(0, 0, 0)), CLR_INVALID);
  EXPECT_EQ(GetPixel(canvas.dc, 4, 3), CLR_INVALID);
  SelectClipRgn(canvas.dc, nullptr);
  RECT r{5, 0, 9, 3};
  FrameRect(canvas.dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  RECT inv{0, 3, 2, 4};
  InvertRect(canvas.dc, &inv);
  EXPECT_EQ(Picture(10, 4), (Rows{".....####.", ".....#..#.", ".....####.", "##.#......"}));
}

TEST_F(GdiShapes, WidePenLinesHaveRoundEnds) {
  HPEN wide = CreatePen(PS_SOLID, 3, 0);
  SelectObject(canvas.dc, wide);
  MoveToEx(canvas.dc, 2, 2, nullptr);
  LineTo(canvas.dc, 8, 2);
  EXPECT_EQ(Picture(11, 5), (Rows{"...........", ".#########.", ".#########.", ".#########.", "..........."}));
  SelectObject(canvas.dc, GetStockObject(BLACK_PEN));
  DeleteObject(wide);
}

// Coordinates far outside the canvas are clipped on the shape's own path;
// nothing walks the invisible part.
TEST_F(GdiShapes, HugeCoordinatesAreClippedNotTraversed) {
  const int big = 2000000000;
  SelectObject(canvas.dc, GetStockObject(NULL_PEN));
  ASSERT_TRUE(Rectangle(canvas.dc, -big, -big, big, big));
  for (int y = 0; y < kH; ++y) EXPECT_EQ(Picture(kW, kH)[size_t(y)], std::string(kW, 'o'));
  SelectObject(canvas.dc, GetStockObject(BLACK_PEN));
  MoveToEx(canvas.dc, -big, 5, nullptr);
  LineTo(canvas.dc, big, 5);
  EXPECT_EQ(Picture(kW, 6)[5], std::string(kW, '#'));
  HPEN huge = CreatePen(PS_SOLID, big, RGB(255, 255, 255));
  SelectObject(canvas.dc, huge);
  ASSERT_TRUE(Ellipse(canvas.dc, -big, -big, big, big));
  MoveToEx(canvas.dc, -big, -big, nullptr);
  LineTo(canvas.dc, big, big / 3);
  POINT tri[3] = {{-big, -big}, {big, 0}, {0, big}};
  Polygon(canvas.dc, tri, 3);
  Pie(canvas.dc, -big, -big, big, big, big, 0, -big, 0);
  RoundRect(canvas.dc, -big, -big, big, big, big, big);
  RECT all{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  EXPECT_TRUE(FillRect(canvas.dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))));
  EXPECT_TRUE(FrameRect(canvas.dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))));
  EXPECT_TRUE(PatBlt(canvas.dc, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN, WHITENESS));
  EXPECT_EQ(Picture(kW, 1)[0], std::string(kW, '.'));
  SelectObject(canvas.dc, GetStockObject(BLACK_PEN));
  DeleteObject(huge);
}

}  // namespace
