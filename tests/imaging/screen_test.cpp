// Pictures on devices: drawing DIBs, saving device rectangles, transparent
// drawing and the palette selection around drawing, on memory bitmaps of a
// true-colour display.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imaging/dib.h"
#include "imaging/palette.h"
#include "imaging/transparent.h"

namespace {

// Draws small pictures with known colours on an off-screen Canvas and reads the pixels back, so
// that both what was drawn and what had to stay untouched are checked. Pixels outside a picture,
// or left out as transparent, must still show this background. SixColourPicture() supplies the
// pictures and ExpectTransparentDraw() the pixel check for transparent drawing. Tests that compare
// exact colours are skipped on displays below 24 bits. Others check bitmap sizes, key lookup and
// the palette selected in the device context.
constexpr COLORREF kBackground = RGB(10, 20, 30);

// A memory device context holding a w x h bitmap of the screen's format,
// filled with 'fill'.
struct Canvas {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  LONG width = 0, height = 0;

  Canvas(LONG w, LONG h, COLORREF fill = kBackground) : width(w), height(h) {
    HDC screen = GetDC(nullptr);
    dc = CreateCompatibleDC(screen);
    // Made from the screen and not from 'dc': a new memory device context holds a 1 x 1 monochrome
    // bitmap, and a bitmap compatible with it would be monochrome too.
    bitmap = CreateCompatibleBitmap(screen, w, h);
    ReleaseDC(nullptr, screen);
    old = SelectObject(dc, bitmap);
    HBRUSH brush = CreateSolidBrush(fill);
    RECT all = {0, 0, w, h};
    FillRect(dc, &all, brush);
    DeleteObject(brush);
  }
  ~Canvas() {
    // The order matters: GDI does not delete a bitmap that is still selected into a device
    // context, so the original one goes back first.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  std::vector<COLORREF> Pixels() const {
    std::vector<COLORREF> p;
    for (LONG y = 0; y < height; ++y)
      for (LONG x = 0; x < width; ++x) p.push_back(GetPixel(dc, x, y));
    return p;
  }
};

bool TrueColourDisplay() {
  HDC screen = GetDC(nullptr);
  // Some display modes spread a pixel's bits over several planes, so the depth is the product of
  // the two.
  int bits = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
  ReleaseDC(nullptr, screen);
  return bits >= 24;
}

// GTEST_SKIP returns from the enclosing function, so this belongs directly in a test body; in a
// helper it would leave only the helper.
#define REQUIRE_TRUE_COLOUR() \
  if (!TrueColourDisplay()) GTEST_SKIP() << "needs a true-colour display"

// A 3 x 2 picture at 'bits' whose pixel (x, y) shows colours[y * 3 + x].
HGLOBAL SixColourPicture(UINT bits, const COLORREF colours[6]) {
  BYTE table[kPaletteTableSize] = {};
  for (int i = 0; i < 6; ++i) {
    table[3 * i] = GetRValue(colours[i]);
    table[3 * i + 1] = GetGValue(colours[i]);
    table[3 * i + 2] = GetBValue(colours[i]);
  }
  HGLOBAL dib = CreateDib(3, 2, table, bits);
  BYTE *p = static_cast<BYTE *>(GlobalLock(dib));
  // At 24 bits the pixel holds the COLORREF itself, at 4 and 8 bits the index i. One bit has only
  // entries 0 and 1, so pixel 4 shows colours[0] there and not colours[4].
  for (LONG i = 0; i < 6; ++i) PutDibPixel(p, i % 3, i / 3, bits == 24 ? LONG(colours[i]) : (bits == 1 ? i % 2 : i));
  GlobalUnlock(dib);
  return dib;
}

// The first two colours are the ones a 1-bit picture shows. The last equals 'grey' in the
// ShowTransparentDib test, which relies on entry 5 being a second match.
const COLORREF kSix[6] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255),
                          RGB(255, 255, 0), RGB(0, 255, 255), RGB(128, 64, 32)};

TEST(DrawBitmap, DrawsEveryDepthWithItsColours) {
  REQUIRE_TRUE_COLOUR();
  for (UINT bits : {1u, 4u, 8u, 24u}) {
    SCOPED_TRACE(bits);
    HGLOBAL dib = SixColourPicture(bits, kSix);
    Canvas canvas(6, 4);
    DrawBitmap(canvas.dc, 2, 1, dib, SRCCOPY);
    for (LONG y = 0; y < 4; ++y)
      for (LONG x = 0; x < 6; ++x) {
        bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
        // Meaningful only inside the picture: canvas pixel (3, 2) gives 1 * 3 + 1 = 4, while (0,
        // 0) gives -5, which must not be used as an index.
        LONG i = (y - 1) * 3 + (x - 2);
        COLORREF want = !inside ? kBackground : kSix[bits == 1 ? i % 2 : i];
        ASSERT_EQ(GetPixel(canvas.dc, x, y), want) << x << "," << y;
      }
    GlobalFree(dib);
  }
}

TEST(DrawBitmap, UsesTheRasterOperationAndRestoresThePalette) {
  REQUIRE_TRUE_COLOUR();
  HGLOBAL dib = SixColourPicture(8, kSix);
  Canvas canvas(3, 2, RGB(0xff, 0xff, 0xff));
  HGDIOBJ palette = GetCurrentObject(canvas.dc, OBJ_PAL);
  DrawBitmap(canvas.dc, 0, 0, dib, SRCINVERT);
  EXPECT_EQ(GetCurrentObject(canvas.dc, OBJ_PAL), palette);
  // SRCINVERT combines source and destination by XOR, so on white each colour comes out as its
  // complement: red 0x0000FF becomes 0xFFFF00. A plain copy would show kSix[i] unchanged.
  for (LONG i = 0; i < 6; ++i) EXPECT_EQ(GetPixel(canvas.dc, i % 3, i / 3), kSix[i] ^ 0xffffff) << i;
  GlobalFree(dib);
}

TEST(DrawBitmap, NoPictureDrawsNothing) {
  Canvas canvas(4, 4);
  std::vector<COLORREF> before = canvas.Pixels();
  DrawBitmap(canvas.dc, 0, 0, nullptr, SRCCOPY);
  HGLOBAL damaged = CreateDib(2, 2, nullptr, 24);
  // The header now claims 2^20 rows of 8 bytes, 8 MiB, in a block made for two rows. DrawBitmap
  // has to notice this before it reads pixels and leave the canvas as it was.
  static_cast<BITMAPINFOHEADER *>(GlobalLock(damaged))->biHeight = 1 << 20;
  GlobalUnlock(damaged);
  DrawBitmap(canvas.dc, 0, 0, damaged, SRCCOPY);
  GlobalFree(damaged);
  EXPECT_EQ(canvas.Pixels(), before);
}

LONG BitmapWidth(HBITMAP bitmap, LONG *height) {
  BITMAP info = {};
  GetObjectA(bitmap, sizeof info, &info);
  *height = info.bmHeight;
  return info.bmWidth;
}

TEST(CopyScreenToBitmap, CopiesTheRectangle) {
  REQUIRE_TRUE_COLOUR();
  HGLOBAL dib = SixColourPicture(24, kSix);
  Canvas source(5, 4);
  DrawBitmap(source.dc, 1, 1, dib, SRCCOPY);
  // Right and bottom are exclusive, so this is 4 - 1 = 3 wide and 3 - 1 = 2 high, exactly the
  // picture drawn at (1, 1).
  RECT r = {1, 1, 4, 3};
  HBITMAP copy = CopyScreenToBitmap(source.dc, &r);
  ASSERT_NE(copy, nullptr);
  LONG h = 0;
  EXPECT_EQ(BitmapWidth(copy, &h), 3);
  EXPECT_EQ(h, 2);
  HDC memory = CreateCompatibleDC(source.dc);
  HGDIOBJ old = SelectObject(memory, copy);
  for (LONG i = 0; i < 6; ++i) EXPECT_EQ(GetPixel(memory, i % 3, i / 3), kSix[i]) << i;
  SelectObject(memory, old);
  DeleteDC(memory);
  DeleteObject(copy);
  GlobalFree(dib);
}

TEST(CopyScreenToBitmap, ClipsToTheDevice) {
  Canvas canvas(4, 4);
  // A memory device context reports the size of the screen, not of its 4 x 4 bitmap. Clipping goes
  // by these values, so the first case, from -10 to horz + 60, yields a copy 'horz' wide.
  LONG horz = GetDeviceCaps(canvas.dc, HORZRES), vert = GetDeviceCaps(canvas.dc, VERTRES);
  const struct {
    RECT rect;
    LONG width, height;  // 0: no bitmap
  } cases[] = {
      {{-10, 0, horz + 60, 3}, horz, 3},
      {{0, -5, 2, vert + 1}, 2, vert},
      {{2, 2, 2, 9}, 0, 0},                     // empty
      {{5, 5, 1, 1}, 0, 0},                     // inverted
      {{horz + 10, 0, horz + 20, 5}, 0, 0},     // wholly beyond the right edge
      {{0, -20, 5, -10}, 0, 0},                 // wholly above
  };
  for (const auto &c : cases) {
    HBITMAP copy = CopyScreenToBitmap(canvas.dc, &c.rect);
    if (c.width == 0) {
      EXPECT_EQ(copy, nullptr) << c.rect.left << "," << c.rect.top;
      continue;
    }
    ASSERT_NE(copy, nullptr);
    LONG h = 0;
    EXPECT_EQ(BitmapWidth(copy, &h), c.width);
    EXPECT_EQ(h, c.height);
    DeleteObject(copy);
  }
}

// The transparent key: the first colour-table entry equal to the colour (of
// the entries the depth has), or the colour itself at 24 bits.
TEST(GetTransparentKey, FirstMatchingEntryOfTheDepth) {
  BYTE table[kPaletteTableSize] = {};
  const COLORREF key = RGB(1, 2, 3);
  // Three equal entries: entry 3 must win at 8 and 4 bits. At 1 bit only entries 0 and 1 exist,
  // both black, so the same colour gives -1.
  for (int i : {3, 9, 20}) table[3 * i] = 1, table[3 * i + 1] = 2, table[3 * i + 2] = 3;
  const struct {
    UINT bits;
    COLORREF colour;
    LONG expected;
  } cases[] = {{8, key, 3}, {4, key, 3}, {8, RGB(1, 2, 4), -1}, {1, key, -1},
               {24, key, LONG(key)}, {8, RGB(0, 0, 0), 0}};
  for (const auto &c : cases) {
    HGLOBAL dib = CreateDib(1, 1, table, c.bits);
    EXPECT_EQ(GetTransparentKey(static_cast<BYTE *>(GlobalLock(dib)), c.colour), c.expected) << c.bits;
    GlobalUnlock(dib);
    GlobalFree(dib);
  }
  // Entry 20 matches only where the table has 256 entries.
  std::memset(table, 0xff, 3 * 20);
  // The white fill covers 60 bytes, entries 0 to 19, and so removes the matches at 3 and 9. Entry
  // 20 is beyond the 16 entries of a 4-bit table.
  HGLOBAL four = CreateDib(1, 1, table, 4), eight = CreateDib(1, 1, table, 8);
  EXPECT_EQ(GetTransparentKey(static_cast<BYTE *>(GlobalLock(four)), key), -1);
  EXPECT_EQ(GetTransparentKey(static_cast<BYTE *>(GlobalLock(eight)), key), 20);
  GlobalUnlock(four);
  GlobalUnlock(eight);
  GlobalFree(four);
  GlobalFree(eight);
}

// Draws 'dib' transparently at (1, 1) of a 5 x 4 canvas whose text and
// background colours are not the defaults, and checks every pixel: the
// picture's colour, except the background where 'transparent(x, y)'.
void ExpectTransparentDraw(HGLOBAL dib, COLORREF colour, const COLORREF shown[6],
                           const std::vector<bool> &transparent) {
  Canvas canvas(5, 4);
  // GDI uses these two colours when it copies a monochrome bitmap to a colour one. Unusual values
  // would show up in the pixels if the drawing relied on the defaults, and both must be back in
  // place after the call.
  SetTextColor(canvas.dc, RGB(200, 0, 0));
  SetBkColor(canvas.dc, RGB(0, 0, 200));
  const BYTE *p = static_cast<const BYTE *>(GlobalLock(dib));
  EXPECT_EQ(ShowTransparentDib(canvas.dc, nullptr, p, 1, 1, colour), 1);
  GlobalUnlock(dib);
  EXPECT_EQ(GetTextColor(canvas.dc), RGB(200, 0, 0));
  EXPECT_EQ(GetBkColor(canvas.dc), RGB(0, 0, 200));
  for (LONG y = 0; y < 4; ++y)
    for (LONG x = 0; x < 5; ++x) {
      bool inside = x >= 1 && x < 4 && y >= 1 && y < 3;
      LONG i = (y - 1) * 3 + (x - 1);
      // 'inside' has to be tested first: at (0, 0) i is -4, and the short circuit keeps it from
      // indexing 'transparent' or 'shown'.
      COLORREF want = inside && !transparent[i] ? shown[i] : kBackground;
      ASSERT_EQ(GetPixel(canvas.dc, x, y), want) << x << "," << y;
    }
}

TEST(ShowTransparentDib, LeavesTheKeyColourOut) {
  REQUIRE_TRUE_COLOUR();
  const COLORREF grey = RGB(128, 64, 32);
  // 8 bits: the colour at entries 3 and 9; pixels of index 3 are left out,
  // those of index 9 drawn.
  {
    COLORREF colours[6] = {kSix[0], kSix[1], kSix[2], grey, kSix[4], kSix[5]};
    HGLOBAL dib = SixColourPicture(8, colours);
    BYTE *p = static_cast<BYTE *>(GlobalLock(dib));
    // The colour table follows the 40-byte header with four bytes per entry, so entry 9 starts at
    // byte 76. Its bytes are stored blue, green, red, the reverse of the palette tables.
    BYTE *entry9 = p + 40 + 4 * 9;
    entry9[0] = GetBValue(grey), entry9[1] = GetGValue(grey), entry9[2] = GetRValue(grey);
    PutDibPixel(p, 0, 0, 9);
    GlobalUnlock(dib);
    // Pixel 0 now has index 9 and pixel 5 has index 5. Both show the key colour and are still
    // drawn, because pixels are left out by index and the key is index 3.
    COLORREF shown[6] = {grey, kSix[1], kSix[2], grey, kSix[4], grey};
    // Entry 5 is the colour too, but only the first match is the key.
    ExpectTransparentDraw(dib, grey, shown, {false, false, false, true, false, false});
    GlobalFree(dib);
  }
  // No entry matches: all drawn. Every pixel the key: nothing drawn.
  for (UINT bits : {1u, 4u, 8u}) {
    HGLOBAL dib = SixColourPicture(bits, kSix);
    COLORREF shown[6];
    for (int i = 0; i < 6; ++i) shown[i] = kSix[bits == 1 ? i % 2 : i];
    ExpectTransparentDraw(dib, RGB(7, 7, 7), shown, std::vector<bool>(6, false));
    GlobalFree(dib);
  }
  {
    const COLORREF same[6] = {grey, grey, grey, grey, grey, grey};
    HGLOBAL dib = SixColourPicture(24, same);
    ExpectTransparentDraw(dib, grey, same, std::vector<bool>(6, true));
    GlobalFree(dib);
  }
  // 24 bits: only the exact colour; one unit off is drawn.
  {
    // Pixels 0, 4 and 5 are exactly the key, as kSix[5] is the same colour. Pixels 1 to 3 each
    // differ from it by one in a single channel and must be drawn.
    COLORREF colours[6] = {grey, RGB(129, 64, 32), RGB(128, 65, 32), RGB(128, 64, 33), grey, kSix[5]};
    HGLOBAL dib = SixColourPicture(24, colours);
    ExpectTransparentDraw(dib, grey, colours, {true, false, false, false, true, true});
    GlobalFree(dib);
  }
}

TEST(RealizeWindowPalette, RoundsTheColourCountAndRestores) {
  BYTE cube[kPaletteTableSize];
  GetDefaultPalette(cube, nullptr, kDefaultPaletteType);
  const struct {
    int colours, entries;  // -1: nothing selected
  } cases[] = {{0, 0}, {1, 1}, {2, 16}, {16, 16}, {17, 256}, {256, 256}, {257, -1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.colours);
    Canvas canvas(2, 2);
    HGDIOBJ before = GetCurrentObject(canvas.dc, OBJ_PAL);
    PALSTATE state;
    // Filled with junk so that the null checks for 257 colours pass only if the call itself sets
    // those fields.
    std::memset(&state, 0xA5, sizeof state);
    EXPECT_EQ(RealizeWindowPalette(canvas.dc, &state, cube, c.colours), 1);
    if (c.entries < 0) {
      EXPECT_EQ(state.palette, nullptr);
      EXPECT_EQ(state.logicalPalette, nullptr);
      EXPECT_EQ(GetCurrentObject(canvas.dc, OBJ_PAL), before);
    } else {
      ASSERT_NE(state.logicalPalette, nullptr);
      EXPECT_EQ(state.logicalPalette->palVersion, 0x300);
      EXPECT_EQ(state.logicalPalette->palNumEntries, c.entries);
      if (c.entries > 0) {
        ASSERT_NE(state.palette, nullptr);
        EXPECT_EQ(GetCurrentObject(canvas.dc, OBJ_PAL), state.palette);
        EXPECT_EQ(state.previousPalette, before);
        PALETTEENTRY last = {};
        // The last entry lies beyond the colours asked for when the count was rounded up: for 2
        // colours it is entry 15, which must still come from the table.
        EXPECT_EQ(GetPaletteEntries(state.palette, UINT(c.entries - 1), 1, &last), 1u);
        const BYTE *want = cube + 3 * (c.entries - 1);
        EXPECT_EQ(last.peRed, want[0]);
        EXPECT_EQ(last.peGreen, want[1]);
        EXPECT_EQ(last.peBlue, want[2]);
      }
    }
    // Also runs after the 257 case, where nothing was selected, so it must accept a record with
    // null fields and leave the device context's palette alone.
    UnrealizeWindowPalette(canvas.dc, &state);
    EXPECT_EQ(state.palette, nullptr);
    EXPECT_EQ(state.previousPalette, nullptr);
    EXPECT_EQ(state.logicalPalette, nullptr);
    EXPECT_EQ(GetCurrentObject(canvas.dc, OBJ_PAL), before);
    UnrealizeWindowPalette(nullptr, &state);  // a cleared record: nothing happens
  }
}

}  // namespace
