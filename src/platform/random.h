// The process's one pseudo-random generator: non-negative 31-bit values,
// the same sequence on every target for the same seed.
#pragma once
#include <cstdint>

// Restarts the sequence from 'seed'.
void SeedRandom(uint32_t seed);

// The next value of the sequence, 0 <= value < 2^31.
int32_t NextRandom();
