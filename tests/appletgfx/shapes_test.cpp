// Shapes on the window: outline and fill selection, the drawing offset,
// lines and the cursor, arcs and pies, polygons, pixels and edges.
#include "appletgfx/gfx_fixture.h"

namespace gfx_test {
namespace {

// Draws each kind of shape from a script and checks chosen pixels inside, on and just outside it.
// Most scripts give pen and brush different colours, so a stray outline or fill shows up as the
// wrong colour. Coordinates in scripts are relative to the drawing offset, while Pixel and Count
// use plain window coordinates, so the expected places have the offset added by hand. The window
// keeps its pixels between scripts, which is why Paint separates drawings that could be confused.
constexpr COLORREF kRed = RGB(255, 0, 0);      // 255 in scripts
constexpr COLORREF kGreen = RGB(0, 255, 0);    // 65280
constexpr COLORREF kBlue = RGB(0, 0, 255);     // 16711680

class Shapes : public GraphicsTest {
 protected:
  // How many pixels of the rectangle have the colour.
  int Count(int left, int top, int right, int bottom, COLORREF colour) {
    // The right and bottom edges are excluded: (40, 0, 60, 3) looks at 20 x 3 = 60 pixels.
    int n = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) n += Pixel(x, y) == colour;
    return n;
  }
};

// Red pen, green brush: a frame shows only red, a fill only green.
const char kPenAndBrush[] = "setpencolor(255,1)\nsetbrushcolor(65280)\n";

TEST_F(Shapes, FillsAndFramesSelectTheirObjects) {
  // The offset moves the rectangle to x 110. Green is checked up to 118 and paper from 120, which
  // leaves column 119 open.
  ASSERT_EQ(Run(std::string(kPenAndBrush) + "setdrawingoffset(100,0)\nfillrect(10,10,20,20)"), -1);
  EXPECT_EQ(Pixel(110, 10), kGreen);
  EXPECT_EQ(Pixel(118, 18), kGreen);
  EXPECT_EQ(Pixel(109, 15), kPaper);
  EXPECT_EQ(Pixel(120, 15), kPaper);
  EXPECT_EQ(Pixel(15, 15), kPaper);  // not at the unmoved place
  EXPECT_EQ(Count(100, 0, 140, 40, kRed), 0);

  Paint(kPaper);
  ASSERT_EQ(Run(std::string(kPenAndBrush) + "framerect(10,10,30,30)"), -1);
  EXPECT_EQ(Pixel(10, 10), kRed);
  EXPECT_EQ(Pixel(29, 29), kRed);
  EXPECT_EQ(Pixel(20, 20), kPaper);
  EXPECT_EQ(Pixel(30, 30), kPaper);
  EXPECT_EQ(Count(0, 0, 40, 40, kGreen), 0);

  Paint(kPaper);
  // The two ellipses lie on either side of x = 55, so one script serves both: the left part must
  // hold no red and the right part no green.
  ASSERT_EQ(Run(std::string(kPenAndBrush) + "fillellipse(10,10,50,50)\nframeellipse(60,10,100,50)"), -1);
  EXPECT_EQ(Pixel(30, 30), kGreen);
  EXPECT_EQ(Pixel(11, 11), kPaper);  // outside the curve at the corner
  EXPECT_EQ(Count(0, 0, 55, 55, kRed), 0);
  EXPECT_EQ(Pixel(80, 30), kPaper);  // a frame leaves the inside
  EXPECT_EQ(Pixel(60, 30), kRed);
  EXPECT_EQ(Count(55, 0, 110, 55, kGreen), 0);

  Paint(kPaper);
  // Corner ellipses 20 wide and high round off 10 pixels at each corner, so the top edge is
  // straight from about x 20 to 40: (30, 10) is filled while (10, 10) is not. The frame repeats
  // this 50 pixels to the right.
  ASSERT_EQ(Run(std::string(kPenAndBrush) + "fillroundrect(10,10,50,50,20,20)\nframeroundrect(60,10,100,50,20,20)"),
            -1);
  EXPECT_EQ(Pixel(30, 30), kGreen);
  EXPECT_EQ(Pixel(30, 10), kGreen);
  EXPECT_EQ(Pixel(10, 10), kPaper);  // the rounded corner
  EXPECT_EQ(Pixel(80, 10), kRed);
  EXPECT_EQ(Pixel(80, 30), kPaper);
  EXPECT_EQ(Pixel(60, 10), kPaper);
}

TEST_F(Shapes, WidePenStaysInsideTheRectangle) {
  // The 5 pixel pen must cover columns 10 to 14 on the left and end at 39 on the right. A pen
  // centred on the edge would spill to column 8.
  ASSERT_EQ(Run("setpencolor(255,5)\nframerect(10,10,40,40)"), -1);
  EXPECT_EQ(Pixel(10, 20), kRed);
  EXPECT_EQ(Pixel(14, 20), kRed);
  EXPECT_EQ(Pixel(15, 20), kPaper);
  EXPECT_EQ(Pixel(9, 20), kPaper);
  EXPECT_EQ(Pixel(39, 20), kRed);
  EXPECT_EQ(Pixel(40, 20), kPaper);
}

TEST_F(Shapes, LineMovesTheCursorWithoutTheOffset) {
  // The line is drawn from (5, 7) to (55, 67), but the cursor keeps the script's own end point
  // (50, 60).
  ASSERT_EQ(Run("setpencolor(255,1)\nsetdrawingoffset(5,7)\nline(0,0,50,60)"), -1);
  EXPECT_EQ(applet.xPosition, 50);
  EXPECT_EQ(applet.yPosition, 60);
  EXPECT_EQ(Pixel(5, 7), kRed);
  EXPECT_EQ(Pixel(0, 0), kPaper);
  EXPECT_EQ(Pixel(30, 37), kRed);  // (25, 30) lies on the line
}

TEST_F(Shapes, ArcsRunCounterClockwiseBetweenTheirRadials) {
  // The upper half of the circle: from (100, 50) to (0, 50).
  ASSERT_EQ(Run("setpencolor(255,1)\narc(0,0,100,100,0,180)"), -1);
  // Angles are in degrees from three o'clock with 90 at the top, so the arc crosses the top three
  // rows and leaves the bottom three empty.
  EXPECT_GT(Count(40, 0, 60, 3, kRed), 0);
  EXPECT_EQ(Count(40, 97, 60, 100, kRed), 0);
  EXPECT_EQ(Count(1, 1, 99, 49, kGreen), 0);

  // A quarter pie from 0 to 90 degrees, filled: the upper right quarter.
  Paint(kPaper);
  // The centre is (50, 50). Of the three points tested, each about 28 from it and so inside the
  // radius of 50, only the upper right one may be filled; no red means the fill draws no outline.
  ASSERT_EQ(Run("setbrushcolor(65280)\nsetpencolor(255,1)\nfillpie(0,0,100,100,0,90)"), -1);
  EXPECT_EQ(Pixel(70, 30), kGreen);
  EXPECT_EQ(Pixel(30, 30), kPaper);
  EXPECT_EQ(Pixel(70, 70), kPaper);
  EXPECT_EQ(Count(0, 0, 100, 100, kRed), 0);

  // Angles are clamped: -20 is 0 and 400 is 359, so this is (nearly) a
  // whole circle drawn from three o'clock round.
  Paint(kPaper);
  ASSERT_EQ(Run("setpencolor(255,1)\nframepie(0,0,100,100,-20,400)"), -1);
  // The curve is looked for at the top, bottom and left; the right, where both radials end, is
  // left out.
  EXPECT_GT(Count(40, 0, 60, 3, kRed), 0);
  EXPECT_GT(Count(40, 97, 60, 100, kRed), 0);
  EXPECT_GT(Count(0, 40, 3, 60, kRed), 0);
}

TEST_F(Shapes, PolygonsTakeTheirPointsFromAnArray) {
  const std::string triangle =
      "declarearray(&a,6)\nsetarrayvalue(&a,0,10)\nsetarrayvalue(&a,1,10)\nsetarrayvalue(&a,2,60)\n"
      "setarrayvalue(&a,3,10)\nsetarrayvalue(&a,4,10)\nsetarrayvalue(&a,5,60)\n";
  // The array's six elements are the x, y pairs (10, 10), (60, 10) and (10, 60). Ten points are
  // asked for, but the count is cut to the three it holds, and that is the result.
  ASSERT_EQ(Run(std::string(kPenAndBrush) + triangle + "setdrawingoffset(100,100)\nfillpolygon(&a,10)"), -1);
  EXPECT_EQ(Result(), 3);
  EXPECT_EQ(Pixel(120, 120), kGreen);
  EXPECT_EQ(Pixel(150, 150), kPaper);
  EXPECT_EQ(Pixel(20, 20), kPaper);

  Paint(kPaper);
  ASSERT_EQ(Run(std::string(kPenAndBrush) + triangle + "framepolygon(&a,3)"), -1);
  EXPECT_EQ(Pixel(30, 10), kRed);
  // This point is on the edge from the third point back to the first, so the frame is closed
  // without repeating a point.
  EXPECT_EQ(Pixel(10, 30), kRed);
  EXPECT_EQ(Pixel(20, 20), kPaper);

  // finish is what Run gives and result is what the call returned, which is checked even when it
  // failed. An array of 3 holds one whole pair, so a request for 10 points becomes 1 and is
  // refused with error 4; a Bezier curve needs at least 4 points. An undeclared array gives 9 and
  // keeps the requested 3.
  struct Case {
    const char *script;
    int finish;
    int32_t result;
  } cases[] = {
      {"declarearray(&a,3)\nframepolygon(&a,10)", 4, 1},
      {"declarearray(&a,6)\nbeziercurve(&a,3)", 4, 3},
      {"framepolygon(&z,3)", 9, 3},
      {"declareint(@z)\nfillpolygon(@z,3)", 9, 3},
      {"declareint(@a)\nfillpolygon(&a,3)", 4, 0},
      {"declarearray(&a,6)\nfillpolygon(&a)", 11, 0},
      {"declarearray(&a,6)\nfillpolygon(&a,-5)", 4, -5},
      {"declarearray(&a,8)\nbeziercurve(&a,4)", -1, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.script);
    Paint(kPaper);
    EXPECT_EQ(Run(std::string(kPenAndBrush) + c.script), c.finish);
    EXPECT_EQ(Result(), c.result);
    // A refused call must draw nothing. The case that succeeds is exempt because its curve may
    // pass through this corner.
    if (c.finish != -1) {
      EXPECT_EQ(Pixel(0, 0), kPaper);
    }
  }
}

TEST_F(Shapes, BezierCurveDrawsThroughItsEnds) {
  std::string script = "setpencolor(16711680,1)\ndeclarearray(&a,8)\n";
  const int p[8] = {10, 100, 40, 20, 80, 20, 110, 100};
  for (int i = 0; i < 8; ++i) script += "setarrayvalue(&a," + std::to_string(i) + "," + std::to_string(p[i]) + ")\n";
  // Halfway along, the curve is at x = (10 + 3*40 + 3*80 + 110) / 8 = 60 and y = (100 + 3*20 +
  // 3*20 + 100) / 8 = 40, the middle of the first box counted below.
  ASSERT_EQ(Run(script + "beziercurve(&a,4)"), -1);
  EXPECT_EQ(Pixel(10, 100), kBlue);
  EXPECT_GT(Count(55, 35, 65, 45, kBlue), 0);  // the top of the curve, at y 40
  EXPECT_EQ(Count(55, 15, 65, 30, kBlue), 0);  // nowhere near its control points
}

TEST_F(Shapes, PixelsAndEdges) {
  ASSERT_EQ(Run("setdrawingoffset(2,3)\nsetpixel(5,5,255)"), -1);
  EXPECT_EQ(Result(), 255);
  EXPECT_EQ(Pixel(7, 8), kRed);
  // The red pixel is still there from the previous script, since starting an applet does not
  // repaint the window.
  ASSERT_EQ(Run("setdrawingoffset(2,3)\ngetpixel(5,5)"), -1);
  EXPECT_EQ(Result(), 255);
  // A point outside the window gives -1 as the result, not an error that stops the script.
  ASSERT_EQ(Run("getpixel(-1,5)"), -1);
  EXPECT_EQ(Result(), -1);
  ASSERT_EQ(Run("getpixel(5,100000)"), -1);
  EXPECT_EQ(Result(), -1);
  EXPECT_EQ(Run("setpixel(5,5)"), 11);

  // Edges in the system's 3-D colours: outer and inner ring on the left,
  // the same on the right, and the inside (filled with BF_MIDDLE, 2048).
  struct Edge {
    // The four colour fields are GetSysColor indices. Flags 15 draw all four sides, and 2063 is 15
    // + 2048, which also fills the middle.
    int kind, flags;
    int outerLeft, innerLeft, outerRight, innerRight;
  } edges[] = {
      {5, 15, COLOR_3DLIGHT, COLOR_BTNHIGHLIGHT, COLOR_3DDKSHADOW, COLOR_BTNSHADOW},       // EDGE_RAISED
      {10, 2063, COLOR_BTNSHADOW, COLOR_3DDKSHADOW, COLOR_BTNHIGHLIGHT, COLOR_3DLIGHT},    // EDGE_SUNKEN
      {6, 2063, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW},  // EDGE_ETCHED
  };
  for (const Edge &e : edges) {
    SCOPED_TRACE(e.kind);
    Paint(kPaper);
    ASSERT_EQ(Run("setdrawingoffset(100,100)\ndrawedge(10,10,40,40," + std::to_string(e.kind) + "," +
                  std::to_string(e.flags) + ")"),
              -1);
    // With the offset the rectangle covers columns 110 to 139, so the rings are at 110 and 111 on
    // the left and 139 and 138 on the right.
    EXPECT_EQ(Pixel(110, 120), GetSysColor(e.outerLeft));
    EXPECT_EQ(Pixel(111, 120), GetSysColor(e.innerLeft));
    EXPECT_EQ(Pixel(139, 120), GetSysColor(e.outerRight));
    EXPECT_EQ(Pixel(138, 120), GetSysColor(e.innerRight));
    EXPECT_EQ(Pixel(125, 125), (e.flags & 2048) ? GetSysColor(COLOR_BTNFACE) : kPaper);
    EXPECT_EQ(Pixel(140, 120), kPaper);
  }
  EXPECT_EQ(Run("drawedge(10,10,40,40,5)"), 11);
}

TEST_F(Shapes, HostileCoordinatesAreHarmless) {
  // Only reaching the end is checked, not pixels. Adding the offset to these coordinates exceeds
  // 32 bits, and the calls share one script, so the first to raise an error would show as the
  // result. The offset returns to 0 midway for the extreme pen widths.
  ASSERT_EQ(Run(std::string(kPenAndBrush) +
                "setdrawingoffset(2147483647,-2147483648)\nfillrect(-2147483648,2147483647,0,0)\n"
                "framerect(0,0,2147483647,2147483647)\nfillellipse(-2147483648,-2147483648,2147483647,2147483647)\n"
                "arc(-2147483648,-2147483648,2147483647,2147483647,89,271)\n"
                "fillroundrect(0,0,2147483647,2147483647,-2147483648,2147483647)\nline(-5,-5,2147483647,3)\n"
                "setdrawingoffset(0,0)\nsetpencolor(255,-100000)\nframerect(0,0,5,5)\n"
                "setpencolor(255,100000)\nframeellipse(0,0,50,50)\ndrawedge(50,50,0,0,15,65535)\n"
                "drawedge(-2147483648,-2147483648,2147483647,2147483647,15,47119)\n"
                "drawedge(2147483647,2147483647,-2147483648,-2147483648,15,2063)\n"
                "drawedge(0,0,2147483647,2147483647,15,16)\nsetdrawingoffset(2147483647,2147483647)\n"
                "drawedge(1,1,2,2,15,15)\nparagraphtext(\"a\",1,1,2147483647,0,2147483647)"),
            -1);
}

// An empty rectangle puts both radial points on its centre.
TEST_F(Shapes, DegenerateArcsAreHarmless) {
  // The cases are equal angles, a half turn, and a rectangle one pixel wide with no height.
  ASSERT_EQ(Run("framepie(10,10,10,10,45,45)\nfillpie(10,10,10,10,0,180)\narc(10,10,11,10,90,270)"), -1);
  EXPECT_EQ(Pixel(0, 0), kPaper);
}

}  // namespace
}  // namespace gfx_test
