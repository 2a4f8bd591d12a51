// Separable Lanczos-3 resampling of 3-byte pixels. Each direction has a
// filter table made once per call (for every output pixel its first source
// pixel and a fixed number of 14-bit weights); one pass runs along the rows
// and one across them, through a 16-bit intermediate that keeps 4 bits below
// the 8 of a channel, so the two roundings cost no precision. The pass
// across the rows works on whole rows at a time, which compilers vectorise.
#include "imaging/resample.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "imaging/dib.h"

namespace {

constexpr int kWeightBits = 14;        // the weights of one output pixel sum to 1 << 14
constexpr int kExtraBits = 4;          // fraction bits the intermediate keeps
constexpr double kLobes = 3.0;         // Lanczos-3
constexpr double kPi = 3.14159265358979323846;
constexpr size_t kChunk = 512;         // values the pass across rows sums at once
constexpr int kMaxTaps = 256;          // shrinking by up to 42 times in one call

// For every output pixel of one direction: the first source pixel (counted
// from 'first', the lowest one any output reads) and 'taps' weights.
struct FILTERTABLE {
  int taps;
  LONG first, last;   // the source pixels read, inclusive
  LONG *start;        // per output pixel, relative to 'first'
  int16_t *weights;   // 'taps' per output pixel
};

double Lanczos(double x) {
  if (x == 0.0) return 1.0;
  if (x <= -kLobes || x >= kLobes) return 0.0;
  double px = kPi * x;
  return kLobes * std::sin(px) * std::sin(px / kLobes) / (px * px);
}

void FreeTable(FILTERTABLE *t) {
  std::free(t->start);
  std::free(t->weights);
  t->start = nullptr;
  t->weights = nullptr;
}

// Turns the real weights of one output pixel into integers that sum to
// exactly 1 << kWeightBits (the rounding left over goes to the largest).
void QuantiseWeights(const double *w, int taps, int16_t *out) {
  double sum = 0;
  for (int k = 0; k < taps; ++k) sum += w[k];
  int total = 0, largest = 0;
  for (int k = 0; k < taps; ++k) {
    out[k] = int16_t(std::lround(w[k] / sum * (1 << kWeightBits)));
    total += out[k];
    if (out[k] > out[largest]) largest = k;
  }
  out[largest] = int16_t(out[largest] + ((1 << kWeightBits) - total));
}

// The weights of output pixel 'i' (of 'scaled' across the whole scaled
// side) over a source side of 'src' pixels: pixel centres are matched, the
// kernel is widened by the shrink factor when shrinking, and taps beyond an
// edge count for the edge pixel. 'start' is absolute here.
void FillOutputPixel(FILTERTABLE *t, LONG src, LONG scaled, LONG i, LONG at, double *w) {
  const double ratio = double(src) / double(scaled);
  const double widen = ratio > 1.0 ? ratio : 1.0;
  const double support = kLobes * widen;
  const double centre = (double(i) + 0.5) * ratio - 0.5;
  LONG lo = LONG(std::floor(centre - support)) + 1, hi = LONG(std::ceil(centre + support)) - 1;
  LONG clampedLo = lo < 0 ? 0 : (lo >= src ? src - 1 : lo);
  LONG start = clampedLo > src - t->taps ? src - t->taps : clampedLo;
  for (int k = 0; k < t->taps; ++k) w[k] = 0.0;
  for (LONG j = lo; j <= hi; ++j) {
    LONG s = j < 0 ? 0 : (j >= src ? src - 1 : j);
    LONG slot = s - start;
    if (slot >= 0 && slot < t->taps) w[slot] += Lanczos((double(j) - centre) / widen);
  }
  t->start[at] = start;
  QuantiseWeights(w, t->taps, t->weights + size_t(t->taps) * size_t(at));
}

// The table for output pixels offset .. offset + count - 1 of a side scaled
// from 'src' to 'scaled' pixels. 1, or 0 when it would need more than
// kMaxTaps weights a pixel or memory runs out.
int MakeTable(FILTERTABLE *t, LONG src, LONG scaled, LONG offset, LONG count) {
  const double ratio = double(src) / double(scaled);
  const double support = kLobes * (ratio > 1.0 ? ratio : 1.0);
  double taps = std::ceil(2.0 * support);
  t->taps = taps > double(src) ? int(src) : (taps > kMaxTaps ? kMaxTaps + 1 : int(taps));
  if (t->taps > kMaxTaps) return 0;
  t->start = static_cast<LONG *>(std::malloc(sizeof(LONG) * size_t(count)));
  t->weights = static_cast<int16_t *>(std::malloc(sizeof(int16_t) * size_t(t->taps) * size_t(count)));
  auto *w = static_cast<double *>(std::malloc(sizeof(double) * size_t(t->taps)));
  if (!t->start || !t->weights || !w) {
    std::free(w);
    FreeTable(t);
    return 0;
  }
  t->first = src;
  t->last = 0;
  for (LONG i = 0; i < count; ++i) {
    FillOutputPixel(t, src, scaled, offset + i, i, w);
    if (t->start[i] < t->first) t->first = t->start[i];
    if (t->start[i] + t->taps - 1 > t->last) t->last = t->start[i] + t->taps - 1;
  }
  std::free(w);
  for (LONG i = 0; i < count; ++i) t->start[i] -= t->first;
  return 1;
}

// A sum of weighted values as the next stage stores it: 16-bit with
// kExtraBits of fraction from 8-bit values, 8-bit (clamped) from those.
template <typename Out>
Out Store(int32_t sum);
template <>
int16_t Store<int16_t>(int32_t sum) {
  return int16_t((sum + (1 << (kWeightBits - kExtraBits - 1))) >> (kWeightBits - kExtraBits));
}
template <>
BYTE Store<BYTE>(int32_t sum) {
  int32_t v = (sum + (1 << (kWeightBits + kExtraBits - 1))) >> (kWeightBits + kExtraBits);
  return BYTE(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// One row along: 'count' output pixels from the row 'in' (pixel 0 being
// the table's first source pixel), with TAPS weights each (0: t.taps).
template <int TAPS, typename In, typename Out>
void FilterAlongTaps(const In *in, const FILTERTABLE &t, Out *out, LONG count) {
  const int taps = TAPS ? TAPS : t.taps;
  for (LONG x = 0; x < count; ++x) {
    const In *p = in + 3 * size_t(t.start[x]);
    const int16_t *w = t.weights + size_t(taps) * size_t(x);
    int32_t s0 = 0, s1 = 0, s2 = 0;
    for (int k = 0; k < taps; ++k) {
      s0 += w[k] * p[3 * k];
      s1 += w[k] * p[3 * k + 1];
      s2 += w[k] * p[3 * k + 2];
    }
    out[3 * x] = Store<Out>(s0);
    out[3 * x + 1] = Store<Out>(s1);
    out[3 * x + 2] = Store<Out>(s2);
  }
}

// The same, unrolled for the tap counts of enlarging (6) and of shrinking
// by up to 2.5 times.
template <typename In, typename Out>
void FilterAlong(const In *in, const FILTERTABLE &t, Out *out, LONG count) {
  switch (t.taps) {
    case 6: return FilterAlongTaps<6>(in, t, out, count);
    case 7: return FilterAlongTaps<7>(in, t, out, count);
    case 8: return FilterAlongTaps<8>(in, t, out, count);
    case 9: return FilterAlongTaps<9>(in, t, out, count);
    case 10: return FilterAlongTaps<10>(in, t, out, count);
    case 11: return FilterAlongTaps<11>(in, t, out, count);
    case 12: return FilterAlongTaps<12>(in, t, out, count);
    default: return FilterAlongTaps<0>(in, t, out, count);
  }
}

// One output row across: 'n' values, each the weighted sum of the same
// value in the rows 'rows[0 .. taps - 1]'. Two rows at a time, as 16-bit
// products summed to 32 bits, the form vector units multiply in.
template <typename In, typename Out>
void FilterAcross(const In *const *rows, const int16_t *w, int taps, Out *out, size_t n) {
  int32_t sum[kChunk];
  for (size_t at = 0; at < n; at += kChunk) {
    size_t m = n - at < kChunk ? n - at : kChunk;
    for (size_t i = 0; i < m; ++i) sum[i] = 0;
    int k = 0;
    for (; k + 1 < taps; k += 2) {
      const In *r0 = rows[k] + at, *r1 = rows[k + 1] + at;
      const int16_t c0 = w[k], c1 = w[k + 1];
      for (size_t i = 0; i < m; ++i) sum[i] += int32_t(c0) * int16_t(r0[i]) + int32_t(c1) * int16_t(r1[i]);
    }
    if (k < taps) {
      const In *r = rows[k] + at;
      const int16_t c = w[k];
      for (size_t i = 0; i < m; ++i) sum[i] += int32_t(c) * int16_t(r[i]);
    }
    for (size_t i = 0; i < m; ++i) out[at + i] = Store<Out>(sum[i]);
  }
}

// Along the rows first, into 'mid' (one row per source row the pass across
// reads), then across. Suits pictures that grow taller.
void AlongThenAcross(const BYTE *src, ptrdiff_t srcStride, const FILTERTABLE &h, const FILTERTABLE &v,
                     int16_t *mid, BYTE *dst, ptrdiff_t dstStride, LONG width, LONG height) {
  const size_t midRow = 3 * size_t(width);
  for (LONG y = v.first; y <= v.last; ++y)
    FilterAlong(src + srcStride * y + 3 * size_t(h.first), h, mid + midRow * size_t(y - v.first), width);
  const int16_t *rows[kMaxTaps];
  for (LONG y = 0; y < height; ++y) {
    for (int k = 0; k < v.taps; ++k) rows[k] = mid + midRow * size_t(v.start[y] + k);
    FilterAcross(rows, v.weights + size_t(v.taps) * size_t(y), v.taps, dst + dstStride * y, midRow);
  }
}

// Across the rows first, into 'mid' (one row per output row, as wide as the
// source columns read), then along. Suits pictures that grow shorter.
void AcrossThenAlong(const BYTE *src, ptrdiff_t srcStride, const FILTERTABLE &h, const FILTERTABLE &v,
                     int16_t *mid, BYTE *dst, ptrdiff_t dstStride, LONG width, LONG height) {
  const size_t midRow = 3 * size_t(h.last - h.first + 1);
  const BYTE *rows[kMaxTaps];
  for (LONG y = 0; y < height; ++y) {
    for (int k = 0; k < v.taps; ++k) rows[k] = src + srcStride * (v.first + v.start[y] + k) + 3 * size_t(h.first);
    int16_t *row = mid + midRow * size_t(y);
    FilterAcross(rows, v.weights + size_t(v.taps) * size_t(y), v.taps, row, midRow);
    FilterAlong(row, h, dst + dstStride * y, width);
  }
}

bool WindowFits(const RESAMPLEWINDOW *w) {
  return w->scaledWidth > 0 && w->scaledHeight > 0 && w->width > 0 && w->height > 0 && w->left >= 0 &&
         w->top >= 0 && w->left <= w->scaledWidth - w->width && w->top <= w->scaledHeight - w->height;
}

// Each pixel of a picture of 8 bits or less as blue, green, red, top row
// first: a new C-heap block of width x height x 3 bytes, or null.
BYTE *ExpandPalettePicture(const BYTE *dib) {
  BITMAPINFOHEADER h;
  std::memcpy(&h, dib, sizeof h);
  BYTE colours[kPaletteTableSize];
  GetDibPalette(dib, colours);
  auto *out = static_cast<BYTE *>(std::malloc(3 * size_t(h.biWidth) * size_t(h.biHeight)));
  if (!out) return nullptr;
  BYTE *p = out;
  for (LONG y = 0; y < h.biHeight; ++y)
    for (LONG x = 0; x < h.biWidth; ++x, p += 3) {
      LONG v = GetDibPixel(dib, x, y);
      const BYTE *c = colours + 3 * (v < 0 ? 0 : v);
      p[0] = c[2], p[1] = c[1], p[2] = c[0];
    }
  return out;
}

}  // namespace

RESAMPLEWINDOW WholeResampleWindow(LONG width, LONG height) { return {width, height, 0, 0, width, height}; }

int ResamplePixels(const BYTE *src, LONG srcWidth, LONG srcHeight, ptrdiff_t srcStride, BYTE *dst,
                   ptrdiff_t dstStride, const RESAMPLEWINDOW *window) {
  if (srcWidth < 1 || srcHeight < 1 || !WindowFits(window)) return 0;
  FILTERTABLE h = {}, v = {};
  if (!MakeTable(&h, srcWidth, window->scaledWidth, window->left, window->width) ||
      !MakeTable(&v, srcHeight, window->scaledHeight, window->top, window->height)) {
    FreeTable(&h);
    FreeTable(&v);
    return 0;
  }
  // Along first when the picture grows taller (fewer rows to filter along).
  bool alongFirst = window->scaledHeight > srcHeight;
  size_t midRows = alongFirst ? size_t(v.last - v.first + 1) : size_t(window->height);
  size_t midWidth = alongFirst ? size_t(window->width) : size_t(h.last - h.first + 1);
  auto *mid = static_cast<int16_t *>(std::malloc(sizeof(int16_t) * 3 * midWidth * midRows));
  if (mid && alongFirst)
    AlongThenAcross(src, srcStride, h, v, mid, dst, dstStride, window->width, window->height);
  else if (mid)
    AcrossThenAlong(src, srcStride, h, v, mid, dst, dstStride, window->width, window->height);
  std::free(mid);
  FreeTable(&h);
  FreeTable(&v);
  return mid != nullptr;
}

HGLOBAL ResampleDib(HGLOBAL dib, const RESAMPLEWINDOW *window) {
  if (!WindowFits(window)) return nullptr;
  const BYTE *in = LockDib(dib);
  if (!in) return nullptr;
  BITMAPINFOHEADER h;
  std::memcpy(&h, in, sizeof h);
  HGLOBAL result = nullptr;
  BYTE *expanded = h.biBitCount <= 8 ? ExpandPalettePicture(in) : nullptr;
  // The rows from the top: stored bottom-up, so the last row first.
  const BYTE *top = nullptr;
  ptrdiff_t stride = 0;
  if (expanded) {
    top = expanded, stride = ptrdiff_t(3 * size_t(h.biWidth));
  } else if (h.biBitCount == 24 && h.biHeight > 0) {
    stride = -ptrdiff_t(DibStride(h.biWidth, 24));
    top = DibPixelRows(in) - stride * (h.biHeight - 1);
  }
  if (top) result = CreateDib(window->width, window->height, nullptr, 24);
  BYTE *out = result ? static_cast<BYTE *>(GlobalLock(result)) : nullptr;
  if (out) {
    ptrdiff_t outStride = -ptrdiff_t(DibStride(window->width, 24));
    BYTE *outTop = DibPixelRows(out) - outStride * (window->height - 1);
    int ok = ResamplePixels(top, h.biWidth, h.biHeight, stride, outTop, outStride, window);
    GlobalUnlock(result);
    if (!ok) {
      GlobalFree(result);
      result = nullptr;
    }
  } else if (result) {
    GlobalFree(result);
    result = nullptr;
  }
  std::free(expanded);
  GlobalUnlock(dib);
  return result;
}
