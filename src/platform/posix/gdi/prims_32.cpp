// Primitives of the 32-bit format: one 0x00RRGGBB word per pixel. The format
// of depth-24 screens and of the bitmaps compatible with them.
#include <cstring>

#include "platform/posix/gdi/gdi_internal.h"

namespace {

uint32_t *Row32(const GdiSurface *s, int y) {
  return reinterpret_cast<uint32_t *>(s->bits + ptrdiff_t(y) * s->stride);
}

uint32_t get_pixel_32(const GdiSurface *s, int x, int y) { return Row32(s, y)[x]; }

void set_pixel_32(GdiSurface *s, int x, int y, uint32_t pixel) {
  Row32(s, y)[x] = pixel & 0x00FFFFFF;
}

void get_row_32(const GdiSurface *s, int x, int y, int n, uint32_t *out) {
  std::memcpy(out, Row32(s, y) + x, size_t(n) * 4);
}

void put_row_32(GdiSurface *s, int x, int y, int n, const uint32_t *in) {
  uint32_t *row = Row32(s, y) + x;
  for (int i = 0; i < n; ++i) row[i] = in[i] & 0x00FFFFFF;
}

// n words of 'value' from p. Long runs (whole rectangles of whole rows) go
// through the string store, which (as memset does) writes whole cache lines
// without reading them first; for single rows the plain loop is faster.
void FillWords(uint32_t *p, size_t n, uint32_t value) {
#if defined(__x86_64__) || defined(__i386__)
  if (n >= 65536) {
    __asm__ volatile("rep stosl" : "+D"(p), "+c"(n) : "a"(value) : "memory");
    return;
  }
#endif
  for (size_t i = 0; i < n; ++i) p[i] = value;
}

void solid_rect_32(GdiSurface *s, const RECT *r, uint32_t andBits, uint32_t xorBits) {
  andBits &= 0x00FFFFFF;
  xorBits &= 0x00FFFFFF;
  if (andBits == 0 && r->left == 0 && ptrdiff_t(r->right) * 4 == s->stride) {  // whole rows: one run
    FillWords(Row32(s, r->top), size_t(r->right) * size_t(r->bottom - r->top), xorBits);
    return;
  }
  for (int y = r->top; y < r->bottom; ++y) {
    uint32_t *row = Row32(s, y);
    if (andBits == 0) {
      FillWords(row + r->left, size_t(r->right - r->left), xorBits);
    } else {
      for (int x = r->left; x < r->right; ++x) row[x] = (row[x] & andBits) ^ xorBits;
    }
  }
}

// Rows are moved with memmove (safe within a row); when the source lies
// below the destination on the same surface the rows go bottom-up.
void copy_rect_32(GdiSurface *dst, const RECT *r, const GdiSurface *src, int sx, int sy) {
  int n = r->right - r->left;
  int h = r->bottom - r->top;
  bool upwards = dst->bits == src->bits && sy < r->top;
  for (int i = 0; i < h; ++i) {
    int k = upwards ? h - 1 - i : i;
    std::memmove(Row32(dst, r->top + k) + r->left, Row32(src, sy + k) + sx, size_t(n) * 4);
  }
}

}  // namespace

const GdiPrims kGdiPrims32 = {
    .bitsPerPixel = 32,
    .get_pixel = get_pixel_32,
    .set_pixel = set_pixel_32,
    .get_row = get_row_32,
    .put_row = put_row_32,
    .solid_rect = solid_rect_32,
    .copy_rect = copy_rect_32,
};
