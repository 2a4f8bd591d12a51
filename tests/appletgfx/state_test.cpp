// The drawing state: colours, queries, pen and brush, offset, and saving
// and restoring the state on the value stack.
#include <ctime>

#include "appletgfx/gfx_fixture.h"

namespace gfx_test {
namespace {

// Each test runs short scripts through the fixture and checks Run's return value, then Result() or
// the applet's own fields. In these cases -1 means the script ran through, and a positive code
// names the error. Pens, brushes and fonts are read back with GetObjectA, so the checks cover the
// objects the applet holds and not only its bookkeeping. Every Run starts again from the starting
// state and an empty value stack, but what it leaves behind stays readable until the next one.
class DrawingState : public GraphicsTest {};

struct ResultCase {
  const char *script;
  int finish;
  // 64 bits wide so that the unsigned GetSysColor values fit the braced list below without
  // narrowing.
  int64_t result;
};

TEST_F(DrawingState, ColoursAndQueries) {
  HDC dc = GetDC(window);
  int bits = GetDeviceCaps(dc, PLANES) * GetDeviceCaps(dc, BITSPIXEL);
  ReleaseDC(window, dc);
  // Colour parts keep their low byte: 300 becomes 44 and -1 becomes 255, so 44 + 255 * 256 =
  // 65324. Indices are clamped instead: -5 acts as 0, 1000 as 255, and system colour 30 as 24. An
  // error does not always clear the result: the string in makecolor counts as 0 and leaves 0x0201.
  const ResultCase cases[] = {
      {"makecolor(300,-1,0)", -1, 65324},
      {"makecolor(1,2)", 11, 0},
      {"makecolor(1,2,\"x\")", 4, 0x0201},
      {"getfixedcolor(-5)", -1, 0},
      {"getfixedcolor(1000)", -1, 0xFFFFFF},
      {"getfixedcolor(224)", -1, 0x0000FF},
      {"getfixedcolor(28)", -1, 0x00FF00},
      {"getfixedcolor(3)", -1, 0xFF0000},
      {"getfixedcolor(146)", -1, 0xAA9090},  // red 4 (144), green 4 (144), blue 2 (170)
      {"getfixedcolor()", 11, 0},
      {"getsyscolor(30)", -1, GetSysColor(24)},
      {"getsyscolor(15)", -1, GetSysColor(15)},
      {"getsyscolor(1,2)", 11, 0},
      {"getsavercolor()", -1, kSaverColour},
      {"getsavercolor(1)", 11, kSaverColour},
      {"getscreenwidth(1)", 11, GetSystemMetrics(SM_CXSCREEN)},
      {"getscreenwidth()", -1, GetSystemMetrics(SM_CXSCREEN)},
      {"getscreendepth()", -1, GetSystemMetrics(SM_CYSCREEN)},
      {"getscreenbits()", -1, bits},
  };
  for (const ResultCase &c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(Run(c.script), c.finish);
    EXPECT_EQ(Result(), int32_t(c.result));
  }
}

TEST_F(DrawingState, SystemTimeIsTheCalendarTime) {
  // The clock is read on both sides of the script, so a second that passes during the run cannot
  // fail the test.
  int64_t before = int64_t(std::time(nullptr));
  ASSERT_EQ(Run("getsystemtime()"), -1);
  int64_t after = int64_t(std::time(nullptr));
  EXPECT_GE(Result(), int32_t(before));
  EXPECT_LE(Result(), int32_t(after));
}

TEST_F(DrawingState, PenBrushAndOffsetSetters) {
  // The second offset replaces the first instead of adding to it: 5,5 and not 15,25.
  ASSERT_EQ(Run("setpencolor(255,3)\nsetbrushcolor(65280)\nsetdrawingoffset(10,20)\nsetdrawingoffset(5,5)"), -1);
  EXPECT_EQ(applet.xOffset, 5);
  EXPECT_EQ(applet.yOffset, 5);
  LOGPEN pen = {};
  ASSERT_EQ(GetObjectA(applet.pen, sizeof pen, &pen), int(sizeof pen));
  EXPECT_EQ(pen.lopnStyle, UINT(PS_INSIDEFRAME));
  EXPECT_EQ(pen.lopnWidth.x, 3);
  EXPECT_EQ(pen.lopnColor, COLORREF(255));
  LOGBRUSH brush = {};
  ASSERT_EQ(GetObjectA(applet.brush, sizeof brush, &brush), int(sizeof brush));
  EXPECT_EQ(brush.lbStyle, UINT(BS_SOLID));
  EXPECT_EQ(brush.lbColor, COLORREF(65280));

  // A wrong count changes nothing.
  const char *wrong[] = {"setpencolor(255)", "setbrushcolor(1,2)", "setdrawingoffset(1)"};
  for (const char *script : wrong) {
    SCOPED_TRACE(script);
    // The valid offset comes first, so finding 7 afterwards shows that the one-argument call left
    // it alone. White is the starting colour of pen and brush.
    EXPECT_EQ(Run(std::string("setdrawingoffset(7,8)\n") + script), 11);
    EXPECT_EQ(applet.xOffset, 7);
    ASSERT_EQ(GetObjectA(applet.pen, sizeof pen, &pen), int(sizeof pen));
    EXPECT_EQ(pen.lopnColor, COLORREF(0xFFFFFF));
    ASSERT_EQ(GetObjectA(applet.brush, sizeof brush, &brush), int(sizeof brush));
    EXPECT_EQ(brush.lbColor, COLORREF(0xFFFFFF));
  }
}

TEST_F(DrawingState, RestoreBringsBackTheSavedState) {
  // Brush, font and text background are not set before the save, so the restore must bring back
  // their starting values: white, 16-pixel ARIAL and black.
  ASSERT_EQ(Run("setpencolor(255,3)\nsetposition(4,6)\nsettextforecolor(9)\nsettexttransparent(1)\n"
                "setdrawingoffset(1,2)\nsavegraphicstate()\n"
                "setpencolor(65280,1)\nsetbrushcolor(5)\nsetfont(\"COURIER\",30,1,0,0)\nsetposition(40,60)\n"
                "settextforecolor(10)\nsettextbackcolor(11)\nsettexttransparent(0)\nsetdrawingoffset(7,8)\n"
                "restoregraphicstate()"),
            -1);
  EXPECT_EQ(applet.stackDepth, 0);
  LOGPEN pen = {};
  ASSERT_EQ(GetObjectA(applet.pen, sizeof pen, &pen), int(sizeof pen));
  EXPECT_EQ(pen.lopnColor, COLORREF(255));
  EXPECT_EQ(pen.lopnWidth.x, 3);
  LOGBRUSH brush = {};
  ASSERT_EQ(GetObjectA(applet.brush, sizeof brush, &brush), int(sizeof brush));
  EXPECT_EQ(brush.lbColor, COLORREF(0xFFFFFF));
  LOGFONTA font = {};
  ASSERT_EQ(GetObjectA(applet.font, sizeof font, &font), int(sizeof font));
  EXPECT_EQ(font.lfHeight, 16);
  EXPECT_STREQ(font.lfFaceName, "ARIAL");
  EXPECT_EQ(applet.xPosition, 4);
  EXPECT_EQ(applet.yPosition, 6);
  EXPECT_EQ(applet.textForeColour, COLORREF(9));
  EXPECT_EQ(applet.textBackColour, COLORREF(0));
  EXPECT_EQ(applet.backgroundMode, 1);
  EXPECT_EQ(applet.xOffset, 1);
  EXPECT_EQ(applet.yOffset, 2);

  // States nest: the inner restore gives the inner state.
  ASSERT_EQ(Run("setdrawingoffset(1,1)\nsavegraphicstate()\nsetdrawingoffset(2,2)\nsavegraphicstate()\n"
                "setdrawingoffset(3,3)\nrestoregraphicstate()"),
            -1);
  // Offsets 1 and 2 were saved and 3 was current. One restore takes the top entry, 2, and leaves
  // the entry with 1 on the stack.
  EXPECT_EQ(applet.xOffset, 2);
  EXPECT_EQ(applet.stackDepth, 1);
}

TEST_F(DrawingState, SaveAndRestoreErrors) {
  // Code 1 is an empty stack; code 7 is a top entry of another kind, here from do() or
  // savescreenarea(). The save with an argument must stay last, because the checks after the loop
  // read the stack it leaves.
  const ResultCase cases[] = {
      {"restoregraphicstate()", 1, 1},
      {"savegraphicstate()\ndo()\nrestoregraphicstate()", 7, 1},
      {"savescreenarea(0,0,9,9)\nrestoregraphicstate()", 7, 1},
      {"savegraphicstate(1)", 11, 1},
  };
  for (const ResultCase &c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(Run(c.script), c.finish);
  }
  // A save with arguments still saves.
  EXPECT_EQ(applet.stackDepth, 1);
  EXPECT_EQ(applet.valueStack[0].flags, VF_GRAPHICSTATE | VF_OWNED);
}

}  // namespace
}  // namespace gfx_test
