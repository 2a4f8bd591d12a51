// Formatted text in a rectangle (USER32 on Windows): DrawTextA and DrawTextW
// (the same layout over bytes or Unicode characters) with line
// breaks, word wrapping, alignment, '&' prefixes, tab expansion, clipping
// to the rectangle and measuring (DT_CALCRECT).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/posix/api/kernel.h"
#include "platform/posix/gdi/font.h"

namespace {

constexpr int kTabColumns = 8;  // DT_EXPANDTABS: a stop every 8 average widths

// The characters as the glyph calls take them: bytes (cp1252) or Unicode.
inline const BYTE *Units(const char *s) { return reinterpret_cast<const BYTE *>(s); }
inline const char32_t *Units(const char32_t *s) { return s; }

// The text as shown: '&' marks removed ("&&" is one '&'), with the index of
// the character each mark underlines (-1: none; the last mark counts).
template <class Ch>
struct Shown {
  std::basic_string<Ch> text;
  long underlined = -1;
};

template <class Ch>
Shown<Ch> RemovePrefixes(const Ch *s, int n, bool noPrefix) {
  Shown<Ch> out;
  if (noPrefix) {
    out.text.assign(s, size_t(n));
    return out;
  }
  for (int i = 0; i < n; ++i) {
    if (s[i] != '&') {
      out.text += s[i];
    } else if (i + 1 < n && s[i + 1] == '&') {
      out.text += '&';
      ++i;
    } else if (i + 1 < n) {
      out.underlined = long(out.text.size());
    }
  }
  return out;
}

struct Line {
  size_t start;
  size_t length;
  int width;
};

template <class Ch>
struct Layout {
  FontInstance *font;
  const std::basic_string<Ch> *text;
  int tabWidth;
  int Width(size_t start, size_t n) const { return Advance(start, n, 0); }
  int Advance(size_t start, size_t n, int x) const {
    return FontTextAdvance(font, Units(text->data()) + start, int(n), tabWidth, x);
  }
};

// Appends the lines of one paragraph [a, b), wrapped greedily at spaces to
// 'width' pixels when 'wrap' is set. A word wider than the width stands on
// a line of its own; the spaces at a break are dropped.
template <class Ch>
void WrapParagraph(const Layout<Ch> &l, size_t a, size_t b, bool wrap, int width, std::vector<Line> *out) {
  const std::basic_string<Ch> &t = *l.text;
  if (!wrap || a == b) {
    out->push_back(Line{a, b - a, l.Width(a, b - a)});
    return;
  }
  size_t pos = a;
  while (pos < b) {
    size_t end = pos, i = pos;
    int x = 0;  // width of [pos, i), measured word by word
    while (i < b) {
      size_t j = i;
      while (j < b && t[j] == ' ') ++j;
      while (j < b && t[j] != ' ') ++j;
      int next = l.Advance(i, j - i, x);
      bool fits = next <= width;
      if (!fits && end > pos) break;
      end = j;
      i = j;
      x = next;
      if (!fits) break;
    }
    size_t last = end;
    while (last > pos && t[last - 1] == ' ') --last;
    out->push_back(Line{pos, last - pos, l.Width(pos, last - pos)});
    pos = end;
    while (pos < b && t[pos] == ' ') ++pos;
  }
}

// Splits at CR, LF and CR LF (unless single-line) and wraps each paragraph.
template <class Ch>
std::vector<Line> LayOut(const Layout<Ch> &l, UINT format, int width) {
  std::vector<Line> lines;
  const std::basic_string<Ch> &t = *l.text;
  if (t.empty()) return lines;
  bool single = (format & DT_SINGLELINE) != 0;
  bool wrap = !single && (format & DT_WORDBREAK);
  size_t start = 0;
  for (size_t i = 0; i <= t.size(); ++i) {
    bool end = i == t.size();
    bool breakHere = !end && !single && (t[i] == '\r' || t[i] == '\n');
    if (!end && !breakHere) continue;
    WrapParagraph(l, start, i, wrap, width, &lines);
    if (!end && t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') ++i;
    start = i + 1;
  }
  return lines;
}

int64_t LineX(UINT format, const RECT &r, int width) {
  if (format & DT_CENTER) return (int64_t(r.left) + r.right - width) / 2;
  if (format & DT_RIGHT) return int64_t(r.right) - width;
  return r.left;
}

// Keeps only the parts of the target's clip inside device rectangle 'r'.
void ClipTo(TextPaint *p, const RECT &r) {
  RECT s{r.left + p->target.offsetX, r.top + p->target.offsetY, r.right + p->target.offsetX,
         r.bottom + p->target.offsetY};
  std::vector<RECT> all(p->target.clip.begin(), p->target.clip.end());
  p->target.clip.clear();
  for (const RECT &c : all) {
    RECT piece;
    if (GdiIntersect(&piece, c, s)) p->target.clip.push_back(piece);
  }
}

// Draws the laid-out lines from logical top 'y'.
template <class Ch>
void Paint(GdiDC *dc, TextPaint *p, const Shown<Ch> &shown, const std::vector<Line> &lines, UINT format,
           const RECT &r, int y, int lineHeight) {
  // Device places are held to the range GDI keeps: nothing past it can
  // reach a surface, and the sums below stay far from overflowing.
  POINT origin = GdiToDevice(dc, 0, 0);
  if (!(format & DT_NOCLIP)) {
    ClipTo(p, RECT{GdiClampCoord(int64_t(r.left) + origin.x), GdiClampCoord(int64_t(r.top) + origin.y),
                   GdiClampCoord(int64_t(r.right) + origin.x), GdiClampCoord(int64_t(r.bottom) + origin.y)});
  }
  const auto *s = Units(shown.text.data());
  FontInstance *f = p->font->instance.get();
  for (const Line &line : lines) {
    int x = GdiClampCoord(LineX(format, r, line.width) + origin.x);
    int top = GdiClampCoord(int64_t(y) + origin.y);
    TextPaintRun(p, x, top, s + line.start, int(line.length));
    long u = shown.underlined;
    if (u >= long(line.start) && u < long(line.start + line.length)) {
      int x0 = x + FontTextWidth(f, s + line.start, int(u - long(line.start)), p->tabWidth);
      int x1 = x0 + FontGlyphOf(f, s[u]).advance;
      TextPaintBar(p, x0, x1, top + f->ascent + f->underlineOffset, f->underlineThickness);
    }
    y = GdiClampCoord(int64_t(y) + lineHeight);
  }
}

// The height of the text drawn (or measured); with DT_VCENTER or DT_BOTTOM
// on a single line, the offset from the rectangle's top to the text's
// bottom. DT_CALCRECT measures only: the bottom goes to the last line; the
// right side bounds a single line, and with DT_WORDBREAK it keeps the width
// unless a word is wider. 0 on failure.
template <class Ch>
int DrawTextOf(GdiDC *dc, const Ch *text, int n, LPRECT lprc, UINT format) {
  std::lock_guard<std::mutex> hold(FontLock());
  FontEngine *e = FontEngineOf(dc->state.font);
  if (!e) return 0;
  FontInstance *f = e->instance.get();
  Shown<Ch> shown = RemovePrefixes(text, n, (format & DT_NOPREFIX) != 0);
  int tabWidth = (format & DT_EXPANDTABS) ? kTabColumns * f->aveCharWidth : 0;
  Layout<Ch> layout{f, &shown.text, tabWidth};
  RECT r = *lprc;
  std::vector<Line> lines = LayOut(layout, format, int(GdiWrap32(int64_t(r.right) - r.left)));
  int lineHeight = f->height + ((format & DT_EXTERNALLEADING) ? f->externalLeading : 0);
  int height = lines.empty() ? 0 : (format & DT_SINGLELINE) ? f->height : int(lines.size()) * lineHeight;
  int y = r.top;
  if ((format & DT_SINGLELINE) && (format & DT_VCENTER)) y = GdiWrap32((int64_t(r.top) + r.bottom - height) / 2);
  if ((format & DT_SINGLELINE) && (format & DT_BOTTOM)) y = GdiWrap32(int64_t(r.bottom) - height);
  if (format & DT_CALCRECT) {
    int widest = 0;
    for (const Line &line : lines) widest = std::max(widest, line.width);
    bool keepWidth = (format & DT_WORDBREAK) && !(format & DT_SINGLELINE);
    LONG right = GdiWrap32(int64_t(r.left) + widest);
    lprc->right = keepWidth ? std::max<LONG>(r.right, right) : right;
    lprc->bottom = GdiWrap32(int64_t(r.top) + height);
    return height;
  }
  if (lines.empty()) return 0;
  TextPaint p;
  if (!TextPaintBegin(dc, &p)) return 0;
  p.tabWidth = tabWidth;
  Paint(dc, &p, shown, lines, format, r, y, lineHeight);
  if ((format & DT_SINGLELINE) && (format & (DT_VCENTER | DT_BOTTOM))) return GdiWrap32(int64_t(y) - r.top + height);
  return height;
}

}  // namespace

int DrawTextA(HDC hdc, LPCSTR lpchText, int cchText, LPRECT lprc, UINT format) {
  GdiDC *dc = GdiGetDC(hdc);
  if (!dc || !lprc || cchText < -1 || (cchText != 0 && !lpchText)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int n = cchText == -1 ? int(std::strlen(lpchText)) : cchText;
  return DrawTextOf(dc, lpchText ? lpchText : "", n, lprc, format);
}

// The same over UTF-16 text (a count of -1: to its NUL).
int DrawTextW(HDC hdc, LPCWSTR lpchText, int cchText, LPRECT lprc, UINT format) {
  GdiDC *dc = GdiGetDC(hdc);
  if (!dc || !lprc || cchText < -1 || (cchText != 0 && !lpchText)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int n = cchText == -1 ? int(std::char_traits<char16_t>::length(lpchText)) : cchText;
  std::u32string text = FontCharacters(lpchText, n);
  return DrawTextOf(dc, text.c_str(), int(text.size()), lprc, format);
}
