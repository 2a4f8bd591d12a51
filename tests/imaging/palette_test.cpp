// The built-in palette tables and the nearest-colour search.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imaging/dib.h"
#include "imaging/palette.h"

namespace {

// Compares the built-in tables of red, green, blue byte triples with known entries, and checks
// which index the colour search picks. Table() fetches a table for the tests and fills the buffer
// with 0xAA first, so a byte that GetDefaultPalette leaves unwritten does not pass for a zero. The
// searches run on the type 6 cube, whose indices can be worked out by hand, or on small tables
// made for ties and channel weights.
std::vector<BYTE> Table(int type, int *bits = nullptr, int *count = nullptr) {
  std::vector<BYTE> table(kPaletteTableSize, 0xAA);
  int c = GetDefaultPalette(table.data(), bits, type);
  if (count) *count = c;
  return table;
}

TEST(GetDefaultPalette, SizesOfEveryType) {
  const struct {
    int type, bits, count;
  } cases[] = {{0, 1, 2},   {1, 4, 16},  {2, 5, 32},  {3, 6, 64},    {4, 7, 128},  {5, 8, 216},
               {6, 8, 256}, {7, 8, 256}, {8, 8, 256}, {9, 8, 256}, {1000, 8, 256}, {-1, 8, 256}};
  for (const auto &c : cases) {
    int bits = 0, count = 0;
    Table(c.type, &bits, &count);
    EXPECT_EQ(bits, c.bits) << c.type;
    EXPECT_EQ(count, c.count) << c.type;
    // Cleared so that the next check sees what the call without a table writes, not the value left
    // from the call above.
    bits = 0;
    EXPECT_EQ(GetDefaultPalette(nullptr, &bits, c.type), c.count) << c.type;
    EXPECT_EQ(bits, c.bits) << c.type;
    EXPECT_EQ(GetDefaultPalette(nullptr, nullptr, c.type), c.count) << c.type;
  }
}

TEST(GetDefaultPalette, TheDefaultCube) {
  static const BYTE eight[8] = {0, 36, 72, 108, 144, 180, 216, 255};
  static const BYTE four[4] = {0, 85, 170, 255};
  std::vector<BYTE> cube = Table(6);
  for (int r = 0; r < 8; ++r)
    for (int g = 0; g < 8; ++g)
      for (int b = 0; b < 4; ++b) {
        // The index packs three bits of red, three of green and two of blue: entry 37 = 1 * 32 + 1
        // * 4 + 1 is (36, 36, 85).
        const BYTE *e = &cube[3 * (r * 32 + g * 4 + b)];
        ASSERT_EQ(e[0], eight[r]);
        ASSERT_EQ(e[1], eight[g]);
        ASSERT_EQ(e[2], four[b]);
      }
  EXPECT_EQ(cube[3 * 37], 36);
  EXPECT_EQ(cube[3 * 37 + 2], 85);
  for (int type : {9, 1000, -1, 0x7fffffff}) EXPECT_EQ(Table(type), cube) << type;
}

TEST(GetDefaultPalette, SmallTables) {
  // The expected entries follow from the index. Type 2 has 4 x 4 x 2 levels, so 27 = 3 * 8 + 1 * 2
  // + 1 is (255, 85, 255); type 4 has 4 x 8 x 4, so 118 = 3 * 32 + 5 * 4 + 2 is (255, 180, 170).
  const struct {
    int type, index;
    BYTE r, g, b;
  } entries[] = {
      {0, 0, 0, 0, 0},         {0, 1, 255, 255, 255},  {1, 1, 128, 0, 0},     {1, 7, 128, 128, 128},
      {1, 8, 192, 192, 192},   {1, 9, 255, 0, 0},      {1, 14, 0, 255, 255},  {1, 15, 255, 255, 255},
      {2, 27, 255, 85, 255},   {2, 6, 0, 255, 0},      {3, 63, 255, 255, 255}, {3, 27, 85, 170, 255},
      {4, 118, 255, 180, 170}, {4, 127, 255, 255, 255}, {8, 100, 100, 100, 100}, {8, 255, 255, 255, 255},
  };
  for (const auto &e : entries) {
    std::vector<BYTE> t = Table(e.type);
    EXPECT_EQ(t[3 * e.index], e.r) << e.type << ":" << e.index;
    EXPECT_EQ(t[3 * e.index + 1], e.g) << e.type << ":" << e.index;
    EXPECT_EQ(t[3 * e.index + 2], e.b) << e.type << ":" << e.index;
  }
  // Beyond the meaningful colours the table is zero, as is the whole table
  // of a resource palette that the module does not carry.
  const struct {
    // Types 5 and 7 are zero from entry 0 on, although GetDefaultPalette still reports 216 and 256
    // colours for them.
    int type, from;
  } zero[] = {{0, 2}, {1, 16}, {2, 32}, {3, 64}, {4, 128}, {5, 0}, {7, 0}};
  for (const auto &z : zero) {
    std::vector<BYTE> t = Table(z.type);
    for (int k = 3 * z.from; k < kPaletteTableSize; ++k) ASSERT_EQ(t[k], 0) << z.type << " byte " << k;
  }
}

TEST(FindPaletteColour, ExactThenNearest) {
  std::vector<BYTE> cube = Table(6);
  EXPECT_EQ(FindPaletteColour(36, 36, 85, cube.data(), 256), 37);
  EXPECT_EQ(FindPaletteColour(40, 40, 90, cube.data(), 256), 37);
  EXPECT_EQ(FindPaletteColour(255, 255, 255, cube.data(), 256), 255);
  // Each channel goes to its nearest level: 250 to 255 (level 7), 3 to 0, and 120 to 85 (35 away)
  // rather than 170 (50 away).
  EXPECT_EQ(FindPaletteColour(250, 3, 120, cube.data(), 256), 7 * 32 + 0 * 4 + 1);
  // Only the first 'count' entries take part: without 255, red 216 (3 x 39^2)
  // is nearer than blue 170 (2 x 85^2).
  EXPECT_EQ(FindPaletteColour(255, 255, 255, cube.data(), 255), 223);
}

TEST(FindPaletteColour, TiesAndWeights) {
  std::vector<BYTE> t(kPaletteTableSize);
  auto set = [&](int i, BYTE r, BYTE g, BYTE b) { t[3 * i] = r, t[3 * i + 1] = g, t[3 * i + 2] = b; };
  set(0, 200, 200, 200);
  set(1, 20, 0, 0);
  set(2, 100, 100, 100);
  set(3, 0, 0, 0);
  EXPECT_EQ(FindPaletteColour(10, 0, 0, t.data(), 4), 1);  // equal distance: lower index
  set(1, 0, 0, 0);
  set(3, 0, 0, 0);
  EXPECT_EQ(FindPaletteColour(0, 0, 0, t.data(), 4), 1);  // first exact match
  // Off by 10 in blue is nearer than in red, which is nearer than in green.
  set(0, 60, 50, 50);
  set(1, 50, 60, 50);
  set(2, 50, 50, 60);
  // With the weights above, entry 2 costs 2 x 10^2 = 200 and entry 0 costs 3 x 10^2 = 300. A count
  // of 2 then hides entry 2, and entry 0 wins.
  EXPECT_EQ(FindPaletteColour(50, 50, 50, t.data(), 3), 2);
  EXPECT_EQ(FindPaletteColour(50, 50, 50, t.data(), 2), 0);
}

TEST(FindPaletteColour, NoEntriesMeansZero) {
  EXPECT_EQ(FindPaletteColour(1, 2, 3, nullptr, 0), 0);
  // The null table must not be read when the count is zero or negative. The 0 returned is also a
  // valid index, so callers cannot tell it from a match at entry 0.
  EXPECT_EQ(FindPaletteColour(1, 2, 3, nullptr, -5), 0);
  // More than 256 entries reads no further than the 768-byte table.
  std::vector<BYTE> cube = Table(6);
  EXPECT_EQ(FindPaletteColour(255, 255, 255, cube.data(), 100000), 255);
}

}  // namespace
