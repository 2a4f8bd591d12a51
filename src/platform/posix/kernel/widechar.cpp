// Wide-character conversion: MultiByteToWideChar and WideCharToMultiByte between
// UTF-16 and UTF-8 or the ANSI page (Windows-1252).
#include <string>

#include "platform/posix/api/kernel.h"
#include "platform/posix/kernel/codepage.h"
#include "platform/posix/kernel/errors.h"

namespace {

// Decodes one UTF-8 character at s[*i] (advancing *i); U+FFFD for a broken
// or overlong sequence, which then takes only its first byte.
char32_t NextUtf8(const unsigned char *s, int n, int *i) {
  uint32_t cp = 0;
  size_t used = KvaUtf8Decode(reinterpret_cast<const char *>(s) + *i, size_t(n - *i), &cp);
  *i += used ? int(used) : 1;
  return used ? char32_t(cp) : 0xFFFD;
}

void PutUtf16(std::u16string *out, char32_t cp) {
  if (cp < 0x10000) {
    *out += char16_t(cp);
  } else {
    cp -= 0x10000;
    *out += char16_t(0xD800 + (cp >> 10));
    *out += char16_t(0xDC00 + (cp & 0x3FF));
  }
}

// The code point at w[*i] (a surrogate pair is one; a lone half is U+FFFD).
char32_t NextUtf16(const char16_t *w, int n, int *i) {
  char32_t c = w[(*i)++];
  if (c >= 0xD800 && c < 0xDC00 && *i < n && w[*i] >= 0xDC00 && w[*i] < 0xE000)
    return 0x10000 + ((c - 0xD800) << 10) + (w[(*i)++] - 0xDC00);
  if (c >= 0xD800 && c < 0xE000) return 0xFFFD;
  return c;
}

// Copies the result out by the calls' common rule.
template <class T>
int Deliver(const std::basic_string<T> &result, T *out, int size) {
  if (size == 0) return int(result.size());
  if (!out || size < int(result.size())) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  result.copy(out, result.size());
  return int(result.size());
}

}  // namespace

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar) {
  if (!lpMultiByteStr || cbMultiByte < -1 || cchWideChar < 0 || (CodePage != CP_UTF8 && CodePage != CP_ACP)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const auto *s = reinterpret_cast<const unsigned char *>(lpMultiByteStr);
  int n = cbMultiByte == -1 ? int(std::char_traits<char>::length(lpMultiByteStr)) + 1 : cbMultiByte;
  std::u16string out;
  for (int i = 0; i < n;) {
    if (CodePage == CP_UTF8)
      PutUtf16(&out, NextUtf8(s, n, &i));
    else
      out += char16_t(KvaCodePagePoint(s[i++]));
  }
  return Deliver(out, lpWideCharStr, cchWideChar);
}

int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar, BOOL *lpUsedDefaultChar) {
  if (!lpWideCharStr || cchWideChar < -1 || cbMultiByte < 0 || (CodePage != CP_UTF8 && CodePage != CP_ACP)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int n = cchWideChar == -1 ? int(std::char_traits<char16_t>::length(lpWideCharStr)) + 1 : cchWideChar;
  if (lpUsedDefaultChar) *lpUsedDefaultChar = FALSE;
  char fallback = lpDefaultChar && *lpDefaultChar ? *lpDefaultChar : '?';
  std::string out;
  for (int i = 0; i < n;) {
    char32_t cp = NextUtf16(lpWideCharStr, n, &i);
    if (CodePage == CP_ACP) {
      int b = KvaCodePageByteOf(cp);
      if (b < 0 && lpUsedDefaultChar) *lpUsedDefaultChar = TRUE;
      out += b < 0 ? fallback : char(b);
    } else {
      KvaUtf8Append(&out, uint32_t(cp));
    }
  }
  return Deliver(out, lpMultiByteStr, cbMultiByte);
}
