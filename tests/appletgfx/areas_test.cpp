// Gradients, clearing, and copying, saving and restoring screen areas.
#include "appletgfx/gfx_fixture.h"

namespace gfx_test {
namespace {

// Runs short scripts for gradients, clearing and area copies, then reads the window back pixel by
// pixel. Run starts a fresh applet for each script but leaves the window as it was, so pixels
// carry over between scripts until Paint resets them. Run gives -1 when a script reaches its end,
// otherwise the error code that stopped it.
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);

class Areas : public GraphicsTest {};

// Rows 0 and 1 both show the start colour and row n then shows red n - 1, so row 255 gets 254 and
// the end colour 255 is not reached.
TEST_F(Areas, VerticalGradientOf256Rows) {
  ASSERT_EQ(Run("drawgradient(0,255,0,0,10,256,1)"), -1);
  EXPECT_EQ(Result(), 0);
  EXPECT_EQ(Pixel(0, 0), RGB(0, 0, 0));
  EXPECT_EQ(Pixel(9, 1), RGB(0, 0, 0));
  for (int row : {2, 3, 100, 200, 255}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(Pixel(5, row), RGB(row - 1, 0, 0));
  }
  EXPECT_EQ(Pixel(10, 100), kPaper);
  EXPECT_EQ(Pixel(5, 256), kPaper);
}

TEST_F(Areas, HorizontalGradientWithOffsetAndAllComponents) {
  // From (0, 255, 0) to (255, 0, 255) over 256 columns from x = 20.
  ASSERT_EQ(Run("setdrawingoffset(20,5)\ndrawgradient(65280,16711935,0,0,256,4,0)"), -1);
  EXPECT_EQ(Pixel(20, 5), RGB(0, 255, 0));
  // Falling components do not mirror rising ones: at column 129 red is 128 but green is 126, not
  // 127.
  EXPECT_EQ(Pixel(20 + 129, 8), RGB(128, 126, 128));
  EXPECT_EQ(Pixel(20 + 255, 6), RGB(254, 0, 254));
  EXPECT_EQ(Pixel(19, 6), kPaper);
  EXPECT_EQ(Pixel(30, 9), kPaper);
}

TEST_F(Areas, WideGradientBandsAndEmptyOnes) {
  // 512 rows: bands two rows high.
  ASSERT_EQ(Run("drawgradient(0,255,0,0,4,512,1)"), -1);
  EXPECT_EQ(Pixel(0, 200), RGB(99, 0, 0));
  EXPECT_EQ(Pixel(0, 201), RGB(99, 0, 0));
  EXPECT_EQ(Pixel(0, 202), RGB(100, 0, 0));

  Paint(kPaper);
  // The coordinates are corners, so top 50 with bottom 50 is empty and left 80 with right 10 is
  // reversed; both draw nothing and raise no error.
  EXPECT_EQ(Run("drawgradient(0,255,0,50,100,50,1)\ndrawgradient(0,255,80,0,10,100,0)"), -1);
  EXPECT_EQ(Pixel(50, 50), kPaper);
  EXPECT_EQ(Pixel(9, 50), kPaper);
  EXPECT_EQ(Run("drawgradient(0,255,0,0,10,10)"), 11);
}

TEST_F(Areas, ClearScreenFillsTheWholeWindow) {
  ASSERT_EQ(Run("setdrawingoffset(50,50)\nclearscreen()"), -1);
  EXPECT_EQ(Result(), 1);
  EXPECT_EQ(Pixel(0, 0), kSaverColour);
  EXPECT_EQ(Pixel(kWidth - 1, kHeight - 1), kSaverColour);
  ASSERT_EQ(Run("clearscreen(0)"), -1);
  EXPECT_EQ(Pixel(0, 0), RGB(0, 0, 0));
  EXPECT_EQ(Pixel(kWidth - 1, kHeight - 1), RGB(0, 0, 0));
  EXPECT_EQ(Run("clearscreen(255,255)"), 11);
  EXPECT_EQ(Pixel(0, 0), RGB(0, 0, 0));
  // A string argument stops the script with error 4, yet the window is still filled with the saver
  // colour; a surplus argument (11) leaves it untouched.
  EXPECT_EQ(Run("clearscreen(\"x\")"), 4);
  EXPECT_EQ(Pixel(5, 5), kSaverColour);
}

TEST_F(Areas, CopyScreenAreaHasInclusiveCornersAndAnUnmovedDestination) {
  // Destination x -10 is clamped to 0. The areas overlap, so a plain top-down copy would overwrite
  // row 49 before reading it and lose the green corner due at row 54.
  ASSERT_EQ(Run("setpixel(0,0,255)\nsetpixel(99,49,65280)\ncopyscreenarea(-10,5,0,0,99,49)"), -1);
  EXPECT_EQ(Result(), 1);
  EXPECT_EQ(Pixel(0, 5), kRed);
  EXPECT_EQ(Pixel(99, 54), kGreen);
  EXPECT_EQ(Pixel(100, 54), kPaper);
  EXPECT_EQ(Pixel(99, 55), kPaper);

  Paint(kPaper);
  ASSERT_EQ(Run("setdrawingoffset(10,10)\nsetpixel(0,0,255)\ncopyscreenarea(200,100,0,0,4,4)"), -1);
  EXPECT_EQ(Pixel(200, 100), kRed);  // the source moved, the destination not

  ASSERT_EQ(Run("copyscreenarea(0,0,50,50,40,40)"), -1);
  EXPECT_EQ(Result(), 0);
  EXPECT_EQ(Run("copyscreenarea(0,0,5,5,9)"), 11);
}

TEST_F(Areas, SaveAndRestoreScreenArea) {
  ASSERT_EQ(Run("setpixel(0,0,255)\nsetpixel(9,9,65280)\nsavescreenarea(0,0,9,9)\nclearscreen(0)\n"
                "restorescreenarea(50,50)"),
            -1);
  EXPECT_EQ(applet.stackDepth, 0);
  EXPECT_EQ(Pixel(50, 50), kRed);
  EXPECT_EQ(Pixel(59, 59), kGreen);
  EXPECT_EQ(Pixel(60, 60), RGB(0, 0, 0));
  EXPECT_EQ(Pixel(0, 0), RGB(0, 0, 0));

  // With an offset, both the saved place and the restored one move.
  Paint(kPaper);
  ASSERT_EQ(Run("setdrawingoffset(3,4)\nsetpixel(0,0,255)\nsavescreenarea(0,0,1,1)\nrestorescreenarea(50,50)"), -1);
  EXPECT_EQ(Pixel(53, 54), kRed);

  // Areas nest with graphic states; the wrong kind on top is an error.
  EXPECT_EQ(Run("savescreenarea(0,0,1,1)\nsavegraphicstate()\nrestoregraphicstate()\nrestorescreenarea(0,0)"), -1);
  // The mismatched entry is dropped as well as reported, hence the depth of 0.
  EXPECT_EQ(Run("savegraphicstate()\nrestorescreenarea(0,0)"), 7);
  EXPECT_EQ(applet.stackDepth, 0);
  EXPECT_EQ(Run("restorescreenarea(0,0)"), 1);
  EXPECT_EQ(Run("savescreenarea(0,0,1)"), 11);
  EXPECT_EQ(applet.stackDepth, 0);

  // An empty area is pushed as a null copy and restores nothing.
  Paint(kPaper);
  ASSERT_EQ(Run("savescreenarea(10,10,5,5)\nsetpixel(0,0,255)\nrestorescreenarea(0,0)"), -1);
  EXPECT_EQ(Pixel(0, 0), kRed);
}

}  // namespace
}  // namespace gfx_test
