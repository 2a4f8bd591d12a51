// Colours and pixels: COLORREF values (with PALETTEINDEX and PALETTERGB) as
// pixels of each format, the system palette of palette displays, and
// GetNearestColor.
#include <cstring>
#include <mutex>

#include "platform/posix/display/screen.h"
#include "platform/posix/gdi/gdi_internal.h"

namespace {

uint32_t SwapRB(uint32_t c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

// Nearest-entry answers for the system palette, keyed by colour; dropped
// whenever the palette differs from the one they were found in (a
// realisation, or the screen made anew).
struct NearestCache {
  std::mutex lock;
  uint32_t key[4096];
  uint8_t index[4096];
  bool valid[4096];
  uint32_t palette[256];
  int size = -1;
};

NearestCache &Cache() {
  static NearestCache *c = new NearestCache;
  return *c;
}

}  // namespace

int GdiNearestIndex(const uint32_t *entries, int count, COLORREF colour) {
  int r = GetRValue(colour), g = GetGValue(colour), b = GetBValue(colour);
  int best = 0;
  long bestDistance = -1;
  for (int i = 0; i < count; ++i) {
    int dr = int((entries[i] >> 16) & 0xFF) - r;
    int dg = int((entries[i] >> 8) & 0xFF) - g;
    int db = int(entries[i] & 0xFF) - b;
    long d = long(dr) * dr + long(dg) * dg + long(db) * db;
    if (bestDistance < 0 || d < bestDistance) {
      bestDistance = d;
      best = i;
      if (d == 0) break;
    }
  }
  return best;
}

int GdiSystemPaletteSize() {
  int depth = KvaScreenGet()->depth;
  return depth <= 8 ? 1 << depth : 0;
}

// The system palette index nearest to an RGB colour (palette displays).
static int NearestSystemIndex(COLORREF colour) {
  KvaScreen *screen = KvaScreenGet();
  int n = GdiSystemPaletteSize();
  size_t bytes = sizeof(uint32_t) * size_t(n);
  NearestCache &c = Cache();
  std::lock_guard<std::mutex> guard(c.lock);
  if (c.size != n || std::memcmp(c.palette, screen->systemPalette, bytes) != 0) {
    std::memcpy(c.palette, screen->systemPalette, bytes);
    std::memset(c.valid, 0, sizeof c.valid);
    c.size = n;
  }
  uint32_t rgb = colour & 0xFFFFFF;
  uint32_t slot = ((rgb >> 12) ^ rgb ^ (rgb >> 20)) & 4095;
  if (c.valid[slot] && c.key[slot] == rgb) return c.index[slot];
  int index = GdiNearestIndex(c.palette, n, rgb);
  c.key[slot] = rgb;
  c.index[slot] = uint8_t(index);
  c.valid[slot] = true;
  return index;
}

COLORREF GdiResolveColour(const GdiDC *dc, COLORREF colour) {
  uint32_t kind = colour >> 24;
  const GdiPalette *pal = dc ? GdiGetPalette(dc->state.palette) : nullptr;
  if (kind == 0x01 && pal && !pal->entries.empty()) {
    size_t i = colour & 0xFFFF;
    const PALETTEENTRY &e = pal->entries[i < pal->entries.size() ? i : 0];
    return RGB(e.peRed, e.peGreen, e.peBlue);
  }
  if (kind == 0x02 && pal && !pal->entries.empty() && GdiSystemPaletteSize() > 0) {
    UINT i = GetNearestPaletteIndex(HandleFromValue<HPALETTE>(dc->state.palette), colour & 0xFFFFFF);
    const PALETTEENTRY &e = pal->entries[i];
    return RGB(e.peRed, e.peGreen, e.peBlue);
  }
  return colour & 0xFFFFFF;
}

// Monochrome: the nearer of black and white. 32-bit: the colour itself.
// Indexed: a PALETTEINDEX of a realised palette goes where the realisation
// put that entry; every other colour to the nearest system palette entry.
uint32_t GdiColourToPixel(const GdiDC *dc, const GdiSurface *s, COLORREF colour) {
  if (s->prims == &kGdiPrims8 && (colour >> 24) == 0x01 && dc) {
    const GdiPalette *pal = GdiGetPalette(dc->state.palette);
    size_t i = colour & 0xFFFF;
    if (pal && i < pal->systemIndex.size()) return pal->systemIndex[i] & s->pixelMask;
  }
  COLORREF rgb = GdiResolveColour(dc, colour);
  if (s->prims == &kGdiPrims1) {
    int r = GetRValue(rgb), g = GetGValue(rgb), b = GetBValue(rgb);
    long toBlack = long(r) * r + long(g) * g + long(b) * b;
    long toWhite = long(255 - r) * (255 - r) + long(255 - g) * (255 - g) + long(255 - b) * (255 - b);
    return toWhite < toBlack ? 1 : 0;
  }
  if (s->prims == &kGdiPrims32) return SwapRB(rgb);
  return uint32_t(NearestSystemIndex(rgb)) & s->pixelMask;
}

COLORREF GdiPixelToColour(const GdiSurface *s, uint32_t pixel) {
  if (s->prims == &kGdiPrims1) return (pixel & 1) ? 0xFFFFFF : 0x000000;
  if (s->prims == &kGdiPrims32) return SwapRB(pixel & 0xFFFFFF);
  return SwapRB(KvaScreenGet()->systemPalette[pixel & 0xFF] & 0xFFFFFF);
}

COLORREF GetNearestColor(HDC hdc, COLORREF color) {
  GdiDC *dc = GdiGetDC(hdc);
  if (!dc) return CLR_INVALID;
  GdiSurface s = GdiScreenSurface();
  if (dc->kind == GDI_DC_MEMORY) {
    if (GdiBitmap *b = GdiGetBitmap(dc->state.bitmap)) s = b->surface;
  }
  return GdiPixelToColour(&s, GdiColourToPixel(dc, &s, color));
}
