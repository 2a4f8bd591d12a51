// DefWindowProcA: the default handling that windows rely on (WM_CLOSE
// destroys, WM_ERASEBKGND fills with the class brush, WM_PAINT validates,
// WM_SYSCOMMAND, WM_SETCURSOR, window texts, Alt+F4, WM_UNICHAR as WM_CHAR).
#include "platform/posix/api/gdi.h"
#include "platform/posix/kernel/codepage.h"
#include "platform/posix/user/user_internal.h"

#ifndef HTCLIENT
#define HTCLIENT 1
#endif
#ifndef MA_ACTIVATE
#define MA_ACTIVATE 1
#endif

namespace {

// Fills the client area (the DC's clip limits it to what needs it) with the
// class background brush; 0 when the class has none.
LRESULT EraseBackground(UserWindow *w, HDC dc) {
  HBRUSH brush = w->cls->wc.hbrBackground;
  if (!brush || !dc) return 0;
  RECT client = UserClientRect(w);
  return FillRect(dc, &client, brush) ? 1 : 0;
}

// A child's parent decides first; then the class cursor is set for the
// client area.
LRESULT SetClassCursor(UserWindow *w, WPARAM wParam, LPARAM lParam) {
  HWND window = UserHandleOf(w);
  if ((w->style & WS_CHILD) && w->parent) {
    if (SendMessageA(HandleFromValue<HWND>(w->parent), WM_SETCURSOR, wParam, lParam)) return TRUE;
    if (!(w = UserWindowOf(window))) return FALSE;
  }
  if (LOWORD(lParam) == HTCLIENT && w->cls->wc.hCursor) {
    SetCursor(w->cls->wc.hCursor);
    return TRUE;
  }
  return FALSE;
}

LRESULT SystemCommand(HWND window, WPARAM wParam) {
  switch (wParam & 0xFFF0) {
    case SC_CLOSE: SendMessageA(window, WM_CLOSE, 0, 0); return 0;
    case SC_RESTORE: ShowWindow(window, SW_RESTORE); return 0;
    default: return 0;  // no screen saver to start, no menus, no minimised windows
  }
}

}  // namespace

LRESULT DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  UserWindow *w = UserWindowOf(hWnd);
  if (!w) return 0;
  LRESULT result = 0;
  if (UserDefaultTextMessage(w, Msg, wParam, lParam, &result)) return result;
  switch (Msg) {
    case WM_NCCREATE: return TRUE;
    case WM_CLOSE: DestroyWindow(hWnd); return 0;
    case WM_ERASEBKGND: return EraseBackground(w, reinterpret_cast<HDC>(wParam));
    case WM_PAINT: {
      PAINTSTRUCT ps;
      if (BeginPaint(hWnd, &ps)) EndPaint(hWnd, &ps);
      else ValidateRect(hWnd, nullptr);
      return 0;
    }
    case WM_SYSCOMMAND: return SystemCommand(hWnd, wParam);
    case WM_SETCURSOR: return SetClassCursor(w, wParam, lParam);
    case WM_MOUSEACTIVATE: return MA_ACTIVATE;
    case WM_UNICHAR:  // the code page's character, '?' for one it lacks
      if (wParam != UNICODE_NOCHAR)
        SendMessageA(hWnd, WM_CHAR, static_cast<unsigned char>(KvaCodePageByte(static_cast<uint32_t>(wParam))), lParam);
      return FALSE;
    case WM_SYSKEYDOWN:
      if (wParam == VK_F4 && (lParam & (1L << 29))) SendMessageA(hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
      return 0;
    default: return 0;
  }
}
