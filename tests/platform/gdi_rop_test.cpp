// Block transfers: every ROP3 code through BitBlt on each pixel format, the
// fast paths against the slow reference on random data (with clipping,
// hatched brushes and overlapping copies), and monochrome/colour conversion.
#include <random>

#include "gdi_fixture.h"

namespace {

struct RopCase {
  const char *name;
  DWORD rop;
};

// With pattern bits 11110000, source 11001100 and destination 10101010 every
// combination of inputs appears once, so the result's bits are the code's
// truth table: the expected value of each case is its ROP3 code.
const RopCase kRops[] = {
    {"SRCCOPY", SRCCOPY},       {"SRCPAINT", SRCPAINT},     {"SRCAND", SRCAND},
    {"SRCINVERT", SRCINVERT},   {"SRCERASE", SRCERASE},     {"NOTSRCCOPY", NOTSRCCOPY},
    {"NOTSRCERASE", NOTSRCERASE}, {"MERGECOPY", MERGECOPY}, {"MERGEPAINT", MERGEPAINT},
    {"PATCOPY", PATCOPY},       {"PATPAINT", PATPAINT},     {"PATINVERT", PATINVERT},
    {"DSTINVERT", DSTINVERT},   {"BLACKNESS", BLACKNESS},   {"WHITENESS", WHITENESS},
    {"PSDPxax", 0x00B8074A},    {"DPSnoo", 0x00FB0A09},     {"SDPSxnox", 0x001D0000},
};

// 8-bit palette display: realise a palette whose colours are all distinct,
// so brush colours map back to exactly the index they came from.
void RealiseDistinctPalette(HDC screen) {
  std::vector<uint8_t> buffer(sizeof(LOGPALETTE) + 236 * sizeof(PALETTEENTRY));
  auto *lp = reinterpret_cast<LOGPALETTE *>(buffer.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = 236;
  for (int i = 0; i < 236; ++i) lp->palPalEntry[i] = PALETTEENTRY{BYTE(i + 10), BYTE(3 * i), 77, 0};
  HPALETTE pal = CreatePalette(lp);
  SelectPalette(screen, pal, FALSE);
  RealizePalette(screen);
  SelectPalette(screen, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
  DeleteObject(pal);
}

class GdiRopFormat : public GdiTest, public ::testing::WithParamInterface<int> {};

TEST_P(GdiRopFormat, EveryCodeFollowsItsTruthTable) {
  int depth = GetParam();
  UseDisplay(64, 32, depth == 1 ? 24 : depth);
  HDC screen = GetDC(nullptr);
  if (depth == 8) RealiseDistinctPalette(screen);
  // Raw values and the matching brush colour, per format.
  uint32_t p = 0xF0, s = 0xCC, d = 0xAA;
  COLORREF brush = 0;
  if (depth == 24) {
    p = 0xF0F0F0, s = 0xCCCCCC, d = 0xAAAAAA;
    brush = RGB(0xF0, 0xF0, 0xF0);
  } else if (depth == 8) {
    PALETTEENTRY e;
    GetSystemPaletteEntries(screen, p, 1, &e);
    brush = RGB(e.peRed, e.peGreen, e.peBlue);
  }
  for (const RopCase &c : kRops) {
    SCOPED_TRACE(c.name);
    uint8_t code = uint8_t(c.rop >> 16);
    std::vector<uint32_t> dst, src, expected;
    if (depth == 1) {
      // One pixel per input combination, patterns from a mono brush: the
      // pattern bit is supplied by a white brush on pixels 4-7 only.
      for (int i = 0; i < 8; ++i) {
        src.push_back((s >> (7 - i)) & 1);
        dst.push_back((d >> (7 - i)) & 1);
        expected.push_back((code >> (7 - i)) & 1);
      }
    } else {
      src.assign(8, s);
      dst.assign(8, d);
      uint32_t e = depth == 24 ? uint32_t(code) * 0x010101u : code;
      expected.assign(8, e);
    }
    GdiTestDC a = GdiTestSelect(GdiTestBitmap(8, 1, depth, dst));
    GdiTestDC b = GdiTestSelect(GdiTestBitmap(8, 1, depth, src));
    if (depth == 1) {
      // Pattern bits 1 1 1 1 0 0 0 0: a white brush where P is 1, black elsewhere,
      // done as two transfers over the halves.
      HBRUSH white = CreateSolidBrush(RGB(255, 255, 255)), black = CreateSolidBrush(0);
      HGDIOBJ old = SelectObject(a.dc, white);
      EXPECT_TRUE(BitBlt(a.dc, 0, 0, 4, 1, b.dc, 0, 0, c.rop));
      SelectObject(a.dc, black);
      EXPECT_TRUE(BitBlt(a.dc, 4, 0, 4, 1, b.dc, 4, 0, c.rop));
      SelectObject(a.dc, old);
      DeleteObject(white);
      DeleteObject(black);
    } else {
      HBRUSH br = CreateSolidBrush(brush);
      HGDIOBJ old = SelectObject(a.dc, br);
      EXPECT_TRUE(BitBlt(a.dc, 0, 0, 8, 1, b.dc, 0, 0, c.rop));
      SelectObject(a.dc, old);
      DeleteObject(br);
    }
    EXPECT_EQ(GdiTestPixels(a.bitmap), expected);
    GdiTestRelease(a);
    GdiTestRelease(b);
  }
  ReleaseDC(nullptr, screen);
}

INSTANTIATE_TEST_SUITE_P(Formats, GdiRopFormat, ::testing::Values(1, 8, 24));

// Random pixels of a bitmap of 'depth' bits (raw values below 2^depth).
std::vector<uint32_t> RandomPixels(std::mt19937 &rng, int n, int depth) {
  std::vector<uint32_t> v(static_cast<size_t>(n));
  uint32_t mask = depth >= 24 ? 0xFFFFFF : (1u << depth) - 1;
  for (uint32_t &x : v) x = rng() & mask;
  return v;
}

struct RandomCase {
  int screenDepth;
  int dstBits;  // 1 or the display's
  int srcBits;
};

void PrintTo(const RandomCase &c, std::ostream *os) {
  *os << "display " << c.screenDepth << ", destination " << c.dstBits << ", source " << c.srcBits;
}

class GdiFastVsSlow : public GdiTest, public ::testing::WithParamInterface<RandomCase> {};

// Every ROP3 code, with a hatched brush and a clip of two rectangles, done
// once by BitBlt and once by the per-pixel reference from the same start.
TEST_P(GdiFastVsSlow, AllCodesMatchTheReference) {
  RandomCase rc = GetParam();
  UseDisplay(64, 32, rc.screenDepth);
  std::mt19937 rng(1234);
  const int w = 37, h = 23;
  HRGN clip = CreateRectRgn(3, 2, 30, 20);
  HRGN part = CreateRectRgn(31, 0, 37, 23);
  CombineRgn(clip, clip, part, RGN_OR);
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(code);
    DWORD rop = DWORD(code) << 16;
    std::vector<uint32_t> start = RandomPixels(rng, w * h, rc.dstBits);
    std::vector<uint32_t> source = RandomPixels(rng, w * h, rc.srcBits);
    GdiTestDC fast = GdiTestSelect(GdiTestBitmap(w, h, rc.dstBits, start));
    GdiTestDC slow = GdiTestSelect(GdiTestBitmap(w, h, rc.dstBits, start));
    GdiTestDC src = GdiTestSelect(GdiTestBitmap(w, h, rc.srcBits, source));
    HBRUSH brush = code % 2 ? CreateHatchBrush(code % 6, RGB(200, 30, 90)) : CreateSolidBrush(RGB(10, 220, 130));
    for (HDC dc : {fast.dc, slow.dc}) {
      SelectObject(dc, brush);
      SetTextColor(dc, RGB(255, 0, 0));
      SetBkColor(dc, RGB(0, 0, 255));
      SelectClipRgn(dc, clip);
    }
    SetBkColor(src.dc, RGB(0, 0, 0));
    EXPECT_TRUE(BitBlt(fast.dc, 1, 1, 33, 20, src.dc, 2, 0, rop));
    EXPECT_TRUE(KvaTestSlowBitBlt(slow.dc, 1, 1, 33, 20, src.dc, 2, 0, rop));
    // An overlapping copy within one bitmap, up-left and down-right.
    EXPECT_TRUE(BitBlt(fast.dc, 0, 0, 30, 18, fast.dc, 3, 2, rop));
    EXPECT_TRUE(KvaTestSlowBitBlt(slow.dc, 0, 0, 30, 18, slow.dc, 3, 2, rop));
    EXPECT_TRUE(BitBlt(fast.dc, 4, 3, 30, 18, fast.dc, 1, 1, rop));
    EXPECT_TRUE(KvaTestSlowBitBlt(slow.dc, 4, 3, 30, 18, slow.dc, 1, 1, rop));
    ASSERT_EQ(GdiTestPixels(fast.bitmap), GdiTestPixels(slow.bitmap));
    for (HDC dc : {fast.dc, slow.dc}) SelectObject(dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(brush);
    GdiTestRelease(fast);
    GdiTestRelease(slow);
    GdiTestRelease(src);
  }
  DeleteObject(clip);
  DeleteObject(part);
}

INSTANTIATE_TEST_SUITE_P(Formats, GdiFastVsSlow,
                         ::testing::Values(RandomCase{24, 24, 24}, RandomCase{8, 8, 8}, RandomCase{4, 4, 4},
                                           RandomCase{24, 1, 1}, RandomCase{24, 24, 1}, RandomCase{24, 1, 24},
                                           RandomCase{8, 8, 1}, RandomCase{8, 1, 8}));

// SRCCOPY and SetPixel take a shorter road when the destination's clip is a
// single rectangle. Whatever the clip (none, one rectangle, an empty region,
// two rectangles), the window origins, the overlap of a copy within one
// bitmap and the part of the source beyond its bitmap, they must change
// exactly the pixels the general transfer and the reference change.
TEST_F(GdiTest, PlainCopiesAndPixelsMatchTheReference) {
  struct Copy {
    int x, y, cx, cy, sx, sy;
    bool self;  // within the destination bitmap
  };
  const Copy copies[] = {
      {5, 4, 1, 1, 5, 4, false},     {0, 0, 1, 1, 30, 17, false},  {-3, 2, 9, 5, 0, 0, false},
      {20, 10, 30, 30, 2, 1, false}, {4, 4, 6, 3, -2, -1, false},  {2, 3, 1, 1, 37, 23, false},
      {6, 5, 15, 9, 3, 2, true},     {1, 1, 15, 9, 4, 3, true},    {9, 9, 1, 1, 8, 8, true},
      {28, 5, 1, 1, 0, 0, false},    {35, 3, 1, 1, 0, 0, false},   {27, 18, 2, 2, 0, 0, false},
  };
  const int w = 37, h = 23;
  std::mt19937 rng(99);
  for (int depth : {24, 8, 1}) {
    UseDisplay(64, 32, depth == 1 ? 24 : depth);
    for (int clipKind = 0; clipKind < 4; ++clipKind) {
      HRGN clip = clipKind == 1   ? CreateRectRgn(3, 2, 30, 20)
                  : clipKind == 2 ? CreateRectRgn(0, 0, 0, 0)
                                  : CreateRectRgn(3, 2, 20, 20);
      if (clipKind == 3) {
        HRGN part = CreateRectRgn(25, 0, 37, 23);
        CombineRgn(clip, clip, part, RGN_OR);
        DeleteObject(part);
      }
      for (const Copy &c : copies) {
        SCOPED_TRACE(testing::Message() << "depth " << depth << ", clip " << clipKind << ", copy at " << c.x
                                        << "," << c.y << " " << c.cx << "x" << c.cy);
        std::vector<uint32_t> start = RandomPixels(rng, w * h, depth);
        std::vector<uint32_t> source = RandomPixels(rng, w * h, depth);
        GdiTestDC quick = GdiTestSelect(GdiTestBitmap(w, h, depth, start));
        GdiTestDC slow = GdiTestSelect(GdiTestBitmap(w, h, depth, start));
        GdiTestDC src = GdiTestSelect(GdiTestBitmap(w, h, depth, source));
        for (HDC dc : {quick.dc, slow.dc}) {
          if (clipKind) SelectClipRgn(dc, clip);
          SetWindowOrgEx(dc, -2, -1, nullptr);
        }
        SetWindowOrgEx(src.dc, 1, 0, nullptr);
        EXPECT_TRUE(BitBlt(quick.dc, c.x, c.y, c.cx, c.cy, c.self ? quick.dc : src.dc, c.sx, c.sy, SRCCOPY));
        EXPECT_TRUE(KvaTestSlowBitBlt(slow.dc, c.x, c.y, c.cx, c.cy, c.self ? slow.dc : src.dc, c.sx, c.sy,
                                      SRCCOPY));
        COLORREF colour = depth == 1 ? RGB(255, 255, 255) : RGB(c.x * 7, 200, c.y * 9);
        // The pixel lands at device (x + 2, y + 1), where the clip is tested.
        COLORREF set = SetPixel(quick.dc, c.x, c.y, colour);
        int dx = c.x + 2, dy = c.y + 1;
        auto in = [&](int l, int t, int r, int b) { return dx >= l && dx < r && dy >= t && dy < b; };
        bool inside = in(0, 0, w, h) && (clipKind == 0 || (clipKind == 1 && in(3, 2, 30, 20)) ||
                                         (clipKind == 3 && (in(3, 2, 20, 20) || in(25, 0, 37, 23))));
        EXPECT_EQ(set == CLR_INVALID, !inside);
        HBRUSH brush = CreateSolidBrush(colour);
        HGDIOBJ old = SelectObject(slow.dc, brush);
        EXPECT_TRUE(KvaTestSlowBitBlt(slow.dc, c.x, c.y, 1, 1, nullptr, 0, 0, PATCOPY));
        SelectObject(slow.dc, old);
        DeleteObject(brush);
        ASSERT_EQ(GdiTestPixels(quick.bitmap), GdiTestPixels(slow.bitmap));
        GdiTestRelease(quick);
        GdiTestRelease(slow);
        GdiTestRelease(src);
      }
      DeleteObject(clip);
    }
  }
}

// Monochrome to colour: 0 bits take the destination's text colour and 1
// bits its background colour. Colour to monochrome: pixels of the source's
// background colour become 1, everything else 0.
// Solid fills of whole bitmaps (rows that join into one run, short and
// long) and of parts, with codes that only set and that also read the
// destination, match the per-pixel reference.
TEST_F(GdiTest, SolidFillsMatchTheReference) {
  for (int depth : {24, 8, 4}) {
    UseDisplay(64, 32, depth);
    std::mt19937 rng(7);
    const POINT kSizes[] = {{40, 9}, {37, 9}, {300, 230}};
    for (POINT size : kSizes) {
      const int w = size.x, h = size.y;
      SCOPED_TRACE(testing::Message() << "depth " << depth << ", width " << w);
      std::vector<uint32_t> start = RandomPixels(rng, w * h, depth);
      GdiTestDC fast = GdiTestSelect(GdiTestBitmap(w, h, depth, start));
      GdiTestDC slow = GdiTestSelect(GdiTestBitmap(w, h, depth, start));
      HBRUSH brush = CreateSolidBrush(RGB(10, 220, 130));
      for (HDC dc : {fast.dc, slow.dc}) SelectObject(dc, brush);
      const DWORD kCodes[] = {PATCOPY, PATINVERT, 0x00A000C9 /* P & D */, BLACKNESS, WHITENESS};
      for (DWORD rop : kCodes) {
        EXPECT_TRUE(PatBlt(fast.dc, 3, 2, w - 5, h - 3, rop));
        EXPECT_TRUE(KvaTestSlowBitBlt(slow.dc, 3, 2, w - 5, h - 3, nullptr, 0, 0, rop));
        EXPECT_TRUE(PatBlt(fast.dc, 0, 0, w, h, rop));
        EXPECT_TRUE(KvaTestSlowBitBlt(slow.dc, 0, 0, w, h, nullptr, 0, 0, rop));
        ASSERT_EQ(GdiTestPixels(fast.bitmap), GdiTestPixels(slow.bitmap)) << rop;
      }
      for (HDC dc : {fast.dc, slow.dc}) SelectObject(dc, GetStockObject(WHITE_BRUSH));
      DeleteObject(brush);
      GdiTestRelease(fast);
      GdiTestRelease(slow);
    }
  }
}

TEST_F(GdiTest, MonochromeAndColourConvertByTheDCColours) {
  UseDisplay(64, 32, 24);
  GdiTestDC mono = GdiTestSelect(GdiTestBitmap(4, 1, 1, {0, 1, 1, 0}));
  GdiTestDC colour = GdiTestSelect(GdiTestBitmap(4, 1, 24, {0, 0, 0, 0}));
  SetTextColor(colour.dc, RGB(0x11, 0x22, 0x33));
  SetBkColor(colour.dc, RGB(0x44, 0x55, 0x66));
  ASSERT_TRUE(BitBlt(colour.dc, 0, 0, 4, 1, mono.dc, 0, 0, SRCCOPY));
  EXPECT_EQ(GdiTestPixels(colour.bitmap), (std::vector<uint32_t>{0x112233, 0x445566, 0x445566, 0x112233}));

  SetBkColor(colour.dc, RGB(0x11, 0x22, 0x33));
  SetTextColor(mono.dc, RGB(255, 255, 255));  // not used in this direction
  ASSERT_TRUE(BitBlt(mono.dc, 0, 0, 4, 1, colour.dc, 0, 0, SRCCOPY));
  EXPECT_EQ(GdiTestPixels(mono.bitmap), (std::vector<uint32_t>{1, 0, 0, 1}));
  GdiTestRelease(mono);
  GdiTestRelease(colour);
}

// The masked drawing the player uses for transparent pictures: NOTSRCCOPY
// of a mask, SRCAND of mask and picture, then SRCAND and SRCINVERT onto the
// screen leave the screen alone where the mask is 0.
TEST_F(GdiTest, MaskedDrawingWithFourTransfers) {
  UseDisplay(64, 32, 24);
  const uint32_t red = 0xFF0000, green = 0x00FF00;
  GdiTestDC screen = GdiTestSelect(GdiTestBitmap(3, 1, 24, {green, green, green}));
  GdiTestDC picture = GdiTestSelect(GdiTestBitmap(3, 1, 24, {red, 0x0000FF, red}));
  GdiTestDC mask = GdiTestSelect(GdiTestBitmap(3, 1, 1, {1, 0, 1}));
  GdiTestDC inverse = GdiTestSelect(GdiTestBitmap(3, 1, 1, {0, 0, 0}));
  BitBlt(inverse.dc, 0, 0, 3, 1, mask.dc, 0, 0, NOTSRCCOPY);
  BitBlt(picture.dc, 0, 0, 3, 1, mask.dc, 0, 0, SRCAND);
  BitBlt(screen.dc, 0, 0, 3, 1, inverse.dc, 0, 0, SRCAND);
  BitBlt(screen.dc, 0, 0, 3, 1, picture.dc, 0, 0, SRCINVERT);
  EXPECT_EQ(GdiTestPixels(screen.bitmap), (std::vector<uint32_t>{red, green, red}));
  for (GdiTestDC *t : {&screen, &picture, &mask, &inverse}) GdiTestRelease(*t);
}

TEST_F(GdiTest, SourceOutsideItsBitmapIsNotCopied) {
  UseDisplay(64, 32, 24);
  GdiTestDC dst = GdiTestSelect(GdiTestBitmap(4, 1, 24, {1, 2, 3, 4}));
  GdiTestDC src = GdiTestSelect(GdiTestBitmap(2, 1, 24, {9, 8}));
  EXPECT_TRUE(BitBlt(dst.dc, 0, 0, 4, 1, src.dc, -1, 0, SRCCOPY));
  EXPECT_EQ(GdiTestPixels(dst.bitmap), (std::vector<uint32_t>{1, 9, 8, 4}));
  EXPECT_FALSE(BitBlt(dst.dc, 0, 0, 4, 1, nullptr, 0, 0, SRCCOPY));
  EXPECT_TRUE(BitBlt(dst.dc, 0, 0, 4, 1, nullptr, 0, 0, BLACKNESS));
  EXPECT_EQ(GdiTestPixels(dst.bitmap), (std::vector<uint32_t>{0, 0, 0, 0}));
  GdiTestRelease(dst);
  GdiTestRelease(src);
}

TEST_F(GdiTest, StretchBltSamplesTheNearestSourcePixel) {
  UseDisplay(64, 32, 24);
  GdiTestDC src = GdiTestSelect(GdiTestBitmap(2, 1, 24, {5, 7}));
  GdiTestDC dst = GdiTestSelect(GdiTestBitmap(4, 2, 24, std::vector<uint32_t>(8, 0)));
  SetStretchBltMode(dst.dc, COLORONCOLOR);
  ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 4, 2, src.dc, 0, 0, 2, 1, SRCCOPY));
  EXPECT_EQ(GdiTestPixels(dst.bitmap), (std::vector<uint32_t>{5, 5, 7, 7, 5, 5, 7, 7}));
  ASSERT_TRUE(StretchBlt(dst.dc, 4, 0, -4, 1, src.dc, 0, 0, 2, 1, SRCCOPY));  // mirrored
  EXPECT_EQ(GdiTestPixels(dst.bitmap), (std::vector<uint32_t>{7, 7, 5, 5, 5, 5, 7, 7}));
  GdiTestRelease(src);
  GdiTestRelease(dst);
}

}  // namespace
