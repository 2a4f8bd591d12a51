// Fonts and measuring: the CreateFontA height rules, GetObjectA, the stock
// system font of a new DC, additive extents, face fallback, missing fonts
// and allocation faults.
#include <cstring>

#include "text_fixture.h"

namespace {

// Measures fonts on memory DCs and checks the reported numbers against each other and against
// fixed expectations, then repeats such calls with fonts or an allocation made to fail. The table
// type declared here feeds the height test. A test that selects a font of its own puts the
// previous object back before it deletes the font. The fixture's TearDown makes fonts available
// again, so a test that stops early does not spoil the next one.
struct HeightCase {
  int height;
  const char *face;
  int expectedCell;  // 0: check the em rule instead
};

TEST_F(TextTest, HeightRulesGiveCellOrCharacterHeight) {
  // A positive height asks for the whole cell, a negative one for the em, and 0 takes the default
  // of 16. Sizes stop at 1024 either way, so 100000 gives a cell of 1024.
  const HeightCase cases[] = {
      {16, "ARIAL", 16}, {12, "Arial", 12}, {112, "Times New Roman", 112}, {48, "Courier New", 48},
      {-16, "Arial", 0}, {-30, "Times New Roman", 0}, {0, "Arial", 16}, {100000, "Arial", 1024},
      {-100000, "Arial", 0},
  };
  HDC dc = CreateCompatibleDC(nullptr);
  for (const HeightCase &c : cases) {
    SCOPED_TRACE(c.height);
    HFONT font = CreateFontA(c.height, 0, 0, 0, 400, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, c.face);
    ASSERT_NE(font, nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICA tm{};
    ASSERT_TRUE(GetTextMetricsA(dc, &tm));
    EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
    if (c.expectedCell) {
      EXPECT_EQ(tm.tmHeight, c.expectedCell);
    } else {
      // The em is the cell height less the internal leading: -30 must give 30, while -100000 is
      // past the limit and gives 1024.
      int em = c.height < -1024 ? 1024 : -c.height;
      EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, em);
      EXPECT_GT(tm.tmInternalLeading, 0);
    }
    SIZE s{};
    EXPECT_TRUE(GetTextExtentPoint32A(dc, "x", 1, &s));
    // The extent's height is that of the cell, not of the glyph: a low "x" in the 48 pixel font
    // still measures 48.
    EXPECT_EQ(s.cy, tm.tmHeight);
    // A GDI object must not be deleted while a DC holds it, so the old font goes back in before
    // the deletion that is expected to succeed.
    SelectObject(dc, old);
    EXPECT_TRUE(DeleteObject(font));
  }
  DeleteDC(dc);
}

TEST_F(TextTest, GetObjectGivesTheLogicalFontAndBoldMatters) {
  // Both fonts share face and em height, so the wider extent measured below comes from the style
  // and not from the size.
  HFONT regular = CreateFontA(-20, 0, 0, 0, 400, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
  HFONT bold = CreateFontA(-20, 0, 0, 0, FW_BOLD, 1, 1, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
  LOGFONTA log{};
  EXPECT_EQ(GetObjectA(bold, sizeof log, &log), int(sizeof(LOGFONTA)));
  // With a null buffer the call copies nothing and answers the size that a buffer needs.
  EXPECT_EQ(GetObjectA(bold, 0, nullptr), int(sizeof(LOGFONTA)));
  EXPECT_EQ(log.lfHeight, -20);
  EXPECT_EQ(log.lfWeight, FW_BOLD);
  EXPECT_EQ(log.lfItalic, 1);
  EXPECT_EQ(log.lfUnderline, 1);
  EXPECT_STREQ(log.lfFaceName, "Arial");
  EXPECT_EQ(GetObjectType(bold), DWORD(OBJ_FONT));
  HDC dc = CreateCompatibleDC(nullptr);
  SIZE a{}, b{};
  TEXTMETRICA tm{};
  HGDIOBJ old = SelectObject(dc, regular);
  GetTextExtentPoint32A(dc, "Bold text", 9, &a);
  SelectObject(dc, bold);
  GetTextExtentPoint32A(dc, "Bold text", 9, &b);
  GetTextMetricsA(dc, &tm);
  EXPECT_GT(b.cx, a.cx);
  EXPECT_EQ(tm.tmWeight, FW_BOLD);
  EXPECT_EQ(tm.tmItalic, 1);
  EXPECT_EQ(tm.tmUnderlined, 1);
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(regular);
  DeleteObject(bold);
}

TEST_F(TextTest, NewDCHasTheBoldStockSystemFont) {
  HDC dc = CreateCompatibleDC(nullptr);
  EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), GetStockObject(SYSTEM_FONT));
  TEXTMETRICA tm{};
  ASSERT_TRUE(GetTextMetricsA(dc, &tm));
  EXPECT_EQ(tm.tmHeight, 16);
  EXPECT_EQ(tm.tmWeight, FW_BOLD);
  LOGFONTA log{};
  EXPECT_EQ(GetObjectA(GetStockObject(SYSTEM_FONT), sizeof log, &log), int(sizeof log));
  EXPECT_STREQ(log.lfFaceName, "System");
  // For the other stock fonts neither face nor exact size is fixed; they only have to be
  // measurable and taller than 8 pixels.
  for (int stock : {ANSI_VAR_FONT, DEVICE_DEFAULT_FONT, ANSI_FIXED_FONT, DEFAULT_GUI_FONT}) {
    SelectObject(dc, GetStockObject(stock));
    EXPECT_TRUE(GetTextMetricsA(dc, &tm)) << stock;
    EXPECT_GT(tm.tmHeight, 8) << stock;
  }
  EXPECT_TRUE(DeleteObject(GetStockObject(SYSTEM_FONT)));  // stock: kept
  DeleteDC(dc);
}

TEST_F(TextTest, ExtentsAreAdditiveAndCountBytes) {
  HFONT font = CreateFontA(24, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Times New Roman");
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  // The three bytes from 0x80 up count one each, which makes n 31 and the splits 1, 5, 17 and 30.
  const char *text = "The quick brown fox, \x80\xE9\xFF & more";
  int n = int(std::strlen(text));
  SIZE whole{};
  ASSERT_TRUE(GetTextExtentPoint32A(dc, text, n, &whole));
  for (int split : {1, 5, 17, n - 1}) {
    SIZE a{}, b{}, c{};
    GetTextExtentPoint32A(dc, text, split, &a);
    GetTextExtentPoint32A(dc, text + split, n - split, &b);
    GetTextExtentPointA(dc, text, n, &c);
    // This holds only if each byte has a fixed advance: kerning across the split, or rounding the
    // total instead of the single advances, would make the two sums differ.
    EXPECT_EQ(a.cx + b.cx, whole.cx) << split;
    EXPECT_EQ(c.cx, whole.cx);
  }
  // Starting from 5 shows that the call writes both fields: no text has width 0 but keeps the line
  // height.
  SIZE empty{5, 5};
  EXPECT_TRUE(GetTextExtentPoint32A(dc, "", 0, &empty));
  EXPECT_EQ(empty.cx, 0);
  EXPECT_EQ(empty.cy, whole.cy);
  EXPECT_FALSE(GetTextExtentPoint32A(dc, text, -1, &empty));
  EXPECT_FALSE(GetTextExtentPoint32A(nullptr, text, 3, &empty));
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(font);
}

TEST_F(TextTest, UnknownFaceFallsBackToAnInstalledOne) {
  HFONT font = CreateFontA(20, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "No Such Face Anywhere");
  ASSERT_NE(font, nullptr);
  // The mask counts pure red pixels only. More than 20 of them show that glyphs were really drawn,
  // not just that the font handle exists.
  std::vector<bool> ink = InkMask(80, 30, font, [](HDC dc) { TextOutA(dc, 2, 2, "Abc", 3); });
  EXPECT_GT(CountOf(ink), 20);
  DeleteObject(font);
}

TEST_F(TextTest, MissingFontsFailCleanly) {
  HDC dc = CreateCompatibleDC(nullptr);
  // The DC is made before the switch, so the failures below also cover a DC that already holds its
  // stock font.
  KvaTestSetFontsAvailable(false);
  EXPECT_EQ(CreateFontA(16, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Arial"), nullptr);
  // Values other than 0 show that a failed measurement clears the size.
  SIZE s{7, 7};
  EXPECT_FALSE(GetTextExtentPoint32A(dc, "abc", 3, &s));
  EXPECT_EQ(s.cx, 0);
  EXPECT_EQ(s.cy, 0);
  TEXTMETRICA tm{};
  EXPECT_FALSE(GetTextMetricsA(dc, &tm));
  EXPECT_FALSE(TextOutA(dc, 0, 0, "abc", 3));
  RECT r{0, 0, 100, 100};
  EXPECT_EQ(DrawTextA(dc, "abc", -1, &r, DT_CALCRECT), 0);
  KvaTestSetFontsAvailable(true);
  // The same DC measures again, so the earlier failure must not be remembered in it.
  EXPECT_TRUE(GetTextExtentPoint32A(dc, "abc", 3, &s));
  EXPECT_GT(s.cx, 0);
  DeleteDC(dc);
}

TEST_F(TextTest, FontCreationIsAnAllocation) {
  // Live fonts are compared with this starting count, so handles that exist already do not matter.
  size_t before = KvaTestLiveHandles(HK_FONT);
  KvaTestFailAllocation(1, false);
  EXPECT_EQ(CreateFontA(16, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Arial"), nullptr);
  EXPECT_EQ(KvaTestAllocationFailures(), 1u);
  EXPECT_EQ(KvaTestLiveHandles(HK_FONT), before);
  // The fault was used up by the first call, so this one succeeds without a reset.
  HFONT font = CreateFontA(16, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
  EXPECT_NE(font, nullptr);
  EXPECT_TRUE(DeleteObject(font));
  EXPECT_EQ(KvaTestLiveHandles(HK_FONT), before);
}

}  // namespace
