// Wide (UTF-16) window and dialog texts: SetWindowTextW, GetWindowTextW,
// SetDlgItemTextW, GetDlgItemTextW and DialogBoxParamW, over the layer's
// KVA_WM_SETTEXTW and KVA_WM_GETTEXTW messages.
#include <algorithm>
#include <string>

#include "platform/posix/user/dialog_internal.h"

std::string UserWideShadow(const std::u16string &wide) {
  std::string out;
  for (char16_t unit : wide) {
    char16_t one[1] = {unit};
    char b = '?';
    BOOL lossy = FALSE;
    WideCharToMultiByte(CP_ACP, 0, one, 1, &b, 1, nullptr, &lossy);
    out += lossy ? '?' : b;
  }
  return out;
}

LRESULT UserCopyWideText(const std::u16string &wide, WPARAM room, LPARAM buffer) {
  auto *out = reinterpret_cast<char16_t *>(buffer);
  if (!out) return LRESULT(wide.size());
  if (room == 0) return 0;
  size_t n = std::min(wide.size(), size_t(room) - 1);
  wide.copy(out, n);
  out[n] = 0;
  return LRESULT(n);
}

bool UserWindowWideText(HWND window, std::u16string *out) {
  LRESULT n = IsWindow(window) ? SendMessageA(window, KVA_WM_GETTEXTW, 0, 0) : -1;
  if (n < 0) return false;
  out->assign(size_t(n) + 1, u'\0');
  n = SendMessageA(window, KVA_WM_GETTEXTW, WPARAM(out->size()), reinterpret_cast<LPARAM>(out->data()));
  out->resize(size_t(std::max<LRESULT>(n, 0)));
  return true;
}

BOOL SetWindowTextW(HWND hWnd, LPCWSTR lpString) {
  if (!IsWindow(hWnd)) return FALSE;
  return SendMessageA(hWnd, KVA_WM_SETTEXTW, 0, reinterpret_cast<LPARAM>(lpString ? lpString : u"")) ? TRUE : FALSE;
}

// The wide text, or the byte text widened from cp1252; the units copied.
int GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount) {
  if (!IsWindow(hWnd) || !lpString || nMaxCount <= 0) return 0;
  std::u16string wide;
  if (!UserWindowWideText(hWnd, &wide)) {
    std::string bytes = DialogWindowText(hWnd);
    wide.assign(bytes.size(), u'\0');
    if (!bytes.empty()) MultiByteToWideChar(CP_ACP, 0, bytes.data(), int(bytes.size()), wide.data(), int(wide.size()));
  }
  return int(UserCopyWideText(wide, WPARAM(nMaxCount), reinterpret_cast<LPARAM>(lpString)));
}

BOOL SetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPCWSTR lpString) {
  HWND item = GetDlgItem(hDlg, nIDDlgItem);
  return item ? SetWindowTextW(item, lpString) : FALSE;
}

UINT GetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPWSTR lpString, int cchMax) {
  if (lpString && cchMax > 0) lpString[0] = 0;
  HWND item = GetDlgItem(hDlg, nIDDlgItem);
  return item ? UINT(GetWindowTextW(item, lpString, cchMax)) : 0;
}

INT_PTR DialogBoxParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                        LPARAM dwInitParam) {
  if (IS_INTRESOURCE(lpTemplateName))
    return DialogBoxParamA(hInstance, MAKEINTRESOURCEA(ULONG_PTR(lpTemplateName)), hWndParent, lpDialogFunc,
                           dwInitParam);
  std::string name;
  for (const char16_t *p = lpTemplateName; *p; ++p) name += *p < 0x80 ? char(*p) : '?';
  return DialogBoxParamA(hInstance, name.c_str(), hWndParent, lpDialogFunc, dwInitParam);
}
