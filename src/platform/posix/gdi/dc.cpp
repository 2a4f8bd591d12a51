// Device contexts: GetDC, ReleaseDC, CreateCompatibleDC, DeleteDC, SaveDC,
// RestoreDC, GetDeviceCaps, the mapping mode and origins, the colour and mode
// settings, and the drawing target (surface and clip) of each DC.
#include "platform/posix/api/kernel.h"
#include "platform/posix/api/user.h"
#include "platform/posix/display/screen.h"
#include "platform/posix/gdi/gdi_internal.h"

namespace {

HDC NewDC(GdiDCKind kind, HWND window) {
  auto *dc = new GdiDC;
  dc->kind = kind;
  dc->window = window;
  dc->state.pen = GdiStockValue(BLACK_PEN);
  dc->state.brush = GdiStockValue(WHITE_BRUSH);
  dc->state.font = GdiStockValue(SYSTEM_FONT);
  dc->state.palette = GdiStockValue(DEFAULT_PALETTE);
  dc->state.bitmap = GdiStockBitmapValue();
  uint32_t value = HandleCreate(HK_DC, dc, true);
  if (!value) {
    delete dc;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  dc->self = value;
  GdiSelectStateObjects(dc, &dc->state);
  return HandleFromValue<HDC>(value);
}

void FreeDC(HDC hdc) {
  auto *dc = static_cast<GdiDC *>(HandleRelease(HandleValue(hdc), HK_DC));
  if (!dc) return;
  GdiDeselectState(&dc->state);
  delete dc;
}

// Clips 'r' (device coordinates) to 'base' (surface coordinates) and adds
// the piece, in surface coordinates, to the target's clip.
void AddClip(GdiTarget *t, const RECT &r, const RECT &base) {
  RECT s{r.left + t->offsetX, r.top + t->offsetY, r.right + t->offsetX, r.bottom + t->offsetY};
  RECT piece;
  if (GdiIntersect(&piece, s, base)) t->clip.push_back(piece);
}

}  // namespace

GdiDC *GdiGetDC(HDC hdc) { return static_cast<GdiDC *>(HandleGet(HandleValue(hdc), HK_DC)); }

GdiSurface GdiScreenSurface() {
  KvaScreen *screen = KvaScreenGet();
  if (screen->depth > 8) {
    return GdiSurface{reinterpret_cast<uint8_t *>(screen->rgb), screen->width, screen->height,
                      screen->width * 4, &kGdiPrims32, 0x00FFFFFF};
  }
  return GdiSurface{screen->index, screen->width, screen->height, screen->width, &kGdiPrims8,
                    (1u << screen->depth) - 1};
}

// Screen DCs cover the whole screen; window DCs the window's rectangle, with
// device (0, 0) at its top left, and nothing while it is hidden; memory DCs
// their bitmap. Fills everything of the target but the clip list, and into
// 'base' the part of the surface the DC covers (empty for a hidden window);
// false when the DC's window or bitmap is gone.
static bool ResolveTarget(GdiDC *dc, GdiTarget *t, RECT *base) {
  t->offsetX = t->offsetY = 0;
  t->screen = dc->kind != GDI_DC_MEMORY;
  if (dc->kind == GDI_DC_MEMORY) {
    GdiBitmap *b = GdiGetBitmap(dc->state.bitmap);
    if (!b) return false;
    t->surface = b->surface;
  } else {
    t->surface = GdiScreenSurface();
  }
  *base = RECT{0, 0, t->surface.width, t->surface.height};
  t->visible = *base;
  if (dc->kind == GDI_DC_WINDOW) {
    RECT w;
    BOOL shown = FALSE;
    if (!KvaWindowScreenRect(dc->window, &w, &shown)) return false;
    if (!shown) {  // a hidden window: valid, but nothing to draw on
      *base = RECT{0, 0, 0, 0};
      return true;
    }
    t->offsetX = w.left;
    t->offsetY = w.top;
    t->visible = RECT{0, 0, w.right - w.left, w.bottom - w.top};
    if (!GdiIntersect(base, *base, w)) return false;
  }
  return true;
}

// The DC's clip region (or its visible area) is intersected with the
// covered part once, here.
bool GdiPrepareTarget(GdiDC *dc, GdiTarget *t) {
  t->clip.clear();
  RECT base;
  if (!ResolveTarget(dc, t, &base)) return false;
  if (GdiRectEmpty(base)) return true;
  if (!dc->state.hasClip) {
    AddClip(t, t->visible, base);
  } else {
    for (const RECT &r : dc->state.clip) AddClip(t, r, base);
  }
  return true;
}

// A transfer's source needs only its surface and visible area.
bool GdiPrepareSurface(GdiDC *dc, GdiTarget *t) {
  t->clip.clear();
  RECT base;
  return ResolveTarget(dc, t, &base);
}

void GdiMarkDirty(const GdiTarget *t, const RECT &r) {
  if (t->screen && !GdiRectEmpty(r)) KvaScreenMarkDirty(r.left, r.top, r.right, r.bottom);
}

HDC GetDC(HWND hWnd) {
  if (!hWnd) return NewDC(GDI_DC_SCREEN, nullptr);
  RECT r;
  BOOL shown;
  if (!KvaWindowScreenRect(hWnd, &r, &shown)) return nullptr;
  return NewDC(GDI_DC_WINDOW, hWnd);
}

int ReleaseDC(HWND hWnd, HDC hDC) {
  GdiDC *dc = GdiGetDC(hDC);
  if (!dc || dc->kind == GDI_DC_MEMORY || dc->window != hWnd) return 0;
  FreeDC(hDC);
  return 1;
}

HDC CreateCompatibleDC(HDC hdc) {
  if (hdc && !GdiGetDC(hdc)) return nullptr;
  return NewDC(GDI_DC_MEMORY, nullptr);
}

BOOL DeleteDC(HDC hdc) {
  if (!GdiGetDC(hdc)) return FALSE;
  FreeDC(hdc);
  return TRUE;
}

int SaveDC(HDC hdc) {
  GdiDC *dc = GdiGetDC(hdc);
  if (!dc) return 0;
  dc->saved.push_back(dc->state);
  return int(dc->saved.size());
}

// A positive level names a state returned by SaveDC; a negative one counts
// back from the latest (-1 is the latest). Later states are discarded.
BOOL RestoreDC(HDC hdc, int nSavedDC) {
  GdiDC *dc = GdiGetDC(hdc);
  if (!dc || nSavedDC == 0) return FALSE;
  int depth = int(dc->saved.size());
  int level = nSavedDC > 0 ? nSavedDC : depth + nSavedDC + 1;
  if (level < 1 || level > depth) return FALSE;
  GdiDCState restored = dc->saved[size_t(level - 1)];
  dc->saved.resize(size_t(level - 1));
  GdiDeselectState(&dc->state);
  dc->state = restored;
  GdiSelectStateObjects(dc, &dc->state);
  return TRUE;
}

int GetDeviceCaps(HDC hdc, int index) {
  if (!GdiGetDC(hdc)) return 0;
  KvaScreen *screen = KvaScreenGet();
  int depth = screen->depth;
  switch (index) {
    case DRIVERVERSION: return 0x400;
    case TECHNOLOGY: return DT_RASDISPLAY;
    case HORZSIZE: return screen->width * 254 / 960;
    case VERTSIZE: return screen->height * 254 / 960;
    case HORZRES: return screen->width;
    case VERTRES: return screen->height;
    case BITSPIXEL: return depth;
    case PLANES: return 1;
    case NUMBRUSHES:
    case NUMPENS: return -1;
    case NUMFONTS: return 0;
    case NUMCOLORS: return depth == 8 ? 20 : depth < 8 ? 1 << depth : -1;
    case ASPECTX:
    case ASPECTY: return 36;
    case ASPECTXY: return 51;
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    case RASTERCAPS:
      return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB |
             (depth == 8 ? RC_PALETTE : 0);
    case SIZEPALETTE: return depth <= 8 ? 1 << depth : 0;
    case NUMRESERVED: return depth == 8 ? 20 : 0;
    case COLORRES: return depth == 8 ? 18 : depth > 8 ? 24 : 0;
    default: return 0;
  }
}

int SetMapMode(HDC hdc, int iMode) {
  GdiDC *dc = GdiGetDC(hdc);
  if (!dc || iMode != MM_TEXT) return 0;
  int previous = dc->state.mapMode;
  dc->state.mapMode = iMode;
  return previous;
}

int GetMapMode(HDC hdc) {
  GdiDC *dc = GdiGetDC(hdc);
  return dc ? dc->state.mapMode : 0;
}

static BOOL SetPoint(HDC hdc, POINT GdiDCState::*field, int x, int y, LPPOINT previous) {
  GdiDC *dc = GdiGetDC(hdc);
  if (!dc) return FALSE;
  if (previous) *previous = dc->state.*field;
  dc->state.*field = POINT{x, y};
  return TRUE;
}

static BOOL GetPoint(HDC hdc, POINT GdiDCState::*field, LPPOINT out) {
  GdiDC *dc = GdiGetDC(hdc);
  if (!dc || !out) return FALSE;
  *out = dc->state.*field;
  return TRUE;
}

BOOL SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT p) { return SetPoint(hdc, &GdiDCState::windowOrg, x, y, p); }
BOOL GetWindowOrgEx(HDC hdc, LPPOINT p) { return GetPoint(hdc, &GdiDCState::windowOrg, p); }
BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT p) { return SetPoint(hdc, &GdiDCState::viewportOrg, x, y, p); }
BOOL GetViewportOrgEx(HDC hdc, LPPOINT p) { return GetPoint(hdc, &GdiDCState::viewportOrg, p); }
BOOL SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT p) { return SetPoint(hdc, &GdiDCState::brushOrg, x, y, p); }
BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT p) { return SetPoint(hdc, &GdiDCState::position, x, y, p); }
BOOL GetCurrentPositionEx(HDC hdc, LPPOINT p) { return GetPoint(hdc, &GdiDCState::position, p); }

static COLORREF SetColour(HDC hdc, COLORREF GdiDCState::*field, COLORREF colour) {
  GdiDC *dc = GdiGetDC(hdc);
  if (!dc) return CLR_INVALID;
  COLORREF previous = dc->state.*field;
  dc->state.*field = colour;
  return previous;
}

COLORREF SetBkColor(HDC hdc, COLORREF c) { return SetColour(hdc, &GdiDCState::bkColour, c); }
COLORREF SetTextColor(HDC hdc, COLORREF c) { return SetColour(hdc, &GdiDCState::textColour, c); }

COLORREF GetBkColor(HDC hdc) {
  GdiDC *dc = GdiGetDC(hdc);
  return dc ? dc->state.bkColour : CLR_INVALID;
}

COLORREF GetTextColor(HDC hdc) {
  GdiDC *dc = GdiGetDC(hdc);
  return dc ? dc->state.textColour : CLR_INVALID;
}

// Sets an integer mode that must lie in [low, high]; the previous value, or
// 0 for a bad DC or value.
static int SetMode(HDC hdc, int GdiDCState::*field, int value, int low, int high) {
  GdiDC *dc = GdiGetDC(hdc);
  if (!dc || value < low || value > high) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int previous = dc->state.*field;
  dc->state.*field = value;
  return previous;
}

static int GetMode(HDC hdc, int GdiDCState::*field) {
  GdiDC *dc = GdiGetDC(hdc);
  return dc ? dc->state.*field : 0;
}

int SetBkMode(HDC hdc, int mode) { return SetMode(hdc, &GdiDCState::bkMode, mode, TRANSPARENT, OPAQUE); }
int GetBkMode(HDC hdc) { return GetMode(hdc, &GdiDCState::bkMode); }
int SetROP2(HDC hdc, int rop2) { return SetMode(hdc, &GdiDCState::rop2, rop2, R2_BLACK, R2_WHITE); }
int GetROP2(HDC hdc) { return GetMode(hdc, &GdiDCState::rop2); }
int SetStretchBltMode(HDC hdc, int mode) {
  return SetMode(hdc, &GdiDCState::stretchMode, mode, BLACKONWHITE, HALFTONE);
}
int GetStretchBltMode(HDC hdc) { return GetMode(hdc, &GdiDCState::stretchMode); }
int SetPolyFillMode(HDC hdc, int mode) { return SetMode(hdc, &GdiDCState::polyFillMode, mode, ALTERNATE, WINDING); }
int GetPolyFillMode(HDC hdc) { return GetMode(hdc, &GdiDCState::polyFillMode); }

bool GdiInputWaits() { return GetInputState() != FALSE; }
