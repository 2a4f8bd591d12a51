// The applet's memory budget across everything an applet makes: each kind
// of request past it ends the applet with error 2, requests that are given
// back make room again, and a released applet holds nothing of it.
#include "appletgfx/gfx_fixture.h"

namespace gfx_test {
namespace {

COLORREF Grey(LONG, LONG) { return RGB(128, 128, 128); }

struct BudgetCase {
  const char *name;
  const char *script;
  int finish;                       // -1: ran to its end; 2: stopped at the budget
  uint64_t budget = 64 << 10;       // beyond the start-up's own needs
};

class AppletBudget : public GraphicsTest {};

// 64 KiB beyond the start-up's own needs.
TEST_F(AppletBudget, EveryKindOfRequestCounts) {
  AddPicture(1, 200, 200, 24, Grey);  // 160 000 bytes when copied to draw
  const BudgetCase cases[] = {
      {"one large array", "declarearray(&a,32767)", 2},
      {"two arrays that fit only one at a time", "declarearray(&a,9000)\ndeclarearray(&b,9000)", 2},
      {"doubling text", "declarestring($s,\"abcdefgh\")\n:top\nstrcat($s,$s)\ngoto(:top)", 2},
      {"saved screen areas", ":top\nsavescreenarea(0,0,49,49)\ngoto(:top)", 2},
      {"saved drawing states", ":top\nsavegraphicstate()\ngoto(:top)", 2},
      {"screen copy", "copyscreenarea(0,0,0,0,199,199)", 2},
      {"picture copy", "drawpicture(1,0,0)", 2},
      {"given back as it goes",
       "declareint(@i)\ndeclarestring($s,\"x\")\n:top\n"
       "savescreenarea(0,0,99,99)\nrestorescreenarea(0,0)\nsavegraphicstate()\nrestoregraphicstate()\n"
       "strcpy($s,\"a text that replaces the one before\")\ncopyscreenarea(0,0,0,0,99,99)\n"
       "@i=add(@i,1)\nif(islessthan(@i,200),:top)",
       -1},
      // Fonts count by what each size may take when drawn, once however
      // many objects share a description.
      {"fonts of changing sizes kept by saved states",
       "declareint(@i,16)\n:top\nsetfont(\"Arial\",@i,0,0,0)\nprint(\"Wg\")\nsavegraphicstate()\ninc(@i)\ngoto(:top)", 2,
       4 << 20},
      {"fonts of changing sizes given back as they go",
       "declareint(@i,16)\n:top\nsetfont(\"Arial\",@i,0,0,0)\nprint(\"Wg\")\ninc(@i)\nif(islessthan(@i,1200),:top)", -1,
       4 << 20},
      {"one font kept by many saved states",
       "declareint(@i)\nsetfont(\"Arial\",900,0,0,0)\n:top\nsavegraphicstate()\ninc(@i)\nif(islessthan(@i,1000),:top)", -1,
       4 << 20},
  };
  for (const BudgetCase &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Run(c.script, c.budget), c.finish) << APPLETError(&applet);
    EXPECT_LE(applet.memoryUsed, applet.memoryBudget);
    APPLETFreeApplet(&applet);
    EXPECT_EQ(applet.memoryUsed, 0u) << "everything counted was given back";
  }
}

// The default: 256 MiB, or four screens of 32-bit pixels when more.
TEST_F(AppletBudget, DefaultFollowsTheScreen) {
  EXPECT_EQ(APPLETMemoryBudget(640, 480), APPLET_MINBUDGET);
  EXPECT_EQ(APPLETMemoryBudget(0, -5), APPLET_MINBUDGET);
  EXPECT_EQ(APPLETMemoryBudget(8192, 4096), uint64_t(8192) * 4096 * 16);
  ASSERT_EQ(Run("declareint(@x)"), -1);
  EXPECT_EQ(applet.memoryBudget, APPLET_MINBUDGET);
}

}  // namespace
}  // namespace gfx_test
