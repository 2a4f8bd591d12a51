// Primitives of the 1-bit monochrome format: pixel x of a row is bit
// (7 - x mod 8) of byte x / 8; 0 is black, 1 is white.
#include <cstring>
#include <vector>

#include "platform/posix/gdi/gdi_internal.h"

namespace {

uint8_t *Row1(const GdiSurface *s, int y) { return s->bits + ptrdiff_t(y) * s->stride; }

uint32_t get_pixel_1(const GdiSurface *s, int x, int y) {
  return (Row1(s, y)[x >> 3] >> (7 - (x & 7))) & 1;
}

void set_pixel_1(GdiSurface *s, int x, int y, uint32_t pixel) {
  uint8_t *b = Row1(s, y) + (x >> 3);
  uint8_t bit = uint8_t(0x80 >> (x & 7));
  *b = (pixel & 1) ? uint8_t(*b | bit) : uint8_t(*b & ~bit);
}

// The eight pixels of each byte value, for unpacking whole bytes.
struct UnpackTable {
  uint32_t pixels[256][8];
  UnpackTable() {
    for (int b = 0; b < 256; ++b) {
      for (int k = 0; k < 8; ++k) pixels[b][k] = uint32_t(b >> (7 - k)) & 1;
    }
  }
};
const UnpackTable kUnpack;

void get_row_1(const GdiSurface *s, int x, int y, int n, uint32_t *out) {
  const uint8_t *row = Row1(s, y);
  int i = 0;
  for (; i < n && (x & 7); ++i, ++x) out[i] = (row[x >> 3] >> (7 - (x & 7))) & 1;
  for (; i + 8 <= n; i += 8, x += 8) std::memcpy(out + i, kUnpack.pixels[row[x >> 3]], sizeof kUnpack.pixels[0]);
  for (; i < n; ++i, ++x) out[i] = (row[x >> 3] >> (7 - (x & 7))) & 1;
}

void put_row_1(GdiSurface *s, int x, int y, int n, const uint32_t *in) {
  uint8_t *row = Row1(s, y);
  for (int i = 0; i < n; ++i, ++x) {
    uint8_t bit = uint8_t(0x80 >> (x & 7));
    row[x >> 3] = (in[i] & 1) ? uint8_t(row[x >> 3] | bit) : uint8_t(row[x >> 3] & ~bit);
  }
}

// Whole bytes inside the span are done a byte at a time: with and/xor each
// 0 or 1, the byte masks are 0x00 or 0xFF.
void solid_rect_1(GdiSurface *s, const RECT *r, uint32_t andBits, uint32_t xorBits) {
  uint8_t a = (andBits & 1) ? 0xFF : 0x00;
  uint8_t x8 = (xorBits & 1) ? 0xFF : 0x00;
  for (int y = r->top; y < r->bottom; ++y) {
    uint8_t *row = Row1(s, y);
    int x = r->left;
    for (; x < r->right && (x & 7); ++x) set_pixel_1(s, x, y, ((get_pixel_1(s, x, y) & a) ^ x8) & 1);
    for (; x + 8 <= r->right; x += 8) row[x >> 3] = uint8_t((row[x >> 3] & a) ^ x8);
    for (; x < r->right; ++x) set_pixel_1(s, x, y, ((get_pixel_1(s, x, y) & a) ^ x8) & 1);
  }
}

void copy_rect_1(GdiSurface *dst, const RECT *r, const GdiSurface *src, int sx, int sy) {
  int n = r->right - r->left;
  int h = r->bottom - r->top;
  bool upwards = dst->bits == src->bits && sy < r->top;
  std::vector<uint32_t> row(static_cast<size_t>(n));
  for (int i = 0; i < h; ++i) {
    int k = upwards ? h - 1 - i : i;
    get_row_1(src, sx, sy + k, n, row.data());
    put_row_1(dst, r->left, r->top + k, n, row.data());
  }
}

}  // namespace

const GdiPrims kGdiPrims1 = {
    .bitsPerPixel = 1,
    .get_pixel = get_pixel_1,
    .set_pixel = set_pixel_1,
    .get_row = get_row_1,
    .put_row = put_row_1,
    .solid_rect = solid_rect_1,
    .copy_rect = copy_rect_1,
};
