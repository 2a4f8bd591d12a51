// What the graphic built-ins hold on to: no object, context, bitmap or
// block left behind on any path, allocation failures swept through every
// built-in, and the reductions on a palette display.
#include <set>

#include "appletgfx/gfx_fixture.h"
#include "imaging/palette.h"
#include "platform/posix/testing.h"

namespace gfx_test {
namespace {

COLORREF Grey(LONG, LONG) { return RGB(100, 100, 100); }
COLORREF Solid(LONG x, LONG y) { return ((x + y) & 1) ? RGB(255, 0, 0) : RGB(0, 0, 255); }

// A script that goes through every graphic built-in and leaves things on
// the stack for the release to take.
const char kEverything[] =
    "declarearray(&a,8)\nsetarrayvalue(&a,2,40)\nsetarrayvalue(&a,5,30)\nsetarrayvalue(&a,6,50)\n"
    "setbrushcolor(255)\nsetpencolor(65280,2)\nsetdrawingoffset(3,4)\nsavegraphicstate()\n"
    "setfont(\"ARIAL\",20,1,1,1)\nsetposition(5,5)\nsettextforecolor(1)\nsettextbackcolor(2)\n"
    "print(\"ab\",3)\nsettexttransparent(1)\nparagraphtext(\"one two\",0,0,30,1,2)\nsettexttransparent(0)\n"
    "paragraphtext(\"one two\",0,0,30,2,2)\ngettextlength(\"x\")\ngettextdepth(\"x\")\n"
    "fillrect(0,0,9,9)\nframerect(0,0,9,9)\nfillellipse(0,0,9,9)\nframeellipse(0,0,9,9)\n"
    "fillroundrect(0,0,9,9,3,3)\nframeroundrect(0,0,9,9,3,3)\nline(0,0,9,9)\narc(0,0,9,9,0,90)\n"
    "framepie(0,0,9,9,0,90)\nfillpie(0,0,9,9,0,90)\nframepolygon(&a,4)\nfillpolygon(&a,4)\nbeziercurve(&a,4)\n"
    "setpixel(1,1,1)\ngetpixel(1,1)\ndrawedge(0,0,20,20,5,2063)\ndrawgradient(0,255,0,0,20,20,1)\n"
    "clearscreen()\ncopyscreenarea(30,30,0,0,9,9)\nsavescreenarea(0,0,9,9)\nrestorescreenarea(40,40)\n"
    "drawpicture(1,0,0)\ndrawpicture(1,0,0,1)\ndrawpicture(1,0,0,0,255)\ndrawpicture(32514,0,0)\n"
    "declareint(@w)\ngetpicturedimensions(1,@w,@w,@w)\ngetscreenbits()\n"
    "savescreenarea(0,0,5,5)\nsavegraphicstate()\nsetpencolor(1,1)\nrestoregraphicstate()";

const HandleKind kKinds[] = {HK_MEMORY, HK_DC, HK_PEN, HK_BRUSH, HK_BITMAP, HK_FONT, HK_PALETTE, HK_REGION};

class Resources : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    AddPicture(1, 12, 9, 24, Solid);
  }
  void TearDown() override {
    KvaTestResetAllocationFaults();
    GraphicsTest::TearDown();
  }

  struct Counts {
    size_t live[sizeof kKinds / sizeof kKinds[0]];
  };
  static Counts Live() {
    Counts c;
    for (size_t i = 0; i < sizeof kKinds / sizeof kKinds[0]; ++i) c.live[i] = KvaTestLiveHandles(kKinds[i]);
    return c;
  }
  static void ExpectSame(const Counts &a, const Counts &b) {
    for (size_t i = 0; i < sizeof kKinds / sizeof kKinds[0]; ++i) EXPECT_EQ(a.live[i], b.live[i]) << "kind " << int(kKinds[i]);
  }
  // Runs and releases; with the applet released, nothing of it may live on.
  void RunAndRelease(const std::string &script) {
    Run(script);
    APPLETFreeApplet(&applet);
    if (block.data) GlobalFree(block.data);
    block = {};
  }
};

TEST_F(Resources, EverythingIsReleased) {
  RunAndRelease("getsavercolor()");  // loads what is loaded once (stock icons, fonts)
  RunAndRelease(kEverything);
  Counts before = Live();
  EXPECT_EQ(Run(kEverything), -1) << APPLETError(&applet);  // ran to its end
  EXPECT_EQ(applet.stackDepth, 2);                         // a saved state and an area
  APPLETFreeApplet(&applet);
  GlobalFree(block.data);
  block = {};
  ExpectSame(before, Live());
}

TEST_F(Resources, RestoringDeletesWhatWasMadeMeanwhile) {
  RunAndRelease("getsavercolor()");
  Run("setpencolor(255,1)");
  size_t pens = KvaTestLiveHandles(HK_PEN);
  Run("setpencolor(255,1)\nsavegraphicstate()\nsetpencolor(65280,1)\nsetpencolor(16711680,1)\nrestoregraphicstate()");
  EXPECT_EQ(KvaTestLiveHandles(HK_PEN), pens);

  // An entry of the wrong kind is dropped with what it holds.
  RunAndRelease("getsavercolor()");
  Counts before = Live();
  for (const char *script : {"savescreenarea(0,0,9,9)\nrestoregraphicstate()",
                             "savegraphicstate()\nrestorescreenarea(0,0)"}) {
    SCOPED_TRACE(script);
    Run(script);
    EXPECT_EQ(applet.errorCode, APPLET_ECORRUPT);
    EXPECT_EQ(applet.stackDepth, 0);
    APPLETFreeApplet(&applet);
    GlobalFree(block.data);
    block = {};
    ExpectSame(before, Live());
  }
}

TEST_F(Resources, AllocationFailuresLeakNothing) {
  RunAndRelease("getsavercolor()");
  RunAndRelease(kEverything);
  Counts before = Live();
  bool sawFailure = true;
  uint64_t n = 1;
  for (; sawFailure && n < 20000; ++n) {
    KvaTestFailAllocation(n, false);
    RunAndRelease(kEverything);
    sawFailure = KvaTestAllocationFailures() > 0;
    KvaTestResetAllocationFaults();
    Counts after = Live();
    bool same = true;
    for (size_t i = 0; i < sizeof kKinds / sizeof kKinds[0]; ++i) same = same && before.live[i] == after.live[i];
    ASSERT_TRUE(same) << "leak with allocation " << n << " failing";
  }
  EXPECT_FALSE(sawFailure) << "the sweep did not reach the end";
  EXPECT_GT(n, 100u);
}

// On an 8-bit display pictures are reduced to the 3-3-2 palette: dithered
// (a mixture of neighbouring colours) or remapped (one nearest colour).
TEST_F(Resources, PaletteDisplayDithersOrRemaps) {
  KvaTestSetDisplay(640, 480, 8, nullptr);
  devicebits = GetDisplayBits();
  ASSERT_EQ(devicebits, 8);
  DestroyWindow(window);
  window = CreateWindowExA(0, "KvaAppletGfxTestWindow", "gfx", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight,
                           nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  AddPicture(2, 16, 16, 24, Grey);
  auto colours = [this]() {
    std::set<COLORREF> seen;
    for (int y = 10; y < 26; ++y)
      for (int x = 10; x < 26; ++x) seen.insert(Pixel(x, y));
    return seen.size();
  };
  ASSERT_EQ(Run("drawpicture(2,10,10,1)"), -1);
  EXPECT_EQ(colours(), 1u);
  ASSERT_EQ(Run("drawpicture(2,10,10)"), -1);
  EXPECT_GT(colours(), 1u);
  // clearscreen goes to the nearest palette colour.
  ASSERT_EQ(Run("clearscreen(6566400)"), -1);  // (0, 50, 100)
  EXPECT_EQ(Pixel(3, 3), RGB(0, 36, 85));
  DestroyWindow(window);
  window = nullptr;
  KvaTestSetDisplay(640, 480, 24, nullptr);
  devicebits = GetDisplayBits();
}

}  // namespace
}  // namespace gfx_test
