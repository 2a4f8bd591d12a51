// Packed DIB layout, pixel access at every depth, colour tables, dimensions,
// cropping, and the refusal of DIBs whose header promises more than they hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/dib.h"

namespace {

// Returns the header by value and releases the lock at once, so callers hold no pointer into the
// block. The handle must be valid and the block at least as long as the header, since neither is
// checked.
BITMAPINFOHEADER HeaderOf(HGLOBAL dib) {
  BITMAPINFOHEADER h;
  std::memcpy(&h, GlobalLock(dib), sizeof h);
  GlobalUnlock(dib);
  return h;
}

// Takes the length from GlobalSize, not from the header, so a copy covers header, colour table,
// pixels and row padding alike. That lets tests compare whole blocks before and after a call, and
// check the allocated size itself.
std::vector<BYTE> BytesOf(HGLOBAL dib) {
  const BYTE *p = static_cast<const BYTE *>(GlobalLock(dib));
  std::vector<BYTE> bytes(p, p + GlobalSize(dib));
  GlobalUnlock(dib);
  return bytes;
}

// A palette table whose entry i is (i, 255 - i, i / 2).
std::vector<BYTE> RampPalette() {
  // The three channels run differently, so a swapped channel order shows up: entry 10 is 10, 245,
  // 5.
  std::vector<BYTE> palette(kPaletteTableSize);
  for (int i = 0; i < 256; ++i) {
    palette[3 * i] = BYTE(i);
    palette[3 * i + 1] = BYTE(255 - i);
    palette[3 * i + 2] = BYTE(i / 2);
  }
  return palette;
}

// A request is rounded up to the next of 1, 4, 8 and 24 bits, and anything above 8 becomes 24.
// Zero also gives 24, not the smallest depth.
TEST(AdjustDIBits, MapsRequestsToSupportedDepths) {
  const struct {
    UINT requested, used;
  } cases[] = {{0, 24}, {1, 1}, {2, 4}, {3, 4}, {4, 4}, {5, 8}, {7, 8},
               {8, 8},  {9, 24}, {16, 24}, {24, 24}, {32, 24}, {0xffffffffu, 24}};
  for (const auto &c : cases) EXPECT_EQ(AdjustDIBits(c.requested), c.used) << c.requested;
}

TEST(CreateDib, WritesHeaderTableAndZeroRows) {
  const struct {
    LONG width, height;
    // Strides are rounded up to 4 bytes. At 1 bit, 32 pixels fill exactly 4 bytes, while 33 need 5
    // and so take 8; at 24 bits, 1366 pixels need 4098 bytes and take 4100.
    UINT requested, bits, stride, colours;
  } cases[] = {
      {1, 1, 24, 24, 4, 0},    {1, 3, 0, 24, 4, 0},    {33, 2, 1, 1, 8, 2},  {32, 2, 1, 1, 4, 2},
      {9, 5, 4, 4, 8, 16},     {8, 1, 3, 4, 4, 16},    {5, 2, 8, 8, 8, 256}, {3, 3, 6, 8, 4, 256},
      {1366, 2, 24, 24, 4100, 0},
  };
  std::vector<BYTE> palette = RampPalette();
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.requested);
    HGLOBAL dib = CreateDib(c.width, c.height, palette.data(), c.requested);
    ASSERT_NE(dib, nullptr);
    BITMAPINFOHEADER h = HeaderOf(dib);
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, c.width);
    EXPECT_EQ(h.biHeight, c.height);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, c.bits);
    EXPECT_EQ(h.biCompression, DWORD(BI_RGB));
    EXPECT_EQ(h.biSizeImage, c.stride * DWORD(c.height));
    EXPECT_EQ(h.biClrUsed, c.colours);
    EXPECT_EQ(h.biClrImportant, c.colours);
    EXPECT_EQ(DibStride(c.width, c.bits), c.stride);
    std::vector<BYTE> bytes = BytesOf(dib);
    // The block holds the header, four bytes per colour and the rows, with nothing after them. The
    // 9 x 5 picture at 4 bits takes 40 + 64 + 40 = 144 bytes. This is an ASSERT because the loops
    // below index by these sizes.
    ASSERT_EQ(bytes.size(), 40 + 4 * c.colours + c.stride * c.height);
    for (UINT i = 0; i < c.colours; ++i) {
      // The palette argument is in red, green, blue order, but a DIB colour table stores blue,
      // green, red and a zero byte, hence the reversed indices.
      const BYTE quad[4] = {palette[3 * i + 2], palette[3 * i + 1], palette[3 * i], 0};
      ASSERT_EQ(std::memcmp(&bytes[40 + 4 * i], quad, 4), 0) << "entry " << i;
    }
    for (size_t k = 40 + 4 * c.colours; k < bytes.size(); ++k) ASSERT_EQ(bytes[k], 0) << k;
    GlobalFree(dib);
  }
}

TEST(CreateDib, RefusesSizesItCannotAddress) {
  BYTE palette[kPaletteTableSize] = {};
  EXPECT_EQ(CreateDib(-1, 1, palette, 8), nullptr);
  EXPECT_EQ(CreateDib(1, -1, palette, 8), nullptr);
  // 24 x 0x7fffffff overflows 32-bit stride arithmetic.
  EXPECT_EQ(CreateDib(0x7fffffff, 1, palette, 24), nullptr);
  // Here the stride of 196608 fits easily, but 196608 x 65536 is exactly 3 x 2^32, which 32-bit
  // arithmetic would turn into 0. The total needs checking as well as the stride.
  EXPECT_EQ(CreateDib(0x10000, 0x10000, palette, 24), nullptr);
  // At 1 bit the stride is 2^28 bytes, so the total is just under 2^59. That fits in 64 bits, so
  // the refusal can't depend on 64-bit overflow alone.
  EXPECT_EQ(CreateDib(INT32_MAX, INT32_MAX, palette, 1), nullptr);
}

TEST(CreateDib, NullPaletteLeavesTableBlack) {
  HGLOBAL dib = CreateDib(2, 2, nullptr, 4);
  ASSERT_NE(dib, nullptr);
  std::vector<BYTE> bytes = BytesOf(dib);
  // Starting at byte 40 covers both the 16 table entries and the pixel rows.
  for (size_t k = 40; k < bytes.size(); ++k) ASSERT_EQ(bytes[k], 0);
  GlobalFree(dib);
}

// Where a pixel write lands: the byte offset from the start of the pixel rows
// (bottom row first) and the bytes it changes there.
struct PixelCase {
  UINT bits;
  LONG width, height, x, y, value;
  // Offsets include padding. For the 8-bit picture 5 wide and 3 high the stride is 8, so the top
  // line starts at 2 x 8 = 16 and its pixel 4 is at 20.
  size_t offset;
  std::vector<BYTE> bytes;
};

TEST(DibPixel, WritesLandWhereTheLayoutSays) {
  const PixelCase cases[] = {
      {1, 33, 2, 0, 0, 1, 8, {0x80}},       // top line is the last row in memory
      {1, 33, 2, 32, 1, 1, 4, {0x80}},      // pixel 32 starts the fifth byte
      {1, 33, 2, 7, 1, 5, 0, {0x01}},       // any nonzero value sets the bit
      {1, 33, 2, 9, 0, 1, 9, {0x40}},
      {4, 9, 2, 0, 0, 0xA, 8, {0xA0}},      // even pixel: high nibble
      {4, 9, 2, 1, 0, 0x3, 8, {0x03}},      // odd pixel: low nibble
      {4, 9, 2, 8, 1, 0x1F, 4, {0xF0}},     // only the low 4 bits are kept
      {8, 5, 3, 4, 0, 0x1C7, 16 + 4, {0xC7}},
      {8, 5, 3, 0, 2, 200, 0, {200}},
      {24, 1, 2, 0, 0, 0x332211, 4, {0x33, 0x22, 0x11}},
      {24, 3, 2, 2, 1, 0x7F332211, 6, {0x33, 0x22, 0x11}},
  };
  for (const PixelCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, (" << c.x << ", " << c.y << ")");
    BYTE palette[kPaletteTableSize] = {};
    HGLOBAL dib = CreateDib(c.width, c.height, palette, c.bits);
    BYTE *p = static_cast<BYTE *>(GlobalLock(dib));
    PutDibPixel(p, c.x, c.y, c.value);
    const BYTE *rows = DibPixelRows(p);
    size_t rowBytes = DibStride(c.width, c.bits) * c.height;
    // Checks every byte of the rows, so a write that also touches padding or another line fails,
    // even if reading the pixel back would give the right value.
    for (size_t k = 0; k < rowBytes; ++k) {
      bool inside = k >= c.offset && k < c.offset + c.bytes.size();
      EXPECT_EQ(rows[k], inside ? c.bytes[k - c.offset] : 0) << "byte " << k;
    }
    // What a read returns after the depth has cut the value down: 0x7F332211 loses its top byte at
    // 24 bits, 5 becomes 1 at 1 bit, and 0x1C7 becomes 0xC7 at 8 bits.
    LONG expected = c.bits == 24 ? (c.value & 0xffffff)
                    : c.bits == 1 ? (c.value != 0)
                                  : c.value & ((1 << c.bits) - 1);
    EXPECT_EQ(GetDibPixel(p, c.x, c.y), expected);
    GlobalUnlock(dib);
    GlobalFree(dib);
  }
}

TEST(DibPixel, WritesKeepNeighbours) {
  BYTE palette[kPaletteTableSize] = {};
  for (UINT bits : {1u, 4u, 8u, 24u}) {
    SCOPED_TRACE(bits);
    HGLOBAL dib = CreateDib(11, 3, palette, bits);
    BYTE *p = static_cast<BYTE *>(GlobalLock(dib));
    // The mask cuts each value to what the depth can hold, so it must read back exactly. At 1 bit
    // this leaves a chessboard, where each pixel differs from those beside, above and below it.
    LONG mask = bits == 24 ? 0xffffff : (1 << bits) - 1;
    for (LONG y = 0; y < 3; ++y)
      for (LONG x = 0; x < 11; ++x) PutDibPixel(p, x, y, (x * 7 + y * 13 + 1) * 0x010305 & mask);
    // Reading starts only after all pixels are written; checking each one straight after its write
    // would miss damage done by later writes.
    for (LONG y = 0; y < 3; ++y)
      for (LONG x = 0; x < 11; ++x)
        ASSERT_EQ(GetDibPixel(p, x, y), (x * 7 + y * 13 + 1) * 0x010305 & mask) << x << "," << y;
    GlobalUnlock(dib);
    GlobalFree(dib);
  }
}

TEST(DibPixel, OutsideThePictureNothingExists) {
  BYTE palette[kPaletteTableSize] = {};
  for (UINT bits : {1u, 4u, 8u, 24u}) {
    SCOPED_TRACE(bits);
    HGLOBAL dib = CreateDib(3, 2, palette, bits);
    std::vector<BYTE> before = BytesOf(dib);
    BYTE *p = static_cast<BYTE *>(GlobalLock(dib));
    // Some of these would still land within the block: at 8 bits, (3, 0) is the padding byte of
    // its row. The comparison with 'before' catches such writes. The extreme values test the range
    // check against large coordinates.
    const POINT outside[] = {{3, 0}, {0, 2}, {-1, 0}, {0, -1}, {INT32_MIN, 0}, {0, INT32_MAX}};
    for (POINT pt : outside) {
      EXPECT_EQ(GetDibPixel(p, pt.x, pt.y), -1);
      PutDibPixel(p, pt.x, pt.y, 1);
    }
    PutDibPixel(p, 1, 1, -1);  // -1 is "no pixel", never written
    GlobalUnlock(dib);
    EXPECT_EQ(BytesOf(dib), before);
    GlobalFree(dib);
  }
}

TEST(DibPixel, OnePixelPictures) {
  BYTE palette[kPaletteTableSize] = {};
  for (UINT bits : {1u, 4u, 8u, 24u}) {
    HGLOBAL dib = CreateDib(1, 1, palette, bits);
    BYTE *p = static_cast<BYTE *>(GlobalLock(dib));
    PutDibPixel(p, 0, 0, 1);
    EXPECT_EQ(GetDibPixel(p, 0, 0), 1) << bits;
    EXPECT_EQ(GetDibPixel(p, 1, 0), -1) << bits;
    GlobalUnlock(dib);
    GlobalFree(dib);
  }
}

TEST(DibPixel, UnsupportedDepthHasNoPixels) {
  BYTE palette[kPaletteTableSize] = {};
  HGLOBAL dib = CreateDib(2, 2, palette, 24);
  BYTE *p = static_cast<BYTE *>(GlobalLock(dib));
  // Only the header changes. The rows were allocated for 24 bits, so 16-bit ones would fit, and it
  // is the depth that rules the pixels out, not a lack of room.
  reinterpret_cast<BITMAPINFOHEADER *>(p)->biBitCount = 16;
  PutDibPixel(p, 0, 0, 0x1234);
  EXPECT_EQ(GetDibPixel(p, 0, 0), -1);
  EXPECT_EQ(DibPixelRows(p)[0], 0);
  GlobalUnlock(dib);
  GlobalFree(dib);
}

TEST(GetDibPalette, ReadsTheColourTable) {
  std::vector<BYTE> ramp = RampPalette();
  const struct {
    UINT bits;
    int colours;
  } cases[] = {{1, 2}, {4, 16}, {8, 256}, {24, 0}};
  for (const auto &c : cases) {
    HGLOBAL dib = CreateDib(2, 2, ramp.data(), c.bits);
    // The 0xAA fill proves that unused entries are cleared, not just left alone. A 24-bit picture
    // has no table, so its whole output must become zero.
    std::vector<BYTE> table(kPaletteTableSize, 0xAA);
    const BYTE *p = static_cast<const BYTE *>(GlobalLock(dib));
    EXPECT_EQ(GetDibPalette(p, table.data()), c.colours) << c.bits;
    GlobalUnlock(dib);
    for (int k = 0; k < kPaletteTableSize; ++k)
      ASSERT_EQ(table[k], k < 3 * c.colours ? ramp[k] : 0) << c.bits << " byte " << k;
    GlobalFree(dib);
  }
}

TEST(GetBitmapDimensions, ReportsOnlyWhatIsAsked) {
  std::vector<BYTE> ramp = RampPalette();
  HGLOBAL dib = CreateDib(7, 5, ramp.data(), 4);
  LONG w = 0, h = 0, bits = 0;
  std::vector<BYTE> table(kPaletteTableSize, 0xAA);
  EXPECT_EQ(GetBitmapDimensions(dib, &w, &h, &bits, table.data()), 1);
  EXPECT_EQ(w, 7);
  EXPECT_EQ(h, 5);
  EXPECT_EQ(bits, 4);
  // Sixteen colours of three bytes make 48; the next byte must have changed from 0xAA to 0.
  EXPECT_EQ(std::memcmp(table.data(), ramp.data(), 48), 0);
  EXPECT_EQ(table[48], 0);
  // Each output pointer may be null independently of the others, and the call still succeeds.
  EXPECT_EQ(GetBitmapDimensions(dib, nullptr, nullptr, nullptr, nullptr), 1);
  LONG hOnly = 0;
  EXPECT_EQ(GetBitmapDimensions(dib, nullptr, &hOnly, nullptr, nullptr), 1);
  EXPECT_EQ(hOnly, 5);
  GlobalFree(dib);
  EXPECT_EQ(GetBitmapDimensions(nullptr, &w, &h, &bits, nullptr), 0);
}

// Headers that promise more than the block holds are refused by every
// handle operation instead of being read past.
TEST(LockDib, RefusesHeadersThatOverrunTheBlock) {
  const struct {
    const char *what;
    // Edits the header in place after allocation, so the block keeps its real size while the
    // header claims something else.
    void (*damage)(BITMAPINFOHEADER *h);
  } cases[] = {
      {"taller", [](BITMAPINFOHEADER *h) { h->biHeight += 1; }},
      {"wider", [](BITMAPINFOHEADER *h) { h->biWidth = 0x7fffffff; }},
      {"deeper", [](BITMAPINFOHEADER *h) { h->biBitCount = 24; }},
      {"long header", [](BITMAPINFOHEADER *h) { h->biSize = 0x7ffffff0; }},
      {"short header", [](BITMAPINFOHEADER *h) { h->biSize = 12; }},
      {"negative width", [](BITMAPINFOHEADER *h) { h->biWidth = -4; }},
      {"top-down", [](BITMAPINFOHEADER *h) { h->biHeight = -4; }},
      // Rows of 0 bits need no room: found by fuzzing, this one sent the
      // transparent mask over 4 billion pixels.
      {"no bits per pixel",
       [](BITMAPINFOHEADER *h) { h->biBitCount = 0, h->biWidth = 0x17000000, h->biHeight = 11; }},
  };
  BYTE palette[kPaletteTableSize] = {};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The intact block is 40 + 8 + 4 x 4 = 64 bytes. One more line would need 68, and 24 bits per
    // pixel would need 40 + 4 x 12 = 88.
    HGLOBAL dib = CreateDib(4, 4, palette, 1);
    c.damage(static_cast<BITMAPINFOHEADER *>(GlobalLock(dib)));
    GlobalUnlock(dib);
    EXPECT_EQ(LockDib(dib), nullptr);
    LONG w = 0;
    EXPECT_EQ(GetBitmapDimensions(dib, &w, nullptr, nullptr, nullptr), 0);
    // This rectangle lies inside the original 4 x 4 picture, so a null result comes from the
    // damaged header, not from the rectangle.
    RECT r = {0, 0, 2, 2};
    EXPECT_EQ(CropImage(dib, &r), nullptr);
    GlobalFree(dib);
  }
  // Twenty bytes can't even hold the 40-byte header, so the block size has to be checked before
  // any header field is read.
  HGLOBAL tiny = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 20);
  EXPECT_EQ(LockDib(tiny), nullptr);
  GlobalFree(tiny);
}

// A 4 x 3 picture whose pixel (x, y) is y x 4 + x + 1, at the given depth.
HGLOBAL NumberedPicture(UINT bits, const BYTE *palette) {
  HGLOBAL dib = CreateDib(4, 3, palette, bits);
  BYTE *p = static_cast<BYTE *>(GlobalLock(dib));
  // Numbers start at 1 so that, from 4 bits up, no source pixel looks like the zero fill of a
  // crop. The largest, 12, still fits in 4 bits; at 1 bit only odd or even remains.
  for (LONG y = 0; y < 3; ++y)
    for (LONG x = 0; x < 4; ++x) PutDibPixel(p, x, y, (y * 4 + x + 1) & (bits == 1 ? 1 : 0xff));
  GlobalUnlock(dib);
  return dib;
}

TEST(CropImage, CopiesTheRectangleAndZeroesWhatLiesOutside) {
  // Covers rectangles inside, equal to, overlapping and wholly outside the picture, some at the
  // limits of LONG. For {2, 1, 7, 5} the crop is 5 x 4: its pixel (0, 0) is source pixel (2, 1),
  // numbered 7, and only its first two columns and rows hold picture.
  const RECT rects[] = {
      {1, 1, 3, 3},   {0, 0, 4, 3},   {2, 1, 7, 5},     {-2, -1, 2, 2},  {3, 2, 4, 3},
      {-3, -3, 7, 6}, {5, 0, 8, 2},   {0, 3, 4, 6},     {1000, 1000, 1002, 1001},
      {-1000, -1000, -998, -999},     {INT32_MAX - 2, 0, INT32_MAX, 2}, {INT32_MIN, 0, INT32_MIN + 3, 1},
  };
  std::vector<BYTE> ramp = RampPalette();
  for (UINT bits : {1u, 4u, 8u, 24u}) {
    HGLOBAL src = NumberedPicture(bits, ramp.data());
    std::vector<BYTE> before = BytesOf(src);
    for (const RECT &r : rects) {
      SCOPED_TRACE(testing::Message() << bits << " bits, " << r.left << "," << r.top << "," << r.right
                                      << "," << r.bottom);
      HGLOBAL crop = CropImage(src, &r);
      ASSERT_NE(crop, nullptr);
      BITMAPINFOHEADER h = HeaderOf(crop);
      EXPECT_EQ(h.biWidth, RectWidth(&r));
      EXPECT_EQ(h.biHeight, RectDepth(&r));
      EXPECT_EQ(h.biBitCount, bits);
      const BYTE *s = static_cast<const BYTE *>(GlobalLock(src));
      const BYTE *d = static_cast<const BYTE *>(GlobalLock(crop));
      if (bits <= 8) {
        // The table takes 4 << bits bytes: 8, 64 or 1024. It is copied whole even when the crop
        // shows none of the picture.
        EXPECT_EQ(std::memcmp(s + 40, d + 40, 4u << bits), 0);
      }
      for (LONG y = 0; y < h.biHeight; ++y)
        for (LONG x = 0; x < h.biWidth; ++x) {
          // Crop pixel (x, y) comes from source (left + x, top + y). GetDibPixel returns -1
          // outside the source, but the crop must hold 0 there, so the expected value is chosen
          // here.
          int64_t sx = int64_t(r.left) + x, sy = int64_t(r.top) + y;
          bool inside = sx >= 0 && sx < 4 && sy >= 0 && sy < 3;
          ASSERT_EQ(GetDibPixel(d, x, y), inside ? GetDibPixel(s, LONG(sx), LONG(sy)) : 0)
              << x << "," << y;
        }
      GlobalUnlock(crop);
      GlobalUnlock(src);
      GlobalFree(crop);
    }
    EXPECT_EQ(BytesOf(src), before);
    GlobalFree(src);
  }
}

TEST(CropImage, RefusesRectanglesWithoutAPicture) {
  BYTE palette[kPaletteTableSize] = {};
  HGLOBAL src = NumberedPicture(8, palette);
  // The first two are inverted, with a width or depth of -2. The third is 2^32 - 1 wide, too much
  // for a LONG, and the last has valid sides but would need about 2^62 bytes.
  const RECT rects[] = {{3, 0, 1, 2}, {0, 3, 2, 1}, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
                        {0, 0, 0x7fffffff, 0x7fffffff}};
  for (const RECT &r : rects) EXPECT_EQ(CropImage(src, &r), nullptr);
  EXPECT_EQ(CropImage(src, nullptr), nullptr);
  EXPECT_EQ(CropImage(nullptr, &rects[0]), nullptr);
  GlobalFree(src);
}

TEST(RectSize, WidthAndDepth) {
  const RECT r = {-10, 5, 630, 485};
  EXPECT_EQ(RectWidth(&r), 640);
  EXPECT_EQ(RectDepth(&r), 480);
  // The sign is kept, not dropped, so an inverted rectangle can be told from a normal one.
  const RECT inverted = {10, 10, 4, 0};
  EXPECT_EQ(RectWidth(&inverted), -6);
  EXPECT_EQ(RectDepth(&inverted), -10);
}

TEST(Masktable, OneBitPerPixelPosition) {
  // The leftmost pixel of a byte is its top bit. Pixel 9 is position 1 of the second byte, mask
  // 0x40, as in the 1-bit write cases above.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(masktable[i], 0x80 >> i);
}

}  // namespace
