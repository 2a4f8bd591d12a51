// Text output: print at the cursor and its advance, colours and the
// background mode, fonts, paragraphs with their margin, and measuring.
#include <cstring>

#include "appletgfx/gfx_fixture.h"

namespace gfx_test {
namespace {

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);

class Text : public GraphicsTest {
 protected:
  int Count(int left, int top, int right, int bottom, COLORREF colour) {
    int n = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) n += Pixel(x, y) == colour;
    return n;
  }

  // The width of 'text' in the applet's starting font (16-pixel ARIAL).
  int WidthInAppletFont(const char *text) {
    HDC dc = GetDC(window);
    HFONT font = CreateFontA(16, 0, 0, 0, 400, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "ARIAL");
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size = {0, 0};
    GetTextExtentPoint32A(dc, text, int(std::strlen(text)), &size);
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(window, dc);
    return size.cx;
  }
};

TEST_F(Text, PrintDrawsAtTheCursorAndAdvancesIt) {
  ASSERT_EQ(Run("settextforecolor(255)\nsettextbackcolor(65280)\nsetposition(20,30)\nprint(\"ab\",12)"), -1);
  EXPECT_EQ(Result(), 4);
  int width = WidthInAppletFont("ab12");
  ASSERT_GT(width, 8);
  EXPECT_EQ(applet.xPosition, 20 + width);
  EXPECT_EQ(applet.yPosition, 30);
  EXPECT_EQ(Pixel(20, 30), kGreen);  // the opaque cell starts at the cursor
  EXPECT_EQ(Pixel(19, 30), kPaper);
  EXPECT_EQ(Pixel(20, 29), kPaper);
  EXPECT_GT(Count(20, 30, 20 + width, 46, kRed), 10);
  EXPECT_EQ(Pixel(20 + width, 35), kPaper);
}

// Text at the ends of the coordinate range: the position moves on as the
// 32-bit sums wrap, nothing is drawn that cannot be seen, and no step of
// the text output overflows (the sanitizer build checks each).
TEST_F(Text, PrintAtTheEndsOfTheRange) {
  const char *scripts[] = {
      "setposition(2147483637,0)\nprint(\"abcdef\")\nprint(\"gh\",7)",
      "setposition(-2147483647,-2147483640)\nprint(\"abc\")",
      "setdrawingoffset(2147483647,2147483647)\nsetposition(100,100)\nprint(\"abc\")",
      "paragraphtext(\"ab cd ef\",2147483640,2147483640,2147483647,2,2147483647)",
      "paragraphtext(\"ab cd ef\",-2147483648,0,40,1,-2147483648)",
  };
  for (const char *script : scripts) {
    SCOPED_TRACE(script);
    Paint(kPaper);
    EXPECT_EQ(Run(script), -1) << APPLETError(&applet);
  }
  EXPECT_EQ(Count(0, 0, gfx_test::kWidth, gfx_test::kHeight, kPaper), gfx_test::kWidth * gfx_test::kHeight)
      << "the last text lies outside the window";
}

TEST_F(Text, TwoPrintsContinueOnOneLineWithTheOffset) {
  ASSERT_EQ(Run("setdrawingoffset(100,50)\nprint(\"a\")\nprint(\"b\")\ndeclareint(@x)\n@x=gethorizontalpos()\n"
                "declareint(@y)\n@y=getverticalpos()"),
            -1);
  EXPECT_EQ(Int("x"), WidthInAppletFont("a") + WidthInAppletFont("b"));
  EXPECT_EQ(Int("y"), 0);
  EXPECT_GT(Count(100, 50, 100 + Int("x"), 66, RGB(255, 255, 255)), 5);  // white on black
  EXPECT_EQ(Pixel(100, 50), RGB(0, 0, 0));
  EXPECT_EQ(Count(0, 0, 100, 50, RGB(255, 255, 255)), 0);
}

TEST_F(Text, TransparentTextDrawsGlyphsOnly) {
  ASSERT_EQ(Run("settextforecolor(255)\nsettextbackcolor(65280)\nsettexttransparent(1)\nprint(\"MMM\")"), -1);
  EXPECT_EQ(Count(0, 0, 60, 20, kGreen), 0);
  EXPECT_GT(Count(0, 0, 60, 20, kRed), 10);
}

TEST_F(Text, PrintArgumentErrors) {
  // An undeclared variable is reported; the rest is still drawn.
  EXPECT_EQ(Run("settextforecolor(255)\nprint(@nope,\"W\")"), 9);
  EXPECT_EQ(Result(), 1);
  EXPECT_EQ(applet.xPosition, WidthInAppletFont("W"));
  EXPECT_GT(Count(0, 0, 20, 20, kRed), 3);
  EXPECT_EQ(Run("print()"), 11);
  EXPECT_EQ(Result(), 0);
  EXPECT_EQ(Run("print(:label)"), 4);
  EXPECT_EQ(Run("declarestring($s,\"xyz\")\ndeclareint(@n,-42)\nprint($s,@n)"), -1);
  EXPECT_EQ(Result(), 6);
  EXPECT_EQ(Run("gethorizontalpos(1)"), 11);
  EXPECT_EQ(Run("setposition(3,4)\ngetverticalpos(1)"), 11);
  EXPECT_EQ(Result(), 4);
}

TEST_F(Text, SetFontMakesTheFontAsked) {
  ASSERT_EQ(Run("setfont(\"COURIER NEW\",24,1,0,1)"), -1);
  LOGFONTA font = {};
  ASSERT_EQ(GetObjectA(applet.font, sizeof font, &font), int(sizeof font));
  EXPECT_EQ(font.lfHeight, 24);
  EXPECT_EQ(font.lfWeight, 700);
  EXPECT_EQ(font.lfItalic, 0);
  EXPECT_EQ(font.lfUnderline, 1);
  EXPECT_EQ(font.lfCharSet, DEFAULT_CHARSET);
  EXPECT_STREQ(font.lfFaceName, "COURIER NEW");

  EXPECT_EQ(Run("setfont(5,-20,0,7,0)"), 4);
  ASSERT_EQ(GetObjectA(applet.font, sizeof font, &font), int(sizeof font));
  EXPECT_STREQ(font.lfFaceName, "ARIAL");
  EXPECT_EQ(font.lfHeight, -20);
  EXPECT_EQ(font.lfWeight, 400);
  EXPECT_EQ(font.lfItalic, 1);

  // A face longer than the system allows is cut.
  ASSERT_EQ(Run("setfont(\"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJ\",12,0,0,0)"), -1);
  ASSERT_EQ(GetObjectA(applet.font, sizeof font, &font), int(sizeof font));
  EXPECT_EQ(std::strlen(font.lfFaceName), size_t(LF_FACESIZE - 1));

  EXPECT_EQ(Run("setfont(\"ARIAL\",12,0,0)"), 11);
}

TEST_F(Text, ParagraphFillsItsMarginAndReturnsItsHeight) {
  ASSERT_EQ(Run("settextbackcolor(65280)\nsettextforecolor(255)\nparagraphtext(\"x\",10,10,50,0,2)"), -1);
  int32_t height = Result();
  ASSERT_GT(height, 10);
  EXPECT_EQ(Pixel(8, 8), kGreen);
  EXPECT_EQ(Pixel(7, 7), kPaper);
  EXPECT_EQ(Pixel(63, 8), kPaper);  // never wider than width 50 plus the margin
  EXPECT_EQ(Pixel(8, 8 + height - 1), kGreen);
  EXPECT_EQ(Pixel(8, 8 + height), kPaper);
  EXPECT_GT(Count(10, 10, 60, 10 + height, kRed), 2);

  // A narrow paragraph wraps word by word: three lines for three words.
  ASSERT_EQ(Run("paragraphtext(\"aa bb cc\",10,10,3,0)"), -1);
  int32_t three = Result();
  ASSERT_EQ(Run("paragraphtext(\"aa\",10,10,3,0)"), -1);
  EXPECT_EQ(three, 3 * Result());

  // Transparent: no background at all.
  Paint(kPaper);
  ASSERT_EQ(Run("settextbackcolor(65280)\nsettexttransparent(1)\nparagraphtext(\"x y\",10,10,50,1,4)"), -1);
  EXPECT_GT(Result(), 8);
  EXPECT_EQ(Count(0, 0, 80, 40, kGreen), 0);

  Paint(kPaper);
  EXPECT_EQ(Run("paragraphtext(\"x\",10,10,50)"), 11);
  EXPECT_EQ(Run("paragraphtext(\"x\",10,10,50,0,0,0)"), 11);
  EXPECT_EQ(Run("paragraphtext(5,10,10,50,0)"), 4);
  EXPECT_EQ(Result(), 0);
  EXPECT_EQ(Count(0, 0, 80, 40, RGB(0, 0, 0)), 0);
}

TEST_F(Text, MeasuringIgnoresTheAppletFont) {
  ASSERT_EQ(Run("declareint(@a)\ndeclareint(@b)\ndeclareint(@d)\n@a=gettextlength(\"Hello\")\n"
                "setfont(\"ARIAL\",40,1,0,0)\n@b=gettextlength(\"Hello\")\n@d=gettextdepth(\"Hello\")"),
            -1);
  HDC dc = GetDC(window);
  SIZE size = {0, 0};
  GetTextExtentPoint32A(dc, "Hello", 5, &size);
  ReleaseDC(window, dc);
  EXPECT_EQ(Int("a"), size.cx);
  EXPECT_EQ(Int("b"), size.cx);
  EXPECT_EQ(Int("d"), size.cy);
  EXPECT_EQ(Run("gettextlength(\"a\",\"b\")"), 11);
  EXPECT_EQ(Result(), 0);
  EXPECT_EQ(Run("gettextdepth(3)"), 4);
  EXPECT_EQ(Result(), 0);
}

}  // namespace
}  // namespace gfx_test
