// Taking raw lines out of the script text and cleaning them into the form
// the interpreter reads: no comment, no white space outside string literals,
// escapes resolved, each literal closed by the end mark.
#include <cstring>

#include "applet/applet.h"

namespace {

// The length of the raw line at 'source' within 'limit' bytes, before its
// line feed or the NUL. Unbounded, it reads nothing beyond the first of them.
size_t RawLength(const char *source, size_t limit, bool bounded) {
  if (!bounded) {
    size_t n = 0;
    while (n < limit && source[n] != '\n' && source[n] != '\0') ++n;
    return n;
  }
  // Within the block every byte may be read: the line feed, then a NUL before it.
  const char *feed = static_cast<const char *>(std::memchr(source, '\n', limit));
  return strnlen(source, feed ? size_t(feed - source) : limit);
}

}  // namespace

// A line of exactly APPLET_MAXLINE characters keeps its line feed: the
// copy stops at it, so it is stepped over like any other.
const char *APPLETNextLine(const char *source, const char *end, size_t *length) {
  size_t limit = APPLET_MAXLINE + 1;  // room to see the line feed after a full line
  if (end) {
    if (source >= end) return nullptr;
    if (size_t(end - source) < limit) limit = size_t(end - source);
  }
  if (*source == '\0') return nullptr;
  size_t n = RawLength(source, limit, end != nullptr);
  if (n > size_t(APPLET_MAXLINE)) n = APPLET_MAXLINE;
  *length = n;
  bool feed = n < limit && source[n] == '\n';
  return source + n + (feed ? 1 : 0);
}

const char *APPLETTakeLine(char *destination, const char *source, const char *end) {
  size_t length = 0;
  const char *next = APPLETNextLine(source, end, &length);
  if (!next) return nullptr;
  std::memcpy(destination, source, length);
  destination[length] = '\0';
  return next;
}

const char *APPLETGetLine(char *destination, const char *source) {
  return APPLETTakeLine(destination, source, nullptr);
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Resolves the escape whose character (after the backslash) is at 'p' inside
// quotes. Writes what it produces at 'out' and returns the position to go on
// from; sets *plain when the character is to be handled as if unescaped.
const char *ResolveEscape(const char *p, const char *end, char **out, bool *plain) {
  *plain = false;
  char c = *p;
  if (c == 'n' || c == 'N') {
    *(*out)++ = '\r';
    *(*out)++ = '\n';
    return p + 1;
  }
  if (c == '\\') {
    *(*out)++ = '\\';
    return p + 1;
  }
  if (IsDigit(c)) {
    if (end - p < 3 || !IsDigit(p[1]) || !IsDigit(p[2])) return p + 1;  // the lone digit is dropped
    int v = (c - '0') * 100 + (p[1] - '0') * 10 + (p[2] - '0');
    if (v >= 2 && v <= 255) *(*out)++ = char(v);
    return p + 3;
  }
  *plain = true;
  return p;
}

}  // namespace

namespace {

bool EndsLine(char c) { return c == '\n' || c == '\0'; }

// Cleans the part of a line outside quotes from 'p': white space and control
// bytes are dropped, everything else copied. Returns the position after an
// opening quote (copied too), or null at a ';' or the end of the line.
const char *CleanOutside(const char *p, const char *end, char **out) {
  while (p < end) {
    char c = *p++;
    if (uint8_t(c) > 32) {
      if (c == ';') return nullptr;
      *(*out)++ = c;
      if (c == '"') return p;
    } else if (EndsLine(c)) {
      return nullptr;
    }
  }
  return nullptr;
}

// Cleans a quoted text from 'p' (after its opening quote): escapes are
// resolved and the closing quote becomes the end mark. Returns the position
// after the closing quote, or null at a ';' or the end of the line.
const char *CleanInside(const char *p, const char *end, char **out) {
  while (p < end && !EndsLine(*p) && *p != ';') {
    char c = *p++;
    if (c == '\\') {
      if (p == end || EndsLine(*p)) return nullptr;
      bool plain;
      p = ResolveEscape(p, end, out, &plain);
      if (!plain) continue;
      c = *p++;  // as if unescaped, except that a ';' is an ordinary character
    }
    if (c == '"') {
      *(*out)++ = APPLET_ENDMARK;
      return p;
    }
    *(*out)++ = c;
  }
  return nullptr;
}

}  // namespace

// Cleaning stops at the end of the raw line (a line feed or NUL) as well, so
// the script text can be cleaned in place of a copied line.
int APPLETCleanSpan(char *destination, const char *begin, const char *end) {
  char *out = destination;
  const char *p = begin;
  while ((p = CleanOutside(p, end, &out)) != nullptr) {
    p = CleanInside(p, end, &out);
    if (!p) break;
  }
  *out = '\0';
  return 1;
}

int APPLETCleanLine(char *destination, const char *source) {
  return APPLETCleanSpan(destination, source, source + std::strlen(source));
}

int APPLETTakeCleanLine(char *destination, const char *source, const char *end) {
  if (source >= end || *source == '\0') return 0;
  size_t length = size_t(end - source) < size_t(APPLET_MAXLINE) ? size_t(end - source) : size_t(APPLET_MAXLINE);
  return APPLETCleanSpan(destination, source, source + length);
}
