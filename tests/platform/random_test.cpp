// The shared pseudo-random generator: range, repeatability, seed dependence.
#include <gtest/gtest.h>

#include <vector>

#include "platform/random.h"

namespace {

std::vector<int32_t> Draw(uint32_t seed, int count) {
  SeedRandom(seed);
  std::vector<int32_t> values;
  for (int i = 0; i < count; ++i) values.push_back(NextRandom());
  return values;
}

}  // namespace

TEST(Random, ValuesStayNonNegative31Bit) {
  int32_t highest = 0;
  for (uint32_t seed : {0u, 1u, 0x7fffffffu, 0xffffffffu}) {
    for (int32_t v : Draw(seed, 20000)) {
      ASSERT_GE(v, 0);
      highest = v > highest ? v : highest;
    }
  }
  EXPECT_GT(highest, 0x7f000000);  // the top bit of the 31 is really used
}

TEST(Random, SameSeedSameSequenceAndDifferentSeedsDiffer) {
  EXPECT_EQ(Draw(12345, 100), Draw(12345, 100));
  EXPECT_EQ(Draw(0, 100), Draw(0, 100));
  // Re-seeding in the middle restarts the sequence.
  SeedRandom(99);
  NextRandom();
  EXPECT_EQ(Draw(99, 10), Draw(99, 10));
  const uint32_t seeds[] = {0, 1, 2, 12345, 0x80000000u, 0xffffffffu};
  for (uint32_t a : seeds) {
    for (uint32_t b : seeds) {
      if (a != b) {
        EXPECT_NE(Draw(a, 8), Draw(b, 8)) << a << " vs " << b;
      }
    }
  }
}

TEST(Random, LowBitsAreBalanced) {
  // A generator handing out the low bits of a plain congruential step would
  // alternate odd and even; effects and applets take values modulo small numbers.
  int odd = 0;
  for (int32_t v : Draw(7, 10000)) odd += v & 1;
  EXPECT_GT(odd, 4700);
  EXPECT_LT(odd, 5300);
}
