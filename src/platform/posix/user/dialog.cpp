// The dialog manager: dialogs from registered templates (DialogBoxParamA,
// CreateDialogParamA, EndDialog), the dialog window's default handling, dialog
// units (MapDialogRect), the item calls (GetDlgCtrlID, SetDlgItemTextA,
// GetDlgItemTextA, SendDlgItemMessageA) and EnableWindow/IsWindowEnabled.
#include <cstring>
#include <map>
#include <strings.h>

#include "platform/posix/api/gdi.h"
#include "platform/posix/api/text.h"
#include "platform/posix/user/dialog_internal.h"
#include "platform/posix/user/dialog_templates.h"

const char kDialogClassName[] = "#32770";

namespace {

std::map<int, const KVADLGTEMPLATE *> &Templates() {
  static auto *table = new std::map<int, const KVADLGTEMPLATE *>;  // lives for the whole process
  return *table;
}

// Only resource numbers exist in our templates; a name finds nothing.
const KVADLGTEMPLATE *FindTemplate(LPCSTR name) {
  if (!name || !IS_INTRESOURCE(name)) return nullptr;
  auto it = Templates().find(static_cast<int>(reinterpret_cast<uintptr_t>(name)));
  return it == Templates().end() ? nullptr : it->second;
}

void FreeDialogState(void *p) {
  auto *s = static_cast<DialogState *>(p);
  if (s->ownsFont && s->font) DeleteObject(s->font);
  delete s;
}

// The dialog font of a template (points at the display's LOGPIXELSY) and
// the base units it gives: average character width and character height.
void MakeDialogFont(DialogState *s, const KVADLGTEMPLATE *t) {
  HDC dc = GetDC(nullptr);
  int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
  if (dpi <= 0) dpi = 96;
  if (t->faceName && t->pointSize) {
    s->font = CreateFontA(-MulDiv(t->pointSize, dpi, 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0,
                          t->faceName);
    s->ownsFont = s->font != nullptr;
  }
  if (!s->font) s->font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
  s->baseX = 6;
  s->baseY = 13;
  if (dc) {
    HGDIOBJ old = SelectObject(dc, s->font);
    TEXTMETRICA tm;
    if (GetTextMetricsA(dc, &tm) && tm.tmAveCharWidth > 0 && tm.tmHeight > 0) {
      s->baseX = tm.tmAveCharWidth;
      s->baseY = tm.tmHeight;
    }
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
  }
}

RECT DialogUnitsToPixels(const DialogState *s, int x, int y, int cx, int cy) {
  int left = MulDiv(x, s->baseX, 4);
  int top = MulDiv(y, s->baseY, 8);
  return RECT{left, top, left + MulDiv(cx, s->baseX, 4), top + MulDiv(cy, s->baseY, 8)};
}

// Where a dialog goes on the screen: DS_CENTER centres it; otherwise its
// template place counts from the owner's client area (the screen without one
// or with DS_ABSALIGN).
POINT DialogOrigin(const KVADLGTEMPLATE *t, const RECT &px, HWND owner, int width, int height) {
  if (t->style & DS_CENTER) {
    return POINT{(GetSystemMetrics(SM_CXSCREEN) - width) / 2, (GetSystemMetrics(SM_CYSCREEN) - height) / 2};
  }
  POINT o{px.left, px.top};
  if (owner && !(t->style & DS_ABSALIGN)) ClientToScreen(owner, &o);
  return o;
}

// Sizes the window so that its client area is width x height.
void SetClientSize(HWND window, int x, int y, int width, int height) {
  RECT outer, inner;
  GetWindowRect(window, &outer);
  GetClientRect(window, &inner);
  int dx = (outer.right - outer.left) - inner.right;
  int dy = (outer.bottom - outer.top) - inner.bottom;
  MoveWindow(window, x, y, width + dx, height + dy, FALSE);
}

// Creates the controls in template order; each later one goes below the
// earlier ones, so the first is on top as in the tab order.
bool CreateControls(HWND dialog, DialogState *s, const KVADLGTEMPLATE *t) {
  HINSTANCE instance = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(GetWindowLongA(dialog, GWL_HINSTANCE)));
  for (int i = 0; i < t->itemCount; ++i) {
    const KVADLGITEM &item = t->items[i];
    RECT r = DialogUnitsToPixels(s, item.x, item.y, item.cx, item.cy);
    HWND control = CreateWindowExA(item.exStyle, item.className, item.text, item.style | WS_CHILD, r.left,
                                   r.top, r.right - r.left, r.bottom - r.top, dialog,
                                   reinterpret_cast<HMENU>(static_cast<intptr_t>(item.id)), instance, nullptr);
    if (!control) return false;
    SetWindowPos(control, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(s->font), FALSE);
    if (item.className && strcasecmp(item.className, "button") == 0 &&
        (item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
      s->defId = item.id;
  }
  return true;
}

// The first visible, enabled control with WS_TABSTOP (else the first control).
HWND FirstTabStop(HWND dialog) {
  UserWindow *w = UserWindowOf(dialog);
  if (!w || w->children.empty()) return nullptr;
  for (uint32_t h : w->children) {
    UserWindow *c = UserWindowOf(HandleFromValue<HWND>(h));
    if (c && (c->style & WS_TABSTOP) && (c->style & WS_VISIBLE) && !(c->style & WS_DISABLED))
      return UserHandleOf(c);
  }
  return HandleFromValue<HWND>(w->children.front());
}

// Default handling of the dialog window for what the dialog procedure left.
LRESULT DefaultDialogMessage(HWND dialog, DialogState *s, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
      return 0;
    case WM_ERASEBKGND: {
      RECT r;
      GetClientRect(dialog, &r);
      ctl::Fill(reinterpret_cast<HDC>(wParam), r, ctl::kFace);
      return 1;
    }
    case WM_PAINT: {
      ctl::PaintNonClient(dialog);
      PAINTSTRUCT ps;
      if (BeginPaint(dialog, &ps)) EndPaint(dialog, &ps);
      return 0;
    }
    case WM_SETFONT: s->font = reinterpret_cast<HFONT>(wParam); return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    case DM_GETDEFID: return s->defId ? MAKELONG(s->defId, DC_HASDEFID) : 0;
    case DM_SETDEFID: s->defId = static_cast<int>(wParam); return TRUE;
    case WM_ACTIVATE: {
      HWND focus = HandleFromValue<HWND>(s->focus);
      if (LOWORD(wParam) != WA_INACTIVE && IsWindow(focus)) SetFocus(focus);
      return 0;
    }
    default: return DefWindowProcA(dialog, message, wParam, lParam);
  }
}

// The dialog class's window procedure: the dialog procedure first, then the
// default handling when it answers FALSE.
LRESULT DialogWindowProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  UserWindow *w = UserWindowOf(dialog);
  if (!w) return 0;
  if (message == WM_NCCREATE) {
    auto *cs = reinterpret_cast<CREATESTRUCTA *>(lParam);
    w->control = cs ? cs->lpCreateParams : nullptr;  // freed by the window once creation succeeded
    return w->control ? TRUE : FALSE;
  }
  auto *s = static_cast<DialogState *>(w->control);
  if (!s) return DefWindowProcA(dialog, message, wParam, lParam);
  if (s->proc) {
    INT_PTR handled = s->proc(dialog, message, wParam, lParam);
    if (handled || !IsWindow(dialog)) return handled;
  }
  return DefaultDialogMessage(dialog, s, message, wParam, lParam);
}

}  // namespace

void ControlRegisterDialogClass() {
  if (UserFindClass(kDialogClassName)) return;
  WNDCLASSA wc = {};
  wc.style = CS_SAVEBITS;
  wc.lpfnWndProc = DialogWindowProc;
  wc.cbWndExtra = 30;  // DLGWINDOWEXTRA
  wc.lpszClassName = kDialogClassName;
  if (RegisterClassA(&wc)) UserFindClass(kDialogClassName)->system = true;
}

BOOL KvaRegisterDialogTemplate(const KVADLGTEMPLATE *templ) {
  if (!templ) return FALSE;
  Templates()[templ->id] = templ;
  return TRUE;
}

void KvaRegisterDialogTemplates(const KVADLGTEMPLATE *table, int count) {
  for (int i = 0; table && i < count; ++i) KvaRegisterDialogTemplate(&table[i]);
}

DialogState *DialogOf(HWND window) {
  UserWindow *w = UserWindowOf(window);
  if (!w || !w->cls || w->cls->wc.lpfnWndProc != DialogWindowProc) return nullptr;
  return static_cast<DialogState *>(w->control);
}

std::string DialogWindowText(HWND window) {
  int n = GetWindowTextLengthA(window);
  std::string s(static_cast<size_t>(n > 0 ? n : 0) + 1, '\0');
  int got = GetWindowTextA(window, s.data(), static_cast<int>(s.size()));
  s.resize(static_cast<size_t>(got > 0 ? got : 0));
  return s;
}

HWND DialogCreateFromTemplate(const KVADLGTEMPLATE *t, HWND owner, DLGPROC proc, LPARAM lParam, bool modal) {
  ControlRegisterClasses();
  auto *s = new DialogState{};
  s->proc = proc;
  s->modal = modal;
  MakeDialogFont(s, t);
  RECT px = DialogUnitsToPixels(s, t->x, t->y, t->cx, t->cy);
  DWORD style = (t->style & ~static_cast<DWORD>(WS_VISIBLE | WS_CHILD)) | WS_POPUP;
  HWND dialog = CreateWindowExA(t->exStyle, kDialogClassName, t->caption ? t->caption : "", style, 0, 0, 100,
                                100, owner, nullptr, nullptr, s);
  if (!dialog) {
    FreeDialogState(s);  // the half-made window is gone and did not own it
    return nullptr;
  }
  UserWindowOf(dialog)->freeControl = FreeDialogState;
  int width = px.right - px.left, height = px.bottom - px.top;
  SetClientSize(dialog, 0, 0, width, height);
  RECT outer;
  GetWindowRect(dialog, &outer);
  POINT o = DialogOrigin(t, px, owner, outer.right - outer.left, outer.bottom - outer.top);
  SetWindowPos(dialog, nullptr, o.x, o.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (!CreateControls(dialog, s, t)) {
    DestroyWindow(dialog);
    return nullptr;
  }
  HWND first = FirstTabStop(dialog);
  s->focus = HandleValue(first);
  if (SendMessageA(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), lParam) && IsWindow(first)) {
    if (DialogState *again = DialogOf(dialog)) again->focus = HandleValue(first);
  }
  if (!IsWindow(dialog)) return nullptr;
  if (!modal && (t->style & WS_VISIBLE)) ShowWindow(dialog, SW_SHOW);
  return dialog;
}

// Runs a registered dialog modally. -1 when the template is unknown or the
// dialog cannot be made; otherwise the EndDialog result.
INT_PTR DialogBoxParamA(HINSTANCE, LPCSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                        LPARAM dwInitParam) {
  const KVADLGTEMPLATE *t = FindTemplate(lpTemplateName);
  if (!t) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return -1;
  }
  if (hWndParent && !IsWindow(hWndParent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  HWND dialog = DialogCreateFromTemplate(t, hWndParent, lpDialogFunc, dwInitParam, true);
  if (!dialog) return -1;
  return DialogRunModal(dialog, hWndParent);
}

HWND CreateDialogParamA(HINSTANCE, LPCSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                        LPARAM dwInitParam) {
  const KVADLGTEMPLATE *t = FindTemplate(lpTemplateName);
  if (!t) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  if (hWndParent && !IsWindow(hWndParent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return DialogCreateFromTemplate(t, hWndParent, lpDialogFunc, dwInitParam, false);
}

// Marks the dialog as ended with its result; a modal dialog's loop then
// destroys it, a modeless one is only hidden.
BOOL EndDialog(HWND hDlg, INT_PTR nResult) {
  DialogState *s = DialogOf(hDlg);
  if (!s) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  s->ended = true;
  s->result = nResult;
  if (!s->modal) ShowWindow(hDlg, SW_HIDE);
  return TRUE;
}

BOOL MapDialogRect(HWND hDlg, LPRECT lpRect) {
  DialogState *s = DialogOf(hDlg);
  if (!s || !lpRect) return FALSE;
  RECT r = DialogUnitsToPixels(s, lpRect->left, lpRect->top, lpRect->right - lpRect->left,
                               lpRect->bottom - lpRect->top);
  *lpRect = r;
  return TRUE;
}

int GetDlgCtrlID(HWND hWnd) {
  UserWindow *w = UserWindowOf(hWnd);
  return w && (w->style & WS_CHILD) ? static_cast<int>(w->id) : 0;
}

BOOL SetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPCSTR lpString) {
  HWND item = GetDlgItem(hDlg, nIDDlgItem);
  return item ? SetWindowTextA(item, lpString) : FALSE;
}

UINT GetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPSTR lpString, int cchMax) {
  if (lpString && cchMax > 0) lpString[0] = 0;
  HWND item = GetDlgItem(hDlg, nIDDlgItem);
  return item ? static_cast<UINT>(GetWindowTextA(item, lpString, cchMax)) : 0;
}

LRESULT SendDlgItemMessageA(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam) {
  HWND item = GetDlgItem(hDlg, nIDDlgItem);
  return item ? SendMessageA(item, Msg, wParam, lParam) : 0;
}

// Sets or clears WS_DISABLED and tells the window (WM_ENABLE). Returns
// whether the window was disabled before. A disabled window gets no mouse
// input; a window losing its enabled state loses the focus.
BOOL EnableWindow(HWND hWnd, BOOL bEnable) {
  UserWindow *w = UserWindowOf(hWnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  BOOL wasDisabled = (w->style & WS_DISABLED) ? TRUE : FALSE;
  if (bEnable) w->style &= ~static_cast<DWORD>(WS_DISABLED);
  else w->style |= WS_DISABLED;
  if (wasDisabled != !bEnable) {
    if (!bEnable && GetFocus() == hWnd) SetFocus(nullptr);
    SendMessageA(hWnd, WM_ENABLE, bEnable ? TRUE : FALSE, 0);
  }
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND hWnd) {
  UserWindow *w = UserWindowOf(hWnd);
  return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

void DialogNoteFocus(HWND control) {
  UserWindow *w = UserWindowOf(control);
  if (!w || !(w->style & WS_CHILD)) return;
  if (DialogState *s = DialogOf(HandleFromValue<HWND>(w->parent))) s->focus = w->handle;
}
