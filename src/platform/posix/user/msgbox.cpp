// MessageBoxA: a modal box centred on the screen, owned by the given window,
// with the caption, the word-wrapped text, the icon of MB_ICON* and the
// buttons of the MB_ type (OK; OK/Cancel; Abort/Retry/Ignore; Yes/No/Cancel;
// Yes/No; Retry/Cancel). Enter answers the default button (MB_DEFBUTTONn),
// Escape answers Cancel where there is one and OK in a plain MB_OK box, a
// click answers its button. The test API records every box and can answer
// the next ones at once; headless, an unanswered box takes its default
// button (dialog_modal.cpp).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/posix/api/gdi.h"
#include "platform/posix/api/text.h"
#include "platform/posix/user/dialog_internal.h"
#include "platform/posix/user/testing_user.h"

namespace {

struct BoxButton {
  int id;
  const char *text;
};

// One run belongs to one MessageBoxA call and lives on that call's stack. BoxProc reaches it
// through a plain pointer, so it must outlast the modal loop.
struct BoxRun {
  UINT type;
  std::vector<BoxButton> buttons;
  int defaultId;
};

struct BoxRecords {
  KvaTestMessageBoxInfo last{};
  // Consumed first in, first out, one entry per box. While the queue is not empty, no window is
  // created.
  std::deque<int> answers;  // scripted answers for the next boxes
};

BoxRecords &Records() {
  static auto *r = new BoxRecords;  // lives for the whole process
  return *r;
}

// Maps a box's handle value to its run. BoxProc adds the entry at WM_INITDIALOG and erases it at
// WM_NCDESTROY, so boxes open at the same time each find their own state. The map does not own the
// runs.
std::map<uint32_t, BoxRun *> &Running() {
  static auto *m = new std::map<uint32_t, BoxRun *>;
  return *m;
}

constexpr int kIconSize = 32;
constexpr int kMaxTextWidth = 420;  // pixels before the text wraps

// The order matters twice: buttons are laid out left to right in it, and MessageBoxA indexes it to
// find the default button. An unknown type gets the single OK button, so the list is never empty.
std::vector<BoxButton> ButtonsOf(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
    case MB_ABORTRETRYIGNORE: return {{IDABORT, "Abort"}, {IDRETRY, "Retry"}, {IDIGNORE, "Ignore"}};
    case MB_YESNOCANCEL: return {{IDYES, "Yes"}, {IDNO, "No"}, {IDCANCEL, "Cancel"}};
    case MB_YESNO: return {{IDYES, "Yes"}, {IDNO, "No"}};
    case MB_RETRYCANCEL: return {{IDRETRY, "Retry"}, {IDCANCEL, "Cancel"}};
    default: return {{IDOK, "OK"}};
  }
}

bool HasButton(const BoxRun *run, int id) {
  for (const BoxButton &b : run->buttons)
    if (b.id == id) return true;
  return false;
}

// The information mark, the stop sign, the question mark and the warning
// triangle, drawn into a 32 x 32 square at (x, y).
void DrawIcon(HDC dc, UINT icon, int x, int y) {
  COLORREF body = icon == MB_ICONHAND ? RGB(255, 0, 0) : icon == MB_ICONEXCLAMATION ? RGB(255, 255, 0) : RGB(0, 0, 255);
  HBRUSH brush = CreateSolidBrush(body);
  // The previous brush and pen are kept so they can be selected back before the new brush is
  // deleted; a GDI object should not be deleted while a device context still holds it.
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
  if (icon == MB_ICONEXCLAMATION) {
    POINT triangle[3] = {{x + 16, y + 1}, {x + 31, y + 30}, {x + 1, y + 30}};
    Polygon(dc, triangle, 3);
  } else {
    Ellipse(dc, x, y, x + kIconSize, y + kIconSize);
  }
  COLORREF mark = icon == MB_ICONEXCLAMATION ? RGB(0, 0, 0) : RGB(255, 255, 255);
  if (icon == MB_ICONASTERISK) {  // a dot over a stem: "i"
    ctl::Fill(dc, RECT{x + 14, y + 6, x + 18, y + 10}, mark);
    ctl::Fill(dc, RECT{x + 14, y + 13, x + 18, y + 26}, mark);
  } else if (icon == MB_ICONHAND) {  // a cross
    // Each step stamps a 3 x 3 square on both diagonals. At i = 8 the first covers x+7 up to x+10
    // and its mirror x+22 up to x+25, right edges excluded.
    for (int i = 8; i < 24; ++i) {
      ctl::Fill(dc, RECT{x + i - 1, y + i - 1, x + i + 2, y + i + 2}, mark);
      ctl::Fill(dc, RECT{x + 31 - i - 1, y + i - 1, x + 31 - i + 2, y + i + 2}, mark);
    }
  } else {
    HFONT bold = CreateFontA(24, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
    HGDIOBJ oldFont = SelectObject(dc, bold);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, mark);
    // The exclamation mark starts lower than the question mark because the triangle is narrow at
    // its top.
    RECT r{x, y + (icon == MB_ICONEXCLAMATION ? 6 : 2), x + kIconSize, y + kIconSize};
    DrawTextA(dc, icon == MB_ICONEXCLAMATION ? "!" : "?", 1, &r, DT_CENTER | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, oldFont);
    DeleteObject(bold);
  }
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(brush);
}

// Returns 0 when the icon bits name none of the four known icons. Painting, layout and the beep
// all take 0 to mean a box without an icon.
UINT IconOf(UINT type) {
  UINT icon = type & MB_ICONMASK;
  return icon == MB_ICONHAND || icon == MB_ICONQUESTION || icon == MB_ICONEXCLAMATION || icon == MB_ICONASTERISK
             ? icon
             : 0;
}

INT_PTR BoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
  // Before WM_INITDIALOG the handle is not in the map yet, so the run comes from lParam for that
  // one message. Any other message without an entry is left unhandled.
  auto found = Running().find(HandleValue(box));
  BoxRun *run = found == Running().end() ? reinterpret_cast<BoxRun *>(message == WM_INITDIALOG ? lParam : 0)
                                          : found->second;
  if (!run) return FALSE;
  switch (message) {
    case WM_INITDIALOG:
      Running()[HandleValue(box)] = run;
      // Returning FALSE after setting the focus tells the dialog code to keep it on the default
      // button instead of choosing a control itself.
      SetFocus(GetDlgItem(box, run->defaultId));
      return FALSE;
    case WM_COMMAND: {
      int id = LOWORD(wParam);
      // A cancel command without a Cancel button ends only the plain OK box. In a Yes/No or
      // Abort/Retry/Ignore box it is swallowed, and the box stays open until a real button is
      // chosen.
      if (id == IDCANCEL && !HasButton(run, IDCANCEL)) {
        if ((run->type & MB_TYPEMASK) == MB_OK) EndDialog(box, IDOK);  // Escape in a plain OK box
        return TRUE;
      }
      if (HasButton(run, id)) EndDialog(box, id);
      return TRUE;
    }
    case WM_PAINT: {
      ctl::PaintNonClient(box);
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(box, &ps);
      // The position is in pixels and must agree with the 10 + kIconSize used in BuildTemplate,
      // which keeps the text and buttons clear of the icon.
      if (dc && IconOf(run->type)) DrawIcon(dc, IconOf(run->type), 10, 10);
      if (dc) EndPaint(box, &ps);
      return TRUE;
    }
    case WM_NCDESTROY: Running().erase(HandleValue(box)); return FALSE;
    default: return FALSE;
  }
}

// Base units of the box font, for laying the box out in dialog units.
void BoxUnits(HDC dc, int *baseX, int *baseY) {
  // Zeroed first, so failed metrics lead to the fallback of 6 by 13 and the divisors below are
  // never zero.
  TEXTMETRICA tm{};
  *baseX = GetTextMetricsA(dc, &tm) && tm.tmAveCharWidth > 0 ? tm.tmAveCharWidth : 6;
  *baseY = tm.tmHeight > 0 ? tm.tmHeight : 13;
}

// A horizontal dialog unit is a quarter of baseX, a vertical one an eighth of baseY. Both
// conversions round up so text is not cut off: with baseX 6, 42 pixels give 28 units and 43 give
// 29.
short ToDluX(int px, int baseX) { return static_cast<short>((px * 4 + baseX - 1) / baseX); }
short ToDluY(int px, int baseY) { return static_cast<short>((px * 8 + baseY - 1) / baseY); }

// Measures the text and builds the box's template and items.
void BuildTemplate(const char *text, const char *caption, const BoxRun &run, std::vector<KVADLGITEM> *items,
                   KVADLGTEMPLATE *t) {
  HDC dc = GetDC(nullptr);
  // The same 8 point face as the template names, so the measured wrapping fits the displayed text.
  // At 96 dpi the height is -11.
  HFONT font = CreateFontA(-MulDiv(8, dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96, 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, 0,
                           0, 0, 0, 0, "MS Sans Serif");
  HGDIOBJ old = SelectObject(dc, font);
  int baseX, baseY;
  BoxUnits(dc, &baseX, &baseY);
  RECT measure{0, 0, kMaxTextWidth, 0};
  DrawTextA(dc, text, -1, &measure, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
  SelectObject(dc, old);
  DeleteObject(font);
  ReleaseDC(nullptr, dc);
  short textX = IconOf(run.type) ? ToDluX(10 + kIconSize + 12, baseX) : 7;
  short textW = static_cast<short>(ToDluX(measure.right - measure.left, baseX) + 2);
  short textH = std::max<short>(ToDluY(measure.bottom - measure.top, baseY), 8);
  short iconH = IconOf(run.type) ? ToDluY(10 + kIconSize, baseY) : 0;
  // Centres short text beside the icon, but never above unit 7. With iconH 26, one line of height
  // 8 starts at 13 - 4 + 2 = 11, while a height of 20 would give 5 and is raised to 7.
  short top = IconOf(run.type) ? std::max<short>(7, static_cast<short>(iconH / 2 - textH / 2 + 2)) : 7;
  short n = static_cast<short>(run.buttons.size());
  // Buttons are 50 units wide with gaps of 6, so three need 162. The loop below advances by 56 for
  // the same reason.
  short buttonsW = static_cast<short>(n * 50 + (n - 1) * 6);
  short width = std::max<short>(static_cast<short>(textX + textW + 7), static_cast<short>(buttonsW + 14));
  short buttonsY = static_cast<short>(std::max<short>(static_cast<short>(top + textH), iconH) + 8);
  // The items hold the caller's text pointer, and the template later points into this vector, so
  // both must stay alive and the vector unchanged until the dialog is created.
  items->push_back(KVADLGITEM{-1, "static", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0, textX, top, textW,
                              textH, text});
  short x = static_cast<short>((width - buttonsW) / 2);
  for (const BoxButton &b : run.buttons) {
    DWORD kind = static_cast<DWORD>(b.id == run.defaultId ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    items->push_back(KVADLGITEM{b.id, "button", static_cast<DWORD>(WS_CHILD | WS_VISIBLE | WS_TABSTOP) | kind, 0, x, buttonsY, 50, 14, b.text});
    x = static_cast<short>(x + 56);
  }
  *t = KVADLGTEMPLATE{0, WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_MODALFRAME | DS_CENTER, WS_EX_DLGMODALFRAME, 0, 0,
                      width, static_cast<short>(buttonsY + 14 + 7), caption, 8, "MS Sans Serif", items->data(),
                      static_cast<int>(items->size())};
}

void Record(HWND owner, const char *text, const char *caption, UINT type) {
  KvaTestMessageBoxInfo &last = Records().last;
  // Text longer than the record's fixed buffers is cut off but still terminated.
  std::snprintf(last.caption, sizeof last.caption, "%s", caption);
  std::snprintf(last.text, sizeof last.text, "%s", text);
  last.style = type;
  last.owner = owner;
  last.answer = 0;
  last.automatic = false;
  ++last.count;
}

}  // namespace

int MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
  if (hWnd && !IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  const char *text = lpText ? lpText : "";
  const char *caption = lpCaption ? lpCaption : "Error";
  Record(hWnd, text, caption, uType);
  KvaTestMessageBoxInfo &last = Records().last;
  // A scripted answer is returned as given, without checking that the box has such a button. The
  // box has already been recorded, so tests can still inspect it.
  if (!Records().answers.empty()) {
    last.answer = Records().answers.front();
    last.automatic = true;
    Records().answers.pop_front();
    return last.answer;
  }
  BoxRun run{uType, ButtonsOf(uType), 0};
  // The default-button bits become a zero-based index: MB_DEFBUTTON2 is 0x100 and gives 1. An
  // index past the end, such as MB_DEFBUTTON3 in a Yes/No box, falls back to the first button.
  size_t def = (uType & MB_DEFMASK) >> 8;
  run.defaultId = run.buttons[def < run.buttons.size() ? def : 0].id;
  std::vector<KVADLGITEM> items;
  KVADLGTEMPLATE t;
  BuildTemplate(text, caption, run, &items, &t);
  if (IconOf(uType)) MessageBeep(IconOf(uType));
  // Taken before the box exists, so a changed count afterwards shows that an answer was forced
  // rather than chosen.
  unsigned forcedBefore = DialogForcedCount();
  HWND box = DialogCreateFromTemplate(&t, hWnd, BoxProc, reinterpret_cast<LPARAM>(&run), true);
  // The record then keeps the answer 0 and automatic false set by Record.
  if (!box) return 0;
  INT_PTR answer = DialogRunModal(box, hWnd);
  last.answer = static_cast<int>(answer);
  last.automatic = DialogForcedCount() != forcedBefore;
  return last.answer;
}

bool KvaTestLastMessageBox(KvaTestMessageBoxInfo *info) {
  // With nothing recorded since the start or the last reset, the caller's structure is left
  // untouched.
  if (!info || Records().last.count == 0) return false;
  *info = Records().last;
  return true;
}

void KvaTestAnswerNextMessageBox(int answer) { Records().answers.push_back(answer); }

void KvaTestResetMessageBoxes() {
  Records().last = KvaTestMessageBoxInfo{};
  Records().answers.clear();
}
