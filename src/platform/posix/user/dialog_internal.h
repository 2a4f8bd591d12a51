// Internals shared by the dialog manager, the message box, the password
// module and the dialog controls.
#pragma once
#include <string>

#include "platform/posix/user/user_internal.h"
#include "resources/dialog_template.h"

// The dialog window's record (UserWindow::control of a dialog).
struct DialogState {
  DLGPROC proc;
  HFONT font;          // the dialog font (sent to every control)
  bool ownsFont;       // made from the template: deleted with the dialog
  int baseX, baseY;    // dialog base units: average character width, height
  int defId;           // the default push button (DM_GETDEFID)
  uint32_t focus;      // the control that had the focus last
  bool modal;
  bool ended;
  INT_PTR result;
};

// The record of a dialog window, null for any other window.
DialogState *DialogOf(HWND window);

// Makes a dialog from a template (dialog units) without running it: the
// window, its controls with the dialog font, then WM_INITDIALOG. Shown when
// the template says WS_VISIBLE and 'modal' is false. Null on failure.
HWND DialogCreateFromTemplate(const KVADLGTEMPLATE *templ, HWND owner, DLGPROC proc, LPARAM lParam,
                              bool modal);

// Runs a modal dialog made by DialogCreateFromTemplate to its EndDialog
// and destroys it; the owner is disabled meanwhile. Returns the result.
INT_PTR DialogRunModal(HWND dialog, HWND owner);

// A modal dialog that cannot go on (headless and nothing left to do, or
// WM_QUIT): its default command is sent; if that does not end it, it ends
// with IDCANCEL.
void DialogForceEnd(HWND dialog);
// How many dialogs DialogForceEnd has ended so far.
unsigned DialogForcedCount();

// Whether the display is the headless one (no person can answer a box).
bool DialogHeadless();

// The window text of a control or dialog as a string.
std::string DialogWindowText(HWND window);

// The test hook run once a modal dialog or box is up (testing).
void DialogRunShownHook(HWND dialog);

// Control classes ("button", "static", "edit") and the dialog class; made
// on first use and kept for the whole process.
void ControlRegisterClasses();
void ControlRegisterDialogClass();
extern const char kDialogClassName[];
LRESULT EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// What was typed into the edit control 'edit' as UTF-8, with the characters
// its code page lacks (shown as '?') as they were typed: at most size - 1
// bytes and a NUL into 'out'; the length, 0 when 'edit' is no edit control.
size_t EditCopyTypedUtf8(HWND edit, char *out, size_t size);

// A control of a dialog got the focus: the dialog gives it back to that
// control when it is activated again.
void DialogNoteFocus(HWND control);

// Shared painting of the controls and dialogs.
namespace ctl {
constexpr COLORREF kFace = RGB(192, 192, 192);
constexpr COLORREF kLight = RGB(255, 255, 255);
constexpr COLORREF kShadow = RGB(128, 128, 128);
constexpr COLORREF kDark = RGB(0, 0, 0);
constexpr COLORREF kWindow = RGB(255, 255, 255);
constexpr COLORREF kText = RGB(0, 0, 0);
constexpr COLORREF kCaption = RGB(0, 0, 128);
constexpr COLORREF kCaptionText = RGB(255, 255, 255);
void Fill(HDC dc, const RECT &r, COLORREF colour);
// DrawTextA of the window's text, or DrawTextW of its wide text when it
// keeps one.
void DrawWindowText(HDC dc, HWND window, RECT *r, UINT format);
// A 1-pixel frame: 'topLeft' colour on the top and left, 'bottomRight' on
// the other two sides.
void Edge(HDC dc, const RECT &r, COLORREF topLeft, COLORREF bottomRight);
// The font a control draws with: the one WM_SETFONT gave it, else the
// parent dialog's, else the stock system font.
HFONT FontOf(HWND window, HFONT own);
// Draws the non-client frame of a window (border, dialog frame, caption
// with its text) straight onto the screen.
void PaintNonClient(HWND window);
}  // namespace ctl
