// Long single calls give way to a key: with a key waiting, a wide pen's
// thousands of strokes, the layout of thousands of lines and the start of a
// script of many lines stop early (the key is then acted on at once);
// without one they do all their work.
#include <cstring>
#include <string>

#include "appletgfx/gfx_fixture.h"
#include "platform/posix/user/testing_user.h"

namespace gfx_test {
namespace {

// Fills &a with 'values' numbers made by 'expression' of @i.
std::string FillArray(int values, const char *expression) {
  return "declarearray(&a," + std::to_string(values) + ")\ndeclareint(@i)\n:fill\nsetarrayvalue(&a,@i," +
         expression + ")\ninc(@i)\nif(islessthan(@i," + std::to_string(values) + "),:fill)\n";
}

// 3001 points marching to the right a tenth of a pixel each, between the
// rows 100 and 120 (about 17 000 strokes of an 8-pixel pen); 4096 words of
// "word " laid out one to a line.
const std::string kWidePen =
    FillArray(6002, "add(mul(sub(1,mod(@i,2)),div(@i,20)),mul(mod(@i,2),add(100,mul(mod(div(@i,2),2),20))))") +
    "setpencolor(255,8)\nbeziercurve(&a,3001)";
const std::string kLongParagraph =
    "declarestring($t,\"word \")\ndeclareint(@i)\n:grow\nstrcat($t,$t)\ninc(@i)\nif(islessthan(@i,12),:grow)\n"
    "declareint(@h)\n@h=paragraphtext($t,0,0,40,0)";

struct Waiting : GraphicsTest {
  // Runs 'script' whose last line is the long call, with a key pressed just
  // before that line when 'key' is set; what the last line returned.
  int RunWithKey(const std::string &script, bool key) {
    if (Run(script.substr(0, script.rfind('\n'))) != -1) return -100;
    std::string last = script.substr(script.rfind('\n') + 1);
    if (key) KvaTestKeyPress(VK_SPACE);
    int result = APPLETInterpretLine(&applet, window, last.c_str());
    MSG m;
    while (PeekMessageA(&m, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
    }
    return result;
  }
  // How many of the window's pixels are not the paper.
  int Painted() {
    int n = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) n += Pixel(x, y) != kPaper;
    return n;
  }
};

TEST_F(Waiting, AWidePenStopsWhereItHasGot) {
  ASSERT_EQ(RunWithKey(kWidePen, false), 0);
  int all = Painted();
  EXPECT_GT(all, 300 * 20) << "the whole path is drawn";
  Paint(kPaper);
  ASSERT_EQ(RunWithKey(kWidePen, true), 0);
  int part = Painted();
  EXPECT_GT(part, 0) << "the strokes before the first look are drawn";
  EXPECT_LT(part, all / 4);
}

TEST_F(Waiting, ALongLayoutStopsWhereItHasGot) {
  ASSERT_EQ(RunWithKey(kLongParagraph, false), 0);
  int32_t whole = Int("h");
  EXPECT_GE(whole, 4096 * 10) << "one word a line";
  ASSERT_EQ(RunWithKey(kLongParagraph, true), 0);
  int32_t part = Int("h");
  EXPECT_GT(part, 0);
  EXPECT_LT(part, whole / 2);
}

TEST_F(Waiting, AStartOfManyLinesIsGivenUp) {
  std::string script;  // empty lines and labels of four letters (names keep four)
  for (int i = 0; i < 200000; ++i) {
    if (i % 2) {
      script += ':';
      for (int k = 0, n = i / 2; k < 4; ++k, n /= 26) script += char('a' + n % 26);
    }
    script += '\n';
  }
  block = {};
  block.blockType = TAG_APPL;
  block.data = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, script.size() + 1);
  std::memcpy(GlobalLock(block.data), script.c_str(), script.size() + 1);
  GlobalUnlock(block.data);
  for (bool key : {false, true}) {
    SCOPED_TRACE(key ? "a key waits" : "no key");
    if (key) KvaTestKeyPress(VK_SPACE);
    int started = APPLETInitApplet(&applet, window, &block, kSaverColour, 0, nullptr, 0, nullptr, 0);
    EXPECT_EQ(started, key ? 0 : 1) << APPLETError(&applet);
    if (key) EXPECT_EQ(applet.errorCode, APPLET_ETERMINATED);
    else EXPECT_EQ(applet.lineCount, 200000);
    APPLETFreeApplet(&applet);
    MSG m;
    while (PeekMessageA(&m, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
    }
  }
}

}  // namespace
}  // namespace gfx_test
