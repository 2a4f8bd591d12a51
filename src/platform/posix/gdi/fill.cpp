// Rectangle fills and single pixels: FillRect, FrameRect, InvertRect (USER32
// on Windows), SetPixel, SetPixelV, GetPixel.
#include "platform/posix/gdi/gdi_internal.h"

namespace {

// PATCOPY of 'brush' over a logical rectangle; right and bottom exclusive,
// nothing for an empty or inverted rectangle.
int FillWithBrush(HDC hDC, const RECT &r, HBRUSH hbr) {
  GdiDC *dc = GdiGetDC(hDC);
  if (!dc || !GdiGetBrush(HandleValue(hbr))) return 0;
  if (GdiRectEmpty(r)) return 1;
  uint32_t saved = dc->state.brush;
  dc->state.brush = HandleValue(hbr);  // for the transfer only; not a selection
  int left = GdiClampCoord(r.left), top = GdiClampCoord(r.top);
  BOOL ok = PatBlt(hDC, left, top, GdiClampCoord(r.right) - left, GdiClampCoord(r.bottom) - top, PATCOPY);
  dc->state.brush = saved;
  return ok ? 1 : 0;
}

bool InsideClip(const GdiTarget &t, int x, int y) {
  for (const RECT &c : t.clip) {
    if (x >= c.left && x < c.right && y >= c.top && y < c.bottom) return true;
  }
  return false;
}

}  // namespace

int FillRect(HDC hDC, const RECT *lprc, HBRUSH hbr) {
  if (!lprc) return 0;
  return FillWithBrush(hDC, *lprc, hbr);
}

// A one-pixel border just inside the rectangle.
int FrameRect(HDC hDC, const RECT *lprc, HBRUSH hbr) {
  if (!lprc || !GdiGetDC(hDC) || !GdiGetBrush(HandleValue(hbr))) return 0;
  RECT r{GdiClampCoord(lprc->left), GdiClampCoord(lprc->top), GdiClampCoord(lprc->right),
         GdiClampCoord(lprc->bottom)};
  if (GdiRectEmpty(r)) return 1;
  FillWithBrush(hDC, RECT{r.left, r.top, r.right, r.top + 1}, hbr);
  FillWithBrush(hDC, RECT{r.left, r.bottom - 1, r.right, r.bottom}, hbr);
  FillWithBrush(hDC, RECT{r.left, r.top + 1, r.left + 1, r.bottom - 1}, hbr);
  FillWithBrush(hDC, RECT{r.right - 1, r.top + 1, r.right, r.bottom - 1}, hbr);
  return 1;
}

BOOL InvertRect(HDC hDC, const RECT *lprc) {
  if (!lprc || !GdiGetDC(hDC)) return FALSE;
  if (GdiRectEmpty(*lprc)) return TRUE;
  int left = GdiClampCoord(lprc->left), top = GdiClampCoord(lprc->top);
  return PatBlt(hDC, left, top, GdiClampCoord(lprc->right) - left, GdiClampCoord(lprc->bottom) - top, DSTINVERT);
}

// The colour actually set (the nearest the surface can show), or CLR_INVALID
// (-1) when the point lies outside the clip.
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
  GdiDC *dc = GdiGetDC(hdc);
  thread_local GdiTarget t;  // reused: its clip list keeps its storage
  if (!dc || !GdiPrepareTarget(dc, &t)) return CLR_INVALID;
  POINT p = GdiToDevice(dc, x, y);
  int sx = p.x + t.offsetX, sy = p.y + t.offsetY;
  if (!InsideClip(t, sx, sy)) return CLR_INVALID;
  uint32_t pixel = GdiColourToPixel(dc, &t.surface, color);
  t.surface.prims->set_pixel(&t.surface, sx, sy, pixel);
  GdiMarkDirty(&t, RECT{sx, sy, sx + 1, sy + 1});
  return GdiPixelToColour(&t.surface, pixel);
}

BOOL SetPixelV(HDC hdc, int x, int y, COLORREF color) {
  return SetPixel(hdc, x, y, color) != CLR_INVALID;
}

COLORREF GetPixel(HDC hdc, int x, int y) {
  GdiDC *dc = GdiGetDC(hdc);
  thread_local GdiTarget t;  // reused: its clip list keeps its storage
  if (!dc || !GdiPrepareTarget(dc, &t)) return CLR_INVALID;
  POINT p = GdiToDevice(dc, x, y);
  int sx = p.x + t.offsetX, sy = p.y + t.offsetY;
  if (!InsideClip(t, sx, sy)) return CLR_INVALID;
  return GdiPixelToColour(&t.surface, t.surface.prims->get_pixel(&t.surface, sx, sy));
}
