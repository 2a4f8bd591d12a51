// Raster operations as data: a ROP3 code is the truth table of a boolean
// function of pattern (P), source (S) and destination (D) bits; bit
// (P << 2 | S << 1 | D) of the code is the result for those inputs.
#pragma once
#include <cstdint>

inline uint8_t GdiRopCode(uint32_t rop) { return uint8_t(rop >> 16); }
inline bool GdiRopUsesSource(uint8_t c) { return ((c >> 2) ^ c) & 0x33; }
inline bool GdiRopUsesPattern(uint8_t c) { return ((c >> 4) ^ c) & 0x0F; }

// Every bit of the result from the truth table (the general evaluator).
uint32_t GdiRopEval(uint8_t code, uint32_t p, uint32_t s, uint32_t d);

// The reference: one bit at a time, by table lookup; used by tests as the
// oracle of the word-wide evaluator and the fast paths.
uint32_t GdiRopEvalSlow(uint8_t code, uint32_t p, uint32_t s, uint32_t d, uint32_t mask);

// d[i] = rop(p[i], s[i], d[i]) for n pixels, masked; 's' or 'p' may be null
// when the code does not use them. Common codes take fast paths.
void GdiRopRow(uint8_t code, uint32_t *d, const uint32_t *s, const uint32_t *p, int n, uint32_t mask);

// For a code that does not use the source and a solid pattern pixel p: the
// and/xor pair with rop(p, d) == (d & and) ^ xor for every d.
void GdiRopSolid(uint8_t code, uint32_t p, uint32_t mask, uint32_t *andBits, uint32_t *xorBits);
