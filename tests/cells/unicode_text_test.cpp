// Text cells of blocks with a UTF8 record: prepared, measured and drawn as
// UTF-16 through the wide-character calls; a block without one keeps its
// classic bytes and the byte calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cells/status.h"
#include "cells/text.h"
#include "platform/posix/display/screen.h"
#include "platform/posix/testing.h"
#include "showfile/extension.h"

namespace {

const char kMixed[] = "\xCE\x9A\xCF\x81\xCE\xAE\xCF\x84\xCE\xB7 \xC2\xB7 \xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2"
                      "\xD0\xB0 \xC2\xB7 \xE6\x9D\xB1\xE4\xBA\xAC \xC2\xB7 \xF0\x9F\x99\x82";  // Κρήτη · Москва · 東京 · 🙂
const char kMixedClassic[] = "????? \xB7 ?????? \xB7 ?? \xB7 ?";

std::u16string Wide(const std::string &utf8) {
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  std::u16string w(size_t(n), u'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), w.data(), n);
  return w;
}

HGLOBAL Block(const void *bytes, size_t size, size_t extra) {
  HGLOBAL h = GlobalAlloc(GHND, size + extra);
  memcpy(GlobalLock(h), bytes, size);
  GlobalUnlock(h);
  return h;
}

class UnicodeCellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KVA_SCREEN", "640x480", 0);
    ClearScreen();
    font_ = CreateFontA(-28, 0, 0, 0, 0, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
    brush_ = CreateSolidBrush(RGB(0, 0, 255));
    dc_ = GetDC(nullptr);
  }
  void TearDown() override {
    DestroyStatus(&cell_);
    if (block_.data) GlobalFree(block_.data);
    if (block_.extraData) GlobalFree(block_.extraData);
    DeleteObject(font_);
    DeleteObject(brush_);
    ReleaseDC(nullptr, dc_);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) {
    }
  }
  static void ClearScreen() {
    KvaScreen *screen = KvaScreenGet();
    for (int i = 0; i < screen->width * screen->height; i++) screen->rgb[i] = 0;
  }

  // A text block of 'kind' with the classic text and, unless empty, a UTF8 record.
  int Init(const std::string &classic, const std::string &utf8, DWORD kind, LONG boxWidth = 0) {
    DestroyStatus(&cell_);
    if (block_.data) GlobalFree(block_.data);
    if (block_.extraData) GlobalFree(block_.extraData);
    block_ = BLOCK{};
    block_.blockType = TAG_TEXT;
    block_.textHeader.kind = kind;
    block_.textHeader.boxWidth = boxWidth;
    block_.textHeader.boxHeight = 120;
    block_.textHeader.textColour = RGB(255, 255, 255);
    block_.textHeader.backColour = RGB(255, 0, 0);
    block_.data = Block(classic.c_str(), classic.size() + 1, 16);
    if (!utf8.empty()) {
      BYTE *records = nullptr;
      size_t size = 0, capacity = 0;
      AppendExtensionRecord(&records, &size, &capacity, EXT_TEXT, utf8.data(), utf8.size());
      block_.extraData = Block(records, size, 0);
      free(records);
    }
    return InitBlockTextStatus(&cell_, font_, brush_, &block_, nullptr);
  }

  std::u16string PreparedWide() const {
    const auto *p = static_cast<const char16_t *>(GlobalLock(cell_.text));
    std::u16string s = p ? p : u"";
    GlobalUnlock(cell_.text);
    return s;
  }

  SIZE ExtentW(const std::u16string &text) const {
    HGDIOBJ old = SelectObject(dc_, font_);
    SIZE size{};
    GetTextExtentPoint32W(dc_, text.data(), int(text.size()), &size);
    SelectObject(dc_, old);
    return size;
  }

  // The screen's white pixels in a rectangle, row by row.
  static std::vector<bool> WhiteIn(LONG x0, LONG y0, LONG x1, LONG y1) {
    std::vector<bool> out;
    KvaScreen *screen = KvaScreenGet();
    for (LONG y = y0; y < y1; y++)
      for (LONG x = x0; x < x1; x++) out.push_back(screen->rgb[y * screen->width + x] == 0xFFFFFF);
    return out;
  }

  HFONT font_ = nullptr;
  HBRUSH brush_ = nullptr;
  HDC dc_ = nullptr;
  BLOCK block_{};
  STATUS cell_{};
};

TEST_F(UnicodeCellTest, TheRecordsTextIsPreparedAndMeasuredByKind) {
  const std::string utf8 = std::string(kMixed) + "\r\n\xE6\x9D\xB1\t!";
  const std::u16string line = Wide(std::string(kMixed) + " \xE6\x9D\xB1!");
  const struct {
    DWORD kind;
    std::u16string prepared;
  } cases[] = {{0, line}, {1, line}, {2, line + u"  "}, {3, line + u"  "}, {4, Wide(utf8)}, {5, Wide(utf8)}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.kind);
    ASSERT_EQ(Init(kMixedClassic, utf8, c.kind, 400), 1);
    EXPECT_EQ(cell_.wide, 1);
    EXPECT_EQ(PreparedWide(), c.prepared);
    if (c.kind <= 3) {
      SIZE extent = ExtentW(c.prepared);
      EXPECT_EQ(cell_.textRect.right, extent.cx);
      EXPECT_EQ(cell_.textRect.bottom, extent.cy);
    }
  }
  // Word-wrapped into a narrow box, the text takes more lines.
  ASSERT_EQ(Init(kMixedClassic, kMixed, 5, 120), 1);
  const LONG narrow = cell_.textRect.bottom;
  ASSERT_EQ(Init(kMixedClassic, kMixed, 5, 600), 1);
  EXPECT_GT(narrow, cell_.textRect.bottom);
  // Without the record: the classic bytes, the byte calls.
  ASSERT_EQ(Init(kMixedClassic, "", 0), 1);
  EXPECT_EQ(cell_.wide, 0);
  EXPECT_EQ(std::string(static_cast<const char *>(GlobalLock(cell_.text))), kMixedClassic);
  GlobalUnlock(cell_.text);
}

// Drawn on the screen, the cell is the wide text's own drawing: the same
// pixels as DrawTextW of it, not the classic '?' form.
TEST_F(UnicodeCellTest, TheCellDrawsTheRecordsGlyphs) {
  for (DWORD kind : {0u, 4u}) {
    SCOPED_TRACE(kind);
    ClearScreen();
    ASSERT_EQ(Init(kMixedClassic, kMixed, kind, 600), 1);
    cell_.originX = 10;
    cell_.originY = 50;
    HandleOnceTextCell(nullptr, dc_, &cell_, &block_.textHeader, block_.data);
    EXPECT_EQ(cell_.textDrawn, 1);
    RECT place = cell_.textRect;
    OffsetRect(&place, 10, 50);
    std::vector<bool> cell = WhiteIn(place.left, place.top, place.right, place.bottom);
    EXPECT_GT(std::count(cell.begin(), cell.end(), true), 200);

    ClearScreen();
    HGDIOBJ old = SelectObject(dc_, font_);
    SetTextColor(dc_, RGB(255, 255, 255));
    SetBkColor(dc_, RGB(255, 0, 0));
    std::u16string text = Wide(kMixed);
    UINT format = kind == 0 ? DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_EXTERNALLEADING | DT_NOPREFIX
                            : DT_LEFT | DT_WORDBREAK | DT_VCENTER | DT_EXTERNALLEADING | DT_NOPREFIX;
    RECT r = place;
    DrawTextW(dc_, text.data(), -1, &r, format);
    EXPECT_EQ(WhiteIn(place.left, place.top, place.right, place.bottom), cell);

    ClearScreen();
    r = place;
    DrawTextA(dc_, kMixedClassic, -1, &r, format);
    EXPECT_NE(WhiteIn(place.left, place.top, place.right, place.bottom), cell);
    SelectObject(dc_, old);
  }
}

// A moving text with a record scrolls by the same steps as any other.
TEST_F(UnicodeCellTest, AMovingTextScrollsItsWideText) {
  ASSERT_EQ(Init(kMixedClassic, kMixed, 2), 1);
  const LONG width = cell_.textRect.right;
  ASSERT_GT(width, 0);
  int ticks = 0;
  for (; ticks < 10000 && cell_.scrollOffset >= -width + 4; ticks++)
    HandleOnceTextCell(nullptr, dc_, &cell_, &block_.textHeader, block_.data);
  HandleOnceTextCell(nullptr, dc_, &cell_, &block_.textHeader, block_.data);
  EXPECT_EQ(ticks + 1, (2 * width) / 4 + 1);
  EXPECT_EQ(cell_.scrollOffset, width);
}

}  // namespace
