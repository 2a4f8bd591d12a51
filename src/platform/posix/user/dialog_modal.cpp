// Modal dialogs: the modal message loop behind DialogBoxParamA and
// MessageBoxA, the dialog keyboard (IsDialogMessageA: Enter, Escape, Tab) and
// the rule that keeps a box from waiting for input that can never come.
//
// The modal loop disables the owner, dispatches every message (timers and
// posted messages of other windows go on), but drops mouse and keyboard
// input meant for any window outside the dialog. On the headless display
// nobody can answer: the loop runs while messages are ready (input a test
// has injected, say) and, once the queue has nothing more, ends the dialog
// with its default command (DialogForceEnd). WM_QUIT ends it the same way
// and is posted again for the caller's loop.
#include <cstring>
#include <strings.h>

#include "platform/posix/display/display.h"
#include "platform/posix/user/dialog_internal.h"
#include "platform/posix/user/testing_user.h"

namespace {

struct ShownHook {
  void (*fn)(HWND, void *) = nullptr;
  void *arg = nullptr;
};
ShownHook shownHook;
unsigned forcedCount = 0;

// How often a modal dialog repaints itself over windows that drew meanwhile.
constexpr DWORD kRepaintEveryMs = 40;

bool IsInside(HWND window, HWND dialog) {
  for (UserWindow *w = UserWindowOf(window); w; w = UserWindowOf(HandleFromValue<HWND>(w->parent))) {
    if (UserHandleOf(w) == dialog) return true;
    if (!(w->style & WS_CHILD)) return false;
  }
  return false;
}

bool IsInput(UINT message) {
  return (message >= WM_KEYFIRST && message <= WM_KEYLAST) || message == WM_UNICHAR ||
         (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST);
}

bool IsPushButton(HWND window) {
  UserWindow *w = UserWindowOf(window);
  if (!w || strcasecmp(w->cls->name.c_str(), "button") != 0) return false;
  DWORD type = w->style & BS_TYPEMASK;
  return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

int DefaultId(HWND dialog) {
  LRESULT def = SendMessageA(dialog, DM_GETDEFID, 0, 0);
  return HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
}

void SendCommand(HWND dialog, int id) {
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// Moves the focus to the next (or previous) visible, enabled tab stop.
void MoveTabFocus(HWND dialog, bool backwards) {
  UserWindow *d = UserWindowOf(dialog);
  if (!d || d->children.empty()) return;
  std::vector<uint32_t> order = d->children;
  int n = static_cast<int>(order.size());
  int at = -1;
  for (int i = 0; i < n; ++i)
    if (order[static_cast<size_t>(i)] == HandleValue(GetFocus())) at = i;
  for (int step = 1; step <= n; ++step) {
    int i = ((at < 0 ? (backwards ? 0 : -1) : at) + (backwards ? -step : step) + 2 * n) % n;
    UserWindow *c = UserWindowOf(HandleFromValue<HWND>(order[static_cast<size_t>(i)]));
    if (c && (c->style & WS_TABSTOP) && (c->style & WS_VISIBLE) && !(c->style & WS_DISABLED)) {
      SetFocus(UserHandleOf(c));
      return;
    }
  }
}

// Repaints the dialog and its controls at once (they may have been drawn
// over by a window beneath that painted meanwhile).
void RepaintDialog(HWND dialog) {
  InvalidateRect(dialog, nullptr, TRUE);
  UpdateWindow(dialog);
  UserWindow *d = UserWindowOf(dialog);
  std::vector<uint32_t> children = d ? d->children : std::vector<uint32_t>{};
  for (uint32_t h : children) UpdateWindow(HandleFromValue<HWND>(h));
}

HWND TopLevelOf(HWND window) {
  UserWindow *w = UserWindowOf(window);
  while (w && (w->style & WS_CHILD)) w = UserWindowOf(HandleFromValue<HWND>(w->parent));
  return w ? UserHandleOf(w) : nullptr;
}

// One turn of the modal loop: false when no message was had (headless).
bool ModalTurn(HWND dialog, bool headless, DWORD *lastRepaint) {
  MSG m;
  if (headless) {
    if (!PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) return false;
  } else {
    GetMessageA(&m, nullptr, 0, 0);
  }
  if (m.message == WM_QUIT) {
    PostQuitMessage(static_cast<int>(m.wParam));
    DialogForceEnd(dialog);
    return true;
  }
  bool ours = IsInside(m.hwnd, dialog);
  if (IsInput(m.message) && !ours) return true;  // input to the owner and others is dropped
  if (IsDialogMessageA(dialog, &m)) return true;
  TranslateMessage(&m);
  DispatchMessageA(&m);
  if (!ours && m.hwnd && IsWindow(dialog) && GetTickCount() - *lastRepaint >= kRepaintEveryMs) {
    RepaintDialog(dialog);
    *lastRepaint = GetTickCount();
  }
  return true;
}

}  // namespace

bool DialogHeadless() {
  const char *name = KvaDisplayBackendName();
  return name && std::strcmp(name, "headless") == 0;
}

void DialogRunShownHook(HWND dialog) {
  if (shownHook.fn) shownHook.fn(dialog, shownHook.arg);
}

void KvaTestOnModalShown(void (*fn)(HWND dialog, void *arg), void *arg) {
  shownHook.fn = fn;
  shownHook.arg = arg;
}

unsigned DialogForcedCount() { return forcedCount; }

void DialogForceEnd(HWND dialog) {
  DialogState *s = DialogOf(dialog);
  if (!s || s->ended) return;
  ++forcedCount;
  SendCommand(dialog, DefaultId(dialog));
  s = DialogOf(dialog);
  if (s && !s->ended) EndDialog(dialog, IDCANCEL);
}

INT_PTR DialogRunModal(HWND dialog, HWND owner) {
  HWND top = TopLevelOf(owner);
  bool reenable = top && IsWindowEnabled(top);
  if (reenable) EnableWindow(top, FALSE);
  ShowWindow(dialog, SW_SHOW);
  DialogRunShownHook(dialog);
  bool headless = DialogHeadless();
  DWORD lastRepaint = GetTickCount();
  for (DialogState *s = DialogOf(dialog); s && !s->ended; s = DialogOf(dialog)) {
    if (!ModalTurn(dialog, headless, &lastRepaint)) DialogForceEnd(dialog);
  }
  DialogState *s = DialogOf(dialog);
  INT_PTR result = s ? s->result : 0;  // a dialog destroyed without EndDialog answers 0
  if (reenable && IsWindow(top)) EnableWindow(top, TRUE);
  if (IsWindow(dialog)) DestroyWindow(dialog);
  if (top && IsWindowVisible(top) && !GetActiveWindow()) SetActiveWindow(top);
  return result;
}

// The dialog keyboard for a message meant for the dialog or one of its
// controls: Enter runs the focused push button or the default command,
// Escape IDCANCEL, Tab moves the focus; a control that asks for them
// (WM_GETDLGCODE) gets those keys itself. Every other message of the dialog
// is translated and dispatched here. FALSE for messages of other windows.
BOOL IsDialogMessageA(HWND hDlg, LPMSG lpMsg) {
  if (!lpMsg || !DialogOf(hDlg) || !IsInside(lpMsg->hwnd, hDlg)) return FALSE;
  if (lpMsg->message == WM_KEYDOWN) {
    HWND focus = GetFocus();
    LRESULT code = 0;
    if (focus && focus != hDlg && IsInside(focus, hDlg))
      code = SendMessageA(focus, WM_GETDLGCODE, lpMsg->wParam, reinterpret_cast<LPARAM>(lpMsg));
    switch (lpMsg->wParam) {
      case VK_RETURN:
        if (code & DLGC_WANTALLKEYS) break;
        SendCommand(hDlg, IsPushButton(focus) && IsInside(focus, hDlg) ? GetDlgCtrlID(focus) : DefaultId(hDlg));
        return TRUE;
      case VK_ESCAPE:
        SendCommand(hDlg, IDCANCEL);
        return TRUE;
      case VK_TAB:
        if (code & (DLGC_WANTTAB | DLGC_WANTALLKEYS)) break;
        MoveTabFocus(hDlg, (GetKeyState(VK_SHIFT) & 0x8000) != 0);
        return TRUE;
      default: break;
    }
  }
  TranslateMessage(lpMsg);
  DispatchMessageA(lpMsg);
  return TRUE;
}
