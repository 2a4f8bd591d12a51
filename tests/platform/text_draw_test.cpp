// Text output: opaque and transparent backgrounds pixel-exact, the same
// glyphs on every depth, alignment and the current position, clipping,
// DrawTextA layout (word breaks, alignment, prefixes, measuring) and odd
// bytes.
#include <cstring>
#include <string>

#include "text_fixture.h"

namespace {

// Checks TextOutA and DrawTextA mainly by comparing ink: a text is drawn once in a plain reference
// way and once with the feature under test, and both InkMask results must agree. Expected
// positions come from measured extents, so the tests need not know the glyph shapes. Where the
// background matters too, raw canvas or screen pixels are read instead. A font must be selected
// out of its device context before it is deleted, which fixes the order of the clean-up lines.
HFONT Font(int height, const char *face = "Arial", int weight = 400, DWORD underline = 0,
           DWORD strike = 0) {
  return CreateFontA(height, 0, 0, 0, weight, 0, underline, strike, 0, 0, 0, 0, 0, face);
}

// Measures in a throwaway memory context. The old font goes back in before the context is deleted,
// so the caller may still use or delete its own.
SIZE ExtentIn(HFONT font, const char *s) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32A(dc, s, int(std::strlen(s)), &size);
  SelectObject(dc, old);
  DeleteDC(dc);
  return size;
}

TEST_F(TextTest, OpaqueFillsExactlyTheCellAndTransparentKeepsIt) {
  HFONT font = Font(20);
  SIZE ext = ExtentIn(font, "Hi!");
  for (int mode : {OPAQUE, TRANSPARENT}) {
    SCOPED_TRACE(mode);
    // Each mode gets a fresh canvas; pixels left by the opaque pass would spoil the transparent
    // one.
    TextCanvas c = MakeCanvas(60, 30);
    HGDIOBJ old = SelectObject(c.t.dc, font);
    SetBkMode(c.t.dc, mode);
    ASSERT_TRUE(TextOutA(c.t.dc, 5, 4, "Hi!", 3));
    std::vector<uint32_t> px = CanvasPixels(c);
    int ink = 0;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        uint32_t p = px[size_t(y * c.width + x)];
        // The cell includes its left and top edges and excludes right and bottom: with cx 20 it
        // would cover x 5 to 24.
        bool inCell = x >= 5 && x < 5 + ext.cx && y >= 4 && y < 4 + ext.cy;
        if (!inCell) {
          ASSERT_EQ(p, kCanvasRaw) << x << "," << y;
        } else {
          // Just two values are allowed inside the cell, ink or background, so blended edge pixels
          // would fail. In transparent mode the background is the untouched canvas.
          ASSERT_TRUE(p == 0xFF0000 || p == (mode == OPAQUE ? 0x0000FFu : kCanvasRaw)) << x << "," << y;
          ink += p == 0xFF0000;
        }
      }
    }
    // Without this a call that drew nothing would pass the transparent case.
    EXPECT_GT(ink, 30);
    SelectObject(c.t.dc, old);
    GdiTestRelease(c.t);
  }
  DeleteObject(font);
}

TEST_F(TextTest, GlyphsAreTheSameOnEveryDepth) {
  HFONT font = Font(18, "Times New Roman");
  std::vector<bool> reference = InkMask(70, 24, font, [](HDC dc) {
    SetBkMode(dc, TRANSPARENT);
    TextOutA(dc, 1, 1, "Wag&\xE9", 5);
  });
  for (int depth : {8, 4, 1}) {
    SCOPED_TRACE(depth);
    // The display depth is changed before the bitmap and its context are made, so that both are
    // created under the new depth.
    UseDisplay(320, 200, depth);
    int bpp = depth == 1 ? 1 : depth;
    // Starts with every pixel zero. The text is white, so any pixel that is not zero counts as
    // ink, whatever value the depth uses for white.
    HBITMAP b = GdiTestBitmap(70, 24, bpp, std::vector<uint32_t>(70 * 24, 0));
    GdiTestDC t = GdiTestSelect(b);
    SetTextColor(t.dc, RGB(255, 255, 255));
    SetBkMode(t.dc, TRANSPARENT);
    HGDIOBJ old = SelectObject(t.dc, font);
    TextOutA(t.dc, 1, 1, "Wag&\xE9", 5);
    SelectObject(t.dc, old);
    std::vector<uint32_t> px = GdiTestPixels(b);
    std::vector<bool> ink;
    for (uint32_t p : px) ink.push_back(p != 0);
    EXPECT_EQ(ink, reference);
    GdiTestRelease(t);
  }
  DeleteObject(font);
}

TEST_F(TextTest, AlignmentMovesTheCellAroundTheReferencePoint) {
  HFONT font = Font(20);
  SIZE ext = ExtentIn(font, "Align");
  // A separate context just for the metrics: the bottom and baseline cases need the cell height
  // and the ascent.
  HDC probe = CreateCompatibleDC(nullptr);
  HGDIOBJ probeOld = SelectObject(probe, font);
  TEXTMETRICA tm{};
  GetTextMetricsA(probe, &tm);
  SelectObject(probe, probeOld);
  DeleteDC(probe);
  std::vector<bool> reference = InkMask(120, 70, font, [](HDC dc) { TextOutA(dc, 30, 20, "Align", 5); });
  // Each reference point is shifted by exactly what its alignment takes away, so the cell lands at
  // 30,20 every time. With an extent of 41, TA_CENTER is given x 50, since the half is rounded
  // down.
  struct Case {
    UINT align;
    int x, y;
  } cases[] = {
      {TA_RIGHT | TA_TOP, 30 + int(ext.cx), 20},
      {TA_CENTER | TA_TOP, 30 + int(ext.cx) / 2, 20},
      {TA_LEFT | TA_BOTTOM, 30, 20 + int(tm.tmHeight)},
      {TA_LEFT | TA_BASELINE, 30, 20 + int(tm.tmAscent)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.align);
    std::vector<bool> ink = InkMask(120, 70, font, [&](HDC dc) {
      SetTextAlign(dc, c.align);
      EXPECT_EQ(GetTextAlign(dc), c.align);
      TextOutA(dc, c.x, c.y, "Align", 5);
    });
    EXPECT_EQ(ink, reference);
  }
  DeleteObject(font);
}

TEST_F(TextTest, UpdateCPDrawsAtAndAdvancesTheCurrentPosition) {
  HFONT font = Font(16);
  SIZE ext = ExtentIn(font, "ab12");
  // Drawn in one call, so the two halves below match it only if the second starts where the first
  // ended.
  std::vector<bool> reference = InkMask(100, 30, font, [](HDC dc) { TextOutA(dc, 10, 5, "ab12", 4); });
  POINT after{};
  std::vector<bool> ink = InkMask(100, 30, font, [&](HDC dc) {
    SetTextAlign(dc, TA_UPDATECP);
    MoveToEx(dc, 10, 5, nullptr);
    // The canvas is 30 rows high, so using y 70 by mistake would lose the text.
    TextOutA(dc, 70, 70, "ab", 2);  // x and y are ignored
    TextOutA(dc, 0, 0, "12", 2);
    GetCurrentPositionEx(dc, &after);
    // The alignment must be part of the saved state: TA_RIGHT is undone by the restore.
    SaveDC(dc);
    SetTextAlign(dc, TA_RIGHT);
    RestoreDC(dc, -1);
    EXPECT_EQ(GetTextAlign(dc), UINT(TA_UPDATECP));
  });
  EXPECT_EQ(ink, reference);
  // Advanced by both pieces together, which equals the extent of the whole string; y stays as it
  // was.
  EXPECT_EQ(after.x, 10 + ext.cx);
  EXPECT_EQ(after.y, 5);
  DeleteObject(font);
}

TEST_F(TextTest, ClipRegionLimitsTextAndBackground) {
  HFONT font = Font(24);
  std::vector<bool> whole = InkMask(100, 40, font, [](HDC dc) { TextOutA(dc, 2, 2, "Clip me", 7); });
  TextCanvas c = MakeCanvas(100, 40);
  HGDIOBJ old = SelectObject(c.t.dc, font);
  HRGN clip = CreateRectRgn(20, 8, 60, 20);
  SelectClipRgn(c.t.dc, clip);
  // SelectClipRgn works with a copy, so the region can be deleted before drawing.
  DeleteObject(clip);
  TextOutA(c.t.dc, 2, 2, "Clip me", 7);
  std::vector<uint32_t> px = CanvasPixels(c);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 100; ++x) {
      uint32_t p = px[size_t(y * 100 + x)];
      bool inside = x >= 20 && x < 60 && y >= 8 && y < 20;
      if (!inside) {
        ASSERT_EQ(p, kCanvasRaw) << x << "," << y;
      } else {
        // Ink inside the region must match the unclipped drawing pixel for pixel, so clipping may
        // cut the text but not shift it.
        ASSERT_EQ(p == 0xFF0000, bool(whole[size_t(y * 100 + x)])) << x << "," << y;
        ASSERT_NE(p, kCanvasRaw);  // the opaque background covers the rest
      }
    }
  }
  SelectObject(c.t.dc, old);
  GdiTestRelease(c.t);
  DeleteObject(font);
}

TEST_F(TextTest, UnderlineAndStrikeOutAreFullWidthBars) {
  HFONT font = Font(30, "Arial", 400, 1, 1);
  SIZE ext = ExtentIn(font, "a b");
  std::vector<bool> ink = InkMask(80, 40, font, [](HDC dc) { TextOutA(dc, 0, 0, "a b", 3); });
  int fullRows = 0;
  for (int y = 0; y < 40; ++y) {
    bool full = true;
    // A row counts when it is inked across the whole extent. The blank between the letters rules
    // out rows of glyph ink, which leaves the bars.
    for (int x = 0; x < ext.cx; ++x) full = full && ink[size_t(y * 80 + x)];
    fullRows += full;
  }
  EXPECT_GE(fullRows, 2);  // one underline and one strike-out row at least
}

// A monospaced fixture: every character is 'w' pixels wide.
class DrawTextTest : public TextTest {
 protected:
  void SetUp() override {
    TextTest::SetUp();
    font = Font(20, "Courier New");
    dc = CreateCompatibleDC(nullptr);
    old = SelectObject(dc, font);
    SIZE s{};
    GetTextExtentPoint32A(dc, "x", 1, &s);
    // One character is enough to get the width, as the font is monospaced; expected values can
    // then be written as multiples of w and h.
    w = s.cx;
    h = s.cy;
    GetTextMetricsA(dc, &tm);
  }
  void TearDown() override {
    // The reverse order of SetUp: the font leaves the context, then both are deleted while the
    // base fixture is still up.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(font);
    TextTest::TearDown();
  }
  HFONT font = nullptr;
  HDC dc = nullptr;
  HGDIOBJ old = nullptr;
  int w = 0, h = 0;
  TEXTMETRICA tm{};
};

TEST_F(DrawTextTest, CalcRectWrapsAtWordsAndWidensForLongWords) {
  // In "aaa bbb ccc" the first two words take 7 characters: width 7 gives two lines, width 6 gives
  // three. With DT_WORDBREAK the right side stays put unless a single word is wider; otherwise it
  // moves to the widest line, such as "three" with 5. "a&&b &c" displays as "a&b c", also 5.
  struct Case {
    const char *text;
    int widthChars;
    UINT format;
    int lines;
    int rightChars;  // expected right side, in characters
  } cases[] = {
      {"aaa bbb ccc", 7, DT_WORDBREAK, 2, 7},
      {"aaa bbb ccc", 11, DT_WORDBREAK, 1, 11},
      {"aaa bbb ccc", 6, DT_WORDBREAK, 3, 6},
      {"aaa   bbb", 4, DT_WORDBREAK, 2, 4},            // spaces at the break vanish
      {"abcdefghij xy", 3, DT_WORDBREAK, 2, 10},       // a long word widens
      {"one\r\ntwo\nthree", 20, DT_WORDBREAK, 3, 20},  // hard breaks
      {"one\r\ntwo\nthree", 20, 0, 3, 5},              // no wrap: widest line
      {"aaa bbb ccc", 4, DT_SINGLELINE, 1, 11},
      {"a&&b &c", 20, DT_SINGLELINE, 1, 5},            // prefixes removed
      {"a&&b &c", 20, DT_SINGLELINE | DT_NOPREFIX, 1, 7},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // The corner is not at zero, so right and bottom are tested as coordinates, not as sizes. The
    // bottom of 25 is a filler that the call must replace.
    RECT r{10, 20, 10 + c.widthChars * w, 25};
    int height = DrawTextA(dc, c.text, -1, &r, c.format | DT_CALCRECT);
    EXPECT_EQ(height, c.lines * h);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.bottom, 20 + c.lines * h);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.right, 10 + c.rightChars * w);
  }
  RECT r{0, 0, 100, 100};
  int lineHeight = tm.tmHeight + tm.tmExternalLeading;
  // The external leading is added for the last line as well, so two lines count it twice.
  EXPECT_EQ(DrawTextA(dc, "a\nb", -1, &r, DT_CALCRECT | DT_EXTERNALLEADING), 2 * lineHeight);
  EXPECT_EQ(DrawTextA(dc, "", -1, &r, DT_CALCRECT), 0);
  // An explicit count wins over the terminator: just "ab" is measured.
  EXPECT_EQ(DrawTextA(dc, "abc", 2, &r, DT_CALCRECT | DT_SINGLELINE), h);
  EXPECT_EQ(r.right, 2 * w);
}

TEST_F(DrawTextTest, AlignmentFlagsPlaceLikeTextOut) {
  RECT box{4, 3, 4 + 12 * w, 3 + 3 * h};
  // The box is 12 characters by 3 lines and the text 4 by 1, so right alignment adds 8 widths and
  // vertical centring adds one line. The result is measured from the top of the box to the bottom
  // of the text: h when at the top, 2h when centred, 3h at the bottom.
  struct Case {
    UINT format;
    int x, y, result;
  } cases[] = {
      {DT_SINGLELINE, 4, 3, h},
      {DT_SINGLELINE | DT_CENTER, 4 + (12 * w - 4 * w) / 2, 3, h},
      {DT_SINGLELINE | DT_RIGHT, 4 + 8 * w, 3, h},
      {DT_SINGLELINE | DT_VCENTER, 4, 3 + h, 2 * h},
      {DT_SINGLELINE | DT_BOTTOM | DT_RIGHT, 4 + 8 * w, 3 + 2 * h, 3 * h},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.format);
    std::vector<bool> reference = InkMask(16 * w, 4 * h, font, [&](HDC d) { TextOutA(d, c.x, c.y, "Wxyz", 4); });
    int result = 0;
    std::vector<bool> ink = InkMask(16 * w, 4 * h, font, [&](HDC d) {
      // DrawTextA takes a modifiable rectangle, so it is given a copy and the shared box stays
      // intact.
      RECT r = box;
      result = DrawTextA(d, "Wxyz", -1, &r, c.format);
    });
    EXPECT_EQ(ink, reference);
    EXPECT_EQ(result, c.result);
  }
}

TEST_F(DrawTextTest, WrappedLinesAreDrawnOneBelowTheOther) {
  std::vector<bool> reference = InkMask(12 * w, 3 * h, font, [&](HDC d) {
    TextOutA(d, 0, 0, "aaa bbb", 7);
    TextOutA(d, 0, h, "ccc", 3);
  });
  std::vector<bool> ink = InkMask(12 * w, 3 * h, font, [&](HDC d) {
    RECT r{0, 0, 7 * w, 3 * h};
    // DT_VCENTER has no effect without DT_SINGLELINE. The rectangle has room for a third line, so
    // centring would push the text down and break the match.
    EXPECT_EQ(DrawTextA(d, "aaa bbb ccc", -1, &r, DT_WORDBREAK | DT_VCENTER), 2 * h);
  });
  EXPECT_EQ(ink, reference);
}

TEST_F(DrawTextTest, TextIsClippedToTheRectangleUnlessNoClip) {
  auto draw = [&](UINT extra) {
    return InkMask(12 * w, 2 * h, font, [&](HDC d) {
      // Eight characters go into a rectangle three wide, on a canvas with space to the right and
      // below where spilled ink would show.
      RECT r{0, 0, 3 * w, h};
      DrawTextA(d, "MMMMMMMM", -1, &r, DT_SINGLELINE | extra);
    });
  };
  std::vector<bool> clipped = draw(0), unclipped = draw(DT_NOCLIP);
  int outside = 0;
  for (int y = 0; y < 2 * h; ++y) {
    for (int x = 0; x < 12 * w; ++x) {
      bool in = x < 3 * w && y < h;
      if (!in) {
        EXPECT_FALSE(clipped[size_t(y * 12 * w + x)]);
        outside += unclipped[size_t(y * 12 * w + x)];
      }
    }
  }
  // Proves that the text really reaches beyond the rectangle; otherwise the clipped check above
  // would pass for no reason.
  EXPECT_GT(outside, 20);
}

TEST_F(DrawTextTest, PrefixesAreUnderlinedAndDoubleAmpersandIsLiteral) {
  // "&File": "File" with a bar under the F; "A&&B" shows "A&B".
  std::vector<bool> plain = InkMask(12 * w, 2 * h, font, [&](HDC d) { TextOutA(d, 0, 0, "File", 4); });
  std::vector<bool> prefixed = InkMask(12 * w, 2 * h, font, [&](HDC d) {
    RECT r{0, 0, 12 * w, 2 * h};
    DrawTextA(d, "&File", -1, &r, DT_SINGLELINE);
  });
  int extra = 0;
  for (size_t i = 0; i < plain.size(); ++i) {
    // The letters must be unchanged by the bar, so all plain ink has to reappear and whatever is
    // added counts as the bar.
    if (plain[i]) {
      EXPECT_TRUE(prefixed[i]);
    }
    if (prefixed[i] && !plain[i]) {
      ++extra;
      // The remainder by the row length is the x position, and below w means the first character's
      // cell.
      EXPECT_LT(int(i % size_t(12 * w)), w);  // only under the first letter
    }
  }
  EXPECT_GE(extra, w / 2);
  std::vector<bool> literal = InkMask(12 * w, 2 * h, font, [&](HDC d) { TextOutA(d, 0, 0, "A&B", 3); });
  std::vector<bool> doubled = InkMask(12 * w, 2 * h, font, [&](HDC d) {
    RECT r{0, 0, 12 * w, 2 * h};
    DrawTextA(d, "A&&B", -1, &r, DT_SINGLELINE);
  });
  EXPECT_EQ(doubled, literal);
  std::vector<bool> noPrefix = InkMask(12 * w, 2 * h, font, [&](HDC d) {
    RECT r{0, 0, 12 * w, 2 * h};
    DrawTextA(d, "&File", -1, &r, DT_SINGLELINE | DT_NOPREFIX);
  });
  std::vector<bool> amp = InkMask(12 * w, 2 * h, font, [&](HDC d) { TextOutA(d, 0, 0, "&File", 5); });
  EXPECT_EQ(noPrefix, amp);
}

TEST_F(DrawTextTest, TabsExpandToEightAverageWidths) {
  RECT r{0, 0, 400, 100};
  EXPECT_EQ(DrawTextA(dc, "a\tb", -1, &r, DT_CALCRECT | DT_SINGLELINE | DT_EXPANDTABS), h);
  // The tab goes to a stop counted from the line's start and is not added after the "a"; the "b"
  // then takes one more width.
  EXPECT_EQ(r.right, 8 * tm.tmAveCharWidth + w);
}

TEST_F(TextTest, EveryByteIsDrawnOrSkippedSafely) {
  HFONT font = Font(14);
  std::string all;
  for (int b = 1; b < 256; ++b) all += char(b);
  // A NUL in the middle, with text behind it: 255 + 1 + 4 = 260 bytes. An explicit length must
  // carry the calls across the NUL.
  all += std::string(1, '\0') + "tail";
  std::vector<bool> ink = InkMask(320, 200, font, [&](HDC dc) {
    // Starts left of the canvas, so glyphs cut by the edge are covered too.
    EXPECT_TRUE(TextOutA(dc, -40, 0, all.data(), int(all.size())));
    RECT r{0, 20, 300, 200};
    EXPECT_GT(DrawTextA(dc, all.data(), int(all.size()), &r, DT_WORDBREAK | DT_EXPANDTABS), 0);
    RECT r2{0, 20, 300, 200};
    // Index 127 holds byte 0x80, as the bytes start at 1. With length -1 the call reads up to the
    // NUL, the 128 bytes 0x80 to 0xFF, and does not reach "tail".
    DrawTextA(dc, all.data() + 127, -1, &r2, DT_SINGLELINE | DT_BOTTOM);
  });
  EXPECT_GT(CountOf(ink), 500);
  // cp1252: the euro sign and e-acute have glyphs of their own.
  for (const char *s : {"\x80", "\xE9", "\x99"}) {
    std::vector<bool> one = InkMask(30, 20, font, [&](HDC dc) { TextOutA(dc, 2, 2, s, 1); });
    // 0x81 has no character in cp1252, so its picture serves as the one that an assigned character
    // must differ from.
    std::vector<bool> box = InkMask(30, 20, font, [&](HDC dc) { TextOutA(dc, 2, 2, "\x81", 1); });
    EXPECT_GT(CountOf(one), 5) << int(BYTE(*s));
    EXPECT_NE(one, box) << int(BYTE(*s));
  }
  DeleteObject(font);
}

}  // namespace

namespace {

LRESULT TextWindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }

TEST_F(TextTest, WindowTextLandsAtTheWindowOriginOnTheScreen) {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = TextWindowProc;
  wc.lpszClassName = "TextTestWindow";
  RegisterClassA(&wc);
  // A popup without a frame has its client origin at the window's own corner, so text coordinates
  // are offset by just 30,40 on the screen.
  HWND window = CreateWindowExA(0, "TextTestWindow", "", WS_POPUP | WS_VISIBLE, 30, 40, 100, 40, nullptr,
                                nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  HFONT font = Font(22);
  // The reference canvas has the size of the window, and x -3 cuts the first letter at its edge,
  // as the window must do.
  std::vector<bool> reference = InkMask(100, 40, font, [](HDC dc) { TextOutA(dc, -3, 2, "Screen", 6); });
  HDC screen = GetDC(nullptr);
  RECT all{0, 0, 320, 200};
  // Blackens the whole area compared below, so red pixels there can only come from the text.
  FillRect(screen, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  ReleaseDC(nullptr, screen);
  HDC dc = GetDC(window);
  HGDIOBJ old = SelectObject(dc, font);
  SetTextColor(dc, kInk);
  SetBkMode(dc, TRANSPARENT);
  EXPECT_TRUE(TextOutA(dc, -3, 2, "Screen", 6));
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  int ink = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      bool inWindow = x >= 30 && x < 130 && y >= 40 && y < 80;
      // Maps a screen pixel back into the reference: 30,42 is row 2, column 0, index 200. Outside
      // the window no ink is allowed, which covers the three columns cut off at the left.
      bool expected = inWindow && reference[size_t((y - 40) * 100 + (x - 30))];
      ASSERT_EQ(KvaTestScreenPixel(x, y) == 0xFF0000, expected) << x << "," << y;
      ink += expected;
    }
  }
  EXPECT_GT(ink, 50);
  DestroyWindow(window);
  DeleteObject(font);
}

}  // namespace
