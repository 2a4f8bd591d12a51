// The JPEG decoder: stb_image compiled here for JPEG alone, without SIMD and
// without files, behind a size check and a conversion to a packed DIB.
#include "imaging/jpeg.h"

#include <climits>
#include <cstring>

#include "imaging/dib.h"

#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_SIMD
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_NO_FAILURE_STRINGS
#define STBI_MAX_DIMENSIONS 16384
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

namespace {

// Copies 'pixels' (RGB, top-down, width x height) into the 24-bit DIB's
// bottom-up BGR rows.
void PixelsIntoDib(const stbi_uc *pixels, LONG width, LONG height, BYTE *dib) {
  BYTE *rows = DibPixelRows(dib);
  const uint64_t stride = DibStride(width, 24);
  for (LONG y = 0; y < height; ++y) {
    const stbi_uc *from = pixels + uint64_t(y) * uint64_t(width) * 3;
    BYTE *to = rows + uint64_t(height - 1 - y) * stride;
    for (LONG x = 0; x < width; ++x) {
      to[0] = from[2];
      to[1] = from[1];
      to[2] = from[0];
      from += 3;
      to += 3;
    }
  }
}

}  // namespace

int JpegDimensions(const BYTE *stream, size_t size, LONG *width, LONG *height) {
  int w = 0, h = 0, channels = 0;
  if (!stream || size < 4 || size > size_t(INT_MAX)) return 0;
  if (!stbi_info_from_memory(stream, int(size), &w, &h, &channels) || w < 1 || h < 1) return 0;
  *width = w;
  *height = h;
  return 1;
}

HGLOBAL DecodeJpegDib(const BYTE *stream, size_t size, LONG width, LONG height) {
  LONG w = 0, h = 0;
  if (!JpegDimensions(stream, size, &w, &h)) return nullptr;
  if (uint64_t(w) * uint64_t(h) > kMaxJpegPixels) return nullptr;
  if ((width > 0 || height > 0) && (w != width || h != height)) return nullptr;
  HGLOBAL dib = CreateDib(w, h, nullptr, 24);
  if (!dib) return nullptr;
  int gotW = 0, gotH = 0, channels = 0;
  stbi_uc *pixels = stbi_load_from_memory(stream, int(size), &gotW, &gotH, &channels, 3);
  BYTE *p = pixels && gotW == w && gotH == h ? LockDib(dib) : nullptr;
  if (p) {
    PixelsIntoDib(pixels, w, h, p);
    GlobalUnlock(dib);
  }
  stbi_image_free(pixels);
  if (!p) {
    GlobalFree(dib);
    return nullptr;
  }
  return dib;
}
