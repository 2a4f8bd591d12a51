// Device-dependent bitmaps: CreateBitmap, CreateCompatibleBitmap,
// CreateDIBitmap, SetDIBits, GetDIBits, GetBitmapBits. Bitmaps are either
// monochrome (1 bit) or of the display's format.
#include <cstring>

#include "platform/posix/api/kernel.h"
#include "platform/posix/display/screen.h"
#include "platform/posix/gdi/gdi_internal.h"

namespace {

// Larger bitmaps are refused (a 32-bit system could not hold them either).
constexpr int64_t kLargestBitmapPixels = int64_t(1) << 26;

// A new bitmap, monochrome or of the display's format, all pixels 0.
// Zero width or height gives the stock 1x1 monochrome bitmap (as Win32).
HBITMAP NewBitmap(int width, int height, bool mono, int bitsPixel) {
  if (width == 0 || height == 0) return HandleFromValue<HBITMAP>(GdiStockBitmapValue());
  if (width < 0 || height < 0 || int64_t(width) * height > kLargestBitmapPixels) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  GdiSurface format = mono ? GdiSurface{nullptr, 0, 0, 0, &kGdiPrims1, 1} : GdiScreenSurface();
  auto *b = new GdiBitmap;
  b->width = width;
  b->height = height;
  b->bitsPixel = mono ? 1 : bitsPixel;
  int bpp = format.prims->bitsPerPixel;
  int stride = bpp == 1 ? ((width + 15) / 16) * 2 : bpp == 8 ? ((width + 3) / 4) * 4 : width * 4;
  b->bits.assign(size_t(stride) * size_t(height), 0);
  b->surface = GdiSurface{b->bits.data(), width, height, stride, format.prims, format.pixelMask};
  uint32_t value = HandleCreate(HK_BITMAP, b, true);
  if (!value) {
    delete b;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return HandleFromValue<HBITMAP>(value);
}

// Bits per pixel that a display-format bitmap reports.
int DisplayBitsPixel() { return KvaScreenGet()->depth; }

// Whether a DC makes monochrome compatible bitmaps: a memory DC holding a
// monochrome bitmap does.
bool DCIsMono(const GdiDC *dc) {
  if (!dc || dc->kind != GDI_DC_MEMORY) return false;
  const GdiBitmap *b = GdiGetBitmap(dc->state.bitmap);
  return b && GdiIsMono(&b->surface);
}

// Reads pixel x of a packed DIB row as a colour-table index or, above 8
// bits, as a COLORREF.
uint32_t DibRowPixel(const uint8_t *row, int bpp, int x) {
  switch (bpp) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
    case 8: return row[x];
    case 24: return RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    default: return RGB(row[4 * x + 2], row[4 * x + 1], row[4 * x]);
  }
}

bool DibFormatSupported(const BITMAPINFOHEADER &h) {
  int bpp = h.biBitCount;
  return h.biSize >= sizeof(BITMAPINFOHEADER) && h.biWidth > 0 && h.biHeight != 0 &&
         h.biCompression == BI_RGB && (bpp == 1 || bpp == 4 || bpp == 8 || bpp == 24 || bpp == 32);
}

// The pixels of the colour table entries of a DIB in the bitmap's format.
void TablePixels(const GdiDC *dc, const GdiSurface *s, const BITMAPINFO *bmi, UINT usage, uint32_t *out) {
  const BITMAPINFOHEADER &h = bmi->bmiHeader;
  int count = 1 << h.biBitCount;
  int used = (h.biClrUsed > 0 && int(h.biClrUsed) < count) ? int(h.biClrUsed) : count;
  const uint8_t *table = reinterpret_cast<const uint8_t *>(bmi) + h.biSize;
  for (int i = 0; i < count; ++i) {
    COLORREF c = 0;
    if (i < used && usage == DIB_PAL_COLORS) {
      c = PALETTEINDEX(reinterpret_cast<const WORD *>(table)[i]);
    } else if (i < used) {
      c = RGB(table[4 * i + 2], table[4 * i + 1], table[4 * i]);
    }
    out[i] = GdiColourToPixel(dc, s, c);
  }
}

// Stores pixel x of a row at 1, 4 or 8 bits (an index, the row zeroed
// first) or as blue, green, red bytes 'bytes' apart per pixel.
void PackPixel(uint8_t *row, int bpp, int x, uint32_t v, COLORREF colour) {
  if (bpp == 1) {
    if (v) row[x >> 3] = uint8_t(row[x >> 3] | (0x80 >> (x & 7)));
  } else if (bpp == 4) {
    row[x >> 1] = uint8_t(row[x >> 1] | ((x & 1) ? v : v << 4));
  } else if (bpp == 8) {
    row[x] = uint8_t(v);
  } else {
    int k = bpp / 8;
    row[k * x] = GetBValue(colour);
    row[k * x + 1] = GetGValue(colour);
    row[k * x + 2] = GetRValue(colour);
  }
}

}  // namespace

HBITMAP CreateCompatibleBitmap(HDC hdc, int cx, int cy) {
  GdiDC *dc = GdiGetDC(hdc);
  if (!dc) return nullptr;
  return NewBitmap(cx, cy, DCIsMono(dc), DisplayBitsPixel());
}

// 1 bit per pixel makes a monochrome bitmap; the display's depth (or 32 on
// a true-colour display) one of the display's format. Initial bits are rows
// of the given depth, top-down, padded to 16 bits.
HBITMAP CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const void *lpBits) {
  int bpp = int(nPlanes * nBitCount);
  int depth = DisplayBitsPixel();
  bool mono = bpp == 1;
  if (!mono && bpp != depth && !(depth == 24 && bpp == 32)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HBITMAP h = NewBitmap(nWidth, nHeight, mono, bpp);
  GdiBitmap *b = GdiGetBitmap(HandleValue(h));
  if (!b || b->head.stock || !lpBits) return h;
  int widthBytes = ((b->width * bpp + 15) / 16) * 2;
  const uint8_t *src = static_cast<const uint8_t *>(lpBits);
  for (int y = 0; y < b->height; ++y) {
    const uint8_t *row = src + size_t(y) * size_t(widthBytes);
    for (int x = 0; x < b->width; ++x) {
      uint32_t v;
      if (bpp == 1 || bpp == 4) {
        v = DibRowPixel(row, bpp, x);
      } else if (bpp == 8) {
        v = row[x];
      } else {
        int k = bpp / 8;
        v = uint32_t(row[k * x + 2]) << 16 | uint32_t(row[k * x + 1]) << 8 | row[k * x];
      }
      b->surface.prims->set_pixel(&b->surface, x, y, v);
    }
  }
  return h;
}

// Scan lines start .. start + cLines - 1 of the DIB (numbered from the bottom
// for a bottom-up DIB, from the top for a top-down one) go into the bitmap's
// matching rows; columns and rows beyond the bitmap are dropped. The number
// of lines copied, 0 for an unsupported format.
int SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, const void *lpBits, const BITMAPINFO *lpbmi,
              UINT ColorUse) {
  GdiDC *dc = hdc ? GdiGetDC(hdc) : nullptr;
  GdiBitmap *b = GdiGetBitmap(HandleValue(hbm));
  if (!b || b->head.stock || !lpBits || !lpbmi || !DibFormatSupported(lpbmi->bmiHeader)) return 0;
  const BITMAPINFOHEADER &h = lpbmi->bmiHeader;
  int bpp = h.biBitCount;
  bool topDown = h.biHeight < 0;
  int64_t height = topDown ? -int64_t(h.biHeight) : h.biHeight;
  size_t stride = ((size_t(h.biWidth) * size_t(bpp) + 31) / 32) * 4;
  uint32_t table[256];
  if (bpp <= 8) TablePixels(dc, &b->surface, lpbmi, ColorUse, table);
  int columns = h.biWidth < b->width ? h.biWidth : b->width;
  const uint8_t *bits = static_cast<const uint8_t *>(lpBits);
  int copied = 0;
  for (UINT i = 0; i < cLines && int64_t(start) + i < height; ++i) {
    int64_t line = int64_t(start) + i;
    int64_t y = topDown ? line : height - 1 - line;
    if (y >= b->height) continue;
    const uint8_t *row = bits + size_t(i) * stride;
    for (int x = 0; x < columns; ++x) {
      uint32_t v = DibRowPixel(row, bpp, x);
      uint32_t pixel = bpp <= 8 ? table[v] : GdiColourToPixel(dc, &b->surface, v);
      b->surface.prims->set_pixel(&b->surface, x, int(y), pixel);
    }
    ++copied;
  }
  return copied;
}

HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER *pbmih, DWORD flInit, const void *pjBits,
                       const BITMAPINFO *pbmi, UINT iUsage) {
  GdiDC *dc = GdiGetDC(hdc);
  if ((hdc && !dc) || !pbmih) return nullptr;
  if ((flInit & CBM_INIT) && (!pjBits || !pbmi || !DibFormatSupported(pbmi->bmiHeader))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  int64_t height = pbmih->biHeight < 0 ? -int64_t(pbmih->biHeight) : pbmih->biHeight;
  if (height > kLargestBitmapPixels) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HBITMAP h = NewBitmap(pbmih->biWidth, int(height), DCIsMono(dc), DisplayBitsPixel());
  if (h && (flInit & CBM_INIT) && !GdiGetBitmap(HandleValue(h))->head.stock) {
    SetDIBits(hdc, h, 0, UINT(height), pjBits, pbmi, iUsage);
  }
  return h;
}

// With no bits, fills in the header (and for a zero bit count the bitmap's
// own depth). With bits, writes rows as 24- or 32-bit colour from any bitmap,
// as 1 bit from a monochrome one, or as indices (with the system palette as
// colour table) from a palette display's; other combinations give 0.
int GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, LPBITMAPINFO lpbmi, UINT usage) {
  GdiBitmap *b = GdiGetBitmap(HandleValue(hbm));
  if (!b || !lpbmi || lpbmi->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) return 0;
  BITMAPINFOHEADER &h = lpbmi->bmiHeader;
  if (h.biBitCount == 0) h.biBitCount = WORD(b->bitsPixel);
  int bpp = h.biBitCount;
  bool mono = GdiIsMono(&b->surface);
  bool indexed = !mono && b->surface.prims == &kGdiPrims8;
  bool ok = bpp == 24 || bpp == 32 || (bpp == 1 && mono) || (indexed && (bpp == 8 || (bpp == 4 && b->surface.pixelMask < 16)));
  if (!ok || usage != DIB_RGB_COLORS) return 0;
  bool topDown = h.biHeight < 0;
  h.biWidth = b->width;
  h.biHeight = topDown ? -b->height : b->height;
  h.biPlanes = 1;
  h.biCompression = BI_RGB;
  size_t stride = ((size_t(b->width) * size_t(bpp) + 31) / 32) * 4;
  h.biSizeImage = DWORD(stride * size_t(b->height));
  if (bpp <= 8) {
    for (int i = 0; i < (1 << bpp); ++i) {
      COLORREF c = mono ? (i ? 0xFFFFFF : 0) : GdiPixelToColour(&b->surface, uint32_t(i));
      lpbmi->bmiColors[i] = RGBQUAD{GetBValue(c), GetGValue(c), GetRValue(c), 0};
    }
  }
  if (!lpvBits) return b->height;
  uint8_t *out = static_cast<uint8_t *>(lpvBits);
  int copied = 0;
  for (UINT i = 0; i < cLines && int64_t(start) + i < b->height; ++i) {
    int64_t line = int64_t(start) + i;
    int y = int(topDown ? line : b->height - 1 - line);
    uint8_t *row = out + size_t(i) * stride;
    std::memset(row, 0, stride);
    for (int x = 0; x < b->width; ++x) {
      uint32_t v = b->surface.prims->get_pixel(&b->surface, x, y);
      PackPixel(row, bpp, x, v, bpp > 8 ? GdiPixelToColour(&b->surface, v) : 0);
    }
    ++copied;
  }
  return copied;
}

// Rows top-down padded to 16 bits at the bitmap's reported depth (colour
// bitmaps of a true-colour display as blue, green, red bytes).
LONG GetBitmapBits(HBITMAP hbit, LONG cb, LPVOID lpvBits) {
  GdiBitmap *b = GdiGetBitmap(HandleValue(hbit));
  if (!b) return 0;
  int bpp = b->bitsPixel;
  LONG widthBytes = ((b->width * bpp + 15) / 16) * 2;
  LONG total = widthBytes * b->height;
  if (!lpvBits) return total;
  LONG n = cb < total ? cb : total;
  if (n <= 0) return 0;
  std::vector<uint8_t> all(size_t(total), 0);
  for (int y = 0; y < b->height; ++y) {
    uint8_t *row = all.data() + size_t(y) * size_t(widthBytes);
    for (int x = 0; x < b->width; ++x) {
      uint32_t v = b->surface.prims->get_pixel(&b->surface, x, y);
      PackPixel(row, bpp, x, v, RGB(v >> 16, v >> 8, v));  // 0x00RRGGBB of the 32-bit format
    }
  }
  std::memcpy(lpvBits, all.data(), size_t(n));
  return n;
}
