// Packed device-independent bitmaps: the layout arithmetic, creation, pixel
// access, colour tables, dimensions and cropping. No drawing here (screen.cpp).
#include "imaging/dib.h"

#include <algorithm>
#include <cstring>

// Builds and edits pictures kept as one memory block: header, full colour table, then rows stored
// bottom line first and padded to 4 bytes. LockDib measures the block against its header before
// the pixel code touches it, and each successful call must be matched by one GlobalUnlock.
// PixelRow does the bounds check and line flip for both GetDibPixel and PutDibPixel, and CropImage
// joins these parts into a copy. Sizes are worked out in 64 bits so that large dimensions can be
// rejected before anything is allocated or read.
const BYTE masktable[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};

namespace {

// Largest packed DIB this code makes or accepts: what one block of global
// memory on a 32-bit system can hold.
constexpr uint64_t kLargestDib = 0x7fffffff;

// Copies the header out, so 'dib' needs no particular alignment, but 40 bytes must be readable
// there.
BITMAPINFOHEADER ReadHeader(const BYTE *dib) {
  BITMAPINFOHEADER h;
  std::memcpy(&h, dib, sizeof h);
  return h;
}

}  // namespace

UINT AdjustDIBits(UINT bits) {
  if (bits == 1) return 1;
  if (bits >= 2 && bits <= 4) return 4;
  if (bits >= 5 && bits <= 8) return 8;
  return 24;
}

uint64_t DibStride(LONG width, UINT bits) {
  if (width < 0) return 0;
  // Rounds the row up to whole 32-bit units: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4
  // units, so 16 bytes.
  return (uint64_t(bits) * uint64_t(width) + 31) / 32 * 4;
}

UINT DibColourTableEntries(UINT bits) { return bits <= 8 ? (1u << bits) : 0; }

uint64_t DibDescribedSize(const BITMAPINFOHEADER &h) {
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth < 0 || h.biHeight < 0) return 0;
  // Rows of no bits take no room, so such a header could claim any size
  // for a few bytes and send every pixel loop over billions of pixels.
  if (h.biBitCount == 0) return 0;
  uint64_t table = 4ull * DibColourTableEntries(h.biBitCount);
  uint64_t stride = DibStride(h.biWidth, h.biBitCount);
  // Bounding the stride first keeps the product with the height below 2^62, so the total cannot
  // wrap round to a small, acceptable number.
  if (stride > kLargestDib) return 0;
  uint64_t total = uint64_t(h.biSize) + table + stride * uint64_t(h.biHeight);
  return total > kLargestDib ? 0 : total;
}

BYTE *LockDib(HGLOBAL dib) {
  if (!dib) return nullptr;
  BYTE *bits = static_cast<BYTE *>(GlobalLock(dib));
  if (!bits) return nullptr;
  size_t have = GlobalSize(dib);
  // The 40 header bytes must be present before ReadHeader may copy them.
  if (have < sizeof(BITMAPINFOHEADER)) {
    GlobalUnlock(dib);
    return nullptr;
  }
  uint64_t need = DibDescribedSize(ReadHeader(bits));
  // A larger block is accepted, since GlobalSize can report more than was requested.
  if (need == 0 || need > have) {
    GlobalUnlock(dib);
    return nullptr;
  }
  return bits;
}

BYTE *DibPixelRows(BYTE *dib) {
  BITMAPINFOHEADER h = ReadHeader(dib);
  // Steps by biSize, not the structure's size, so longer headers are skipped too. A 40-byte header
  // at 8 bits puts the rows at 40 + 4 x 256 = 1064.
  return dib + h.biSize + 4 * DibColourTableEntries(h.biBitCount);
}

const BYTE *DibPixelRows(const BYTE *dib) { return DibPixelRows(const_cast<BYTE *>(dib)); }

HGLOBAL CreateDib(LONG width, LONG height, const BYTE *palette, UINT bits) {
  if (width < 0 || height < 0) return nullptr;
  bits = AdjustDIBits(bits);
  UINT colours = DibColourTableEntries(bits) & 0xffff;
  uint64_t stride = DibStride(width, bits);
  uint64_t image = stride * uint64_t(height);
  uint64_t total = sizeof(BITMAPINFOHEADER) + 4ull * colours + image;
  // Testing after the multiplication is enough here: at 24 bits the largest possible product is
  // about 1.4e19, which still fits in 64 bits.
  if (stride > kLargestDib || total > kLargestDib) return nullptr;

  HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size_t(total));
  if (!handle) return nullptr;
  BYTE *dib = static_cast<BYTE *>(GlobalLock(handle));
  if (!dib) {
    GlobalFree(handle);
    return nullptr;
  }
  BITMAPINFOHEADER h = {};
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = WORD(bits);
  h.biCompression = BI_RGB;
  h.biSizeImage = DWORD(image);
  h.biClrUsed = colours;
  h.biClrImportant = colours;
  std::memcpy(dib, &h, sizeof h);
  BYTE *table = dib + sizeof h;
  // Palettes run red, green, blue, but table entries run blue, green, red, reserved. Entry 1's red
  // moves from palette[3] to table[6]. With a null palette the table stays black from the zero
  // fill.
  for (UINT i = 0; palette && i < colours; ++i) {
    table[4 * i + 0] = palette[3 * i + 2];
    table[4 * i + 1] = palette[3 * i + 1];
    table[4 * i + 2] = palette[3 * i + 0];
  }
  GlobalUnlock(handle);
  return handle;
}

// The row of picture line y (from the top) and the header, or null when
// (x, y) lies outside the picture.
static BYTE *PixelRow(BYTE *dib, LONG x, LONG y, BITMAPINFOHEADER *h) {
  *h = ReadHeader(dib);
  if (x < 0 || x >= h->biWidth || y < 0 || y >= h->biHeight) return nullptr;
  uint64_t line = uint64_t(h->biHeight - y - 1);
  return DibPixelRows(dib) + DibStride(h->biWidth, h->biBitCount) * line;
}

LONG GetDibPixel(const BYTE *dib, LONG x, LONG y) {
  BITMAPINFOHEADER h;
  const BYTE *row = PixelRow(const_cast<BYTE *>(dib), x, y, &h);
  if (!row) return -1;
  switch (h.biBitCount) {
    case 1:
      return (row[x / 8] & masktable[x % 8]) ? 1 : 0;
    case 4:
      // The left pixel of a pair is in the high half: byte 0x3A reads as 3 at even x and 10 at odd
      // x.
      return (x % 2 == 0) ? row[x / 2] >> 4 : row[x / 2] & 0x0f;
    case 8:
      return row[x];
    case 24: {
      const BYTE *p = row + 3 * size_t(x);
      // Stored blue, green, red bytes 0x10, 0x20, 0x30 give 0x102030, with red lowest as in a
      // COLORREF.
      return LONG(p[2] | (p[1] << 8) | (DWORD(p[0]) << 16));
    }
    default:
      return -1;
  }
}

void PutDibPixel(BYTE *dib, LONG x, LONG y, LONG value) {
  if (value == -1) return;
  BITMAPINFOHEADER h;
  BYTE *row = PixelRow(dib, x, y, &h);
  if (!row) return;
  switch (h.biBitCount) {
    case 1:
      if (value)
        row[x / 8] |= masktable[x % 8];
      else
        row[x / 8] &= BYTE(~masktable[x % 8]);
      break;
    case 4:
      // Two pixels share the byte, so the neighbour's half is masked and kept.
      if (x % 2 == 0)
        row[x / 2] = BYTE((row[x / 2] & 0x0f) | ((value & 0x0f) << 4));
      else
        row[x / 2] = BYTE((row[x / 2] & 0xf0) | (value & 0x0f));
      break;
    case 8:
      row[x] = BYTE(value);
      break;
    case 24: {
      BYTE *p = row + 3 * size_t(x);
      p[2] = BYTE(value);
      p[1] = BYTE(value >> 8);
      p[0] = BYTE(value >> 16);
      break;
    }
    default:
      break;
  }
}

int GetDibPalette(const BYTE *dib, BYTE *palette) {
  std::memset(palette, 0, kPaletteTableSize);
  BITMAPINFOHEADER h = ReadHeader(dib);
  // Returns after the clearing, so callers get an all-black palette for deeper pictures rather
  // than stale bytes.
  if (h.biBitCount > 8) return 0;
  // Takes the full 2^bits entries whatever biClrUsed says, matching the layout DibPixelRows
  // assumes.
  int n = int(DibColourTableEntries(h.biBitCount));
  const BYTE *table = dib + h.biSize;
  for (int i = 0; i < n; ++i) {
    palette[3 * i + 0] = table[4 * i + 2];
    palette[3 * i + 1] = table[4 * i + 1];
    palette[3 * i + 2] = table[4 * i + 0];
  }
  return n;
}

int GetBitmapDimensions(HGLOBAL dib, LONG *width, LONG *height, LONG *bits, BYTE *palette) {
  const BYTE *p = LockDib(dib);
  if (!p) return 0;
  BITMAPINFOHEADER h = ReadHeader(p);
  if (width) *width = h.biWidth;
  if (height) *height = h.biHeight;
  if (bits) *bits = h.biBitCount;
  if (palette) GetDibPalette(p, palette);
  GlobalUnlock(dib);
  return 1;
}

// Only the part of 'rect' that overlaps the source is copied; the rest of the
// new picture keeps the 0 that CreateDib gave it, exactly as a pixel-by-pixel
// copy that skips the -1 of outside pixels would leave it.
HGLOBAL CropImage(HGLOBAL dib, const RECT *rect) {
  if (!rect) return nullptr;
  BYTE *src = LockDib(dib);
  if (!src) return nullptr;
  // Widened first because the difference of two LONG coordinates can exceed a LONG; the range test
  // below precedes the narrowing.
  int64_t width = int64_t(rect->right) - rect->left;
  int64_t height = int64_t(rect->bottom) - rect->top;
  BYTE palette[kPaletteTableSize];
  GetDibPalette(src, palette);
  BITMAPINFOHEADER h = ReadHeader(src);
  HGLOBAL result = nullptr;
  if (width >= 0 && height >= 0 && width <= 0x7fffffff && height <= 0x7fffffff)
    result = CreateDib(LONG(width), LONG(height), palette, h.biBitCount);
  BYTE *dst = result ? static_cast<BYTE *>(GlobalLock(result)) : nullptr;
  if (!dst) {
    if (result) GlobalFree(result);
    GlobalUnlock(dib);
    return nullptr;
  }
  // Clips in the new picture's coordinates. For left -3, right 5 and a source 4 wide, x runs from
  // 3 to 6 and reads source columns 0 to 3. Without overlap the end is not above the start, so
  // nothing is copied.
  int64_t x0 = rect->left < 0 ? -int64_t(rect->left) : 0;
  int64_t y0 = rect->top < 0 ? -int64_t(rect->top) : 0;
  int64_t x1 = std::min<int64_t>(width, int64_t(h.biWidth) - rect->left);
  int64_t y1 = std::min<int64_t>(height, int64_t(h.biHeight) - rect->top);
  for (int64_t y = y0; y < y1; ++y) {
    for (int64_t x = x0; x < x1; ++x) {
      LONG value = GetDibPixel(src, LONG(rect->left + x), LONG(rect->top + y));
      PutDibPixel(dst, LONG(x), LONG(y), value);
    }
  }
  GlobalUnlock(result);
  GlobalUnlock(dib);
  return result;
}

// Unsigned subtraction wraps, so left -2147483648 with right 2147483647 gives -1, whereas the
// 64-bit width in CropImage would be 4294967295.
LONG RectWidth(const RECT *rect) { return LONG(DWORD(rect->right) - DWORD(rect->left)); }

LONG RectDepth(const RECT *rect) { return LONG(DWORD(rect->bottom) - DWORD(rect->top)); }
