// The shared 31-bit generator: a 64-bit permuted congruential generator
// (PCG XSH-RR), whose top 31 output bits are handed out.
#include "platform/random.h"

namespace {
uint64_t state = 0x853c49e6748fea9bULL;
constexpr uint64_t kMultiplier = 6364136223846793005ULL;
constexpr uint64_t kIncrement = 1442695040888963407ULL;

uint32_t Step() {
  uint64_t old = state;
  state = old * kMultiplier + kIncrement;
  uint32_t xorshifted = uint32_t(((old >> 18u) ^ old) >> 27u);
  uint32_t rot = uint32_t(old >> 59u);
  return (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
}
}  // namespace

void SeedRandom(uint32_t seed) {
  state = 0;
  Step();
  state += uint64_t(seed) + kIncrement;
  Step();
}

int32_t NextRandom() { return int32_t(Step() >> 1); }
