// The configuration dialog and its centring.
#include "host/config.h"

#include <cstring>

#include "showfile/blocks.h"
#include "showfile/extension.h"

namespace {

// Fills the settings dialog from the show's header block as the dialog is created: two Arial fonts
// go to the description and notice controls, and the stored texts pass through terminated buffers
// before they are shown. The header arrives in lParam of WM_INITDIALOG; when it is null, the texts
// are left as they were. OK is the command that ends the dialog.
constexpr int kDescriptionControl = 101;
constexpr int kNoticeControl = 102;

// Copies a fixed-size stored text field so that it always ends in NUL.
template <size_t N>
void CopyField(char (&out)[N + 1], const char (&field)[N]) {
  std::memcpy(out, field, N);
  out[N] = '\0';
}

// A show's texts in other scripts (its TITL and DESC records) replace the
// classic ones, through the wide-character calls.
void SetUnicodeTexts(HWND dialog, const BLOCK *header) {
  if (HGLOBAL description = GetBlockExtensionWide(header, EXT_DESCRIPTION)) {
    if (const WCHAR *text = static_cast<const WCHAR *>(GlobalLock(description))) {
      SetDlgItemTextW(dialog, kDescriptionControl, text);
      GlobalUnlock(description);
    }
    GlobalFree(description);
  }
  if (HGLOBAL title = GetBlockExtensionWide(header, EXT_TITLE)) {
    if (const WCHAR *text = static_cast<const WCHAR *>(GlobalLock(title))) {
      SetWindowTextW(dialog, text);
      GlobalUnlock(title);
    }
    GlobalFree(title);
  }
}

}  // namespace

bool HasUnicodeTexts(const BLOCK *header) {
  return GetBlockExtension(header, EXT_TITLE, nullptr, 0) > 0 ||
         GetBlockExtension(header, EXT_DESCRIPTION, nullptr, 0) > 0;
}

void CentreWindow(HWND window) {
  RECT r;
  GetWindowRect(window, &r);
  LONG w = r.right - r.left;
  LONG h = r.bottom - r.top;
  // The origin is half of what the window leaves free: a 400 wide window on a 1024 wide screen
  // gets x = 312. A window larger than the screen gets a negative origin and overhangs both sides
  // equally.
  LONG x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2;
  LONG y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
  SetWindowPos(window, nullptr, x, y, w, h, SWP_NOSIZE | SWP_NOZORDER);
}

INT_PTR CALLBACK ScreenSaverConfigureDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      const BLOCK *header = reinterpret_cast<const BLOCK *>(lParam);
      HFONT big = CreateFontA(16, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "ARIAL");
      HFONT small = CreateFontA(12, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "ARIAL");
      SendMessageA(GetDlgItem(dialog, kDescriptionControl), WM_SETFONT, reinterpret_cast<WPARAM>(big), 0);
      SendMessageA(GetDlgItem(dialog, kNoticeControl), WM_SETFONT, reinterpret_cast<WPARAM>(small), 0);
      if (header) {
        static char description[sizeof(header->headHeader.description) + 1];
        static char title[sizeof(header->headHeader.title) + 1];
        CopyField(description, header->headHeader.description);
        CopyField(title, header->headHeader.title);
        SetDlgItemTextA(dialog, kDescriptionControl, description);
        SetWindowTextA(dialog, title);
        SetUnicodeTexts(dialog, header);
      }
      CentreWindow(dialog);
      return 0;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) EndDialog(dialog, static_cast<INT_PTR>(wParam));
      return 0;
    default:
      return 0;
  }
}
