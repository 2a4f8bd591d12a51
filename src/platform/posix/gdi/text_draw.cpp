// Formatted text in a rectangle (USER32 on Windows): DrawTextA and DrawTextW
// (the same layout over bytes or Unicode characters) with line breaks, word
// wrapping, alignment, '&' prefixes, tab expansion, clipping to the
// rectangle and measuring (DT_CALCRECT).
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
// the character each mark underlines (-1: none; the last mark counts). With
// DT_NOPREFIX it is the caller's text itself, not a copy.
template <class Ch>
struct Shown {
  const Ch *text = nullptr;
  size_t size = 0;
  std::basic_string<Ch> kept;  // the text without its marks
  long underlined = -1;
};

template <class Ch>
void RemovePrefixes(const Ch *s, int n, bool noPrefix, Shown<Ch> *out) {
  if (noPrefix) {
    out->text = s;
    out->size = size_t(n);
    return;
  }
  for (int i = 0; i < n; ++i) {
    if (s[i] != '&') {
      out->kept += s[i];
    } else if (i + 1 < n && s[i + 1] == '&') {
      out->kept += '&';
      ++i;
    } else if (i + 1 < n) {
      out->underlined = long(out->kept.size());
    }
  }
  out->text = out->kept.data();
  out->size = out->kept.size();
}

template <class Ch>
struct Layout {
  FontInstance *font;
  const Ch *text;
  int tabWidth;
  int Width(size_t start, size_t n) const { return Advance(start, n, 0); }
  int Advance(size_t start, size_t n, int x) const {
    return FontTextAdvance(font, Units(text) + start, int(n), tabWidth, x);
  }
  // Without tabs: the spaces from 'start' and the word after them (up to
  // 'end'), measured from pen position 'x' as Advance would, in the one
  // pass that finds them; *after is where the word ends.
  int AdvanceOverWord(size_t start, size_t end, int x, size_t *after) const {
    const auto *s = Units(text);
    uint32_t pen = uint32_t(x);
    size_t j = start;
    for (; j < end && s[j] == ' '; ++j) pen += uint32_t(FontCharAdvance(font, s[j]));
    for (; j < end && s[j] != ' '; ++j) pen += uint32_t(FontCharAdvance(font, s[j]));
    *after = j;
    return int(pen);
  }
};

// The lines are handed to a sink as they are found, so that no text costs
// memory by its number of lines: Line(start, length, width) for each line,
// Empty(count) for a run of empty lines (paragraphs without a character).
// A sink's 'halted' ends the layout where it has got to: every sink looks at
// input once in so many lines, so that a text of megabytes is no long wait
// for a key.
constexpr int64_t kLinesPerLook = 1024;

struct LayoutStop {
  bool halted = false;
  int64_t sinceLook = 0;
  void Counted() {
    if (++sinceLook < kLinesPerLook) return;
    sinceLook = 0;
    halted = GdiInputWaits();
  }
};

// Hands the lines of one paragraph [a, b), wrapped greedily at spaces to
// 'width' pixels when 'wrap' is set, to the sink. A word wider than the
// width stands on a line of its own; the spaces at a break are dropped.
template <class Ch, class Sink>
void WrapParagraph(const Layout<Ch> &l, size_t a, size_t b, bool wrap, int width, Sink *sink) {
  const Ch *t = l.text;
  if (a == b) {
    sink->Empty(1);
    return;
  }
  if (!wrap) {
    sink->Line(a, b - a, l.Width(a, b - a));
    return;
  }
  size_t pos = a;
  while (pos < b && !sink->halted) {
    size_t end = pos, i = pos;
    int x = 0;  // width of [pos, i), measured word by word
    while (i < b) {
      size_t j = i;
      int next;
      if (l.tabWidth > 0) {
        while (j < b && t[j] == ' ') ++j;
        while (j < b && t[j] != ' ') ++j;
        next = l.Advance(i, j - i, x);
      } else {
        next = l.AdvanceOverWord(i, b, x, &j);
      }
      bool fits = next <= width;
      if (!fits && end > pos) break;
      end = j;
      i = j;
      x = next;
      if (!fits) break;
    }
    size_t last = end;
    while (last > pos && t[last - 1] == ' ') --last;
    // x measured exactly [pos, end) from 0; dropped spaces are measured anew.
    sink->Line(pos, last - pos, last == end ? x : l.Width(pos, last - pos));
    pos = end;
    while (pos < b && t[pos] == ' ') ++pos;
  }
}

// How many empty paragraphs follow from 'i' (at a line break that ended the
// one before): each LF, each CR LF and each lone CR is one. Eight bytes of
// LFs, or four CR LF pairs, are taken a word at a time. *next is where the
// run ends (past its breaks).
size_t EmptyRun(const char *t, size_t size, size_t i, size_t *next) {
  static const uint64_t kLf = 0x0A0A0A0A0A0A0A0Aull, kCrLf = 0x0A0D0A0D0A0D0A0Dull;
  size_t count = 0;
  while (i < size) {
    uint64_t word = 0;
    if (size - i >= 8) std::memcpy(&word, t + i, 8);
    if (size - i >= 8 && (word == kLf || word == kCrLf)) {
      count += word == kLf ? 8 : 4;
      i += 8;
    } else if (t[i] == '\n') {
      ++count, ++i;
    } else if (t[i] == '\r') {
      ++count, i += (i + 1 < size && t[i + 1] == '\n') ? 2 : 1;
    } else {
      break;
    }
  }
  *next = i;
  return count;
}

// The same over Unicode characters, one at a time.
size_t EmptyRun(const char32_t *t, size_t size, size_t i, size_t *next) {
  size_t count = 0;
  while (i < size && (t[i] == '\n' || t[i] == '\r')) {
    i += (t[i] == '\r' && i + 1 < size && t[i + 1] == '\n') ? 2 : 1;
    ++count;
  }
  *next = i;
  return count;
}

// Splits at CR, LF and CR LF (unless single-line) and wraps each paragraph.
// Runs of empty paragraphs go to the sink as one count.
template <class Ch, class Sink>
void LayOut(const Layout<Ch> &l, size_t size, UINT format, int width, Sink *sink) {
  const Ch *t = l.text;
  if (size == 0) return;
  bool single = (format & DT_SINGLELINE) != 0;
  if (single) {
    WrapParagraph(l, 0, size, false, width, sink);
    return;
  }
  bool wrap = (format & DT_WORDBREAK) != 0;
  size_t start = 0;
  for (;;) {
    size_t i = start;
    while (i < size && t[i] != '\r' && t[i] != '\n') ++i;
    WrapParagraph(l, start, i, wrap, width, sink);
    if (i == size || sink->halted) return;
    i += (t[i] == '\r' && i + 1 < size && t[i + 1] == '\n') ? 2 : 1;
    // The empty paragraphs that the breaks after this one end.
    size_t next;
    size_t empty = EmptyRun(t, size, i, &next);
    if (empty > 0) sink->Empty(empty);
    start = next;
    if (start == size) {
      sink->Empty(1);  // the text ends with a break: an empty last line
      return;
    }
  }
}

// Counts lines and finds the widest (DT_CALCRECT).
struct MeasureSink : LayoutStop {
  int64_t lines = 0;
  int widest = 0;
  void Line(size_t, size_t, int width) {
    ++lines;
    widest = std::max(widest, width);
    Counted();
  }
  void Empty(size_t count) { lines += int64_t(count); }
};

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

// Draws the lines from logical top 'y' as the layout finds them. Lines
// whose cells lie more than a cell's height beyond the clip's rows (no
// glyph reaches that far from its cell) are stepped over unmeasured.
template <class Ch>
struct PaintSink : LayoutStop {
  TextPaint *p;
  const Shown<Ch> *shown;
  UINT format;
  RECT r;
  POINT origin;
  int y;
  int lineHeight;
  int64_t visibleTop, visibleBottom;  // device rows a cell must reach
  int64_t lines = 0;
  void Empty(size_t count) {
    lines += int64_t(count);
    y = GdiClampCoord(int64_t(y) + int64_t(count) * lineHeight);
  }
  void Line(size_t start, size_t length, int width) {
    ++lines;
    Counted();
    int top = GdiClampCoord(int64_t(y) + origin.y);
    y = GdiClampCoord(int64_t(y) + lineHeight);
    if (top >= visibleBottom || top < visibleTop) return;
    const auto *s = Units(shown->text);
    FontInstance *f = p->font->instance.get();
    int x = GdiClampCoord(LineX(format, r, width) + origin.x);
    TextPaintRun(p, x, top, s + start, int(length));
    long u = shown->underlined;
    if (u >= long(start) && u < long(start + length)) {
      int x0 = x + FontTextWidth(f, s + start, int(u - long(start)), p->tabWidth);
      int x1 = x0 + FontGlyphOf(f, s[u]).advance;
      TextPaintBar(p, x0, x1, top + f->ascent + f->underlineOffset, f->underlineThickness);
    }
  }
};

// Returns the number of lines (also when the clip shows none of them).
template <class Ch>
int64_t Paint(GdiDC *dc, TextPaint *p, const Shown<Ch> &shown, const Layout<Ch> &layout, UINT format, const RECT &r,
              int y, int lineHeight) {
  // Device places are held to the range GDI keeps: nothing past it can
  // reach a surface, and the sums below stay far from overflowing.
  POINT origin = GdiToDevice(dc, 0, 0);
  if (!(format & DT_NOCLIP)) {
    ClipTo(p, RECT{GdiClampCoord(int64_t(r.left) + origin.x), GdiClampCoord(int64_t(r.top) + origin.y),
                   GdiClampCoord(int64_t(r.right) + origin.x), GdiClampCoord(int64_t(r.bottom) + origin.y)});
  }
  int64_t clipTop = INT64_MAX, clipBottom = INT64_MIN;
  for (const RECT &c : p->target.clip) {
    clipTop = std::min<int64_t>(clipTop, int64_t(c.top) - p->target.offsetY);
    clipBottom = std::max<int64_t>(clipBottom, int64_t(c.bottom) - p->target.offsetY);
  }
  const int64_t reach = 2 * int64_t(p->font->instance->height) + 1;
  if (p->target.clip.empty()) clipTop = clipBottom = INT64_MIN / 2;  // nothing shows
  PaintSink<Ch> sink;
  sink.p = p;
  sink.shown = &shown;
  sink.format = format;
  sink.r = r;
  sink.origin = origin;
  sink.y = y;
  sink.lineHeight = lineHeight;
  sink.visibleTop = clipTop - reach;
  sink.visibleBottom = clipBottom + reach;
  LayOut(layout, shown.size, format, int(GdiWrap32(int64_t(r.right) - r.left)), &sink);
  return sink.lines;
}

// DrawTextA and DrawTextW over 'n' characters of 'text' (bytes, or Unicode
// characters) with 'dc' checked.
template <class Ch>
int DrawTextOf(GdiDC *dc, const Ch *text, int n, LPRECT lprc, UINT format) {
  std::lock_guard<std::mutex> hold(FontLock());
  FontEngine *e = FontEngineOf(dc->state.font);
  if (!e) return 0;
  FontInstance *f = e->instance.get();
  Shown<Ch> shown;
  RemovePrefixes(text, n, (format & DT_NOPREFIX) != 0, &shown);
  int tabWidth = (format & DT_EXPANDTABS) ? kTabColumns * f->aveCharWidth : 0;
  Layout<Ch> layout{f, shown.text, tabWidth};
  RECT r = *lprc;
  int width = int(GdiWrap32(int64_t(r.right) - r.left));
  bool single = (format & DT_SINGLELINE) != 0;
  int lineHeight = f->height + ((format & DT_EXTERNALLEADING) ? f->externalLeading : 0);
  // Every line is one cell high (a single line: the font's cell).
  auto heightOf = [&](int64_t lines) {
    return lines == 0 ? 0 : single ? f->height : int(GdiWrap32(lines * lineHeight));
  };
  if (format & DT_CALCRECT) {
    MeasureSink measure;
    LayOut(layout, shown.size, format, width, &measure);
    int height = heightOf(measure.lines);
    bool keepWidth = (format & DT_WORDBREAK) && !single;
    LONG right = GdiWrap32(int64_t(r.left) + measure.widest);
    lprc->right = keepWidth ? std::max<LONG>(r.right, right) : right;
    lprc->bottom = GdiWrap32(int64_t(r.top) + height);
    return height;
  }
  if (shown.size == 0) return 0;
  int y = r.top;
  if (single && (format & DT_VCENTER)) y = GdiWrap32((int64_t(r.top) + r.bottom - f->height) / 2);
  if (single && (format & DT_BOTTOM)) y = GdiWrap32(int64_t(r.bottom) - f->height);
  TextPaint p;
  if (!TextPaintBegin(dc, &p)) return 0;
  p.tabWidth = tabWidth;
  int height = heightOf(Paint(dc, &p, shown, layout, format, r, y, lineHeight));
  if (single && (format & (DT_VCENTER | DT_BOTTOM))) return GdiWrap32(int64_t(y) - r.top + height);
  return height;
}

}  // namespace

// The height of the text drawn (or measured); with DT_VCENTER or DT_BOTTOM
// on a single line, the offset from the rectangle's top to the text's
// bottom. DT_CALCRECT measures only: the bottom goes to the last line; the
// right side bounds a single line, and with DT_WORDBREAK it keeps the width
// unless a word is wider. 0 on failure.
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
