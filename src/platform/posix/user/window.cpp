// Windows: CreateWindowExA, DestroyWindow, IsWindow, GetDlgItem, GetParent,
// GetWindowLongA/SetWindowLongA, window texts, DefWindowProcA's share of the
// window state, and SendMessageA within the window's own thread. Children of
// foreign window handles get stand-in parents (standin.cpp).
#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/posix/display/screen.h"
#include "platform/posix/user/queue.h"

UserState &User() {
  static UserState *state = new UserState;  // lives for the whole process
  return *state;
}

UserWindow *UserWindowOf(HWND window) {
  return static_cast<UserWindow *>(HandleGet(HandleValue(window), HK_WINDOW));
}

std::vector<uint32_t> &UserSiblingsOf(const UserWindow *w) {
  if (w->style & WS_CHILD) {
    UserWindow *p = UserWindowOf(HandleFromValue<HWND>(w->parent));
    if (p) return p->children;
  }
  return User().topLevel;
}

namespace {

UserWindow *Checked(HWND window) {
  UserWindow *w = UserWindowOf(window);
  if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

// Frame widths of the non-client area. Nothing draws it, but client
// rectangles follow the usual sizes.
void FrameInsets(DWORD style, int *side, int *top) {
  int s = 0;
  if (style & WS_THICKFRAME) s = 4;
  else if ((style & WS_CAPTION) == WS_CAPTION || (style & WS_DLGFRAME)) s = 3;
  else if (style & WS_BORDER) s = 1;
  *side = s;
  *top = s + ((style & WS_CAPTION) == WS_CAPTION ? 18 : 0);
}

void RemoveFrom(std::vector<uint32_t> &list, uint32_t value) {
  list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

// Places a new window and answers CW_USEDEFAULT for top-level windows.
RECT InitialRect(DWORD style, int x, int y, int width, int height) {
  KvaScreen *screen = KvaScreenGet();
  if (!(style & WS_CHILD)) {
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) {
      width = screen->width * 3 / 4;
      height = screen->height * 3 / 4;
    }
  } else {
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) width = height = 0;
  }
  if (width < 0) width = 0;
  if (height < 0) height = 0;
  return RECT{x, y, x + width, y + height};
}

UserWindow *NewWindow(UserClass *cls, DWORD exStyle, DWORD style, const RECT &r, uint32_t parent,
                      HMENU menu, HINSTANCE instance, LPCSTR name) {
  auto *w = new UserWindow{};
  w->handle = HandleCreate(HK_WINDOW, w, false);
  if (!w->handle) {
    delete w;
    return nullptr;
  }
  w->cls = cls;
  w->proc = cls->wc.lpfnWndProc;
  w->style = style & ~static_cast<DWORD>(WS_VISIBLE);
  w->exStyle = exStyle;
  w->parent = parent;
  w->rect = r;
  w->id = (style & WS_CHILD) ? static_cast<LONG>(reinterpret_cast<uintptr_t>(menu)) : 0;
  w->instance = instance;
  if (name && !IS_INTRESOURCE(name)) w->text = name;
  w->extra.assign(static_cast<size_t>(cls->wc.cbWndExtra), 0);
  w->queue = UserCurrentQueue();
  ++w->queue->windows;
  ++cls->windows;
  std::vector<uint32_t> &siblings = UserSiblingsOf(w);
  siblings.insert(siblings.begin(), w->handle);
  return w;
}

// Takes a window that has had its WM_NCDESTROY out of every list and frees it.
void FreeWindow(UserWindow *w) {
  UserState &u = User();
  RemoveFrom(UserSiblingsOf(w), w->handle);
  UserForgetWindow(w);
  if (u.active == w->handle) u.active = 0;
  if (u.foreground == w->handle) u.foreground = 0;
  if (u.focus == w->handle) u.focus = 0;
  if (w->freeControl && w->control) w->freeControl(w->control);
  --w->cls->windows;
  --w->queue->windows;
  uint32_t parent = (w->style & WS_CHILD) ? w->parent : 0;
  {
    std::lock_guard<std::mutex> guard(u.lock);
    HandleRelease(w->handle, HK_WINDOW);
    delete w;
  }
  if (parent) UserStandInChildGone(parent);  // a preview's stand-in goes with its child
}

// Snapshot of a window's children (they may go while messages are sent).
std::vector<uint32_t> ChildrenOf(HWND window) {
  UserWindow *w = UserWindowOf(window);
  return w ? w->children : std::vector<uint32_t>{};
}

void SendDestroyMessages(HWND window) {
  SendMessageA(window, WM_DESTROY, 0, 0);
  for (uint32_t child : ChildrenOf(window)) {
    UserWindow *c = UserWindowOf(HandleFromValue<HWND>(child));
    if (c && !c->destroying) {
      c->destroying = true;
      SendDestroyMessages(HandleFromValue<HWND>(child));
    }
  }
}

void FinishDestroy(HWND window) {
  for (uint32_t child : ChildrenOf(window)) FinishDestroy(HandleFromValue<HWND>(child));
  SendMessageA(window, WM_NCDESTROY, 0, 0);
  if (UserWindow *w = UserWindowOf(window)) FreeWindow(w);
}

// The owned top-level windows of 'owner' go before it.
void DestroyOwnedWindows(uint32_t owner) {
  std::vector<uint32_t> owned;
  for (uint32_t h : User().topLevel) {
    UserWindow *w = UserWindowOf(HandleFromValue<HWND>(h));
    if (w && w->parent == owner && !w->destroying) owned.push_back(h);
  }
  for (uint32_t h : owned) DestroyWindow(HandleFromValue<HWND>(h));
}

}  // namespace

RECT UserClientRect(const UserWindow *w) {
  int side, top;
  FrameInsets(w->style, &side, &top);
  LONG width = std::max<LONG>(0, w->rect.right - w->rect.left - 2 * side);
  LONG height = std::max<LONG>(0, w->rect.bottom - w->rect.top - top - side);
  return RECT{0, 0, width, height};
}

POINT UserClientOrigin(const UserWindow *w) {
  RECT r = UserScreenRect(w);
  int side, top;
  FrameInsets(w->style, &side, &top);
  return POINT{r.left + side, r.top + top};
}

RECT UserScreenRect(const UserWindow *w) {
  RECT r = w->rect;
  if (w->style & WS_CHILD) {
    if (UserWindow *p = UserWindowOf(HandleFromValue<HWND>(w->parent))) {
      POINT o = UserClientOrigin(p);
      r.left += o.x;
      r.right += o.x;
      r.top += o.y;
      r.bottom += o.y;
    }
  }
  return r;
}

bool UserReallyVisible(const UserWindow *w) {
  while (w) {
    if (!(w->style & WS_VISIBLE)) return false;
    if (!(w->style & WS_CHILD)) return true;
    w = UserWindowOf(HandleFromValue<HWND>(w->parent));
  }
  return false;
}

BOOL KvaWindowScreenRect(HWND window, RECT *rect, BOOL *visible) {
  UserWindow *w = UserWindowOf(window);
  if (!w) return FALSE;
  if (rect) {  // the client area: window DCs draw inside the frame, as on Win32
    POINT o = UserClientOrigin(w);
    RECT c = UserClientRect(w);
    *rect = RECT{o.x, o.y, o.x + c.right, o.y + c.bottom};
  }
  if (visible) *visible = UserReallyVisible(w) ? TRUE : FALSE;
  return TRUE;
}

// Creates a pop-up, overlapped or child window of a registered or predefined
// class. WM_NCCREATE returning 0 or WM_CREATE returning -1 makes it fail
// (null, the half-made window destroyed). WS_VISIBLE shows the window at the
// end, which activates a top-level window. A child of a foreign handle value
// gets a stand-in parent (standin.cpp).
HWND CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X,
                     int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                     HINSTANCE hInstance, LPVOID lpParam) {
  UserClass *cls = UserFindClass(lpClassName);
  if (!cls) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  uint32_t parent = 0;
  if (hWndParent) {
    if ((dwStyle & WS_CHILD) && !UserWindowOf(hWndParent) && UserIsForeignWindow(hWndParent))
      hWndParent = UserStandInFor(hWndParent);
    if (!Checked(hWndParent)) return nullptr;
    parent = HandleValue(hWndParent);
  } else if (dwStyle & WS_CHILD) {
    SetLastError(ERROR_TLW_WITH_WSCHILD);
    return nullptr;
  }
  RECT r = InitialRect(dwStyle, X, Y, nWidth, nHeight);
  UserWindow *w = NewWindow(cls, dwExStyle, dwStyle, r, parent, hMenu, hInstance, lpWindowName);
  if (!w) {
    if (dwStyle & WS_CHILD) UserStandInChildGone(parent);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  HWND window = UserHandleOf(w);
  CREATESTRUCTA cs = {lpParam, hInstance, hMenu, hWndParent, int(r.bottom - r.top), int(r.right - r.left),
                      int(r.top), int(r.left), static_cast<LONG>(dwStyle), lpWindowName, lpClassName,
                      dwExStyle};
  if (!SendMessageA(window, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    if (UserWindow *again = UserWindowOf(window)) {
      again->destroying = true;
      FinishDestroy(window);
    }
    return nullptr;
  }
  if (SendMessageA(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(window);
    return nullptr;
  }
  if (!(w = UserWindowOf(window))) return nullptr;
  RECT client = UserClientRect(w);
  SendMessageA(window, WM_SIZE, 0, MAKELONG(client.right, client.bottom));
  if ((w = UserWindowOf(window)) != nullptr) {
    SendMessageA(window, WM_MOVE, 0, MAKELONG(w->rect.left, w->rect.top));
  }
  if ((dwStyle & WS_VISIBLE) && IsWindow(window)) ShowWindow(window, SW_SHOW);
  return IsWindow(window) ? window : nullptr;
}

// Destroys the window, its owned windows and its children: hides it, sends
// WM_DESTROY to the window and then to its children (parents first), then
// WM_NCDESTROY to the children and the window (children first). Its timers
// go with it; messages already posted to it stay queued and dispatch to nothing.
BOOL DestroyWindow(HWND hWnd) {
  UserWindow *w = Checked(hWnd);
  if (!w) return FALSE;
  if (w->destroying) return FALSE;
  w->destroying = true;
  DestroyOwnedWindows(w->handle);
  if (IsWindowVisible(hWnd)) {
    SetWindowPos(hWnd, nullptr, 0, 0, 0, 0,
                 SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  UserState &u = User();
  if (u.active == HandleValue(hWnd)) UserActivate(nullptr, true);
  SendDestroyMessages(hWnd);
  FinishDestroy(hWnd);
  return TRUE;
}

BOOL IsWindow(HWND hWnd) { return UserWindowOf(hWnd) ? TRUE : FALSE; }

BOOL IsWindowVisible(HWND hWnd) {
  UserWindow *w = UserWindowOf(hWnd);
  return w && UserReallyVisible(w) ? TRUE : FALSE;
}

// The first direct child of the window whose identifier is nIDDlgItem.
HWND GetDlgItem(HWND hDlg, int nIDDlgItem) {
  UserWindow *w = Checked(hDlg);
  if (!w) return nullptr;
  for (uint32_t child : w->children) {
    UserWindow *c = UserWindowOf(HandleFromValue<HWND>(child));
    if (c && c->id == nIDDlgItem) return UserHandleOf(c);
  }
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}

// The parent of a child window, the owner of a pop-up, null otherwise.
HWND GetParent(HWND hWnd) {
  UserWindow *w = Checked(hWnd);
  if (!w || !w->parent) return nullptr;
  if (!(w->style & WS_CHILD) && !(w->style & WS_POPUP)) return nullptr;
  return HandleFromValue<HWND>(w->parent);
}

// Reads a window long: the GWL_ values or 4 extra bytes at a byte offset.
LONG GetWindowLongA(HWND hWnd, int nIndex) {
  UserWindow *w = Checked(hWnd);
  if (!w) return 0;
  switch (nIndex) {
    case GWL_STYLE: return static_cast<LONG>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG>(w->exStyle);
    case GWL_USERDATA: return w->userData;
    case GWL_ID: return w->id;
    case GWL_HINSTANCE: return static_cast<LONG>(HandleValue(w->instance));
    case GWL_HWNDPARENT: return static_cast<LONG>(w->parent);
    default: break;
  }
  if (nIndex >= 0 && static_cast<size_t>(nIndex) + sizeof(LONG) <= w->extra.size()) {
    LONG value;
    std::memcpy(&value, w->extra.data() + nIndex, sizeof value);
    return value;
  }
  SetLastError(ERROR_INVALID_INDEX);  // GWL_WNDPROC included: a procedure does not fit in 32 bits here
  return 0;
}

// Writes a window long and returns its previous value (0 with an error set
// for an index that does not exist). A style change repaints nothing; the
// WS_VISIBLE bit changes as it says, WS_CHILD never.
LONG SetWindowLongA(HWND hWnd, int nIndex, LONG dwNewLong) {
  UserWindow *w = Checked(hWnd);
  if (!w) return 0;
  LONG old;
  switch (nIndex) {
    case GWL_STYLE: {
      old = static_cast<LONG>(w->style);
      DWORD keep = w->style & WS_CHILD;  // a window does not change between child and top level
      w->style = (static_cast<DWORD>(dwNewLong) & ~static_cast<DWORD>(WS_CHILD)) | keep;
      return old;
    }
    case GWL_EXSTYLE: old = static_cast<LONG>(w->exStyle); w->exStyle = static_cast<DWORD>(dwNewLong); return old;
    case GWL_USERDATA: old = w->userData; w->userData = dwNewLong; return old;
    case GWL_ID: old = w->id; w->id = dwNewLong; return old;
    default: break;
  }
  if (nIndex >= 0 && static_cast<size_t>(nIndex) + sizeof(LONG) <= w->extra.size()) {
    std::memcpy(&old, w->extra.data() + nIndex, sizeof old);
    std::memcpy(w->extra.data() + nIndex, &dwNewLong, sizeof dwNewLong);
    return old;
  }
  SetLastError(ERROR_INVALID_INDEX);
  return 0;
}

BOOL SetWindowTextA(HWND hWnd, LPCSTR lpString) {
  return Checked(hWnd) && SendMessageA(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString)) ? TRUE
                                                                                               : FALSE;
}

int GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount) {
  if (!Checked(hWnd) || !lpString || nMaxCount <= 0) return 0;
  return static_cast<int>(SendMessageA(hWnd, WM_GETTEXT, static_cast<WPARAM>(nMaxCount),
                                       reinterpret_cast<LPARAM>(lpString)));
}

int GetWindowTextLengthA(HWND hWnd) {
  return Checked(hWnd) ? static_cast<int>(SendMessageA(hWnd, WM_GETTEXTLENGTH, 0, 0)) : 0;
}

// The part of DefWindowProcA that keeps window state: texts.
bool UserDefaultTextMessage(UserWindow *w, UINT message, WPARAM wParam, LPARAM lParam, LRESULT *result) {
  switch (message) {
    case WM_SETTEXT: {
      const char *s = reinterpret_cast<const char *>(lParam);
      w->text = s ? s : "";
      w->wideText.clear();
      *result = TRUE;
      return true;
    }
    case KVA_WM_SETTEXTW: {
      const auto *s = reinterpret_cast<const char16_t *>(lParam);
      w->wideText = s ? s : u"";
      w->text = UserWideShadow(w->wideText);
      *result = TRUE;
      return true;
    }
    case KVA_WM_GETTEXTW:
      *result = w->wideText.empty() ? -1 : UserCopyWideText(w->wideText, wParam, lParam);
      return true;
    case WM_GETTEXT: {
      char *out = reinterpret_cast<char *>(lParam);
      if (!out || wParam == 0) {
        *result = 0;
        return true;
      }
      size_t n = std::min<size_t>(w->text.size(), static_cast<size_t>(wParam) - 1);
      std::memcpy(out, w->text.data(), n);
      out[n] = 0;
      *result = static_cast<LRESULT>(n);
      return true;
    }
    case WM_GETTEXTLENGTH: *result = static_cast<LRESULT>(w->text.size()); return true;
    default: return false;
  }
}

LRESULT CallWindowProcA(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return lpPrevWndFunc ? lpPrevWndFunc(hWnd, Msg, wParam, lParam) : 0;
}

// Makes 'window' (a top-level window, or null) the active and foreground
// window: WM_ACTIVATE to the old one (WA_INACTIVE) and the new one
// (WA_ACTIVE), and the keyboard focus to the new one.
void UserActivate(HWND window, bool sendMessages) {
  UserState &u = User();
  uint32_t next = HandleValue(window);
  if (next == u.active) {
    u.foreground = next;
    return;
  }
  HWND old = HandleFromValue<HWND>(u.active);
  u.active = next;
  u.foreground = next;
  if (sendMessages && IsWindow(old)) SendMessageA(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(window));
  if (u.focus && u.focus != next) {
    HWND lost = HandleFromValue<HWND>(u.focus);
    u.focus = 0;
    if (sendMessages && IsWindow(lost)) SendMessageA(lost, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
  }
  if (window && IsWindow(window)) {
    if (sendMessages) SendMessageA(window, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
    if (IsWindow(window) && u.active == next && !u.focus) {
      u.focus = next;
      if (sendMessages) SendMessageA(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    }
  }
}

HWND GetForegroundWindow() { return HandleFromValue<HWND>(User().foreground); }
HWND GetActiveWindow() { return HandleFromValue<HWND>(User().active); }
HWND GetFocus() { return HandleFromValue<HWND>(User().focus); }

BOOL SetForegroundWindow(HWND hWnd) {
  UserWindow *w = Checked(hWnd);
  if (!w) return FALSE;
  while (w && (w->style & WS_CHILD)) w = UserWindowOf(HandleFromValue<HWND>(w->parent));
  if (!w) return FALSE;
  UserActivate(UserHandleOf(w), true);
  return TRUE;
}

HWND SetActiveWindow(HWND hWnd) {
  HWND old = GetActiveWindow();
  UserWindow *w = Checked(hWnd);
  if (!w || (w->style & WS_CHILD)) return nullptr;
  UserActivate(hWnd, true);
  return old;
}

// Gives the keyboard focus to a window (null: nobody); returns the old one.
HWND SetFocus(HWND hWnd) {
  UserState &u = User();
  HWND old = GetFocus();
  if (hWnd && !Checked(hWnd)) return nullptr;
  if (HandleValue(hWnd) == u.focus) return old;
  u.focus = HandleValue(hWnd);
  if (old && IsWindow(old)) SendMessageA(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hWnd), 0);
  if (hWnd && IsWindow(hWnd)) SendMessageA(hWnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

// Destroys every window and registered class (between tests).
void UserResetWindows() {
  std::vector<uint32_t> all = User().topLevel;
  for (uint32_t h : all) DestroyWindow(HandleFromValue<HWND>(h));
  User().active = User().foreground = User().focus = 0;
  UserResetClasses();
}
