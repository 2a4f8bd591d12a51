// Text cells: preparing and measuring the text by kind, placing the cell on
// the screen, and the driver's drawing, scrolling and end-of-cell signal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "cells/status.h"
#include "cells/text.h"
#include "platform/posix/display/screen.h"
#include "platform/posix/testing.h"

namespace {

// Prepares text cells, places them and drives them tick by tick, judging the outcome by the STATUS
// fields, the pixels of the emulated screen and the messages in the queue. Init turns a raw text
// block into a prepared copy with its rectangles; HandleOnceTextCell then draws from that state
// and moves it on by one tick. The end of a scrolling pass arrives as a WM_TIMER message, which
// DrainSignals counts and removes. The screen and the queue are shared between tests, so SetUp
// clears both.
constexpr COLORREF kScreen = RGB(0, 0, 0);
// Blue is the brush given to InitTextStatus and red is the colour in Header(), so a pixel tells
// which of the two filled the box.
constexpr COLORREF kShowBackground = RGB(0, 0, 255);

class TextCellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The final 0 keeps a value already set in the environment, hence the width check: the
    // expected positions are worked out for 640x480.
    setenv("KVA_SCREEN", "640x480", 0);
    ASSERT_EQ(KvaScreenGet()->width, 640);
    KvaScreen *screen = KvaScreenGet();
    for (int i = 0; i < screen->width * screen->height; i++) screen->rgb[i] = 0;
    font_ = CreateFontA(20, 0, 0, 0, 0, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
    brush_ = CreateSolidBrush(kShowBackground);
    dc_ = GetDC(nullptr);
    DrainSignals();
  }
  void TearDown() override {
    // The status gives up only its prepared copy; the source text, the font and the brush belong
    // to the fixture and are released here.
    DestroyStatus(&cell_);
    if (text_) GlobalFree(text_);
    DeleteObject(font_);
    DeleteObject(brush_);
    ReleaseDC(nullptr, dc_);
  }

  static int DrainSignals() {
    int count = 0;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) count += msg.wParam == CELL_END_ID;
    return count;
  }

  // A memory block holding 'text' and a NUL byte.
  static HGLOBAL Text(const std::string &text) {
    // GHND zero-fills the block, so the extra byte is already the NUL and only the characters are
    // copied.
    HGLOBAL h = GlobalAlloc(GHND, text.size() + 1);
    memcpy(GlobalLock(h), text.c_str(), text.size());
    GlobalUnlock(h);
    return h;
  }

  std::string Prepared() const {
    const char *p = static_cast<const char *>(GlobalLock(cell_.text));
    std::string s = p ? p : "";
    GlobalUnlock(cell_.text);
    return s;
  }

  // Can be called repeatedly in one test: the previous status and source text are released before
  // the new ones are made. The margin is fixed at 4, which the pixel checks rely on.
  int Init(const std::string &text, LONG kind, LONG alignment = 0, LONG boxWidth = 0, LONG boxHeight = 0) {
    DestroyStatus(&cell_);
    if (text_) GlobalFree(text_);
    text_ = Text(text);
    return InitTextStatus(&cell_, font_, brush_, text_, nullptr, kind, alignment, boxWidth, boxHeight, 4);
  }

  SIZE Extent(const std::string &text) const {
    HGDIOBJ old = SelectObject(dc_, font_);
    SIZE size{};
    GetTextExtentPoint32A(dc_, text.c_str(), int(text.size()), &size);
    SelectObject(dc_, old);
    return size;
  }

  static COLORREF ScreenAt(LONG x, LONG y) {
    // The screen keeps red in the high byte and COLORREF keeps it in the low one, so the parts are
    // swapped: 0xFF0000 on the screen reads as RGB(255, 0, 0), which is 0x0000FF.
    uint32_t v = KvaScreenGet()->rgb[y * KvaScreenGet()->width + x];
    return RGB((v >> 16) & 255, (v >> 8) & 255, v & 255);
  }

  // Columns x0 .. x1-1 of row band y0 .. y1-1 hold a pixel of 'colour'.
  static bool AnyIn(LONG x0, LONG x1, LONG y0, LONG y1, COLORREF colour) {
    for (LONG y = y0; y < y1; y++) {
      for (LONG x = x0; x < x1; x++) {
        if (ScreenAt(x, y) == colour) return true;
      }
    }
    return false;
  }

  HFONT font_ = nullptr;
  HBRUSH brush_ = nullptr;
  HDC dc_ = nullptr;
  HGLOBAL text_ = nullptr;
  STATUS cell_{};
};

TEST_F(TextCellTest, TextsArePreparedByKind) {
  const std::string raw = std::string("A\r\nB\tC\x80");
  // Kinds 0 to 3 turn the line break into one space and drop the tab; 2 and 3 also append two
  // spaces. Kinds 4 and 5 keep the text as it is. The byte above 127 survives in every kind.
  const struct {
    LONG kind;
    std::string prepared;
  } cases[] = {{0, "A BC\x80"}, {1, "A BC\x80"}, {2, "A BC\x80  "}, {3, "A BC\x80  "},
               {4, raw},        {5, raw}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.kind);
    ASSERT_EQ(Init(raw, c.kind, 0, 200, 40), 1);
    EXPECT_EQ(Prepared(), c.prepared);
    EXPECT_EQ(cell_.font, font_);
    EXPECT_EQ(cell_.background, brush_);
    EXPECT_EQ(cell_.bits, 8);
    // The palette holds three bytes per entry, so entry 37 starts at byte 111.
    EXPECT_EQ(cell_.palette[3 * 37], 36);  // the default palette
    EXPECT_EQ(cell_.palette[3 * 37 + 2], 85);
    EXPECT_EQ(cell_.margin, 4);
  }
}

TEST_F(TextCellTest, TextsAreMeasuredByKind) {
  const SIZE single = Extent("Hello");
  // Measured with the two spaces that preparation appends to moving texts.
  const SIZE moving = Extent("Hello  ");
  ASSERT_GT(single.cx, 0);

  ASSERT_EQ(Init("Hello", 0), 1);
  EXPECT_EQ(cell_.textRect.right, single.cx);
  EXPECT_EQ(cell_.textRect.bottom, single.cy);
  EXPECT_EQ(cell_.viewRect.right, single.cx);

  ASSERT_EQ(Init("Hello", 1), 1);
  EXPECT_EQ(cell_.viewRect.right, 640);
  EXPECT_EQ(cell_.viewRect.bottom, single.cy);

  ASSERT_EQ(Init("Hello", 2), 1);
  EXPECT_EQ(cell_.textRect.right, moving.cx);
  // The first offset is a full text width for kind 2 and the screen width for kind 3, so the text
  // starts just beyond the right edge of its view.
  EXPECT_EQ(cell_.scrollOffset, moving.cx);

  ASSERT_EQ(Init("Hello", 3), 1);
  EXPECT_EQ(cell_.scrollOffset, 640);
  EXPECT_EQ(cell_.viewRect.right, 640);

  ASSERT_EQ(Init("Hello", 4, 0, 300, 70), 1);
  // Kind 4 takes the box as given and does not measure the text.
  EXPECT_EQ(cell_.textRect.right, 300);
  EXPECT_EQ(cell_.textRect.bottom, 70);
  EXPECT_EQ(cell_.viewRect.bottom, 70);

  // Word-wrapped into 60 pixels, several words take several lines.
  ASSERT_EQ(Init("one two three four five six", 5, 0, 60, 0), 1);
  EXPECT_GE(cell_.textRect.bottom, 3 * single.cy);
  EXPECT_EQ(cell_.viewRect.bottom, cell_.textRect.bottom);

  // An unknown kind still succeeds, but its rectangles stay empty.
  ASSERT_EQ(Init("Hello", 9), 1);
  EXPECT_EQ(cell_.textRect.right, 0);
  EXPECT_EQ(cell_.viewRect.right, 0);
}

TEST_F(TextCellTest, TextThatCannotBeReadOrCopiedFails) {
  EXPECT_EQ(InitTextStatus(&cell_, font_, brush_, nullptr, nullptr, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(cell_.text, nullptr);
  text_ = Text("Hello");
  const size_t blocks = KvaTestLiveHandles(HK_MEMORY);
  KvaTestFailAllocation(1, false);
  EXPECT_EQ(InitTextStatus(&cell_, font_, brush_, text_, nullptr, 0, 0, 0, 0, 0), 0);
  KvaTestResetAllocationFaults();
  EXPECT_EQ(cell_.text, nullptr);
  EXPECT_EQ(KvaTestLiveHandles(HK_MEMORY), blocks);
  // The source must be unlocked on the failure path too, or its lock count would stay above zero.
  EXPECT_EQ(GlobalFlags(text_) & GMEM_LOCKCOUNT, 0u);
}

// Failing each allocation of the preparation in turn, for every kind: each
// attempt either succeeds or fails whole, and nothing it took stays behind.
TEST_F(TextCellTest, AllocationFailuresAtEveryStepLeakNothing) {
  text_ = Text("A caption that is long enough to wrap");
  const HandleKind kinds[] = {HK_MEMORY, HK_DC, HK_FONT, HK_BITMAP, HK_BRUSH};
  for (LONG kind = 0; kind <= 5; ++kind) {
    size_t before[5];
    for (int k = 0; k < 5; ++k) before[k] = KvaTestLiveHandles(kinds[k]);
    int result = 0;
    // Each round refuses a later allocation, until the preparation succeeds. If a kind needed
    // three, rounds 1 to 3 could fail and round 4 would have nothing left to refuse. The bound of
    // 64 stops a kind that never succeeds.
    for (uint64_t n = 1; n < 64 && result == 0; ++n) {
      KvaTestFailAllocation(n, false);
      result = InitTextStatus(&cell_, font_, brush_, text_, nullptr, kind, 0, 200, 100, 4);
      bool refused = KvaTestAllocationFailures() > 0;
      KvaTestResetAllocationFaults();
      if (result == 0) {
        EXPECT_TRUE(refused) << "kind " << kind << " failed without a refused allocation";
        EXPECT_EQ(cell_.text, nullptr) << "kind " << kind << ", allocation " << n;
      }
      // Runs after failed attempts as well, so the counts below must return to the baseline
      // whatever the outcome.
      DestroyStatus(&cell_);
      for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(KvaTestLiveHandles(kinds[k]), before[k]) << "kind " << kind << ", allocation " << n;
      }
    }
    EXPECT_EQ(result, 1) << "kind " << kind << " never succeeded";
    EXPECT_EQ(GlobalFlags(text_) & GMEM_LOCKCOUNT, 0u);
  }
}

// A text without a NUL byte in its block ends at the block's end.
TEST_F(TextCellTest, AnUnterminatedTextEndsWithItsBlock) {
  // Three bytes for three characters leave no room for a terminator.
  text_ = GlobalAlloc(GHND, 3);
  memcpy(GlobalLock(text_), "abc", 3);
  GlobalUnlock(text_);
  ASSERT_EQ(InitTextStatus(&cell_, font_, brush_, text_, nullptr, 2, 0, 0, 0, 0), 1);
  EXPECT_EQ(Prepared(), "abc  ");
}

struct TextPlacement {
  LONG code, dx, dy, margin, kind;
  LONG tw, th;
  LONG x, y;
};

TEST_F(TextCellTest, GetTextOriginPlacesByCodeOffsetsAndMargin) {
  // Right and bottom placements subtract the text size, the margin and 2 more pixels: 640 - 200 -
  // 4 - 2 = 434 and 480 - 20 - 4 - 2 = 454. The result is then kept on the screen: 458 + 50 = 508
  // is pulled back to 480 - 20 = 460, and -50 + 4 = -46 becomes 0.
  const TextPlacement cases[] = {
      {0, 0, 0, 4, 0, 200, 20, 220, 230},  // the margin plays no part in centring
      {1, 10, 10, 4, 0, 200, 20, 14, 14},  {2, 0, 0, 4, 0, 200, 20, 434, 4},
      {3, 0, 0, 4, 0, 200, 20, 4, 454},    {4, 0, 0, 4, 0, 200, 20, 434, 454},
      {4, 0, 50, 0, 0, 200, 20, 438, 460},  // raised so its bottom is the screen's
      {1, 600, 0, 0, 0, 200, 20, 440, 0},   // moved back inside on the right
      {4, 0, 0, 4, 3, 200, 20, 0, 454},     // kinds 1 and 3 start at x = 0
      {2, 0, 0, 4, 1, 200, 20, 0, 4},       {1, -50, -50, 4, 0, 200, 20, 0, 0},
  };
  BLOCK block{};
  block.blockType = TAG_TEXT;
  for (const TextPlacement &c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " kind " << c.kind);
    block.textHeader.placement = c.code;
    block.textHeader.offsetX = c.dx;
    block.textHeader.offsetY = c.dy;
    block.textHeader.margin = c.margin;
    block.textHeader.kind = DWORD(c.kind);
    // The size is set by hand, so the expected positions do not depend on the font.
    SetRect(&cell_.textRect, 0, 0, c.tw, c.th);
    LONG x = -1, y = -1;
    EXPECT_EQ(GetTextOrigin(&x, &y, &block, &cell_), 1);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
  }
  block.blockType = TAG_IMAG;
  LONG x = -1, y = -1;
  // A block of another type is refused, yet both outputs are set to 0; starting them at -1 makes
  // that visible.
  EXPECT_EQ(GetTextOrigin(&x, &y, &block, &cell_), 0);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
}

SCRTEXT Header(DWORD kind, DWORD flags) {
  SCRTEXT header{};
  header.kind = kind;
  header.flags = flags;
  header.textColour = RGB(255, 255, 255);
  header.backColour = RGB(255, 0, 0);
  return header;
}

// A still text fills its box and draws itself on the first tick only.
TEST_F(TextCellTest, AStillTextIsDrawnOnce) {
  ASSERT_EQ(Init("Hello", 0), 1);
  cell_.originX = 100;
  cell_.originY = 100;
  const SCRTEXT header = Header(0, 0);
  HandleOnceTextCell(nullptr, dc_, &cell_, &header, text_);
  EXPECT_EQ(cell_.backgroundDrawn, 1);
  EXPECT_EQ(cell_.textDrawn, 1);
  const LONG right = 100 + cell_.viewRect.right, bottom = 100 + cell_.viewRect.bottom;
  // The margin of 4 surrounds the view, so the box starts at 100 - 4 = 96 and its last filled
  // pixel is right + 3.
  EXPECT_EQ(ScreenAt(96, 96), RGB(255, 0, 0));               // the margin
  EXPECT_EQ(ScreenAt(right + 3, bottom + 3), RGB(255, 0, 0));
  EXPECT_EQ(ScreenAt(right + 4, bottom + 4), kScreen);
  EXPECT_TRUE(AnyIn(100, right, 100, bottom, RGB(255, 255, 255)));
  // Later ticks draw nothing.
  KvaScreen *screen = KvaScreenGet();
  // Blackening the screen makes a second drawing visible: any red found afterwards would come from
  // this tick.
  for (int i = 0; i < screen->width * screen->height; i++) screen->rgb[i] = 0;
  HandleOnceTextCell(nullptr, dc_, &cell_, &header, text_);
  EXPECT_FALSE(AnyIn(90, right + 10, 90, bottom + 10, RGB(255, 0, 0)));
  EXPECT_EQ(DrainSignals(), 0);
}

TEST_F(TextCellTest, TheShowBackgroundFillsTheBoxWithoutANewBrush) {
  ASSERT_EQ(Init("Hello", 0), 1);
  cell_.originX = 50;
  cell_.originY = 50;
  const SCRTEXT header = Header(0, TEXT_SHOW_BACKGROUND);
  // Counted after Init, so a brush created and kept by the drawing would show.
  const size_t brushes = KvaTestLiveHandles(HK_BRUSH);
  HandleOnceTextCell(nullptr, dc_, &cell_, &header, text_);
  EXPECT_EQ(KvaTestLiveHandles(HK_BRUSH), brushes);
  EXPECT_EQ(ScreenAt(47, 47), kShowBackground);
  EXPECT_FALSE(AnyIn(40, 200, 40, 100, RGB(255, 0, 0)));
}

// A kind-2 text 100 pixels wide moves 4 pixels a tick from offset 100 to
// -100; the tick that draws it at -100 wraps the offset and ends the pass.
TEST_F(TextCellTest, AMovingTextScrollsAndEndsItsPass) {
  ASSERT_EQ(Init("Hello", 2), 1);
  // Replaces the measured size with round numbers, so the count of ticks does not depend on the
  // font.
  SetRect(&cell_.textRect, 0, 0, 100, 20);
  cell_.viewRect = cell_.textRect;
  cell_.scrollOffset = 100;
  const SCRTEXT header = Header(2, 0);
  int ticks = 0;
  for (; ticks < 100; ticks++) {
    EXPECT_EQ(cell_.scrollOffset, 100 - 4 * ticks);
    HandleOnceTextCell(nullptr, dc_, &cell_, &header, text_);
    EXPECT_EQ(cell_.textDrawn, 0);
    if (DrainSignals() > 0) break;
  }
  // The break skips the increment, so ticks is 50 here: offset 100 - 4 * 50 = -100 was drawn by
  // the 51st call.
  EXPECT_EQ(ticks + 1, 51);
  EXPECT_EQ(cell_.scrollOffset, 100);
  EXPECT_EQ(cell_.activeEffect, 0xFFFF);
}

// Kind 3 wraps to the larger of the text's width and the cell's width.
TEST_F(TextCellTest, AMovingTextAcrossTheScreenRestartsAtTheRightEdge) {
  ASSERT_EQ(Init("Hi", 3), 1);
  SetRect(&cell_.textRect, 0, 0, 50, 20);
  cell_.width = 640;
  // One step before the end: -48 - 4 = -52 lies beyond the text's width of 50, so this tick wraps
  // to the larger of 50 and 640.
  cell_.scrollOffset = -48;
  const SCRTEXT header = Header(3, 0);
  HandleOnceTextCell(nullptr, dc_, &cell_, &header, text_);
  EXPECT_EQ(cell_.scrollOffset, 640);
  EXPECT_EQ(DrainSignals(), 1);
}

// Kind 1 with centred alignment: a 200-pixel text in a 640-pixel view starts
// 220 pixels right of the cell's origin.
TEST_F(TextCellTest, AlignedTextIsPlacedInItsView) {
  ASSERT_EQ(Init("WWWWWWWW", 1, 1), 1);
  const LONG tw = cell_.textRect.right;
  // With a zero width the middle range below would be empty and could not show any text.
  ASSERT_GT(tw, 0);
  cell_.originX = 0;
  cell_.originY = 200;
  const SCRTEXT header = Header(1, 0);
  HandleOnceTextCell(nullptr, dc_, &cell_, &header, text_);
  const LONG left = (640 - tw) / 2;
  EXPECT_FALSE(AnyIn(0, left, 200, 200 + cell_.textRect.bottom, RGB(255, 255, 255)));
  EXPECT_TRUE(AnyIn(left, left + tw, 200, 200 + cell_.textRect.bottom, RGB(255, 255, 255)));
  EXPECT_FALSE(AnyIn(left + tw, 640, 200, 200 + cell_.textRect.bottom, RGB(255, 255, 255)));
}

// Once the prepared text is released the driver draws no text; the box is
// still filled on the first tick.
TEST_F(TextCellTest, AReleasedTextIsNotDrawn) {
  ASSERT_EQ(Init("Hello", 0), 1);
  cell_.originX = 100;
  cell_.originY = 100;
  // Frees the prepared copy but not text_, which is still passed to the driver; that no text
  // appears shows the drawing depends on the copy.
  DestroyStatus(&cell_);
  const SCRTEXT header = Header(0, 0);
  HandleOnceTextCell(nullptr, dc_, &cell_, &header, text_);
  EXPECT_EQ(cell_.backgroundDrawn, 1);
  EXPECT_EQ(cell_.textDrawn, 0);
  EXPECT_FALSE(AnyIn(90, 300, 90, 200, RGB(255, 255, 255)));
  EXPECT_TRUE(AnyIn(90, 300, 90, 200, RGB(255, 0, 0)));
}

}  // namespace
