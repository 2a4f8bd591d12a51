// The dialog controls "button" (push buttons: BN_CLICKED by click, space
// or BM_CLICK) and "static" (text, SS_ETCHEDFRAME and the plain frames and
// rectangles), their class registration and the painting they share with
// the dialogs (3-D edges, the non-client frame and caption).
#include <strings.h>

#include "platform/posix/api/gdi.h"
#include "platform/posix/api/text.h"
#include "platform/posix/user/dialog_internal.h"

namespace ctl {

void DrawWindowText(HDC dc, HWND window, RECT *r, UINT format) {
  std::u16string wide;
  if (UserWindowWideText(window, &wide)) {
    DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), r, format);
    return;
  }
  std::string text = DialogWindowText(window);
  DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), r, format);
}

// Makes a brush for this one call and deletes it again, so callers own nothing. If no brush can be
// had, the area stays as it was and painting goes on.
void Fill(HDC dc, const RECT &r, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  if (!brush) return;
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

// Draws four one-pixel strips inside the rectangle. The bottom and right strips come last and so
// own the shared corners: for 0,0,10,5 the pixels (9,0) and (0,4) get the bottomRight colour. An
// empty rectangle draws nothing.
void Edge(HDC dc, const RECT &r, COLORREF topLeft, COLORREF bottomRight) {
  if (r.right - r.left < 1 || r.bottom - r.top < 1) return;
  Fill(dc, RECT{r.left, r.top, r.right, r.top + 1}, topLeft);
  Fill(dc, RECT{r.left, r.top, r.left + 1, r.bottom}, topLeft);
  Fill(dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, bottomRight);
  Fill(dc, RECT{r.right - 1, r.top, r.right, r.bottom}, bottomRight);
}

// The font stays with whoever set it; callers select it but must not delete it.
HFONT FontOf(HWND window, HFONT own) {
  if (own) return own;
  if (DialogState *s = DialogOf(GetParent(window))) return s->font;
  return static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
}

// The caption bar: the title in bold white on the caption colour.
void PaintCaption(HDC dc, HWND window, const RECT &bar) {
  Fill(dc, bar, kCaption);
  HFONT bold = CreateFontA(-11, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "MS Sans Serif");
  HGDIOBJ old = bold ? SelectObject(dc, bold) : nullptr;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, kCaptionText);
  RECT text = bar;
  text.left += 4;
  DrawWindowText(dc, window, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  if (bold) {
    SelectObject(dc, old);
    DeleteObject(bold);
  }
}

void PaintNonClient(HWND window) {
  RECT r, c;
  if (!GetWindowRect(window, &r) || !GetClientRect(window, &c) || !IsWindowVisible(window)) return;
  POINT o{0, 0};
  ClientToScreen(window, &o);
  // A client area that fills the window leaves no frame to paint: window 10,10 to 110,40 with its
  // client origin at 10,10 and client size 100 by 30 returns here.
  if (o.x == r.left && o.y == r.top && c.right == r.right - r.left && c.bottom == r.bottom - r.top) return;
  // The screen's context, because the window rectangle and the converted client origin are both in
  // screen coordinates.
  HDC dc = GetDC(nullptr);
  if (!dc) return;
  LONG style = GetWindowLongA(window, GWL_STYLE);
  // WS_CAPTION is WS_BORDER and WS_DLGFRAME together, hence the comparison with the full mask. A
  // window with WS_BORDER alone takes the other branch.
  if ((style & WS_CAPTION) == WS_CAPTION || (style & WS_DLGFRAME) || (style & WS_THICKFRAME)) {
    RECT inner{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    // This covers the client area too, so the client must be painted afterwards, as both control
    // procedures do in WM_PAINT.
    Fill(dc, r, kFace);
    Edge(dc, r, kFace, kDark);
    Edge(dc, inner, kLight, kShadow);
    // The bar runs from 3 pixels below the top to 1 above the client, so a gap of 5 gives one row
    // and a gap of 4 would give none.
    if ((style & WS_CAPTION) == WS_CAPTION && o.y - r.top > 4)
      PaintCaption(dc, window, RECT{o.x, r.top + 3, o.x + c.right, o.y - 1});
  } else {
    Edge(dc, r, kShadow, kLight);  // a plain border, drawn sunken as dialog controls show it
  }
  ReleaseDC(nullptr, dc);
}

}  // namespace ctl

namespace {

// Kept per window from WM_NCCREATE on. The font is only borrowed; 'pressed' decides both the look
// and whether a release counts as a click.
struct ButtonState {
  HFONT font;
  bool pressed;
  bool focused;
};

struct StaticState {
  HFONT font;
};

// Gives the untyped control pointer its type back for the delete, so it must be instantiated with
// the type stored in 'control'.
template <typename T>
void FreeState(void *p) {
  delete static_cast<T *>(p);
}

void DrawLabel(HDC dc, HWND window, HFONT font, RECT r, UINT format, COLORREF colour) {
  HGDIOBJ old = SelectObject(dc, ctl::FontOf(window, font));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, colour);
  ctl::DrawWindowText(dc, window, &r, format);
  SelectObject(dc, old);
}

void PaintButton(HWND window, UserWindow *w, const ButtonState *b) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  if (!dc) return;
  RECT r;
  GetClientRect(window, &r);
  ctl::Fill(dc, r, ctl::kFace);
  // The focused button gets the same dark outline as the default one; the rectangle then shrinks
  // so that the edges fall inside it.
  bool isDefault = (w->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON || b->focused;
  if (isDefault) {
    ctl::Edge(dc, r, ctl::kDark, ctl::kDark);
    InflateRect(&r, -1, -1);
  }
  if (b->pressed) {
    ctl::Edge(dc, r, ctl::kShadow, ctl::kShadow);
  } else {
    ctl::Edge(dc, r, ctl::kLight, ctl::kDark);
    RECT inner{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    ctl::Edge(dc, inner, ctl::kFace, ctl::kShadow);
  }
  // Moved only after the edges are drawn, so the label alone shifts when pressed.
  if (b->pressed) OffsetRect(&r, 1, 1);
  COLORREF colour = (w->style & WS_DISABLED) ? ctl::kShadow : ctl::kText;
  DrawLabel(dc, window, b->font, r, DT_CENTER | DT_VCENTER | DT_SINGLELINE, colour);
  EndPaint(window, &ps);
}

// The parent handles the command before this returns. Callers clear the pressed state first and
// touch no button state afterwards.
void Click(HWND window) {
  HWND parent = GetParent(window);
  if (parent)
    SendMessageA(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(window), BN_CLICKED), reinterpret_cast<LPARAM>(window));
}

// Repaints only on a real change, so repeated key-down messages cost nothing. No erase is needed
// because PaintButton fills the whole client area.
void SetPressed(HWND window, ButtonState *b, bool pressed) {
  if (b->pressed == pressed) return;
  b->pressed = pressed;
  InvalidateRect(window, nullptr, FALSE);
}

LRESULT ButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  UserWindow *w = UserWindowOf(window);
  if (!w) return 0;
  if (message == WM_NCCREATE) {
    w->control = new ButtonState{};
    w->freeControl = FreeState<ButtonState>;
    return TRUE;
  }
  // Still null for messages that arrive before WM_NCCREATE; those get the default handling.
  auto *b = static_cast<ButtonState *>(w->control);
  if (!b) return DefWindowProcA(window, message, wParam, lParam);
  switch (message) {
    case WM_PAINT: ctl::PaintNonClient(window); PaintButton(window, w, b); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_SETFONT:
      b->font = reinterpret_cast<HFONT>(wParam);
      if (lParam) InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(b->font);
    case WM_GETDLGCODE:
      return DLGC_BUTTON | ((w->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
    case WM_SETFOCUS: b->focused = true; DialogNoteFocus(window); InvalidateRect(window, nullptr, FALSE); return 0;
    // Losing the focus cancels a press, so a later release does not click.
    case WM_KILLFOCUS: b->focused = false; SetPressed(window, b, false); InvalidateRect(window, nullptr, FALSE); return 0;
    case WM_ENABLE: InvalidateRect(window, nullptr, FALSE); return 0;
    case WM_LBUTTONDOWN: SetFocus(window); SetPressed(window, b, true); return 0;
    case WM_LBUTTONUP: {
      bool was = b->pressed;
      SetPressed(window, b, false);
      RECT r;
      GetClientRect(window, &r);
      // The casts keep the sign: a release 3 pixels left of the button arrives as 0xFFFD and
      // becomes -3, which is outside.
      POINT p{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
      if (was && PtInRect(&r, p)) Click(window);
      return 0;
    }
    case WM_KEYDOWN: if (wParam == VK_SPACE) SetPressed(window, b, true); return 0;
    case WM_KEYUP:
      // A space released here but pressed elsewhere does not click.
      if (wParam == VK_SPACE && b->pressed) {
        SetPressed(window, b, false);
        Click(window);
      }
      return 0;
    case BM_CLICK: Click(window); return 0;
    case BM_GETSTATE: return (b->pressed ? BST_PUSHED : 0) | (b->focused ? BST_FOCUS : 0);
    case BM_SETSTATE: SetPressed(window, b, wParam != 0); return 0;
    case BM_SETSTYLE:
      // Replaces only the low 16 bits, the button's own styles: 0x50010001 with wParam 0 becomes
      // 0x50010000, keeping the window style bits above.
      w->style = (w->style & ~static_cast<DWORD>(0xFFFF)) | (static_cast<DWORD>(wParam) & 0xFFFF);
      if (lParam) InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_SETTEXT: {
      // The default procedure goes first so that the repaint finds the new text.
      LRESULT r = DefWindowProcA(window, message, wParam, lParam);
      InvalidateRect(window, nullptr, FALSE);
      return r;
    }
    default: return DefWindowProcA(window, message, wParam, lParam);
  }
}

UINT TextFormat(DWORD style) {
  UINT noPrefix = (style & SS_NOPREFIX) ? DT_NOPREFIX : 0;
  switch (style & SS_TYPEMASK) {
    case SS_CENTER: return DT_CENTER | DT_WORDBREAK | DT_EXPANDTABS | noPrefix;
    case SS_RIGHT: return DT_RIGHT | DT_WORDBREAK | DT_EXPANDTABS | noPrefix;
    case SS_SIMPLE: return DT_LEFT | DT_SINGLELINE | noPrefix;
    // Without DT_WORDBREAK long lines are not wrapped, but without DT_SINGLELINE line breaks in
    // the text still count.
    case SS_LEFTNOWORDWRAP: return DT_LEFT | DT_EXPANDTABS | noPrefix;
    default: return DT_LEFT | DT_WORDBREAK | DT_EXPANDTABS | noPrefix;
  }
}

void PaintStatic(HWND window, UserWindow *w, const StaticState *s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  if (!dc) return;
  RECT r;
  GetClientRect(window, &r);
  DWORD type = w->style & SS_TYPEMASK;
  switch (type) {
    case SS_ETCHEDFRAME:
      // Two frames one pixel apart give the groove: for 100 by 50, shadow spans 0,0 to 99,49 and
      // light 1,1 to 100,50. The interior is left untouched.
      ctl::Edge(dc, RECT{r.left, r.top, r.right - 1, r.bottom - 1}, ctl::kShadow, ctl::kShadow);
      ctl::Edge(dc, RECT{r.left + 1, r.top + 1, r.right, r.bottom}, ctl::kLight, ctl::kLight);
      break;
    case SS_ETCHEDHORZ:
      ctl::Fill(dc, RECT{r.left, r.top, r.right, r.top + 1}, ctl::kShadow);
      ctl::Fill(dc, RECT{r.left, r.top + 1, r.right, r.top + 2}, ctl::kLight);
      break;
    case SS_ETCHEDVERT:
      ctl::Fill(dc, RECT{r.left, r.top, r.left + 1, r.bottom}, ctl::kShadow);
      ctl::Fill(dc, RECT{r.left + 1, r.top, r.left + 2, r.bottom}, ctl::kLight);
      break;
    case SS_BLACKRECT: ctl::Fill(dc, r, ctl::kDark); break;
    case SS_GRAYRECT: ctl::Fill(dc, r, ctl::kShadow); break;
    case SS_WHITERECT: ctl::Fill(dc, r, ctl::kLight); break;
    case SS_BLACKFRAME: ctl::Edge(dc, r, ctl::kDark, ctl::kDark); break;
    case SS_GRAYFRAME: ctl::Edge(dc, r, ctl::kShadow, ctl::kShadow); break;
    case SS_WHITEFRAME: ctl::Edge(dc, r, ctl::kLight, ctl::kLight); break;
    default:
      ctl::Fill(dc, r, ctl::kFace);
      DrawLabel(dc, window, s->font, r, TextFormat(w->style), (w->style & WS_DISABLED) ? ctl::kShadow : ctl::kText);
      break;
  }
  EndPaint(window, &ps);
}

LRESULT StaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  UserWindow *w = UserWindowOf(window);
  if (!w) return 0;
  if (message == WM_NCCREATE) {
    w->control = new StaticState{};
    w->freeControl = FreeState<StaticState>;
    return DefWindowProcA(window, message, wParam, lParam);
  }
  auto *s = static_cast<StaticState *>(w->control);
  if (!s) return DefWindowProcA(window, message, wParam, lParam);
  switch (message) {
    case WM_PAINT: ctl::PaintNonClient(window); PaintStatic(window, w, s); return 0;
    // Reports the background as erased, so the frame and line types keep whatever lies under their
    // unpainted parts.
    case WM_ERASEBKGND: return 1;
    case WM_SETFONT:
      s->font = reinterpret_cast<HFONT>(wParam);
      if (lParam) InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    case WM_GETDLGCODE: return DLGC_STATIC;
    case WM_SETTEXT: {
      LRESULT r = DefWindowProcA(window, message, wParam, lParam);
      InvalidateRect(window, nullptr, TRUE);
      return r;
    }
    default: return DefWindowProcA(window, message, wParam, lParam);
  }
}

void RegisterControlClass(const char *name, WNDPROC proc) {
  // A name already in the table is left alone, which makes repeated calls harmless.
  if (UserFindClass(name)) return;
  WNDCLASSA wc = {};
  wc.style = CS_PARENTDC;
  wc.lpfnWndProc = proc;
  wc.lpszClassName = name;
  // The flag makes UnregisterClassA refuse the class and UserResetClasses skip it.
  if (RegisterClassA(&wc)) UserFindClass(name)->system = true;  // like the predefined classes: kept for good
}

}  // namespace

void ControlRegisterClasses() {
  RegisterControlClass("button", ButtonProc);
  RegisterControlClass("static", StaticProc);
  RegisterControlClass("edit", EditProc);
  ControlRegisterDialogClass();
}
