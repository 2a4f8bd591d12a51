// Drawing helpers of USER32 that the applets use: DrawEdge (3-D borders in
// the system colours) and DrawIcon (the stock icons, drawn as simple
// pictures of our own at 32 x 32).
#include "platform/posix/api/gdi.h"
#include "platform/posix/api/user.h"
#include "platform/posix/gdi/gdi_internal.h"
#include "platform/posix/kernel/handles.h"

namespace {

// Fills the rectangle in one colour (nothing for an empty one).
void Fill(HDC dc, int left, int top, int right, int bottom, COLORREF colour) {
  if (right <= left || bottom <= top) return;
  HBRUSH brush = CreateSolidBrush(colour);
  if (!brush) return;
  RECT r = {left, top, right, bottom};
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

// ---- DrawEdge ---------------------------------------------------------------

struct BorderColours {
  int topLeft;      // COLOR_ index of the left and top lines
  int bottomRight;  // of the right and bottom lines
};

// The colours of the outer (inner false) or inner ring of 'edge'; false
// when that ring is not drawn.
bool RingColours(UINT edge, UINT flags, bool inner, BorderColours *ring) {
  UINT raised = inner ? BDR_RAISEDINNER : BDR_RAISEDOUTER;
  UINT sunken = inner ? BDR_SUNKENINNER : BDR_SUNKENOUTER;
  if (!(edge & (raised | sunken))) return false;
  if (flags & BF_MONO) {
    *ring = inner ? BorderColours{COLOR_WINDOW, COLOR_WINDOW} : BorderColours{COLOR_WINDOWFRAME, COLOR_WINDOWFRAME};
  } else if (flags & BF_FLAT) {
    *ring = inner ? BorderColours{COLOR_BTNFACE, COLOR_BTNFACE} : BorderColours{COLOR_BTNSHADOW, COLOR_BTNSHADOW};
  } else if (edge & raised) {
    bool light = inner != ((flags & BF_SOFT) != 0);  // soft exchanges the two light shades
    *ring = {light ? COLOR_BTNHIGHLIGHT : COLOR_3DLIGHT, inner ? COLOR_BTNSHADOW : COLOR_3DDKSHADOW};
  } else {
    bool dark = inner != ((flags & BF_SOFT) != 0);
    *ring = {dark ? COLOR_3DDKSHADOW : COLOR_BTNSHADOW, inner ? COLOR_3DLIGHT : COLOR_BTNHIGHLIGHT};
  }
  return true;
}

// One ring of one-pixel lines on the sides named in 'flags', the right and
// bottom lines over the corners they share with the others; the rectangle
// shrinks by each side drawn.
void DrawRing(HDC dc, RECT *r, UINT flags, const BorderColours &ring) {
  COLORREF light = GetSysColor(ring.topLeft), dark = GetSysColor(ring.bottomRight);
  if (flags & BF_LEFT) Fill(dc, r->left, r->top, r->left + 1, r->bottom, light);
  if (flags & BF_TOP) Fill(dc, r->left, r->top, r->right, r->top + 1, light);
  if (flags & BF_RIGHT) Fill(dc, r->right - 1, r->top, r->right, r->bottom, dark);
  if (flags & BF_BOTTOM) Fill(dc, r->left, r->bottom - 1, r->right, r->bottom, dark);
  if (flags & BF_LEFT) ++r->left;
  if (flags & BF_TOP) ++r->top;
  if (flags & BF_RIGHT) --r->right;
  if (flags & BF_BOTTOM) --r->bottom;
}

// A diagonal ring: one line from corner to corner, ending at the corner
// that the side flags name (top-right by default), in the colour of the
// side it leans towards.
void DrawDiagonal(HDC dc, const RECT &r, UINT flags, const BorderColours &ring, int shift) {
  bool endTop = (flags & BF_TOP) || !(flags & BF_BOTTOM);
  bool endRight = (flags & BF_RIGHT) || !(flags & BF_LEFT);
  int x0 = endRight ? r.left : r.right - 1, x1 = endRight ? r.right - 1 : r.left;
  int y0 = endTop ? r.bottom - 1 : r.top, y1 = endTop ? r.top : r.bottom - 1;
  COLORREF colour = GetSysColor(endTop == endRight ? ring.bottomRight : ring.topLeft);
  int steps = (x1 > x0 ? x1 - x0 : x0 - x1);
  int rows = (y1 > y0 ? y1 - y0 : y0 - y1);
  if (rows > steps) steps = rows;
  for (int i = 0; i <= steps && steps < (1 << 16); ++i) {  // a longer line would only be clipped
    int64_t x = x0 + (steps ? (int64_t(x1) - x0) * i / steps : 0) + shift;
    int64_t y = y0 + (steps ? (int64_t(y1) - y0) * i / steps : 0);
    SetPixelV(dc, int(x), int(y), colour);
  }
}

// ---- DrawIcon -----------------------------------------------------------------

void Disc(HDC dc, int x, int y, COLORREF fill, COLORREF outline) {
  HBRUSH brush = CreateSolidBrush(fill);
  HPEN pen = CreatePen(PS_SOLID, 1, outline);
  int saved = SaveDC(dc);
  if (brush) SelectObject(dc, brush);
  if (pen) SelectObject(dc, pen);
  Ellipse(dc, x + 1, y + 1, x + 31, y + 31);
  RestoreDC(dc, saved);
  if (brush) DeleteObject(brush);
  if (pen) DeleteObject(pen);
}

void Triangle(HDC dc, int x, int y, COLORREF fill, COLORREF outline) {
  HBRUSH brush = CreateSolidBrush(fill);
  HPEN pen = CreatePen(PS_SOLID, 1, outline);
  int saved = SaveDC(dc);
  if (brush) SelectObject(dc, brush);
  if (pen) SelectObject(dc, pen);
  POINT corners[3] = {{x + 16, y + 1}, {x + 31, y + 29}, {x + 1, y + 29}};
  Polygon(dc, corners, 3);
  RestoreDC(dc, saved);
  if (brush) DeleteObject(brush);
  if (pen) DeleteObject(pen);
}

// The pictures, by stock icon number; only their marks are drawn, so what
// lies around them shows through.
void DrawStockIcon(HDC dc, int x, int y, WORD id) {
  const COLORREF white = RGB(255, 255, 255), black = RGB(0, 0, 0), blue = RGB(0, 0, 255);
  switch (id) {
    case 32513:  // IDI_HAND: a white cross on a red disc
      Disc(dc, x, y, RGB(255, 0, 0), RGB(128, 0, 0));
      for (int i = 9; i < 23; ++i) {
        Fill(dc, x + i - 1, y + i - 1, x + i + 2, y + i + 2, white);
        Fill(dc, x + 31 - i - 1, y + i - 1, x + 31 - i + 2, y + i + 2, white);
      }
      break;
    case 32514:  // IDI_QUESTION: a white question mark on a blue disc
      Disc(dc, x, y, blue, RGB(0, 0, 128));
      Fill(dc, x + 12, y + 6, x + 20, y + 9, white);
      Fill(dc, x + 10, y + 8, x + 13, y + 13, white);
      Fill(dc, x + 19, y + 8, x + 22, y + 15, white);
      Fill(dc, x + 16, y + 14, x + 20, y + 17, white);
      Fill(dc, x + 14, y + 16, x + 18, y + 21, white);
      Fill(dc, x + 14, y + 23, x + 18, y + 27, white);
      break;
    case 32515:  // IDI_EXCLAMATION: a black exclamation mark on a yellow triangle
      Triangle(dc, x, y, RGB(255, 255, 0), black);
      Fill(dc, x + 14, y + 9, x + 18, y + 21, black);
      Fill(dc, x + 14, y + 23, x + 18, y + 27, black);
      break;
    case 32516:  // IDI_ASTERISK: a white "i" on a blue disc
      Disc(dc, x, y, blue, RGB(0, 0, 128));
      Fill(dc, x + 14, y + 6, x + 18, y + 10, white);
      Fill(dc, x + 14, y + 13, x + 18, y + 26, white);
      break;
    case 32517:  // IDI_WINLOGO: four coloured tiles
      Fill(dc, x + 4, y + 4, x + 15, y + 15, RGB(255, 0, 0));
      Fill(dc, x + 17, y + 4, x + 28, y + 15, RGB(0, 192, 0));
      Fill(dc, x + 4, y + 17, x + 15, y + 28, blue);
      Fill(dc, x + 17, y + 17, x + 28, y + 28, RGB(255, 255, 0));
      break;
    default:  // IDI_APPLICATION and any other: a small window
      Fill(dc, x + 2, y + 4, x + 30, y + 28, black);
      Fill(dc, x + 3, y + 5, x + 29, y + 27, white);
      Fill(dc, x + 3, y + 5, x + 29, y + 9, RGB(0, 0, 128));
      break;
  }
}

// The stock icon number of a shared icon handle; 0 for another icon.
WORD StockIconOf(HICON icon) {
  for (WORD id = 32512; id <= 32518; ++id) {
    if (LoadIconA(nullptr, MAKEINTRESOURCEA(id)) == icon) return id;
  }
  return 0;
}

}  // namespace

BOOL DrawEdge(HDC hdc, LPRECT qrc, UINT edge, UINT grfFlags) {
  if (!qrc || GetObjectType(hdc) == 0) return FALSE;
  // Clamped as every drawing call clamps, so the rings never overflow.
  RECT r = {GdiClampCoord(qrc->left), GdiClampCoord(qrc->top), GdiClampCoord(qrc->right),
            GdiClampCoord(qrc->bottom)};
  BorderColours outer, inner;
  bool hasOuter = RingColours(edge, grfFlags, false, &outer);
  bool hasInner = RingColours(edge, grfFlags, true, &inner);
  if (grfFlags & BF_DIAGONAL) {
    if (hasOuter) DrawDiagonal(hdc, r, grfFlags, outer, 0);
    if (hasInner) DrawDiagonal(hdc, r, grfFlags, inner, (grfFlags & BF_RIGHT) ? -1 : 1);
    return TRUE;
  }
  if (hasOuter) DrawRing(hdc, &r, grfFlags, outer);
  if (hasInner) DrawRing(hdc, &r, grfFlags, inner);
  if (grfFlags & BF_MIDDLE)
    Fill(hdc, r.left, r.top, r.right, r.bottom, GetSysColor((grfFlags & BF_MONO) ? COLOR_WINDOW : COLOR_BTNFACE));
  if (grfFlags & BF_ADJUST) *qrc = r;
  return TRUE;
}

BOOL DrawIcon(HDC hDC, int X, int Y, HICON hIcon) {
  if (!HandleGet(HandleValue(hIcon), HK_ICON) || GetObjectType(hDC) == 0) return FALSE;
  WORD id = StockIconOf(hIcon);
  DrawStockIcon(hDC, X, Y, id ? id : 32512);
  return TRUE;
}
