// Shared records of our software GDI: objects, device contexts, surfaces and
// the per-format primitive tables, and the helpers that the call families share.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/posix/api/gdi.h"
#include "platform/posix/kernel/handles.h"

// ---- Surfaces and primitives -------------------------------------------

struct GdiPrims;

// Pixels that primitives work on: rows top-down, 'stride' bytes apart. The
// pixel values are the format's: 0x00RRGGBB (32-bit), a colour index of the
// system palette (8-bit), 0 black / 1 white (1-bit).
struct GdiSurface {
  uint8_t *bits;
  int width;
  int height;
  int stride;
  const GdiPrims *prims;
  uint32_t pixelMask;  // the bits a pixel value may have (0xFFFFFF, 2^depth - 1, 1)
};

// One table per pixel format. Rectangles and rows handed to these functions
// are already clipped to the surface (and to the DC's clip); they never
// re-check.
struct GdiPrims {
  int bitsPerPixel;  // in memory: 32, 8 or 1
  uint32_t (*get_pixel)(const GdiSurface *s, int x, int y);
  void (*set_pixel)(GdiSurface *s, int x, int y, uint32_t pixel);
  // n pixels of row y from x into 'out' / from 'in'.
  void (*get_row)(const GdiSurface *s, int x, int y, int n, uint32_t *out);
  void (*put_row)(GdiSurface *s, int x, int y, int n, const uint32_t *in);
  // Every pixel d of 'r' becomes (d & andBits) ^ xorBits.
  void (*solid_rect)(GdiSurface *s, const RECT *r, uint32_t andBits, uint32_t xorBits);
  // Copies 'r' of 'dst' from 'src' at (sx, sy), same format; overlapping
  // rectangles of one surface are handled.
  void (*copy_rect)(GdiSurface *dst, const RECT *r, const GdiSurface *src, int sx, int sy);
};

extern const GdiPrims kGdiPrims32;
extern const GdiPrims kGdiPrims8;
extern const GdiPrims kGdiPrims1;

inline bool GdiIsMono(const GdiSurface *s) { return s->prims == &kGdiPrims1; }

// ---- Objects ------------------------------------------------------------

// Common head of every GDI object: stock objects are never deleted; an
// object selected into a DC is not deleted either.
struct GdiObjectHead {
  bool stock = false;
  int selections = 0;  // DCs whose current state holds the object
};

struct GdiPen {
  GdiObjectHead head;
  LOGPEN log;
};

struct GdiBrush {
  GdiObjectHead head;
  LOGBRUSH log;
};

struct GdiFreePixels {
  void operator()(uint8_t *p) const { std::free(p); }
};

struct GdiBitmap {
  GdiObjectHead head;
  int width = 0;
  int height = 0;
  int bitsPixel = 1;  // as GetObjectA reports it: 1, or the display's depth
  std::unique_ptr<uint8_t, GdiFreePixels> bits;  // from KvaAllocatePixels
  GdiSurface surface{};
  uint32_t ownerDC = 0;  // the memory DC it is selected into, 0 when none
};

struct GdiPalette {
  GdiObjectHead head;
  std::vector<PALETTEENTRY> entries;
  std::vector<uint8_t> systemIndex;  // where each entry went when last realised
};

struct GdiRegion {
  GdiObjectHead head;
  std::vector<RECT> rects;  // disjoint, none empty
};

// Fonts are objects here so that stock font handles can be selected; the
// text engine keeps its data behind 'engine'.
struct GdiFont {
  GdiObjectHead head;
  int stockIndex = -1;
  void *engine = nullptr;
  void (*freeEngine)(void *engine) = nullptr;
};
// The LOGFONTA of a font for GetObjectA (text engine, gdi/font.cpp).
int GdiFontGetObject(uint32_t value, int c, void *pv);

// ---- Device contexts ----------------------------------------------------

enum GdiDCKind { GDI_DC_SCREEN, GDI_DC_WINDOW, GDI_DC_MEMORY };

// Everything SaveDC keeps. Object fields are handle values.
struct GdiDCState {
  uint32_t pen = 0, brush = 0, font = 0, palette = 0, bitmap = 0;
  COLORREF textColour = 0x000000;
  COLORREF bkColour = 0xFFFFFF;
  int bkMode = OPAQUE;
  int rop2 = R2_COPYPEN;
  int stretchMode = BLACKONWHITE;
  int polyFillMode = ALTERNATE;
  int mapMode = MM_TEXT;
  UINT textAlign = 0;  // SetTextAlign (text engine, gdi/text.cpp)
  POINT windowOrg{0, 0};
  POINT viewportOrg{0, 0};
  POINT brushOrg{0, 0};
  POINT position{0, 0};
  bool paletteBackground = false;
  bool hasClip = false;
  std::vector<RECT> clip;  // device coordinates
};

struct GdiDC {
  GdiDCKind kind = GDI_DC_SCREEN;
  HWND window = nullptr;
  uint32_t self = 0;  // this DC's handle value
  GdiDCState state;
  std::vector<GdiDCState> saved;
};

// Where one drawing call goes: the surface, the offset from device to
// surface coordinates and the clip rectangles in surface coordinates (inside
// the surface, disjoint). 'screen' targets mark what they change as dirty.
// The clip rectangles of a target. Nearly every DC has one or two, held in
// place: a drawing call then makes no heap allocation for its clip.
struct GdiClipList {
  static constexpr size_t kInPlace = 4;
  RECT inPlace[kInPlace];  // the first kInPlace rectangles (no initialiser: set before read)
  std::vector<RECT> more;  // all of them, once there are more than kInPlace
  size_t count = 0;

  const RECT *begin() const { return count > kInPlace ? more.data() : inPlace; }
  const RECT *end() const { return begin() + count; }
  size_t size() const { return count; }
  bool empty() const { return count == 0; }
  const RECT &operator[](size_t i) const { return begin()[i]; }
  void clear() {
    count = 0;
    more.clear();
  }
  void push_back(const RECT &r) {
    if (count < kInPlace) {
      inPlace[count++] = r;
      return;
    }
    if (count == kInPlace) more.assign(inPlace, inPlace + kInPlace);
    more.push_back(r);
    count++;
  }
};

struct GdiTarget {
  GdiSurface surface{};
  int offsetX = 0;
  int offsetY = 0;
  GdiClipList clip;
  bool screen = false;
  RECT visible{0, 0, 0, 0};  // device coordinates of the drawable area
};

// ---- Shared helpers (objects.cpp, dc.cpp, colour.cpp) ------------------

GdiDC *GdiGetDC(HDC hdc);
GdiObjectHead *GdiObjectHeadOf(uint32_t value);
GdiBitmap *GdiGetBitmap(uint32_t value);
GdiBrush *GdiGetBrush(uint32_t value);
GdiPen *GdiGetPen(uint32_t value);
GdiPalette *GdiGetPalette(uint32_t value);
uint32_t GdiStockValue(int index);   // handle value of a stock object
uint32_t GdiStockBitmapValue();      // the 1x1 monochrome default bitmap
void GdiDeselectState(GdiDCState *state);  // drops the selection counts of a state
void GdiSelectStateObjects(GdiDC *dc, GdiDCState *state);  // takes them

// Builds the target of 'dc'; false when the DC cannot draw at all.
bool GdiPrepareTarget(GdiDC *dc, GdiTarget *t);
// The same without the clip list (left empty): surface, offsets and visible
// area only.
bool GdiPrepareSurface(GdiDC *dc, GdiTarget *t);
// The surface of the screen, with the system palette set up.
GdiSurface GdiScreenSurface();

// Device coordinates are kept within +-2^27 (as 32-bit Win32 GDI limits
// them), so that sums of a coordinate, an extent and an offset never
// overflow.
constexpr int64_t kGdiCoordLimit = int64_t(1) << 27;
inline int GdiClampCoord(int64_t v) {
  return int(v < -kGdiCoordLimit ? -kGdiCoordLimit : v > kGdiCoordLimit ? kGdiCoordLimit : v);
}

// Extents (widths, heights) up to 2^29 cover any clamped rectangle.
inline int GdiClampExtent(int64_t v) {
  return int(v < 0 ? 0 : v > 4 * kGdiCoordLimit ? 4 * kGdiCoordLimit : v);
}

// A 64-bit sum as the 32-bit value that the calls' own arithmetic gives
// (modulo 2^32): for logical places and what goes back to the caller, which
// wrap rather than overflow.
inline LONG GdiWrap32(int64_t v) { return LONG(uint32_t(uint64_t(v))); }

// Logical to device coordinates (MM_TEXT).
inline POINT GdiToDevice(const GdiDC *dc, int x, int y) {
  return POINT{GdiClampCoord(int64_t(x) - dc->state.windowOrg.x + dc->state.viewportOrg.x),
               GdiClampCoord(int64_t(y) - dc->state.windowOrg.y + dc->state.viewportOrg.y)};
}

// Rectangle helpers (device or surface coordinates, exclusive right/bottom).
inline bool GdiRectEmpty(const RECT &r) { return r.left >= r.right || r.top >= r.bottom; }
// The common part of 'a' and 'b' into 'out' (all zero when there is none);
// false when it is empty.
inline bool GdiIntersect(RECT *out, const RECT &a, const RECT &b) {
  RECT r{a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
         a.right < b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom};
  *out = GdiRectEmpty(r) ? RECT{0, 0, 0, 0} : r;
  return !GdiRectEmpty(r);
}
void GdiMarkDirty(const GdiTarget *t, const RECT &surfaceRect);

// BitBlt SRCCOPY from a surface of no DC (a caller's pixel rows) at (sx, sy)
// to (x, y) of `hdc`; `maskSource` keeps the low 24 bits of 32-bit source
// pixels (a DIB's unused fourth byte).
BOOL GdiBlitSurface(HDC hdc, int x, int y, int cx, int cy, const GdiSurface *src, int sx, int sy, bool maskSource);

// Colours. A COLORREF (with PALETTEINDEX / PALETTERGB forms) as a pixel of
// the target's format, and back.
uint32_t GdiColourToPixel(const GdiDC *dc, const GdiSurface *s, COLORREF colour);
COLORREF GdiPixelToColour(const GdiSurface *s, uint32_t pixel);
// The plain RGB colour a COLORREF stands for in 'dc' (palette forms resolved).
COLORREF GdiResolveColour(const GdiDC *dc, COLORREF colour);
// Nearest of 'count' 0x00RRGGBB entries to an RGB COLORREF.
int GdiNearestIndex(const uint32_t *entries, int count, COLORREF colour);
// Number of system palette entries for a palette depth (2, 16, 256), 0 at 24.
int GdiSystemPaletteSize();

// Solid fills through the ROP machinery: every pixel d of each rectangle
// (surface coordinates, already clipped) becomes rop3(pattern pixel, d).
void GdiSolidRects(const GdiTarget *t, const RECT *rects, int count, uint32_t pixel, uint8_t rop3);
// Clips a device rectangle of 't' and fills the pieces as GdiSolidRects.
void GdiFillDeviceRect(const GdiTarget *t, const RECT &device, uint32_t pixel, uint8_t rop3);
// The ROP3 code equivalent to a binary raster operation with a solid pen.
uint8_t GdiRop2ToRop3(int rop2);

// Brushes as 8x8 patterns of target pixels; false for a null brush.
struct GdiPattern {
  bool solid = true;
  uint32_t pixel = 0;
  uint32_t cells[8][8]{};
  int originX = 0;  // surface coordinates where cell (0, 0) lies
  int originY = 0;
};
bool GdiMakePattern(const GdiDC *dc, const GdiTarget *t, uint32_t brushValue, GdiPattern *p);

// Asked every so often by drawing that can be long (a wide pen's thousands
// of strokes, the layout of megabytes of text): true once key or button
// input waits for the drawing thread, and the drawing then gives up the
// rest, so that the input is acted on at once.
bool GdiInputWaits();
