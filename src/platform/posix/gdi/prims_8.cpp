// Primitives of the 8-bit indexed format: one system-palette index per byte.
// Used for palette screens of depth 8, 4 and 1 and their compatible bitmaps;
// 'pixelMask' keeps values below 2^depth.
#include <cstring>

#include "platform/posix/gdi/gdi_internal.h"

namespace {

// Reads, writes, fills and copies pixels stored one byte each, and offers these routines to the
// rest of GDI through the kGdiPrims8 table. Coordinates are used unchecked, so callers must clip
// to the surface first.
uint8_t *Row8(const GdiSurface *s, int y) { return s->bits + ptrdiff_t(y) * s->stride; }

uint32_t get_pixel_8(const GdiSurface *s, int x, int y) { return Row8(s, y)[x]; }

void set_pixel_8(GdiSurface *s, int x, int y, uint32_t pixel) {
  Row8(s, y)[x] = uint8_t(pixel & s->pixelMask);
}

void get_row_8(const GdiSurface *s, int x, int y, int n, uint32_t *out) {
  const uint8_t *row = Row8(s, y) + x;
  for (int i = 0; i < n; ++i) out[i] = row[i];
}

void put_row_8(GdiSurface *s, int x, int y, int n, const uint32_t *in) {
  uint8_t *row = Row8(s, y) + x;
  uint32_t mask = s->pixelMask;
  for (int i = 0; i < n; ++i) row[i] = uint8_t(in[i] & mask);
}

void solid_rect_8(GdiSurface *s, const RECT *r, uint32_t andBits, uint32_t xorBits) {
  // Each pixel becomes (old and a) xor x8. With mask 0x0F, and 0xFF, xor 0xFF, a pixel of 3 turns
  // into 12, staying within the depth.
  uint8_t a = uint8_t(andBits & s->pixelMask);
  uint8_t x8 = uint8_t(xorBits & s->pixelMask);
  // One run is possible only when the width equals the stride, leaving no padding between rows.
  if (a == 0 && r->left == 0 && r->right == s->stride) {  // whole rows: one run
    std::memset(Row8(s, r->top), x8, size_t(r->right) * size_t(r->bottom - r->top));
    return;
  }
  for (int y = r->top; y < r->bottom; ++y) {
    uint8_t *row = Row8(s, y);
    if (a == 0) {
      std::memset(row + r->left, x8, size_t(r->right - r->left));
    } else {
      for (int x = r->left; x < r->right; ++x) row[x] = uint8_t((row[x] & a) ^ x8);
    }
  }
}

void copy_rect_8(GdiSurface *dst, const RECT *r, const GdiSurface *src, int sx, int sy) {
  int n = r->right - r->left;
  int h = r->bottom - r->top;
  // Moving rows 3 to 6 onto 5 to 8 must start with the last, or rows 5 and 6 would be overwritten
  // before being read.
  bool upwards = dst->bits == src->bits && sy < r->top;
  for (int i = 0; i < h; ++i) {
    int k = upwards ? h - 1 - i : i;
    // Bytes move unmasked, so the source must already fit the destination's pixelMask.
    std::memmove(Row8(dst, r->top + k) + r->left, Row8(src, sy + k) + sx, size_t(n));
  }
}

}  // namespace

const GdiPrims kGdiPrims8 = {
    .bitsPerPixel = 8,
    .get_pixel = get_pixel_8,
    .set_pixel = set_pixel_8,
    .get_row = get_row_8,
    .put_row = put_row_8,
    .solid_rect = solid_rect_8,
    .copy_rect = copy_rect_8,
};
