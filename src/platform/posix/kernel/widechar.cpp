// Wide-character conversion: MultiByteToWideChar and WideCharToMultiByte between
// UTF-16 and UTF-8 or the ANSI page (Windows-1252).
#include <string>

#include "platform/posix/api/kernel.h"
#include "platform/posix/kernel/errors.h"

namespace {

// Unicode of the cp1252 bytes 0x80..0x9F; the five unassigned bytes stand
// for the C1 controls of the same value.
const char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Decodes one UTF-8 character at s[*i] (advancing *i); U+FFFD for a broken
// or overlong sequence, which then takes only its first byte.
char32_t NextUtf8(const unsigned char *s, int n, int *i) {
  unsigned char c = s[(*i)++];
  if (c < 0x80) return c;
  int extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
  if (extra < 0 || *i + extra > n) return 0xFFFD;
  char32_t cp = c & (0x3F >> extra);
  for (int k = 0; k < extra; k++) {
    if ((s[*i + k] & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (s[*i + k] & 0x3F);
  }
  static const char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  *i += extra;
  return cp;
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

int Cp1252Byte(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return int(cp);
  for (int i = 0; i < 32; i++)
    if (kCp1252High[i] == cp) return 0x80 + i;
  return -1;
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
    if (CodePage == CP_UTF8) {
      PutUtf16(&out, NextUtf8(s, n, &i));
    } else {
      unsigned char b = s[i++];
      out += b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char16_t(b);
    }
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
      int b = Cp1252Byte(cp);
      if (b < 0 && lpUsedDefaultChar) *lpUsedDefaultChar = TRUE;
      out += b < 0 ? fallback : char(b);
    } else if (cp < 0x80) {
      out += char(cp);
    } else if (cp < 0x800) {
      out += char(0xC0 | (cp >> 6));
      out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += char(0xE0 | (cp >> 12));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    } else {
      out += char(0xF0 | (cp >> 18));
      out += char(0x80 | ((cp >> 12) & 0x3F));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    }
  }
  return Deliver(out, lpMultiByteStr, cbMultiByte);
}
