// Painting: InvalidateRect, ValidateRect, UpdateWindow, GetUpdateRect,
// BeginPaint and EndPaint, and the WM_PAINT messages of the queue. A
// window's update region is kept as its bounding rectangle.
#include <algorithm>

#include "platform/posix/api/gdi.h"
#include "platform/posix/user/queue.h"

namespace {

bool Empty(const RECT &r) { return r.right <= r.left || r.bottom <= r.top; }

RECT Intersect(const RECT &a, const RECT &b) {
  return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
}

RECT Union(const RECT &a, const RECT &b) {
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

RECT Offset(RECT r, LONG dx, LONG dy) { return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

// A client rectangle of window 'w' moved into the client coordinates of 'to'.
RECT ClientToClient(const UserWindow *w, const UserWindow *to, const RECT &r) {
  POINT a = UserClientOrigin(w);
  POINT b = UserClientOrigin(to);
  return Offset(r, a.x - b.x, a.y - b.y);
}

// Depth-first search of the windows of 'q' (parents before children).
bool FindPaintIn(const std::vector<uint32_t> &list, UserQueue *q, HWND filter, MSG *out) {
  for (uint32_t h : list) {
    UserWindow *w = UserWindowOf(HandleFromValue<HWND>(h));
    if (!w || !(w->style & WS_VISIBLE)) continue;
    if (w->queue == q && w->hasUpdate && UserWindowMatches(UserHandleOf(w), filter)) {
      *out = MSG{};
      out->hwnd = UserHandleOf(w);
      out->message = WM_PAINT;
      out->time = GetTickCount();
      GetCursorPos(&out->pt);
      return true;
    }
    if (FindPaintIn(w->children, q, filter, out)) return true;
  }
  return false;
}

void InvalidateAll(const std::vector<uint32_t> &list, bool erase) {
  for (uint32_t h : list) {
    UserWindow *w = UserWindowOf(HandleFromValue<HWND>(h));
    if (!w) continue;
    UserInvalidateClient(w, nullptr, erase);
    InvalidateAll(w->children, erase);
  }
}

// Every visible window (top level and children) whose client area meets the
// screen rectangle 'r' gets that part invalidated, with erasing.
void InvalidateScreenIn(const std::vector<uint32_t> &list, const RECT &r, uint32_t except) {
  for (uint32_t h : list) {
    UserWindow *w = UserWindowOf(HandleFromValue<HWND>(h));
    if (!w || !(w->style & WS_VISIBLE)) continue;
    if (h != except) {
      POINT o = UserClientOrigin(w);
      RECT part = Intersect(Offset(r, -o.x, -o.y), UserClientRect(w));
      if (!Empty(part)) UserInvalidateClient(w, &part, true);
    }
    InvalidateScreenIn(w->children, r, except);
  }
}

}  // namespace

bool UserFindPaint(UserQueue *q, HWND filter, UINT first, UINT last, MSG *out) {
  if (!UserInRange(WM_PAINT, first, last)) return false;
  return FindPaintIn(User().topLevel, q, filter, out);
}

// Adds a client rectangle (null: the whole client area) to the update
// region of a visible window; children that a parent without
// WS_CLIPCHILDREN paints over are invalidated too.
void UserInvalidateClient(UserWindow *w, const RECT *clientRect, bool erase) {
  if (!UserReallyVisible(w)) return;
  RECT client = UserClientRect(w);
  RECT r = clientRect ? Intersect(*clientRect, client) : client;
  if (Empty(r)) return;
  w->update = w->hasUpdate ? Union(w->update, r) : r;
  w->hasUpdate = true;
  if (erase) w->eraseNeeded = true;
  UserWakeQueue(w->queue);
  if (w->style & WS_CLIPCHILDREN) return;
  for (uint32_t h : w->children) {
    UserWindow *c = UserWindowOf(HandleFromValue<HWND>(h));
    if (!c || !(c->style & WS_VISIBLE)) continue;
    RECT part = Intersect(ClientToClient(w, c, r), UserClientRect(c));
    if (!Empty(part)) UserInvalidateClient(c, &part, erase);
  }
}

void UserInvalidateScreenArea(const RECT &r, uint32_t except) {
  if (!Empty(r)) InvalidateScreenIn(User().topLevel, r, except);
}

// Null window: every window is invalidated.
BOOL InvalidateRect(HWND hWnd, const RECT *lpRect, BOOL bErase) {
  if (!hWnd) {
    InvalidateAll(User().topLevel, bErase != FALSE);
    return TRUE;
  }
  UserWindow *w = UserWindowOf(hWnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  UserInvalidateClient(w, lpRect, bErase != FALSE);
  return TRUE;
}

// Removes a rectangle (null: all) from the update region. The region is a
// bounding rectangle, so a part is removed only where it cuts off a whole band.
BOOL ValidateRect(HWND hWnd, const RECT *lpRect) {
  UserWindow *w = UserWindowOf(hWnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (!w->hasUpdate) return TRUE;
  RECT &u = w->update;
  if (lpRect) {
    const RECT &v = *lpRect;
    bool spansX = v.left <= u.left && v.right >= u.right;
    bool spansY = v.top <= u.top && v.bottom >= u.bottom;
    if (spansX && v.top <= u.top && v.bottom > u.top) u.top = v.bottom;
    else if (spansX && v.bottom >= u.bottom && v.top < u.bottom) u.bottom = v.top;
    else if (spansY && v.left <= u.left && v.right > u.left) u.left = v.right;
    else if (spansY && v.right >= u.right && v.left < u.right) u.right = v.left;
    if (!Empty(u)) return TRUE;
  }
  w->hasUpdate = false;
  w->eraseNeeded = false;
  return TRUE;
}

BOOL GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL bErase) {
  UserWindow *w = UserWindowOf(hWnd);
  if (!w) return FALSE;
  if (!w->hasUpdate) {
    if (lpRect) *lpRect = RECT{0, 0, 0, 0};
    return FALSE;
  }
  if (lpRect) *lpRect = w->update;
  if (bErase && w->eraseNeeded) {
    if (HDC dc = GetDC(hWnd)) {
      w->eraseNeeded = false;
      SendMessageA(hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
      ReleaseDC(hWnd, dc);
    }
  }
  return TRUE;
}

// Sends WM_PAINT at once when the window has something to update.
BOOL UpdateWindow(HWND hWnd) {
  UserWindow *w = UserWindowOf(hWnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (w->hasUpdate && UserReallyVisible(w)) SendMessageA(hWnd, WM_PAINT, 0, 0);
  return TRUE;
}

// Takes the update region for painting: validates it, returns a device
// context (GetDC) clipped to it, and has the background erased first
// (WM_ERASEBKGND; fErase tells whether that was left undone).
HDC BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint) {
  UserWindow *w = UserWindowOf(hWnd);
  if (!w || !lpPaint) {
    SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  *lpPaint = PAINTSTRUCT{};
  RECT area = w->hasUpdate ? w->update : RECT{0, 0, 0, 0};
  bool erase = w->eraseNeeded;
  w->hasUpdate = false;
  w->eraseNeeded = false;
  HDC dc = GetDC(hWnd);
  if (!dc) return nullptr;
  IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
  lpPaint->hdc = dc;
  lpPaint->rcPaint = area;
  lpPaint->fErase = erase ? TRUE : FALSE;
  if (erase && !Empty(area)) {
    lpPaint->fErase = SendMessageA(hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
  }
  return dc;
}

BOOL EndPaint(HWND hWnd, const PAINTSTRUCT *lpPaint) {
  if (!lpPaint || !lpPaint->hdc) return FALSE;
  ReleaseDC(hWnd, lpPaint->hdc);
  return TRUE;
}
