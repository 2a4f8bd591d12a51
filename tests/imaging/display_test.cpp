// Pictures on emulated palette displays: the display depth, the system
// palette after realising, and reduced pictures drawn with exact colours.
#include <gtest/gtest.h>

#include <vector>

#include "imaging/dib.h"
#include "imaging/dither.h"
#include "imaging/palette.h"
#include "imaging/transparent.h"
#include "platform/posix/testing.h"

namespace {

class PaletteDisplay : public testing::Test {
 protected:
  void TearDown() override { KvaTestSetDisplay(640, 480, 24, "headless"); }
};

TEST_F(PaletteDisplay, DepthIsReportedAsUsed) {
  const struct {
    int depth, reported;
  } cases[] = {{1, 1}, {4, 4}, {8, 8}, {24, 24}};
  for (const auto &c : cases) {
    KvaTestSetDisplay(64, 48, c.depth, "headless");
    EXPECT_EQ(GetDisplayBits(), c.reported) << c.depth;
  }
}

// A 24-bit picture reduced to the default palette, drawn on an 8-bit
// display: the picture's own table is realised, so every pixel shows the
// exact cube colour of its index. (The display keeps its 20 static colours,
// so the last dozen cube entries share slots; the picture stays below them.)
TEST_F(PaletteDisplay, ReducedPictureShowsCubeColours) {
  KvaTestSetDisplay(64, 48, 8, "headless");
  BYTE cube[kPaletteTableSize];
  GetDefaultPalette(cube, nullptr, kDefaultPaletteType);
  HGLOBAL picture = CreateDib(16, 8, nullptr, 24);
  BYTE *p = static_cast<BYTE *>(GlobalLock(picture));
  for (LONG y = 0; y < 8; ++y)
    for (LONG x = 0; x < 16; ++x) PutDibPixel(p, x, y, RGB(x * 12, y * 32, (x + y) * 10));
  GlobalUnlock(picture);
  for (auto reduce : {DitherDib, RemapDib}) {
    HGLOBAL reduced = reduce(picture, cube, 8, 0);
    ASSERT_NE(reduced, nullptr);
    HDC screen = GetDC(nullptr);
    DrawBitmap(screen, 3, 2, reduced, SRCCOPY);
    ReleaseDC(nullptr, screen);
    const BYTE *r = static_cast<const BYTE *>(GlobalLock(reduced));
    for (LONG y = 0; y < 8; ++y)
      for (LONG x = 0; x < 16; ++x) {
        const BYTE *e = cube + 3 * GetDibPixel(r, x, y);
        ASSERT_EQ(KvaTestScreenPixel(3 + x, 2 + y), int64_t(e[0]) << 16 | e[1] << 8 | e[2]) << x << "," << y;
      }
    GlobalUnlock(reduced);
    GlobalFree(reduced);
  }
  GlobalFree(picture);
}

TEST_F(PaletteDisplay, RealisedTableBecomesTheSystemPalette) {
  KvaTestSetDisplay(64, 48, 8, "headless");
  BYTE cube[kPaletteTableSize];
  GetDefaultPalette(cube, nullptr, kDefaultPaletteType);
  HDC screen = GetDC(nullptr);
  PALSTATE state;
  ASSERT_EQ(RealizeWindowPalette(screen, &state, cube, 256), 1);
  PALETTEENTRY system[256] = {};
  ASSERT_EQ(GetSystemPaletteEntries(screen, 0, 256, system), 256u);
  for (int i : {1, 37, 134, 200}) {
    bool found = false;
    for (const PALETTEENTRY &e : system)
      found |= e.peRed == cube[3 * i] && e.peGreen == cube[3 * i + 1] && e.peBlue == cube[3 * i + 2];
    EXPECT_TRUE(found) << "cube entry " << i;
  }
  // A transparent picture drawn inside the realised palette keeps the
  // screen where its pixels are the key colour.
  RECT all = {0, 0, 64, 48};
  HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
  FillRect(screen, &all, brush);
  DeleteObject(brush);
  HGLOBAL dib = CreateDib(2, 1, cube, 8);
  BYTE *p = static_cast<BYTE *>(GlobalLock(dib));
  PutDibPixel(p, 0, 0, 224);  // red: drawn
  PutDibPixel(p, 1, 0, 255);  // white: the key
  EXPECT_EQ(ShowTransparentDib(screen, nullptr, p, 5, 5, RGB(255, 255, 255)), 1);
  GlobalUnlock(dib);
  GlobalFree(dib);
  EXPECT_EQ(KvaTestScreenPixel(5, 5), 0xff0000);
  EXPECT_EQ(KvaTestScreenPixel(6, 5), 0x0000ff);
  UnrealizeWindowPalette(screen, &state);
  ReleaseDC(nullptr, screen);
}

}  // namespace
