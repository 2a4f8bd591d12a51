// Colour reduction: hand-worked dithering and remapping fixtures, and the
// row-at-a-time forms held to the per-pixel reference on random pictures.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "imaging/dib.h"
#include "imaging/dither.h"
#include "imaging/palette.h"

namespace {

typedef HGLOBAL (*Reduction)(HGLOBAL, const BYTE *, int, int);

struct Named {
  const char *name;
  Reduction reduce;
};
const Named kDithers[] = {{"DitherDib", DitherDib}, {"DitherDibReference", DitherDibReference}};
const Named kRemaps[] = {{"RemapDib", RemapDib}, {"RemapDibReference", RemapDibReference}};

std::vector<BYTE> Cube() {
  std::vector<BYTE> t(kPaletteTableSize);
  GetDefaultPalette(t.data(), nullptr, kDefaultPaletteType);
  return t;
}

std::vector<BYTE> BytesOf(HGLOBAL dib) {
  const BYTE *p = static_cast<const BYTE *>(GlobalLock(dib));
  std::vector<BYTE> bytes(p, p + GlobalSize(dib));
  GlobalUnlock(dib);
  return bytes;
}

// A picture from rows of pixel values, top line first.
HGLOBAL Picture(UINT bits, const std::vector<std::vector<LONG>> &rows, const BYTE *palette = nullptr) {
  std::vector<BYTE> none(kPaletteTableSize);
  LONG height = LONG(rows.size()), width = LONG(rows[0].size());
  HGLOBAL dib = CreateDib(width, height, palette ? palette : none.data(), bits);
  BYTE *p = static_cast<BYTE *>(GlobalLock(dib));
  for (LONG y = 0; y < height; ++y)
    for (LONG x = 0; x < width; ++x) PutDibPixel(p, x, y, rows[y][x]);
  GlobalUnlock(dib);
  return dib;
}

std::vector<std::vector<LONG>> Pixels(HGLOBAL dib) {
  const BYTE *p = static_cast<const BYTE *>(GlobalLock(dib));
  BITMAPINFOHEADER h;
  std::memcpy(&h, p, sizeof h);
  std::vector<std::vector<LONG>> rows(h.biHeight, std::vector<LONG>(h.biWidth));
  for (LONG y = 0; y < h.biHeight; ++y)
    for (LONG x = 0; x < h.biWidth; ++x) rows[y][x] = GetDibPixel(p, x, y);
  GlobalUnlock(dib);
  return rows;
}

// Runs 'reduce' on 'source' to the default palette at 8 bits and checks the
// result's layout and pixels; the source must come back unchanged.
void ExpectReduction(const Named &r, HGLOBAL source, const std::vector<std::vector<LONG>> &expected) {
  SCOPED_TRACE(r.name);
  std::vector<BYTE> cube = Cube();
  std::vector<BYTE> before = BytesOf(source);
  HGLOBAL result = r.reduce(source, cube.data(), 8, 0);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(BytesOf(source), before);
  LONG w = 0, h = 0, bits = 0;
  std::vector<BYTE> table(kPaletteTableSize);
  ASSERT_EQ(GetBitmapDimensions(result, &w, &h, &bits, table.data()), 1);
  EXPECT_EQ(bits, 8);
  EXPECT_EQ(table, cube);
  EXPECT_EQ(Pixels(result), expected);
  GlobalFree(result);
}

constexpr LONG Rgb(int r, int g, int b) { return LONG(r | (g << 8) | (b << 16)); }

// Each fixture is worked by hand (comments: storage rows, bottom line first).
TEST(DitherDib, HandWorkedDiffusion) {
  const struct {
    const char *what;
    std::vector<std::vector<LONG>> source, expected;
  } cases[] = {
      // Exact cube colours carry no error.
      {"exact colours",
       {{Rgb(144, 36, 170), Rgb(144, 36, 170), Rgb(255, 255, 255)}, {Rgb(0, 0, 0), Rgb(144, 36, 170), Rgb(36, 216, 85)}},
       {{134, 134, 255}, {0, 134, 57}}},
      // Bottom row: 20 -> 0 (error 20: 8 right, 6 below, 1 below-right); 28 -> 0
      // (error 28: 5 below-left, 8 below). Top row 31, 29: 31 -> 0 passes 13
      // right, 42 -> index 32 (red 36).
      {"bottom row first", {{Rgb(20, 0, 0), Rgb(20, 0, 0)}, {Rgb(20, 0, 0), Rgb(20, 0, 0)}}, {{0, 32}, {0, 0}}},
      // 33 -> 32 with error -3; (-3 x 7) >> 4 = -2 (towards minus infinity),
      // so 31 -> 0 with error 31, 13 right: 46 -> 32.
      {"negative error rounds down", {{Rgb(33, 0, 0), Rgb(33, 0, 0), Rgb(33, 0, 0)}}, {{32, 0, 32}}},
      // Blue 63 -> 0 with error 63; 5/16 = 19 below: 45 + 19 = 64 -> 1.
      {"five sixteenths below", {{Rgb(0, 0, 45)}, {Rgb(0, 0, 63)}}, {{1}, {0}}},
      // Bottom 0, 63: 3/16 of 63 = 11 below-left, 19 below. Top 112 + 11 = 123
      // -> 1 (error 38, 16 right); 40 + 19 + 16 = 75 -> 1. (5/16 below-left
      // would give 131 -> 2.)
      {"three sixteenths below-left", {{Rgb(0, 0, 112), Rgb(0, 0, 40)}, {Rgb(0, 0, 0), Rgb(0, 0, 63)}}, {{1, 1}, {0, 0}}},
      // Bottom 63, 0: 63 -> 0 (27 right, 19 below, 3 below-right); 27 -> 0 (5
      // below-left, 8 below). Top 0 + 24 -> 0 (10 right); 43 + 3 + 8 + 10 = 64
      // -> 1. (Without the 1/16 below-right: 61 -> 0.)
      {"one sixteenth below-right", {{Rgb(0, 0, 0), Rgb(0, 0, 43)}, {Rgb(0, 0, 63), Rgb(0, 0, 0)}}, {{0, 1}, {0, 0}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    HGLOBAL source = Picture(24, c.source);
    for (const Named &r : kDithers) ExpectReduction(r, source, c.expected);
    GlobalFree(source);
  }
}

// Pictures with colour tables go through their colours: 1-bit and odd-width
// 4-bit pictures included.
TEST(DitherDib, IndexedSourcesUseTheirColourTable) {
  std::vector<BYTE> table(kPaletteTableSize);
  std::vector<BYTE> cube = Cube();
  const int shown[16] = {192, 3, 0, 255, 37, 134, 57, 200, 1, 2, 4, 8, 16, 32, 64, 128};
  for (int e = 0; e < 16; ++e) std::memcpy(&table[3 * e], &cube[3 * shown[e]], 3);
  const struct {
    UINT bits;
    std::vector<std::vector<LONG>> source, expected;
  } cases[] = {
      {1, {{0, 1, 1}, {1, 0, 0}}, {{192, 3, 3}, {3, 192, 192}}},
      {4, {{15, 4, 7}, {9, 0, 5}, {3, 3, 1}}, {{128, 37, 200}, {2, 192, 134}, {255, 255, 3}}},
      {8, {{6, 1, 11, 2, 14}}, {{57, 3, 8, 0, 64}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.bits);
    HGLOBAL source = Picture(c.bits, c.source, table.data());
    for (const Named &r : kDithers) ExpectReduction(r, source, c.expected);
    GlobalFree(source);
  }
}

TEST(RemapDib, HandWorkedMapping) {
  std::vector<BYTE> cube = Cube();
  // 4 bits: entries 0 (40, 40, 90) and 1 (36, 36, 85) both become 37; entry
  // 2 (255, 0, 0) is exact at 224.
  std::vector<BYTE> nearTable(kPaletteTableSize);
  const BYTE nearColours[] = {40, 40, 90, 36, 36, 85, 255, 0, 0};
  std::memcpy(nearTable.data(), nearColours, sizeof nearColours);
  // 8 bits: a table of cube colours in reverse order keeps every colour.
  std::vector<BYTE> reversed(kPaletteTableSize);
  for (int e = 0; e < 256; ++e) std::memcpy(&reversed[3 * e], &cube[3 * (255 - e)], 3);
  // 1 bit: the picture's own colours are not consulted.
  std::vector<BYTE> redBlue(kPaletteTableSize);
  redBlue[0] = 255, redBlue[5] = 255;
  const struct {
    const char *what;
    UINT bits;
    const BYTE *table;
    std::vector<std::vector<LONG>> source, expected;
  } cases[] = {
      {"24 bits", 24, nullptr, {{Rgb(200, 100, 50), Rgb(255, 255, 255)}, {Rgb(31, 31, 63), Rgb(224, 0, 192)}},
       {{204, 255}, {0, 227}}},
      {"4 bits nearest", 4, nearTable.data(), {{0, 1, 2}}, {{37, 37, 224}}},
      {"8 bits exact", 8, reversed.data(), {{0, 1, 200}, {255, 37, 7}}, {{255, 254, 55}, {0, 218, 248}}},
      {"1 bit", 1, redBlue.data(), {{1, 0, 0, 1, 1, 1, 1, 1, 0}}, {{255, 0, 0, 255, 255, 255, 255, 255, 0}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    HGLOBAL source = Picture(c.bits, c.source, c.table);
    for (const Named &r : kRemaps) ExpectReduction(r, source, c.expected);
    GlobalFree(source);
  }
}

// A random picture of the given size and depth with a random colour table.
HGLOBAL RandomPicture(std::mt19937 &rng, LONG width, LONG height, UINT bits) {
  std::vector<BYTE> table(kPaletteTableSize);
  for (BYTE &b : table) b = BYTE(rng());
  HGLOBAL dib = CreateDib(width, height, table.data(), bits);
  BYTE *p = static_cast<BYTE *>(GlobalLock(dib));
  // Random bytes everywhere in the rows, padding included.
  BYTE *rows = DibPixelRows(p);
  for (uint64_t k = 0; k < DibStride(width, bits) * uint64_t(height); ++k) rows[k] = BYTE(rng());
  GlobalUnlock(dib);
  return dib;
}

TEST(Reductions, FastFormsMatchTheReference) {
  std::mt19937 rng(1234);
  const struct {
    LONG width, height;
  } sizes[] = {{0, 3}, {3, 0}, {1, 1}, {1, 6}, {6, 1}, {7, 3}, {9, 5}, {33, 4}, {64, 17}};
  std::vector<BYTE> cube = Cube();
  // A table that is not the cube: the error is still taken from it.
  std::vector<BYTE> other(kPaletteTableSize);
  for (BYTE &b : other) b = BYTE(rng());
  for (const auto &s : sizes)
    for (UINT bits : {1u, 4u, 8u, 24u})
      for (int target : {8, 6})
        for (const std::vector<BYTE> *palette : {&cube, &other}) {
          SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << " at " << bits << " to " << target);
          HGLOBAL source = RandomPicture(rng, s.width, s.height, bits);
          const struct {
            Reduction fast, reference;
          } pairs[] = {{DitherDib, DitherDibReference}, {RemapDib, RemapDibReference}};
          for (const auto &pair : pairs) {
            HGLOBAL a = pair.fast(source, palette->data(), target, 0);
            HGLOBAL b = pair.reference(source, palette->data(), target, 0);
            ASSERT_NE(a, nullptr);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(BytesOf(a), BytesOf(b));
            GlobalFree(a);
            GlobalFree(b);
          }
          GlobalFree(source);
        }
}

// Depths without a defined reduction come out black in both forms; a
// damaged picture gives no result.
TEST(Reductions, OddSourcesAreSafe) {
  std::vector<BYTE> cube = Cube();
  HGLOBAL source = CreateDib(5, 3, nullptr, 24);
  BYTE *p = static_cast<BYTE *>(GlobalLock(source));
  std::memset(DibPixelRows(p), 0x77, 16 * 3);
  reinterpret_cast<BITMAPINFOHEADER *>(p)->biBitCount = 16;
  GlobalUnlock(source);
  for (const Named &r : kDithers) ExpectReduction(r, source, std::vector<std::vector<LONG>>(3, std::vector<LONG>(5, 0)));
  for (const Named &r : kRemaps) ExpectReduction(r, source, std::vector<std::vector<LONG>>(3, std::vector<LONG>(5, 0)));
  p = static_cast<BYTE *>(GlobalLock(source));
  reinterpret_cast<BITMAPINFOHEADER *>(p)->biHeight = 1000;
  GlobalUnlock(source);
  for (const Named *set : {kDithers, kRemaps})
    for (int k = 0; k < 2; ++k) EXPECT_EQ(set[k].reduce(source, cube.data(), 8, 0), nullptr) << set[k].name;
  GlobalFree(source);
  for (const Named *set : {kDithers, kRemaps})
    for (int k = 0; k < 2; ++k) EXPECT_EQ(set[k].reduce(nullptr, cube.data(), 8, 0), nullptr) << set[k].name;
}

}  // namespace
