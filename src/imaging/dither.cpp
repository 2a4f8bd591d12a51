// Colour reduction: DitherDib (Floyd-Steinberg error diffusion onto the 3-3-2
// cube) and RemapDib (nearest entry, no diffusion), each in a row-at-a-time
// form and a per-pixel reference form that the tests hold the fast one to.
#include "imaging/dither.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "imaging/dib.h"
#include "imaging/palette.h"

namespace {

constexpr uint64_t kLargestBlock = 0x7fffffff;

int Clamp(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// A locked, zero-filled block of global memory of 'bytes' bytes; the handle
// goes to *handle. Null (and nothing held) when it cannot be had.
void *AllocLocked(uint64_t bytes, HGLOBAL *handle) {
  *handle = nullptr;
  if (bytes > kLargestBlock) return nullptr;
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size_t(bytes));
  if (!h) return nullptr;
  void *p = GlobalLock(h);
  if (!p) {
    GlobalFree(h);
    return nullptr;
  }
  *handle = h;
  return p;
}

void FreeLocked(HGLOBAL handle) {
  if (!handle) return;
  GlobalUnlock(handle);
  GlobalFree(handle);
}

// The result picture, created and locked; null when it cannot be had.
BYTE *CreateLockedResult(LONG width, LONG height, const BYTE *palette, int bits, HGLOBAL *handle) {
  *handle = CreateDib(width, height, palette, UINT(bits));
  if (!*handle) return nullptr;
  BYTE *p = static_cast<BYTE *>(GlobalLock(*handle));
  if (!p) {
    GlobalFree(*handle);
    *handle = nullptr;
  }
  return p;
}

BITMAPINFOHEADER HeaderOf(const BYTE *dib) {
  BITMAPINFOHEADER h;
  std::memcpy(&h, dib, sizeof h);
  return h;
}

// Spreads the error of one pixel, w/16 of it rounded towards minus infinity
// per neighbour: 7 to the right, 3 below-left, 5 below, 1 below-right (below
// meaning the next row in storage order).
void SpreadError(int16_t *cur, int16_t *next, LONG x, LONG width, bool lastRow, int component,
                 int error) {
  if (x + 1 < width) cur[3 * (x + 1) + component] += int16_t((error * 7) >> 4);
  if (lastRow) return;
  if (x >= 1) next[3 * (x - 1) + component] += int16_t((error * 3) >> 4);
  if (x + 1 < width) next[3 * (x + 1) + component] += int16_t((error * 1) >> 4);
  next[3 * x + component] += int16_t((error * 5) >> 4);
}

// Fills the 24-bit working copy 'work' (rows in storage order, red, green,
// blue per pixel) from the source, pixel by pixel: pictures of 8 bits or
// less (1-bit ones too, which are not refused) through their colour table,
// 24-bit ones from their own bytes; other depths stay black.
void FillWorkingCopy(const BYTE *src, BYTE *work) {
  BITMAPINFOHEADER h = HeaderOf(src);
  BYTE colours[kPaletteTableSize];
  GetDibPalette(src, colours);
  uint64_t stride = DibStride(h.biWidth, 24);
  BYTE *rows = DibPixelRows(work);
  for (LONG r = 0; r < h.biHeight; ++r) {
    BYTE *row = rows + stride * uint64_t(r);
    for (LONG x = 0; x < h.biWidth; ++x) {
      LONG v = GetDibPixel(src, x, h.biHeight - 1 - r);
      if (v < 0) continue;
      BYTE *p = row + 3 * size_t(x);
      if (h.biBitCount <= 8) {
        std::memcpy(p, colours + 3 * v, 3);
      } else {
        p[0] = BYTE(v), p[1] = BYTE(v >> 8), p[2] = BYTE(v >> 16);
      }
    }
  }
}

// The diffusion over the working copy, row by row in storage order, with
// the two zeroed error rows 'cur' and 'next' of 'rowBytes' bytes each; the
// indices go to the locked result 'dst' through PutDibPixel.
void DiffuseWorkingCopy(const BYTE *work, BYTE *dst, const BYTE *palette, int16_t *cur, int16_t *next,
                        uint64_t rowBytes) {
  BITMAPINFOHEADER h = HeaderOf(work);
  LONG width = h.biWidth, height = h.biHeight;
  uint64_t stride = DibStride(width, 24);
  for (LONG r = 0; r < height; ++r) {
    const BYTE *row = DibPixelRows(work) + stride * uint64_t(r);
    for (LONG k = 0; k < 3 * width; ++k) cur[k] += row[k];
    for (LONG x = 0; x < width; ++x) {
      int c[3] = {Clamp(cur[3 * x]), Clamp(cur[3 * x + 1]), Clamp(cur[3 * x + 2])};
      int i = CubeIndex(c[0], c[1], c[2]);
      PutDibPixel(dst, x, height - 1 - r, i);
      for (int k = 0; k < 3; ++k)
        SpreadError(cur, next, x, width, r + 1 >= height, k, c[k] - palette[3 * i + k]);
    }
    std::swap(cur, next);
    std::memset(next, 0, size_t(rowBytes));
  }
}

}  // namespace

HGLOBAL DitherDibReference(HGLOBAL picture, const BYTE *palette, int bits, int unused) {
  BYTE *src = LockDib(picture);
  if (!src) return nullptr;
  BITMAPINFOHEADER h = HeaderOf(src);
  HGLOBAL curHandle, nextHandle, workHandle = nullptr, resultHandle = nullptr;
  uint64_t rowBytes = 3ull * 2 * uint64_t(h.biWidth) + 1024;
  auto *cur = static_cast<int16_t *>(AllocLocked(rowBytes, &curHandle));
  auto *next = static_cast<int16_t *>(AllocLocked(rowBytes, &nextHandle));
  BYTE *work = nullptr;
  if (cur && next) {
    workHandle = CreateDib(h.biWidth, h.biHeight, nullptr, 24);
    work = workHandle ? static_cast<BYTE *>(GlobalLock(workHandle)) : nullptr;
  }
  if (work) FillWorkingCopy(src, work);
  GlobalUnlock(picture);
  BYTE *dst = work ? CreateLockedResult(h.biWidth, h.biHeight, palette, bits, &resultHandle) : nullptr;
  if (dst) {
    DiffuseWorkingCopy(work, dst, palette, cur, next, rowBytes);
    GlobalUnlock(resultHandle);
  }
  if (workHandle) {
    if (work) GlobalUnlock(workHandle);
    GlobalFree(workHandle);
  }
  FreeLocked(curHandle);
  FreeLocked(nextHandle);
  return dst ? resultHandle : nullptr;
}

namespace {

// map[e] for every colour-table entry e of a source of 8 bits or less: the
// entry of the first 2^bits of 'palette' (at most 256) nearest to it.
void BuildColourMap(const BYTE *src, const BYTE *palette, int bits, BYTE map[256]) {
  BYTE colours[kPaletteTableSize];
  int n = GetDibPalette(src, colours);
  int count = bits >= 0 && bits < 31 ? 1 << bits : 256;
  std::memset(map, 0, 256);
  for (int e = 0; e < n; ++e)
    map[e] = BYTE(FindPaletteColour(colours[3 * e], colours[3 * e + 1], colours[3 * e + 2], palette, count));
}

}  // namespace

HGLOBAL RemapDibReference(HGLOBAL picture, const BYTE *palette, int bits, int unused) {
  BYTE *src = LockDib(picture);
  if (!src) return nullptr;
  BITMAPINFOHEADER h = HeaderOf(src);
  BYTE map[256];
  if (h.biBitCount <= 8) BuildColourMap(src, palette, bits, map);
  HGLOBAL resultHandle;
  BYTE *dst = CreateLockedResult(h.biWidth, h.biHeight, palette, bits, &resultHandle);
  if (!dst) {
    GlobalUnlock(picture);
    return nullptr;
  }
  for (LONG y = 0; y < h.biHeight; ++y) {
    for (LONG x = 0; x < h.biWidth; ++x) {
      LONG v = GetDibPixel(src, x, y);
      if (v < 0) continue;
      LONG i = h.biBitCount == 1   ? (v ? 255 : 0)
               : h.biBitCount <= 8 ? map[v]
                                   : CubeIndex(v & 0xff, (v >> 8) & 0xff, (v >> 16) & 0xff);
      PutDibPixel(dst, x, y, i);
    }
  }
  GlobalUnlock(resultHandle);
  GlobalUnlock(picture);
  return resultHandle;
}

namespace {

// Adds source row 'row' (storage order) to the error row 'err' as red,
// green, blue, each pixel read on its own so that odd widths never reach
// past the row.
void AddSourceRow(int16_t *err, const BYTE *row, int depth, const BYTE *colours, LONG width) {
  switch (depth) {
    case 1:
    case 4:
    case 8:
      for (LONG x = 0; x < width; ++x) {
        int v = depth == 8   ? row[x]
                : depth == 4 ? (x % 2 ? row[x / 2] & 0x0f : row[x / 2] >> 4)
                             : (row[x / 8] & masktable[x % 8]) != 0;
        const BYTE *c = colours + 3 * v;
        err[3 * x] += c[0], err[3 * x + 1] += c[1], err[3 * x + 2] += c[2];
      }
      break;
    case 24:
      for (LONG x = 0; x < width; ++x) {
        const BYTE *p = row + 3 * size_t(x);
        err[3 * x] += p[2], err[3 * x + 1] += p[1], err[3 * x + 2] += p[0];
      }
      break;
    default:
      break;
  }
}

// The shares of one component's error that DiffuseRow hands on, each w/16
// of the error rounded towards minus infinity on its own.
struct Shares {
  int right, belowLeft, below, belowRight;
};

Shares SharesOf(int error) {
  return {(error * 7) >> 4, (error * 3) >> 4, (error * 5) >> 4, error >> 4};
}

// What one component carries along a row: 'right' for pixel x, 'below0' for
// next-row pixel x - 1 (complete once pixel x adds its share) and 'below1'
// for next-row pixel x.
struct Carry {
  int right = 0, below0 = 0, below1 = 0;
};

inline void CarryShares(Carry &c, const Shares &s, int16_t *next, LONG x, int component) {
  if (x >= 1) next[3 * (x - 1) + component] = int16_t(c.below0 + s.belowLeft);
  c.below0 = c.below1 + s.below;
  c.below1 = s.belowRight;
  c.right = s.right;
}

bool IsCube(const BYTE *palette) {
  BYTE cube[kPaletteTableSize];
  GetDefaultPalette(cube, nullptr, kDefaultPaletteType);
  return std::memcmp(cube, palette, sizeof cube) == 0;
}

// Chooses the cube index of every pixel of the error row 'cur' into 'out'
// and writes the next row's carried errors into 'next' (every entry, so it
// need not be cleared). The shares for pixels not yet reached are kept in
// Carry records; every share is rounded on its own as in the bounded form,
// and the sums stay within 16 bits (at most 255 + 255, at least -255 - 4),
// so the result is that form's to the bit. Any palette; the cube has the
// faster CubeDiffuseRow.
void DiffuseRow(const int16_t *cur, int16_t *next, BYTE *out, const BYTE *palette, LONG width) {
  Carry red, green, blue;
  for (LONG x = 0; x < width; ++x, cur += 3) {
    int r = Clamp(cur[0] + red.right), g = Clamp(cur[1] + green.right), b = Clamp(cur[2] + blue.right);
    int i = CubeIndex(r, g, b);
    out[x] = BYTE(i);
    const BYTE *shown = palette + 3 * i;
    CarryShares(red, SharesOf(r - shown[0]), next, x, 0);
    CarryShares(green, SharesOf(g - shown[1]), next, x, 1);
    CarryShares(blue, SharesOf(b - shown[2]), next, x, 2);
  }
  if (width >= 1) {
    int16_t *last = next + 3 * (width - 1);
    last[0] = int16_t(red.below0), last[1] = int16_t(green.below0), last[2] = int16_t(blue.below0);
  }
}

// With the cube palette the colour shown for a component depends on that
// component alone, so all that one component of a pixel decides (its bits
// of the index and its four shares) is looked up by its wanted value before
// clamping: the clamp is folded into the table, and a step from one pixel to
// the next is an addition and a load.
struct CUBESTEP {
  int8_t right, belowLeft, below, belowRight;
  BYTE index;  // this component's bits of the cube index
  BYTE unused[3];
};

// The wanted values the table covers, -kCubeBias .. kCubeSteps - kCubeBias - 1.
// Errors against the cube are at most E = 63 either way, so a carried error
// lies within -(E + 3) .. E and a wanted value (source byte, carried error,
// share from the left) within -(E + 4) .. 255 + E; FillCubeTable checks
// that this fits. The index is masked as well, so no value reads outside.
constexpr int kCubeBias = 128;
constexpr int kCubeSteps = 512;

struct CUBETABLE {
  CUBESTEP step[3][kCubeSteps];
};

// Fills the table for 'palette' (the cube); false when its errors are too
// large for the table, which the cube's are not.
bool FillCubeTable(CUBETABLE *table, const BYTE *palette) {
  int largest = 0;
  for (int k = 0; k < 3; ++k)
    for (int wanted = -kCubeBias; wanted < kCubeSteps - kCubeBias; ++wanted) {
      int v = Clamp(wanted);
      int i = k == 0 ? CubeIndex(v, 0, 0) : k == 1 ? CubeIndex(0, v, 0) : CubeIndex(0, 0, v);
      int error = v - palette[3 * i + k];
      largest = std::max(largest, error < 0 ? -error : error);
      Shares s = SharesOf(error);
      table->step[k][wanted + kCubeBias] = {int8_t(s.right), int8_t(s.belowLeft), int8_t(s.below),
                                            int8_t(s.belowRight), BYTE(i), {}};
    }
  return largest + 4 <= kCubeBias && 255 + largest < kCubeSteps - kCubeBias;
}

// One component of one pixel: the table entry for 'wanted'.
inline const CUBESTEP &CubeStep(const CUBESTEP *steps, int wanted) {
  return steps[(wanted + kCubeBias) & (kCubeSteps - 1)];
}

// DiffuseRow for the cube palette through 'table', to the same bits. With
// a 24-bit source row 'pixels' (blue, green, red) its colours are added here
// instead of into 'cur' beforehand, which saves a pass over the row.
template <bool kPixels>
void CubeDiffuseRow(const int16_t *cur, const BYTE *pixels, int16_t *next, BYTE *out, const CUBETABLE &table,
                    LONG width) {
  const CUBESTEP *reds = table.step[0], *greens = table.step[1], *blues = table.step[2];
  int rightR = 0, rightG = 0, rightB = 0;  // shares for pixel x
  int leftR = 0, leftG = 0, leftB = 0;     // next-row pixel x - 1, complete but for x's share
  int belowR = 0, belowG = 0, belowB = 0;  // next-row pixel x, so far
  for (LONG x = 0; x < width; ++x, cur += 3) {
    int wantedR = cur[0] + rightR, wantedG = cur[1] + rightG, wantedB = cur[2] + rightB;
    if (kPixels) {
      const BYTE *p = pixels + 3 * size_t(x);
      wantedR += p[2], wantedG += p[1], wantedB += p[0];
    }
    const CUBESTEP &r = CubeStep(reds, wantedR);
    const CUBESTEP &g = CubeStep(greens, wantedG);
    const CUBESTEP &b = CubeStep(blues, wantedB);
    out[x] = BYTE(r.index | g.index | b.index);
    if (x >= 1) {
      int16_t *left = next + 3 * (x - 1);
      left[0] = int16_t(leftR + r.belowLeft), left[1] = int16_t(leftG + g.belowLeft);
      left[2] = int16_t(leftB + b.belowLeft);
    }
    leftR = belowR + r.below, leftG = belowG + g.below, leftB = belowB + b.below;
    belowR = r.belowRight, belowG = g.belowRight, belowB = b.belowRight;
    rightR = r.right, rightG = g.right, rightB = b.right;
  }
  if (width >= 1) {
    int16_t *last = next + 3 * (width - 1);
    last[0] = int16_t(leftR), last[1] = int16_t(leftG), last[2] = int16_t(leftB);
  }
}

}  // namespace

// Row-at-a-time form of DitherDibReference for 8-bit results: the source is
// added straight into the carried errors (no working copy) and the indices
// are written as bytes. Other target depths take the reference form.
HGLOBAL DitherDib(HGLOBAL picture, const BYTE *palette, int bits, int unused) {
  if (AdjustDIBits(UINT(bits)) != 8) return DitherDibReference(picture, palette, bits, unused);
  BYTE *src = LockDib(picture);
  if (!src) return nullptr;
  BITMAPINFOHEADER h = HeaderOf(src);
  LONG width = h.biWidth, height = h.biHeight;
  BYTE colours[kPaletteTableSize];
  GetDibPalette(src, colours);
  uint64_t rowEntries = 3 * uint64_t(width);
  HGLOBAL errorHandle, resultHandle = nullptr;
  // One spare entry keeps the block from being empty for a picture of width 0.
  auto *errors = static_cast<int16_t *>(AllocLocked((2 * rowEntries + 1) * sizeof(int16_t), &errorHandle));
  BYTE *dst = errors ? CreateLockedResult(width, height, palette, 8, &resultHandle) : nullptr;
  if (dst) {
    CUBETABLE table;
    bool cube = IsCube(palette) && FillCubeTable(&table, palette);
    int16_t *cur = errors, *next = errors + rowEntries;
    const BYTE *srcRows = DibPixelRows(src);
    BYTE *dstRows = DibPixelRows(dst);
    uint64_t srcStride = DibStride(width, h.biBitCount), dstStride = DibStride(width, 8);
    for (LONG r = 0; r < height; ++r) {
      const BYTE *row = srcRows + srcStride * uint64_t(r);
      BYTE *out = dstRows + dstStride * uint64_t(r);
      if (cube && h.biBitCount == 24) {
        CubeDiffuseRow<true>(cur, row, next, out, table, width);
      } else {
        AddSourceRow(cur, row, h.biBitCount, colours, width);
        if (cube)
          CubeDiffuseRow<false>(cur, nullptr, next, out, table, width);
        else
          DiffuseRow(cur, next, out, palette, width);
      }
      std::swap(cur, next);
    }
    GlobalUnlock(resultHandle);
  }
  FreeLocked(errorHandle);
  GlobalUnlock(picture);
  return dst ? resultHandle : nullptr;
}

// Row-at-a-time form of RemapDibReference for 8-bit results.
HGLOBAL RemapDib(HGLOBAL picture, const BYTE *palette, int bits, int unused) {
  if (AdjustDIBits(UINT(bits)) != 8) return RemapDibReference(picture, palette, bits, unused);
  BYTE *src = LockDib(picture);
  if (!src) return nullptr;
  BITMAPINFOHEADER h = HeaderOf(src);
  BYTE map[256];
  if (h.biBitCount <= 8) BuildColourMap(src, palette, bits, map);
  HGLOBAL resultHandle;
  BYTE *dst = CreateLockedResult(h.biWidth, h.biHeight, palette, 8, &resultHandle);
  if (!dst) {
    GlobalUnlock(picture);
    return nullptr;
  }
  LONG width = h.biWidth;
  uint64_t srcStride = DibStride(width, h.biBitCount), dstStride = DibStride(width, 8);
  for (LONG r = 0; r < h.biHeight; ++r) {
    const BYTE *in = DibPixelRows(src) + srcStride * uint64_t(r);
    BYTE *out = DibPixelRows(dst) + dstStride * uint64_t(r);
    switch (h.biBitCount) {
      case 1:
        for (LONG x = 0; x < width; ++x) out[x] = (in[x / 8] & masktable[x % 8]) ? 255 : 0;
        break;
      case 4:
        for (LONG x = 0; x < width; ++x) out[x] = map[x % 2 ? in[x / 2] & 0x0f : in[x / 2] >> 4];
        break;
      case 8:
        for (LONG x = 0; x < width; ++x) out[x] = map[in[x]];
        break;
      case 24:
        for (LONG x = 0; x < width; ++x, in += 3) out[x] = BYTE(CubeIndex(in[2], in[1], in[0]));
        break;
      default:
        break;
    }
  }
  GlobalUnlock(resultHandle);
  GlobalUnlock(picture);
  return resultHandle;
}
