// The JPEG decoder: stb_image compiled here for JPEG alone, without SIMD and
// without files, behind a check of the stream's structure and size, and a
// conversion to a packed DIB.
#include "imaging/jpeg.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "imaging/dib.h"

#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_SIMD
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_NO_FAILURE_STRINGS
#define STBI_MAX_DIMENSIONS 16384
// Zeroed memory: a damaged stream leaves parts of the picture undecoded,
// which are then black on every target rather than whatever memory held.
#define STBI_MALLOC(size) std::calloc(1, size)
#define STBI_REALLOC(p, size) std::realloc(p, size)
#define STBI_FREE(p) std::free(p)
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

// Reads a big-endian 16-bit number.
size_t Be16(const BYTE *p) { return size_t(p[0]) << 8 | p[1]; }

// 1 when the Huffman tables of a DHT segment's 'size' bytes are each whole
// and can be built: a class of 0 or 1, a slot of 0 to 3, at most 256 codes,
// and code lengths that leave every code shorter than its length's range
// (so no code is all one bits).
int CheckHuffmanTables(const BYTE *p, size_t size) {
  while (size > 0) {
    if (size < 17 || (p[0] >> 4) > 1 || (p[0] & 15) > 3) return 0;
    size_t codes = 0;
    uint32_t code = 0;
    for (int length = 1; length <= 16; ++length) {
      codes += p[length];
      code += p[length];
      if (p[length] && code >= (1u << length)) return 0;
      code <<= 1;
    }
    if (codes > 256 || size < 17 + codes) return 0;
    p += 17 + codes;
    size -= 17 + codes;
  }
  return 1;
}

// 1 when the stream is a JPEG of the one kind the player shows, as kvamake
// writes it: a baseline frame (SOF0 or SOF1) of 1 or 3 components and one
// scan, whose segments each lie inside the stream and whose Huffman tables
// can be built; after the scan only restart markers and the end may come.
// Progressive, lossless, arithmetic-coded and multi-scan streams are not
// shown (their stand-in plays). This is checked before the decoder reads
// anything, so that it only ever meets streams of that narrow kind.
int CheckBaselineStream(const BYTE *p, size_t size) {
  if (size < 4 || p[0] != 0xFF || p[1] != 0xD8) return 0;
  size_t at = 2;
  int frame = 0;
  for (;;) {
    if (at + 4 > size || p[at] != 0xFF) return 0;
    while (at + 4 <= size && p[at + 1] == 0xFF) ++at;  // fill bytes
    if (at + 4 > size) return 0;
    const BYTE marker = p[at + 1];
    const size_t length = Be16(p + at + 2);
    if (length < 2 || at + 2 + length > size) return 0;
    const BYTE *segment = p + at + 4;
    if (marker == 0xC0 || marker == 0xC1) {
      if (frame || length < 8 || (segment[5] != 1 && segment[5] != 3) || length != 8 + 3 * size_t(segment[5]))
        return 0;
      frame = 1;
    } else if (marker >= 0xC2 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      return 0;  // another kind of frame
    } else if (marker == 0xC4 || marker == 0xCC) {
      if (marker == 0xCC || !CheckHuffmanTables(segment, length - 2)) return 0;
    } else if (marker == 0xDA) {
      at += 2 + length;
      break;
    } else if (marker == 0xD8 || marker == 0xD9 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      return 0;  // no segment of its own before the scan
    }
    at += 2 + length;
  }
  if (!frame) return 0;
  // The entropy-coded data: 0xFF is followed by 0 (a data byte), a restart
  // marker, or the end of the image.
  for (const BYTE *q = p + at, *end = p + size; q + 1 < end;) {
    q = static_cast<const BYTE *>(std::memchr(q, 0xFF, size_t(end - q)));
    if (!q || q + 1 >= end) break;
    const BYTE next = q[1];
    if (next == 0xD9) return 1;
    if (next != 0x00 && next != 0xFF && (next < 0xD0 || next > 0xD7)) return 0;
    q += next == 0xFF ? 1 : 2;
  }
  return 1;  // cut short: what is there decodes, the rest stays dark
}

}  // namespace

int JpegDimensions(const BYTE *stream, size_t size, LONG *width, LONG *height) {
  int w = 0, h = 0, channels = 0;
  if (!stream || size < 4 || size > size_t(INT_MAX) || !CheckBaselineStream(stream, size)) return 0;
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
  // The picture is made once the decoder has let go of its own buffers, so
  // that they and the picture are never all held at once.
  int gotW = 0, gotH = 0, channels = 0;
  stbi_uc *pixels = stbi_load_from_memory(stream, int(size), &gotW, &gotH, &channels, 3);
  HGLOBAL dib = pixels && gotW == w && gotH == h ? CreateDib(w, h, nullptr, 24) : nullptr;
  BYTE *p = dib ? LockDib(dib) : nullptr;
  if (p) {
    PixelsIntoDib(pixels, w, h, p);
    GlobalUnlock(dib);
  }
  stbi_image_free(pixels);
  if (!p) {
    if (dib) GlobalFree(dib);
    return nullptr;
  }
  return dib;
}
