// Frames of our own drawing: pixel pictures from DIBs and the screen, the
// packed-channel blend and bilinear scale, and their way onto the screen.
#include "imaging/frames.h"

#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// AVX2 beside SSE2 where the compiler can make it and the processor is asked
// at run time (the native 64-bit build); the same results either way.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#define KVA_FRAMES_AVX2 1
#include <immintrin.h>
#endif

#include "imaging/dib.h"

namespace {

// The header of a top-down 32-bit DIB of width x height.
BITMAPINFO TopDownInfo(LONG width, LONG height) {
  BITMAPINFO info;
  memset(&info, 0, sizeof info);
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

// Reads a device bitmap of the pixels' size into them.
BOOL ReadBitmap(HDC dc, HBITMAP bitmap, PIXELS *out) {
  BITMAPINFO info = TopDownInfo(out->width, out->height);
  return GetDIBits(dc, bitmap, 0, UINT(out->height), out->bits, &info, DIB_RGB_COLORS) == out->height;
}

// a + (b - a) * w / 256 on each of the three channels of 0x00RRGGBB at once
// (w 0..256; red and blue share one multiply, never carrying into each other).
inline DWORD Lerp(DWORD a, DWORD b, DWORD w) {
  DWORD rb = ((a & 0xFF00FFu) * (256 - w) + (b & 0xFF00FFu) * w) >> 8;
  DWORD g = ((a & 0x00FF00u) * (256 - w) + (b & 0x00FF00u) * w) >> 8;
  return (rb & 0xFF00FFu) | (g & 0x00FF00u);
}

#if KVA_FRAMES_AVX2
bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// BlendRow's lanes eight pixels at a time; how many pixels it did (a multiple of 8).
__attribute__((target("avx2"))) size_t BlendRowAvx2(const DWORD *a, const DWORD *b, DWORD w, DWORD *out, size_t n) {
  const __m256i zero = _mm256_setzero_si256(), colour = _mm256_set1_epi32(0x00FFFFFF);
  const __m256i wa = _mm256_set1_epi16(short(256 - w)), wb = _mm256_set1_epi16(short(w));
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a + i));
    __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b + i));
    __m256i lo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(va, zero), wa),
                                  _mm256_mullo_epi16(_mm256_unpacklo_epi8(vb, zero), wb));
    __m256i hi = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(va, zero), wa),
                                  _mm256_mullo_epi16(_mm256_unpackhi_epi8(vb, zero), wb));
    __m256i packed = _mm256_packus_epi16(_mm256_srli_epi16(lo, 8), _mm256_srli_epi16(hi, 8));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), _mm256_and_si256(packed, colour));
  }
  return i;
}

// ScaleRow's lanes four output pixels at a time (a source of two columns or
// more); how many it did (a multiple of 4).
// 'pairs' holds each output pixel's weights as PairWeights lays them out.
__attribute__((target("avx2"))) LONG ScaleRowAvx2(const DWORD *row, const LONG *columns, const uint16_t *pairs, LONG n,
                                                  DWORD *out) {
  const __m256i zero = _mm256_setzero_si256(), colour = _mm256_set1_epi32(0x00FFFFFF);
  auto pair = [&](LONG k) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(pairs + 8 * size_t(k))); };
  auto two = [&](LONG k) { return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(row + columns[k])); };
  LONG i = 0;
  for (; i + 4 <= n; i += 4) {
    __m256i p = _mm256_set_m128i(_mm_unpacklo_epi64(two(i + 2), two(i + 3)), _mm_unpacklo_epi64(two(i), two(i + 1)));
    __m256i lo = _mm256_mullo_epi16(_mm256_unpacklo_epi8(p, zero), _mm256_set_m128i(pair(i + 2), pair(i)));
    __m256i hi = _mm256_mullo_epi16(_mm256_unpackhi_epi8(p, zero), _mm256_set_m128i(pair(i + 3), pair(i + 1)));
    __m256i sum = _mm256_unpacklo_epi64(_mm256_add_epi16(lo, _mm256_srli_si256(lo, 8)),
                                        _mm256_add_epi16(hi, _mm256_srli_si256(hi, 8)));
    __m256i packed = _mm256_and_si256(_mm256_packus_epi16(_mm256_srli_epi16(sum, 8), zero), colour);
    __m256i four = _mm256_permute4x64_epi64(packed, 0x08);  // the low halves of both lanes
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm256_castsi256_si128(four));
  }
  return i;
}

// Each output pixel's weights as 16-bit lanes: four of the left pixel's
// (256 - w), four of the right's (w); 8 a pixel in 'pairs'.
void PairWeights(const DWORD *weights, LONG n, uint16_t *pairs) {
  for (LONG i = 0; i < n; ++i)
    for (int k = 0; k < 8; ++k) pairs[8 * size_t(i) + size_t(k)] = uint16_t(k < 4 ? 256 - weights[i] : weights[i]);
}
#endif

// out[i] = Lerp(a[i], b[i], w) for n pixels; four at a time in 16-bit lanes
// where SSE2 is there (the same results: each lane holds at most 255 * 256).
void BlendRow(const DWORD *a, const DWORD *b, DWORD w, DWORD *out, size_t n) {
  size_t i = 0;
#if KVA_FRAMES_AVX2
  if (HasAvx2()) i = BlendRowAvx2(a, b, w, out, n);
#endif
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i wa = _mm_set1_epi16(short(256 - w)), wb = _mm_set1_epi16(short(w));
  for (; i + 4 <= n; i += 4) {
    __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + i));
    __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + i));
    __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(va, zero), wa),
                               _mm_mullo_epi16(_mm_unpacklo_epi8(vb, zero), wb));
    __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(va, zero), wa),
                               _mm_mullo_epi16(_mm_unpackhi_epi8(vb, zero), wb));
    __m128i packed = _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8));
    // The fourth byte of each pixel stays 0, as the scalar form leaves it.
    packed = _mm_and_si128(packed, _mm_set1_epi32(0x00FFFFFF));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), packed);
  }
#endif
  for (; i < n; ++i) out[i] = Lerp(a[i], b[i], w);
}

// Where output sample i of n falls in a part starting at 'start' of 'length'
// (1/65536 pixel) of a side of 'side' pixels: the first source pixel and the
// weight of the next (0..255), held inside the side.
void MapSample(int64_t start, int64_t length, LONG i, LONG n, LONG side, LONG *index, DWORD *weight) {
  int64_t v = start + ((2 * int64_t(i) + 1) * length) / (2 * int64_t(n)) - 32768;
  int64_t last = int64_t(side - 1) << 16;
  if (v < 0) v = 0;
  if (v > last) v = last;
  *index = LONG(v >> 16);
  *weight = DWORD(v & 0xFFFF) >> 8;
}

// One source row resampled horizontally by the column tables ('pairs', when
// given, for the AVX2 lanes: PairWeights of 'weights'). With SSE2 and
// a source of two columns or more, two pixels at a time in 16-bit lanes (the
// tables never name the last column there, so x + 1 is inside the row).
void ScaleRow(const DWORD *row, const LONG *columns, const DWORD *weights, const uint16_t *pairs, LONG lastColumn,
              LONG n, DWORD *out) {
  LONG i = 0;
#if KVA_FRAMES_AVX2
  if (lastColumn > 0 && pairs) i = ScaleRowAvx2(row, columns, pairs, n, out);
#endif
#if defined(__SSE2__)
  if (lastColumn > 0) {
    const __m128i zero = _mm_setzero_si128(), colour = _mm_set1_epi32(0x00FFFFFF);
    auto pair = [&](LONG k) {  // lanes 0-3: the left pixel's weight, 4-7: the right's
      return _mm_unpacklo_epi64(_mm_set1_epi16(short(256 - weights[k])), _mm_set1_epi16(short(weights[k])));
    };
    for (; i + 2 <= n; i += 2) {
      __m128i p = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(row + columns[i])),
                                     _mm_loadl_epi64(reinterpret_cast<const __m128i *>(row + columns[i + 1])));
      __m128i lo = _mm_mullo_epi16(_mm_unpacklo_epi8(p, zero), pair(i));
      __m128i hi = _mm_mullo_epi16(_mm_unpackhi_epi8(p, zero), pair(i + 1));
      __m128i sum = _mm_unpacklo_epi64(_mm_add_epi16(lo, _mm_srli_si128(lo, 8)), _mm_add_epi16(hi, _mm_srli_si128(hi, 8)));
      __m128i packed = _mm_and_si128(_mm_packus_epi16(_mm_srli_epi16(sum, 8), zero), colour);
      _mm_storel_epi64(reinterpret_cast<__m128i *>(out + i), packed);
    }
  }
#endif
  for (; i < n; ++i) {
    LONG x = columns[i];
    LONG next = x < lastColumn ? x + 1 : x;
    out[i] = Lerp(row[x], row[next], weights[i]);
  }
}

}  // namespace

BOOL AllocatePixels(PIXELS *out, LONG width, LONG height) {
  FreePixels(out);
  if (width < 1 || height < 1) return FALSE;
  out->bits = static_cast<DWORD *>(malloc(size_t(width) * size_t(height) * sizeof(DWORD)));
  if (!out->bits) return FALSE;
  out->width = width;
  out->height = height;
  return TRUE;
}

void FreePixels(PIXELS *pixels) {
  free(pixels->bits);
  pixels->bits = nullptr;
  pixels->width = 0;
  pixels->height = 0;
}

BOOL PixelsFromDib(HDC dc, HGLOBAL dib, PIXELS *out) {
  BYTE *locked = LockDib(dib);
  if (!locked) return FALSE;
  auto *header = reinterpret_cast<BITMAPINFOHEADER *>(locked);
  LONG width = header->biWidth, height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
  HBITMAP bitmap = CreateDIBitmap(dc, header, CBM_INIT, DibPixelRows(locked), reinterpret_cast<BITMAPINFO *>(locked),
                                  DIB_RGB_COLORS);
  GlobalUnlock(dib);
  if (!bitmap) return FALSE;
  BOOL ok = AllocatePixels(out, width, height) && ReadBitmap(dc, bitmap, out);
  DeleteObject(bitmap);
  if (!ok) FreePixels(out);
  return ok;
}

BOOL PixelsFromScreen(HDC dc, LONG x, LONG y, LONG w, LONG h, PIXELS *out) {
  if (!AllocatePixels(out, w, h)) return FALSE;
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP bitmap = memory ? CreateCompatibleBitmap(dc, w, h) : nullptr;
  BOOL ok = FALSE;
  if (bitmap) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    ok = BitBlt(memory, 0, 0, w, h, dc, x, y, SRCCOPY);
    SelectObject(memory, old);
    ok = ok && ReadBitmap(dc, bitmap, out);
    DeleteObject(bitmap);
  }
  if (memory) DeleteDC(memory);
  if (!ok) FreePixels(out);
  return ok;
}

BOOL PixelsIntoDib(const PIXELS *pixels, HGLOBAL dib) {
  BYTE *locked = LockDib(dib);
  if (!locked) return FALSE;
  auto *header = reinterpret_cast<BITMAPINFOHEADER *>(locked);
  bool topDown = header->biHeight < 0;
  LONG height = topDown ? -header->biHeight : header->biHeight;
  BOOL ok = header->biBitCount == 24 && header->biWidth == pixels->width && height == pixels->height;
  if (ok) {
    BYTE *rows = DibPixelRows(locked);
    uint64_t stride = DibStride(pixels->width, 24);
    for (LONG y = 0; y < height; ++y) {
      BYTE *row = rows + (topDown ? y : height - 1 - y) * stride;
      const DWORD *in = pixels->bits + size_t(y) * size_t(pixels->width);
      for (LONG x = 0; x < pixels->width; ++x) {
        row[3 * x] = BYTE(in[x]);
        row[3 * x + 1] = BYTE(in[x] >> 8);
        row[3 * x + 2] = BYTE(in[x] >> 16);
      }
    }
  }
  GlobalUnlock(dib);
  return ok;
}

HGLOBAL DibFromPixels(const PIXELS *pixels) {
  HGLOBAL dib = CreateDib(pixels->width, pixels->height, nullptr, 24);
  if (dib && !PixelsIntoDib(pixels, dib)) {
    GlobalFree(dib);
    return nullptr;
  }
  return dib;
}

void BlendPixels(const PIXELS *from, const PIXELS *to, LONG weight, PIXELS *out) {
  DWORD w = weight < 0 ? 0 : weight > 256 ? 256 : DWORD(weight);
  size_t n = size_t(out->width) * size_t(out->height);
  BlendRow(from->bits, to->bits, w, out->bits, n);
}

LONG BandRows(LONG width, LONG height) {
  constexpr size_t kBandBytes = 256 * 1024;  // inside a core's own cache
  size_t rows = kBandBytes / (size_t(width > 0 ? width : 1) * sizeof(DWORD));
  if (rows < 1) rows = 1;
  return LONG(rows < size_t(height) ? rows : size_t(height));
}

BOOL ShowBlend(const PIXELS *from, const PIXELS *to, LONG weight, HDC dc, LONG x, LONG y, PIXELS *band) {
  LONG rows = BandRows(to->width, to->height);
  if (band->width != to->width || band->height != rows || !band->bits) {
    if (!AllocatePixels(band, to->width, rows)) return FALSE;
  }
  DWORD w = weight < 0 ? 0 : weight > 256 ? 256 : DWORD(weight);
  PRESENTER direct{};
  for (LONG top = 0; top < to->height; top += rows) {
    PIXELS piece = *band;
    piece.height = to->height - top < rows ? to->height - top : rows;
    size_t at = size_t(top) * size_t(to->width), n = size_t(piece.height) * size_t(to->width);
    BlendRow(from->bits + at, to->bits + at, w, piece.bits, n);
    if (!PresentPixels(&direct, dc, x, y + top, &piece)) return FALSE;
  }
  return TRUE;
}

void ScalePart(const PIXELS *source, const PIXELPART *part, PIXELS *out) {
  ScalePartRows(source, part, out->height, 0, out);
}

void ScalePartRows(const PIXELS *source, const PIXELPART *part, LONG height, LONG firstRow, PIXELS *out) {
  LONG ow = out->width, oh = height;
  // Column tables, then two resampled source rows that the output rows
  // blend; a row is resampled only when the output first needs it.
  auto *columns = static_cast<LONG *>(malloc(size_t(ow) * sizeof(LONG)));
  auto *weights = static_cast<DWORD *>(malloc(size_t(ow) * sizeof(DWORD)));
  auto *rows = static_cast<DWORD *>(malloc(2 * size_t(ow) * sizeof(DWORD)));
  if (!columns || !weights || !rows) {
    free(columns), free(weights), free(rows);
    return;
  }
  const LONG lastColumn = source->width - 1, lastRow = source->height - 1;
  for (LONG i = 0; i < ow; ++i) {
    MapSample(part->x, part->w, i, ow, source->width, &columns[i], &weights[i]);
    // The last column as all of the pixel after the one before it.
    if (columns[i] == lastColumn && lastColumn > 0) columns[i] = lastColumn - 1, weights[i] = 256;
  }
  uint16_t *pairs = nullptr;
#if KVA_FRAMES_AVX2
  if (HasAvx2() && (pairs = static_cast<uint16_t *>(malloc(8 * size_t(ow) * sizeof(uint16_t))))) PairWeights(weights, ow, pairs);
#endif
  LONG held[2] = {-1, -1};  // the source rows in rows[0] and rows[1]
  for (LONG j = firstRow; j < firstRow + out->height && j < oh; ++j) {
    LONG y0;
    DWORD wy;
    MapSample(part->y, part->h, j, oh, source->height, &y0, &wy);
    LONG y1 = y0 < lastRow ? y0 + 1 : y0;
    // The lower row of the last output row is often this one's upper row.
    if (held[1] == y0) {
      memcpy(rows, rows + ow, size_t(ow) * sizeof(DWORD));
      held[0] = y0;
    }
    if (held[0] != y0) {
      ScaleRow(source->bits + size_t(y0) * size_t(source->width), columns, weights, pairs, lastColumn, ow, rows);
      held[0] = y0;
    }
    if (held[1] != y1) {
      ScaleRow(source->bits + size_t(y1) * size_t(source->width), columns, weights, pairs, lastColumn, ow, rows + ow);
      held[1] = y1;
    }
    BlendRow(rows, rows + ow, wy, out->bits + size_t(j - firstRow) * size_t(ow), size_t(ow));
  }
  free(columns);
  free(weights);
  free(pairs);
  free(rows);
}

BOOL PresentPixels(PRESENTER *presenter, HDC dc, LONG x, LONG y, const PIXELS *pixels) {
  // Straight from the rows to the screen: a frame a tick, so no copy between.
  ReleasePresenter(presenter);
  BITMAPINFO info = TopDownInfo(pixels->width, pixels->height);
  return SetDIBitsToDevice(dc, x, y, DWORD(pixels->width), DWORD(pixels->height), 0, 0, 0, UINT(pixels->height),
                           pixels->bits, &info, DIB_RGB_COLORS) == pixels->height;
}

void ReleasePresenter(PRESENTER *presenter) {
  if (presenter->bitmap) DeleteObject(presenter->bitmap);
  presenter->bitmap = nullptr;
  presenter->width = 0;
  presenter->height = 0;
}
