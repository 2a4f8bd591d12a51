// Text conversion between UTF-8 (manifests, text and script files) and the
// cp1252 bytes a show stores.
#include <cstring>

#include "import.h"

namespace kvamake {

namespace {

// Code points of cp1252 bytes 0x80..0x9F; 0 marks the five unassigned bytes,
// which stand for the C1 controls of the same number (as the system maps them).
const uint16_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The cp1252 byte of a code point, or -1.
int Cp1252Byte(uint32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (int i = 0; i < 32; i++) {
    if (kHigh[i] != 0 && kHigh[i] == cp) return 0x80 + i;
    if (kHigh[i] == 0 && cp == 0x80u + i) return 0x80 + i;  // the five unassigned bytes
  }
  return -1;
}

// Decodes one UTF-8 sequence at s[i]; advances i. -1 for a broken sequence.
int64_t NextCodePoint(const std::string &s, size_t &i) {
  auto c = static_cast<uint8_t>(s[i++]);
  if (c < 0x80) return c;
  int extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
  if (extra < 0) return -1;
  uint32_t cp = c & (0x3F >> extra);
  for (int k = 0; k < extra; k++) {
    if (i >= s.size() || (static_cast<uint8_t>(s[i]) & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (static_cast<uint8_t>(s[i++]) & 0x3F);
  }
  static const uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  return cp;
}

std::string Describe(uint32_t cp) {
  char buf[32];
  snprintf(buf, sizeof buf, "U+%04X", cp);
  return buf;
}

}  // namespace

std::string ToCp1252(const std::string &utf8, const Origin &at, bool crlf, bool *exact) {
  std::string out;
  if (exact) *exact = true;
  int line = at.line;
  size_t i = 0;
  while (i < utf8.size()) {
    int64_t cp = NextCodePoint(utf8, i);
    if (cp < 0) throw Failure(at.file, line, "text is not valid UTF-8");
    if (cp == 0) throw Failure(at.file, line, "text holds a NUL character");
    int b = Cp1252Byte(static_cast<uint32_t>(cp));
    if (b < 0 && exact) {
      *exact = false;
      b = '?';
    }
    if (b < 0)
      throw Failure(at.file, line,
                    "character " + Describe(static_cast<uint32_t>(cp)) + " cannot be stored (cp1252)");
    if (cp == '\n') {
      if (crlf && (out.empty() || out.back() != '\r')) out += '\r';
      if (line > 0) line++;
    }
    out += static_cast<char>(b);
  }
  return out;
}

std::string WithCrLf(const std::string &text) {
  std::string out;
  for (char c : text) {
    if (c == '\n' && (out.empty() || out.back() != '\r')) out += '\r';
    out += c;
  }
  return out;
}

std::string WithoutCrLf(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

std::string Utf8Prefix(const std::string &utf8, size_t characters) {
  size_t i = 0;
  for (size_t n = 0; i < utf8.size() && n < characters; n++) {
    i++;
    while (i < utf8.size() && (static_cast<uint8_t>(utf8[i]) & 0xC0) == 0x80) i++;
  }
  return utf8.substr(0, i);
}

std::string FromCp1252(const std::string &text, bool lf) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    auto b = static_cast<uint8_t>(text[i]);
    if (lf && b == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    uint32_t cp = b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : b;
    if (cp == 0) cp = b;  // unassigned: keep as the C1 control it is in Latin-1
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

}  // namespace kvamake
