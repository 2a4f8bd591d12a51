// Device-dependent bitmaps: CreateBitmap, CreateCompatibleBitmap,
// CreateDIBitmap, SetDIBits, GetDIBits, GetBitmapBits. Bitmaps are either
// monochrome (1 bit) or of the display's format.
#include <algorithm>
#include <cstdint>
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
  int bpp = format.prims->bitsPerPixel;
  int stride = bpp == 1 ? ((width + 15) / 16) * 2 : bpp == 8 ? ((width + 3) / 4) * 4 : width * 4;
  auto *pixels = static_cast<uint8_t *>(KvaAllocatePixels(size_t(stride) * size_t(height)));
  if (!pixels) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto *b = new GdiBitmap;
  b->width = width;
  b->height = height;
  b->bitsPixel = mono ? 1 : bitsPixel;
  b->bits.reset(pixels);
  b->surface = GdiSurface{pixels, width, height, stride, format.prims, format.pixelMask};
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

// The nearest system palette entry of colours on palette displays, found
// among a few candidates: the colour cube is cut into cells of 8 levels a
// side, and the candidates of a cell (made when first needed) are the
// entries whose distance to the nearest point of the cell is at most the
// smallest distance any entry has to its farthest point. Every colour of the
// cell has some entry within that smallest distance, so no other entry can
// be nearest or tie; scanning the candidates in index order with a strict
// comparison gives the lowest of the tying indices, as GdiNearestIndex does.
struct NearestCells {
  const uint32_t *entries = nullptr;  // 0x00RRGGBB
  int count = 0;
  std::vector<int32_t> start;    // per cell: offset in 'lists', -1 until made
  std::vector<uint16_t> length;  // per cell: number of candidates
  std::vector<uint8_t> lists;
};

constexpr int kCellBits = 3;
constexpr int kCellsPerSide = 256 >> kCellBits;

void MakeCell(NearestCells *n, int cell) {
  int corner[3] = {(cell >> 10) << kCellBits, ((cell >> 5) & 31) << kCellBits, (cell & 31) << kCellBits};
  int32_t nearest[256];
  int32_t bound = INT32_MAX;
  for (int i = 0; i < n->count; ++i) {
    int32_t lo = 0, hi = 0;
    for (int k = 0; k < 3; ++k) {
      int v = int(n->entries[i] >> (16 - 8 * k)) & 0xFF, a = corner[k], b = corner[k] + (1 << kCellBits) - 1;
      int below = v < a ? a - v : v > b ? v - b : 0;
      int above = v - a > b - v ? v - a : b - v;
      lo += below * below;
      hi += above * above;
    }
    nearest[i] = lo;
    if (hi < bound) bound = hi;
  }
  n->start[size_t(cell)] = int32_t(n->lists.size());
  for (int i = 0; i < n->count; ++i) {
    if (nearest[i] <= bound) n->lists.push_back(uint8_t(i));
  }
  n->length[size_t(cell)] = uint16_t(n->lists.size() - size_t(n->start[size_t(cell)]));
}

// The system palette index nearest to a COLORREF's 0x00BBGGRR.
int NearestByCells(NearestCells *n, uint32_t rgb) {
  int r = int(rgb & 0xFF), g = int((rgb >> 8) & 0xFF), b = int(rgb >> 16);
  int cell = (r >> kCellBits) * kCellsPerSide * kCellsPerSide + (g >> kCellBits) * kCellsPerSide + (b >> kCellBits);
  if (n->start[size_t(cell)] < 0) MakeCell(n, cell);
  const uint8_t *list = n->lists.data() + n->start[size_t(cell)];
  int best = list[0];
  int32_t bestDistance = INT32_MAX;
  for (int j = 0; j < n->length[size_t(cell)]; ++j) {
    uint32_t e = n->entries[list[j]];
    int dr = int((e >> 16) & 0xFF) - r, dg = int((e >> 8) & 0xFF) - g, db = int(e & 0xFF) - b;
    int32_t d = dr * dr + dg * dg + db * db;
    if (d < bestDistance) {
      bestDistance = d;
      best = list[j];
    }
  }
  return best;
}

// Colours to pixels of one surface for a whole DIB: directly on 32-bit
// surfaces, through a table of the colours met so far on the others, where
// a new colour costs a search among its cell's candidates (palette
// displays) or the black/white choice (monochrome). The pixels are what
// GdiColourToPixel gives for plain RGB colours, for which it does not
// depend on the DC: the nearest system palette entry, or the nearer of
// black and white.
struct ColourMapper {
  const GdiSurface *surface;
  bool direct;
  std::vector<uint32_t> keys;  // colour + 1 of each entry, 0 for none
  std::vector<uint32_t> pixels;
  NearestCells cells;  // palette displays only
};

constexpr int kMapperBits = 16;

// 'needed' is false when no colours will be mapped (indexed DIBs).
ColourMapper MakeMapper(const GdiSurface *s, bool needed) {
  ColourMapper m{s, s->prims == &kGdiPrims32, {}, {}, {}};
  if (!needed || m.direct) return m;
  m.keys.assign(size_t(1) << kMapperBits, 0);
  m.pixels.assign(size_t(1) << kMapperBits, 0);
  if (s->prims == &kGdiPrims8) {
    m.cells.entries = KvaScreenGet()->systemPalette;
    m.cells.count = GdiSystemPaletteSize();
    m.cells.start.assign(size_t(kCellsPerSide) * kCellsPerSide * kCellsPerSide, -1);
    m.cells.length.assign(m.cells.start.size(), 0);
  }
  return m;
}

// 'rgb' is a COLORREF's 0x00BBGGRR.
inline uint32_t MapColour(ColourMapper *m, uint32_t rgb) {
  if (m->direct) return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | (rgb >> 16);
  uint32_t slot = (rgb * 2654435761u) >> (32 - kMapperBits);
  if (m->keys[slot] != rgb + 1) {
    m->keys[slot] = rgb + 1;
    m->pixels[slot] = m->cells.count > 0 ? uint32_t(NearestByCells(&m->cells, rgb)) & m->surface->pixelMask
                                         : GdiColourToPixel(nullptr, m->surface, rgb);
  }
  return m->pixels[slot];
}

// Pixels 0 .. n-1 of a packed DIB row as surface pixels: colour-table
// indices through 'table', 24- and 32-bit colours through 'm'.
void DecodeDibRow(const uint8_t *row, int bpp, int n, const uint32_t *table, ColourMapper *m, uint32_t *out) {
  switch (bpp) {
    case 1:
      for (int x = 0; x < n; ++x) out[x] = table[(row[x >> 3] >> (7 - (x & 7))) & 1];
      return;
    case 4:
      for (int x = 0; x < n; ++x) out[x] = table[(x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4];
      return;
    case 8:
      for (int x = 0; x < n; ++x) out[x] = table[row[x]];
      return;
    default: {
      int k = bpp / 8;
      if (m->direct) {
        // Blue, green, red bytes read as one little-endian word are the
        // 0x00RRGGBB pixel; the last pixel of a 24-bit row may end the
        // buffer, so its bytes are read one by one.
        int words = k == 4 ? n : n - 1;
        for (int x = 0; x < words; ++x, row += k) {
          uint32_t v;
          std::memcpy(&v, row, 4);
          out[x] = v & 0x00FFFFFF;
        }
        if (words < n) out[n - 1] = uint32_t(row[2]) << 16 | uint32_t(row[1]) << 8 | row[0];
        return;
      }
      for (int x = 0; x < n; ++x, row += k) {
        uint32_t rgb = uint32_t(row[2]) | uint32_t(row[1]) << 8 | uint32_t(row[0]) << 16;
        out[x] = MapColour(m, rgb);
      }
    }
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
  ColourMapper mapper = MakeMapper(&b->surface, bpp > 8);
  // 32-bit rows take the decoded pixels as they are (all below 2^24);
  // other formats pack them through put_row.
  bool inPlace = b->surface.prims == &kGdiPrims32;
  std::vector<uint32_t> pixels(inPlace ? 0 : static_cast<size_t>(columns));
  int copied = 0;
  for (UINT i = 0; i < cLines && int64_t(start) + i < height; ++i) {
    int64_t line = int64_t(start) + i;
    int64_t y = topDown ? line : height - 1 - line;
    if (y >= b->height) continue;
    uint32_t *out = inPlace ? reinterpret_cast<uint32_t *>(b->surface.bits + ptrdiff_t(y) * b->surface.stride)
                            : pixels.data();
    DecodeDibRow(bits + size_t(i) * stride, bpp, columns, table, &mapper, out);
    if (!inPlace) b->surface.prims->put_row(&b->surface, 0, int(y), columns, out);
    ++copied;
  }
  return copied;
}

// The DIB's rectangle (xSrc, ySrc, w, h) (ySrc from the bottom for a
// bottom-up DIB, as its rows are counted) at (xDest, yDest): a top-down
// 32-bit DIB is read where it lies, any other is decoded first. The number
// of the DIB's lines, 0 when nothing could be done.
int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc, UINT StartScan,
                      UINT cLines, const void *lpvBits, const BITMAPINFO *lpbmi, UINT ColorUse) {
  GdiDC *dc = GdiGetDC(hdc);
  if (!dc || !lpvBits || !lpbmi || !DibFormatSupported(lpbmi->bmiHeader)) return 0;
  const BITMAPINFOHEADER &info = lpbmi->bmiHeader;
  bool topDown = info.biHeight < 0;
  int64_t height = topDown ? -int64_t(info.biHeight) : info.biHeight, width = info.biWidth;
  if (StartScan != 0 || int64_t(cLines) < height) return 0;
  // The rectangle in top-down rows, clipped to the DIB, the destination moved along.
  int64_t left = xSrc, top = topDown ? int64_t(ySrc) : height - int64_t(ySrc) - int64_t(h);
  int64_t right = left + int64_t(w), bottom = top + int64_t(h);
  int64_t x = int64_t(xDest) + std::max<int64_t>(0, -left), y = int64_t(yDest) + std::max<int64_t>(0, -top);
  left = std::max<int64_t>(left, 0), top = std::max<int64_t>(top, 0);
  right = std::min(right, width), bottom = std::min(bottom, height);
  if (right <= left || bottom <= top) return int(height);
  int bpp = info.biBitCount;
  size_t stride = ((size_t(width) * size_t(bpp) + 31) / 32) * 4;
  const uint8_t *bits = static_cast<const uint8_t *>(lpvBits);
  int cw = int(right - left), ch = int(bottom - top);
  if (bpp == 32 && topDown) {
    GdiSurface rows{const_cast<uint8_t *>(bits), int(width), int(height), int(stride), &kGdiPrims32, 0xFFFFFF};
    GdiBlitSurface(hdc, int(x), int(y), cw, ch, &rows, int(left), int(top), true);
    return int(height);
  }
  std::vector<uint32_t> pixels(size_t(cw) * size_t(ch));
  GdiSurface decoded{reinterpret_cast<uint8_t *>(pixels.data()), cw, ch, cw * 4, &kGdiPrims32, 0xFFFFFF};
  uint32_t table[256];
  if (bpp <= 8) TablePixels(dc, &decoded, lpbmi, ColorUse, table);
  ColourMapper mapper = MakeMapper(&decoded, bpp > 8);
  std::vector<uint32_t> row(static_cast<size_t>(width));
  for (int j = 0; j < ch; ++j) {
    int64_t line = top + j;  // top-down
    const uint8_t *from = bits + size_t(topDown ? line : height - 1 - line) * stride;
    DecodeDibRow(from, bpp, int(width), table, &mapper, row.data());
    std::memcpy(pixels.data() + size_t(j) * size_t(cw), row.data() + left, size_t(cw) * sizeof(uint32_t));
  }
  GdiBlitSurface(hdc, int(x), int(y), cw, ch, &decoded, 0, 0, false);
  return int(height);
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
