// Window geometry and visibility: GetClientRect, GetWindowRect, ShowWindow,
// SetWindowPos, MoveWindow, ClientToScreen, ScreenToClient.
#include <algorithm>

#include "platform/posix/user/input.h"
#include "platform/posix/user/user_internal.h"

namespace {

UserWindow *Checked(HWND window) {
  UserWindow *w = UserWindowOf(window);
  if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

bool Activates(const UserWindow *w) { return !(w->style & WS_CHILD); }

// Moves the window within its sibling list as SetWindowPos's hWndInsertAfter says.
void Reorder(UserWindow *w, HWND after) {
  std::vector<uint32_t> &list = UserSiblingsOf(w);
  list.erase(std::remove(list.begin(), list.end(), w->handle), list.end());
  if (after == HWND_BOTTOM) {
    list.push_back(w->handle);
    return;
  }
  auto at = list.begin();
  if (after != HWND_TOP && after != HWND_TOPMOST && after != HWND_NOTOPMOST) {
    auto it = std::find(list.begin(), list.end(), HandleValue(after));
    if (it != list.end()) at = it + 1;
  }
  list.insert(at, w->handle);
}

// The window and every visible window inside it need painting in full.
void InvalidateTree(UserWindow *w) {
  w->hasUpdate = false;
  UserInvalidateClient(w, nullptr, true);
  for (uint32_t h : w->children) {
    UserWindow *c = UserWindowOf(HandleFromValue<HWND>(h));
    if (c && (c->style & WS_VISIBLE)) InvalidateTree(c);
  }
}

// Changes visibility: the area of a hidden window is repainted by the
// windows under it; a shown window paints itself in full. ShowWindow (not
// SetWindowPos) tells the window with WM_SHOWWINDOW first.
void SetVisible(UserWindow *w, bool show, bool notify) {
  HWND window = UserHandleOf(w);
  bool was = (w->style & WS_VISIBLE) != 0;
  if (was == show) return;
  if (notify) SendMessageA(window, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
  if (!(w = UserWindowOf(window))) return;
  if (show) {
    w->style |= WS_VISIBLE;
    InvalidateTree(w);
  } else {
    RECT r = UserScreenRect(w);
    w->style &= ~static_cast<DWORD>(WS_VISIBLE);
    w->hasUpdate = false;
    UserInvalidateScreenArea(r, w->handle);
  }
}

}  // namespace

BOOL GetClientRect(HWND hWnd, LPRECT lpRect) {
  UserWindow *w = Checked(hWnd);
  if (!w || !lpRect) return FALSE;
  *lpRect = UserClientRect(w);
  return TRUE;
}

// The window's rectangle on the screen; for a foreign handle value, the
// rectangle of its stand-in (standin.cpp).
BOOL GetWindowRect(HWND hWnd, LPRECT lpRect) {
  if (lpRect && !UserWindowOf(hWnd) && UserStandInRect(hWnd, lpRect)) return TRUE;
  UserWindow *w = Checked(hWnd);
  if (!w || !lpRect) return FALSE;
  *lpRect = UserScreenRect(w);
  return TRUE;
}

BOOL ClientToScreen(HWND hWnd, LPPOINT lpPoint) {
  UserWindow *w = Checked(hWnd);
  if (!w || !lpPoint) return FALSE;
  POINT o = UserClientOrigin(w);
  lpPoint->x += o.x;
  lpPoint->y += o.y;
  return TRUE;
}

BOOL ScreenToClient(HWND hWnd, LPPOINT lpPoint) {
  UserWindow *w = Checked(hWnd);
  if (!w || !lpPoint) return FALSE;
  POINT o = UserClientOrigin(w);
  lpPoint->x -= o.x;
  lpPoint->y -= o.y;
  return TRUE;
}

// Shows or hides; showing a top-level window activates it unless the
// command says otherwise. Returns whether the window was visible before.
BOOL ShowWindow(HWND hWnd, int nCmdShow) {
  UserWindow *w = Checked(hWnd);
  if (!w) return FALSE;
  BOOL was = (w->style & WS_VISIBLE) ? TRUE : FALSE;
  if (nCmdShow == SW_HIDE) {
    SetVisible(w, false, true);
    if (User().active == HandleValue(hWnd)) UserActivate(nullptr, true);
    return was;
  }
  SetVisible(w, true, true);
  bool activate = nCmdShow != SW_SHOWNA && nCmdShow != SW_SHOWNOACTIVATE && nCmdShow != SW_SHOWMINNOACTIVE;
  if ((w = UserWindowOf(hWnd)) && activate && Activates(w)) UserActivate(hWnd, true);
  return was;
}

// Moves, sizes, reorders, shows or hides as the flags say. A move or size
// sends WM_MOVE/WM_SIZE and repaints the old and the new place.
BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags) {
  UserWindow *w = Checked(hWnd);
  if (!w) return FALSE;
  RECT old = w->rect;
  RECT next = old;
  if (!(uFlags & SWP_NOMOVE)) next = RECT{X, Y, X + (old.right - old.left), Y + (old.bottom - old.top)};
  if (!(uFlags & SWP_NOSIZE)) {
    next.right = next.left + std::max(0, cx);
    next.bottom = next.top + std::max(0, cy);
  }
  if (!(uFlags & SWP_NOZORDER)) Reorder(w, hWndInsertAfter);
  bool moved = next.left != old.left || next.top != old.top;
  bool sized = (next.right - next.left) != (old.right - old.left) || (next.bottom - next.top) != (old.bottom - old.top);
  if (moved || sized) {
    RECT before = UserScreenRect(w);
    w->rect = next;
    if ((w->style & WS_VISIBLE) && !(uFlags & SWP_NOREDRAW)) {
      UserInvalidateScreenArea(before, w->handle);
      InvalidateTree(w);
    }
    if (sized) {
      RECT client = UserClientRect(w);
      SendMessageA(hWnd, WM_SIZE, 0, MAKELONG(client.right, client.bottom));
    }
    if (moved && (w = UserWindowOf(hWnd))) SendMessageA(hWnd, WM_MOVE, 0, MAKELONG(w->rect.left, w->rect.top));
    if (!(w = UserWindowOf(hWnd))) return TRUE;
  }
  if (uFlags & SWP_SHOWWINDOW) SetVisible(w, true, false);
  if ((uFlags & SWP_HIDEWINDOW) && (w = UserWindowOf(hWnd))) SetVisible(w, false, false);
  if ((w = UserWindowOf(hWnd)) && !(uFlags & SWP_NOACTIVATE) && Activates(w) && (w->style & WS_VISIBLE))
    UserActivate(hWnd, true);
  return TRUE;
}

BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint) {
  return SetWindowPos(hWnd, nullptr, X, Y, nWidth, nHeight,
                      SWP_NOZORDER | SWP_NOACTIVATE | (bRepaint ? 0u : static_cast<UINT>(SWP_NOREDRAW)));
}

void UserFitScreenWindows(int oldWidth, int oldHeight, int width, int height) {
  std::vector<uint32_t> cover;
  for (uint32_t h : User().topLevel) {
    UserWindow *w = UserWindowOf(HandleFromValue<HWND>(h));
    if (w && w->rect.left == 0 && w->rect.top == 0 && w->rect.right == oldWidth && w->rect.bottom == oldHeight)
      cover.push_back(h);
  }
  for (uint32_t h : cover) {
    HWND window = HandleFromValue<HWND>(h);
    SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(window, nullptr, TRUE);
  }
}
