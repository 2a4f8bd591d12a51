// Palettes: realising a foreground palette on a 256-colour display (static
// colours kept at both ends), colours mapped to system palette indices,
// PALETTEINDEX and PALETTERGB, background palettes, and true-colour
// bookkeeping.
#include "gdi_fixture.h"

namespace {

// Checks how logical palettes turn colours into raw pixel values on 256-colour, true-colour,
// 16-colour and monochrome displays. Except on the monochrome one, a test selects the 256-entry
// cube palette into the screen DC and then realises it. The outcome is read from two sides: the
// system palette entries, and the raw value that a fill or a pixel leaves behind. The expected
// indices on the 256-colour display depend on the slots that realising hands out, so the order of
// the calls matters. A palette has to be deselected before it can be deleted.
const BYTE kL8[8] = {0, 36, 72, 108, 144, 180, 216, 255};
const BYTE kL4[4] = {0, 85, 170, 255};

// The player's 256-colour 3-3-2 palette: index = r * 32 + g * 4 + b.
HPALETTE MakeCubePalette() {
  // LOGPALETTE ends in an array declared with one entry, so the room for the 256 entries is
  // allocated by hand behind the header.
  std::vector<uint8_t> buffer(sizeof(LOGPALETTE) + 256 * sizeof(PALETTEENTRY));
  auto *lp = reinterpret_cast<LOGPALETTE *>(buffer.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = 256;
  for (int i = 0; i < 256; ++i) lp->palPalEntry[i] = PALETTEENTRY{kL8[i >> 5], kL8[(i >> 2) & 7], kL4[i & 3], 0};
  return CreatePalette(lp);
}

// Fills a 1x1 bitmap compatible with the screen and reads back its raw value. The memory DC
// borrows the palette selected in the screen DC, so PALETTEINDEX refers to the same entries in
// both.
uint32_t RawFill(HDC screen, COLORREF colour) {
  GdiTestDC t = GdiTestSelect(CreateCompatibleBitmap(screen, 1, 1));
  HPALETTE pal = static_cast<HPALETTE>(GetCurrentObject(screen, OBJ_PAL));
  HPALETTE old = SelectPalette(t.dc, pal, FALSE);
  HBRUSH brush = CreateSolidBrush(colour);
  RECT r{0, 0, 1, 1};
  FillRect(t.dc, &r, brush);
  DeleteObject(brush);
  SelectPalette(t.dc, old, FALSE);
  uint32_t index = GdiTestPixels(t.bitmap)[0];
  GdiTestRelease(t);
  return index;
}

class GdiPalette8 : public GdiTest {
 protected:
  void SetUp() override {
    UseDisplay(32, 16, 8);
    screen = GetDC(nullptr);
    cube = MakeCubePalette();
  }
  // The stock palette goes in first because a palette that is still selected cannot be deleted.
  void TearDown() override {
    SelectPalette(screen, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
    DeleteObject(cube);
    ReleaseDC(nullptr, screen);
  }
  PALETTEENTRY System(int i) {
    PALETTEENTRY e{};
    GetSystemPaletteEntries(screen, UINT(i), 1, &e);
    return e;
  }
  HDC screen = nullptr;
  // Owned by the fixture, which creates it but leaves selecting and realising it to the tests.
  HPALETTE cube = nullptr;
};

// Compares the colour only; peFlags is ignored.
bool Same(PALETTEENTRY e, BYTE r, BYTE g, BYTE b) { return e.peRed == r && e.peGreen == g && e.peBlue == b; }

TEST_F(GdiPalette8, ForegroundRealisationKeepsTheStaticColours) {
  EXPECT_EQ(GetSystemPaletteEntries(screen, 0, 0, nullptr), 256u);
  EXPECT_TRUE(Same(System(8), 192, 220, 192));
  SelectPalette(screen, cube, FALSE);
  EXPECT_EQ(RealizePalette(screen), 256u);
  EXPECT_TRUE(Same(System(0), 0, 0, 0));
  EXPECT_TRUE(Same(System(9), 166, 202, 240));
  EXPECT_TRUE(Same(System(246), 255, 251, 240));
  EXPECT_TRUE(Same(System(255), 255, 255, 255));
  // Entry 0 (black) collapses onto static 0; entry 1 takes the first free slot.
  EXPECT_TRUE(Same(System(10), 0, 0, 85));
  EXPECT_TRUE(Same(System(11), 0, 0, 170));
  // Pure red (entry 224) is static entry 249, so it takes no slot of its own.
  EXPECT_EQ(RawFill(screen, PALETTEINDEX(224)), 249u);
  EXPECT_EQ(RawFill(screen, PALETTEINDEX(1)), 10u);
  EXPECT_EQ(RawFill(screen, RGB(0, 0, 85)), 10u);
  EXPECT_EQ(RawFill(screen, RGB(2, 1, 88)), 10u);  // nearest
  EXPECT_EQ(GetNearestColor(screen, RGB(2, 1, 88)), RGB(0, 0, 85));
  EXPECT_EQ(GetNearestColor(screen, PALETTERGB(2, 1, 88)), RGB(0, 0, 85));
  // The nearest levels are 36, 36 and 85, each at position 1, which gives 1 * 32 + 1 * 4 + 1 = 37.
  EXPECT_EQ(GetNearestPaletteIndex(cube, RGB(40, 40, 90)), 37u);
}

TEST_F(GdiPalette8, ScreenPixelsShowTheirIndexInTheCurrentSystemPalette) {
  SelectPalette(screen, cube, FALSE);
  RealizePalette(screen);
  SetPixel(screen, 3, 3, PALETTEINDEX(1));
  // The screen pixel reads as 0xRRGGBB, whereas GetPixel returns a COLORREF with red in the low
  // byte.
  EXPECT_EQ(KvaTestScreenPixel(3, 3), 0x000055);
  EXPECT_EQ(GetPixel(screen, 3, 3), RGB(0, 0, 85));
  // Another foreground palette reuses slot 10; the pixel keeps its index.
  LOGPALETTE lp{0x300, 1, {{10, 20, 30, 0}}};
  HPALETTE other = CreatePalette(&lp);
  SelectPalette(screen, other, FALSE);
  RealizePalette(screen);
  EXPECT_EQ(KvaTestScreenPixel(3, 3), 0x0A141E);
  // A background palette changes nothing and maps to what is there.
  SelectPalette(screen, cube, TRUE);
  RealizePalette(screen);
  EXPECT_TRUE(Same(System(10), 10, 20, 30));
  // Entry 255 of the cube is white, which static slot 255 already holds.
  EXPECT_EQ(RawFill(screen, PALETTEINDEX(255)), 255u);
  SelectPalette(screen, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
  DeleteObject(other);
}

TEST_F(GdiTest, TrueColourPalettesAreBookkeeping) {
  UseDisplay(32, 16, 24);
  HDC screen = GetDC(nullptr);
  HPALETTE cube = MakeCubePalette();
  HPALETTE old = SelectPalette(screen, cube, FALSE);
  EXPECT_EQ(old, GetStockObject(DEFAULT_PALETTE));
  EXPECT_EQ(RealizePalette(screen), 256u);
  EXPECT_EQ(GetSystemPaletteEntries(screen, 0, 0, nullptr), 0u);
  SetPixel(screen, 1, 1, PALETTEINDEX(37));
  // Entry 37 is (36, 36, 85), or 0x242455: the index resolves through the logical palette, as
  // there is no system palette here.
  EXPECT_EQ(KvaTestScreenPixel(1, 1), 0x242455);
  EXPECT_EQ(GetNearestColor(screen, RGB(1, 2, 3)), RGB(1, 2, 3));
  PALETTEENTRY e[2];
  // Five entries are requested from 254, but the palette ends at 255, so two come back.
  EXPECT_EQ(GetPaletteEntries(cube, 254, 5, e), 2u);
  EXPECT_TRUE(Same(e[1], 255, 255, 255));
  EXPECT_FALSE(DeleteObject(cube));  // still selected
  SelectPalette(screen, old, FALSE);
  EXPECT_TRUE(DeleteObject(cube));
  ReleaseDC(nullptr, screen);
}

// 16-colour and monochrome displays have fixed system palettes.
TEST_F(GdiTest, FixedPalettesMapToTheNearestColour) {
  UseDisplay(32, 16, 4);
  HDC screen = GetDC(nullptr);
  HPALETTE cube = MakeCubePalette();
  SelectPalette(screen, cube, FALSE);
  RealizePalette(screen);
  PALETTEENTRY e{};
  GetSystemPaletteEntries(screen, 8, 1, &e);
  EXPECT_TRUE(Same(e, 128, 128, 128));
  EXPECT_EQ(RawFill(screen, RGB(250, 10, 10)), 9u);
  EXPECT_EQ(RawFill(screen, PALETTEINDEX(255)), 15u);
  SelectPalette(screen, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
  DeleteObject(cube);
  ReleaseDC(nullptr, screen);
  UseDisplay(32, 16, 1);
  screen = GetDC(nullptr);
  // 200 lies closer to white (55 away) than to black, while 60 lies closer to black.
  EXPECT_EQ(RawFill(screen, RGB(200, 200, 200)), 1u);
  EXPECT_EQ(RawFill(screen, RGB(60, 60, 60)), 0u);
  ReleaseDC(nullptr, screen);
}

}  // namespace
