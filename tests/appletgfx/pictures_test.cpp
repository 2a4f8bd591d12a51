// Pictures of the applet block and system icons: opaque and transparent
// drawing, the offset, missing pictures, and the dimensions query.
#include "appletgfx/gfx_fixture.h"
#include "showfile/format.h"
#include "showfile/objects.h"

namespace gfx_test {
namespace {

// Every pixel different; the odd red part keeps them all apart from kPaper.
COLORREF Gradient(LONG x, LONG y) { return RGB(1 | (x * 8), y * 8, 200); }

// A checker of black and white: black is the transparent colour below.
COLORREF Checker(LONG x, LONG y) { return ((x + y) & 1) ? RGB(255, 255, 255) : RGB(0, 0, 0); }

class Pictures : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    AddPicture(1, 20, 10, 24, Gradient);
    AddPicture(2, 8, 8, 24, Checker);
    AddPicture(3, 6, 4, 8, nullptr);
  }
};

TEST_F(Pictures, OpaquePictureAtItsPlace) {
  ASSERT_EQ(Run("drawpicture(1,10,20)"), -1);
  EXPECT_EQ(Result(), 1);
  EXPECT_EQ(Pixel(10, 20), Gradient(0, 0));
  EXPECT_EQ(Pixel(29, 29), Gradient(19, 9));
  EXPECT_EQ(Pixel(15, 27), Gradient(5, 7));
  EXPECT_EQ(Pixel(30, 25), kPaper);
  EXPECT_EQ(Pixel(15, 30), kPaper);

  // The offset moves it; the fourth argument changes nothing on this display.
  Paint(kPaper);
  ASSERT_EQ(Run("setdrawingoffset(20,30)\ndrawpicture(1,0,0,1)"), -1);
  EXPECT_EQ(Pixel(20, 30), Gradient(0, 0));
  EXPECT_EQ(Pixel(39, 39), Gradient(19, 9));

  // An 8-bit picture shows its colour table's colours.
  ASSERT_EQ(Run("drawpicture(3,100,100)"), -1);
  EXPECT_EQ(Pixel(100, 100), RGB(255, 0, 0));
  EXPECT_EQ(Pixel(101, 100), RGB(0, 255, 0));
  EXPECT_EQ(Pixel(102, 100), RGB(0, 0, 255));
  EXPECT_EQ(Pixel(103, 100), RGB(255, 255, 255));
  EXPECT_EQ(Pixel(105, 103), RGB(255, 0, 0));  // index (5 + 3) % 4
}

TEST_F(Pictures, TransparentColourShowsWhatIsBehind) {
  ASSERT_EQ(Run("drawpicture(2,50,60,0,0)"), -1);
  EXPECT_EQ(Pixel(50, 60), kPaper);
  EXPECT_EQ(Pixel(51, 60), RGB(255, 255, 255));
  EXPECT_EQ(Pixel(57, 66), RGB(255, 255, 255));
  EXPECT_EQ(Pixel(57, 67), kPaper);
  // Opaque, the same picture covers its whole square.
  ASSERT_EQ(Run("drawpicture(2,50,60)"), -1);
  EXPECT_EQ(Pixel(50, 60), RGB(0, 0, 0));
}

TEST_F(Pictures, MissingPicturesAndWrongArguments) {
  struct Case {
    const char *script;
    int finish;
  } cases[] = {
      {"drawpicture(7,0,0)", 16},      {"drawpicture(0,0,0)", 16},     {"drawpicture(-3,0,0)", 16},
      {"drawpicture(1,0)", 11},        {"drawpicture(1,0,0,0,0,0)", 11}, {"drawpicture(32518,0,0)", 16},
      {"drawpicture(\"a\",0,0)", 16},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(Run(c.script), c.finish);
    EXPECT_EQ(Pixel(0, 0), kPaper);
  }
}

// A picture whose header promises more than its block holds is refused.
TEST_F(Pictures, DamagedPictureIsRefused) {
  HGLOBAL damaged = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 48);
  ASSERT_NE(damaged, nullptr);
  auto *header = static_cast<BITMAPINFOHEADER *>(GlobalLock(damaged));
  header->biSize = 40;
  header->biWidth = 100000;
  header->biHeight = 100000;
  header->biPlanes = 1;
  header->biBitCount = 24;
  GlobalUnlock(damaged);
  APPLETOBJECT object = {};
  object.objectType = TAG_PICT;
  object.dataSize = 48;
  object.number = 9;
  object.objectData = HandleToULong(damaged);
  ASSERT_EQ(AddAppletObject(&pictures, &pictureCount, &object), 1);
  EXPECT_EQ(Run("drawpicture(9,0,0)"), 2);
  EXPECT_EQ(Run("drawpicture(9,0,0,0,0)"), 2);
  EXPECT_EQ(Pixel(0, 0), kPaper);
  EXPECT_EQ(Run("declareint(@w,5)\ngetpicturedimensions(9,@w,@w,@w)"), -1);
  EXPECT_EQ(Int("w"), 0);
}

TEST_F(Pictures, SystemIconsAreDrawn) {
  for (int number = 32512; number <= 32517; ++number) {
    SCOPED_TRACE(number);
    Paint(kPaper);
    ASSERT_EQ(Run("setdrawingoffset(5,5)\ndrawpicture(" + std::to_string(number) + ",10,10,1,0)"), -1);
    int changed = 0;
    for (int y = 15; y < 47; ++y)
      for (int x = 15; x < 47; ++x) changed += Pixel(x, y) != kPaper;
    EXPECT_GT(changed, 100);
    EXPECT_EQ(Pixel(14, 14), kPaper);
    EXPECT_EQ(Pixel(47, 47), kPaper);
  }
}

TEST_F(Pictures, Dimensions) {
  const std::string declare = "declareint(@w,-1)\ndeclareint(@h,-1)\ndeclareint(@b,-1)\n";
  ASSERT_EQ(Run(declare + "getpicturedimensions(1,@w,@h,@b)"), -1);
  EXPECT_EQ(Int("w"), 20);
  EXPECT_EQ(Int("h"), 10);
  EXPECT_EQ(Int("b"), 24);
  ASSERT_EQ(Run(declare + "getpicturedimensions(3,@w,@h,@b)"), -1);
  EXPECT_EQ(Int("b"), 8);
  ASSERT_EQ(Run(declare + "getpicturedimensions(32514,@w,@h,@b)"), -1);
  EXPECT_EQ(Int("w"), GetSystemMetrics(SM_CXICON));
  EXPECT_EQ(Int("h"), GetSystemMetrics(SM_CYICON));
  EXPECT_EQ(Int("b"), 4);

  // A missing picture is reported and its dimensions are stored as 0.
  EXPECT_EQ(Run(declare + "getpicturedimensions(9,@w,@h,@b)"), 16);
  EXPECT_EQ(Int("w"), 0);
  EXPECT_EQ(Int("b"), 0);
  EXPECT_EQ(Run(declare + "getpicturedimensions(0,@w,@h,@b)"), 16);
  EXPECT_EQ(Int("h"), 0);

  // An undeclared name is passed over without an error.
  ASSERT_EQ(Run("declareint(@w)\ndeclareint(@b)\ngetpicturedimensions(1,@w,@zz,@b)"), -1);
  EXPECT_EQ(Int("w"), 20);
  EXPECT_EQ(Int("b"), 24);

  EXPECT_EQ(Run(declare + "declarestring($s)\ngetpicturedimensions(1,@w,$s,@b)"), 4);
  EXPECT_EQ(Run("declarestring($w)\ngetpicturedimensions(1,@w,@h,@b)"), 10);
  EXPECT_EQ(Run(declare + "getpicturedimensions(1,@w,@h)"), 11);
  EXPECT_EQ(Int("w"), -1);
}

}  // namespace
}  // namespace gfx_test
