// Text metrics, extents and single-line output in monochrome glyphs:
// GetTextMetricsA, GetTextExtentPointA, GetTextExtentPoint32A, TextOutA and
// their wide-character forms (Unicode text on the same glyph code),
// SetTextAlign, GetTextAlign, and the run drawing that DrawTextA shares.
#include <algorithm>

#include "platform/posix/api/kernel.h"
#include "platform/posix/gdi/font.h"

namespace {

// Fills the pieces of 'r' (surface coordinates) inside the clip with a
// solid pixel; the core's solid-rectangle primitive does the writing.
void SolidClipped(const TextPaint *p, const RECT &r, uint32_t pixel) {
  GdiSurface s = p->target.surface;
  for (const RECT &c : p->target.clip) {
    RECT piece;
    if (GdiIntersect(&piece, r, c)) s.prims->solid_rect(&s, &piece, 0, pixel);
  }
}

// Writes the set bits of glyph rows straight into a surface of one T per
// pixel (the 32-bit and 8-bit formats), skipping empty bytes.
template <class T>
void BlitWords(GdiSurface *s, const FontGlyph &g, int gx, int gy, const RECT &piece, uint32_t pixel) {
  const T value = T(pixel & s->pixelMask);
  const int first = piece.left - gx, last = piece.right - gx;  // glyph columns
  for (int y = piece.top; y < piece.bottom; ++y) {
    const uint8_t *row = g.bits.data() + size_t(y - gy) * size_t(g.pitch);
    T *out = reinterpret_cast<T *>(s->bits + ptrdiff_t(y) * s->stride);
    for (int bit = first; bit < last;) {
      uint8_t byte = row[bit >> 3];
      int stop = std::min(last, (bit | 7) + 1);
      if (byte == 0) {
        bit = stop;
        continue;
      }
      for (; bit < stop; ++bit) {
        if (byte & (0x80 >> (bit & 7))) out[gx + bit] = value;
      }
    }
  }
}

// Sets the glyph's pixels that fall inside clip rectangle 'c'; (gx, gy) is
// the bitmap's top left on the surface. Other formats go through the core's
// solid-rectangle primitive, one run of a row at a time.
void BlitGlyph(GdiSurface *s, const FontGlyph &g, int gx, int gy, const RECT &c, uint32_t pixel) {
  RECT box{gx, gy, gx + g.width, gy + g.rows}, piece;
  if (!GdiIntersect(&piece, box, c)) return;
  if (s->prims == &kGdiPrims32) return BlitWords<uint32_t>(s, g, gx, gy, piece, pixel);
  if (s->prims == &kGdiPrims8) return BlitWords<uint8_t>(s, g, gx, gy, piece, pixel);
  for (int y = piece.top; y < piece.bottom; ++y) {
    const uint8_t *row = g.bits.data() + size_t(y - gy) * size_t(g.pitch);
    int x = piece.left;
    while (x < piece.right) {
      int bit = x - gx;
      if (!(row[bit >> 3] & (0x80 >> (bit & 7)))) {
        ++x;
        continue;
      }
      int start = x;
      while (x < piece.right && (row[(x - gx) >> 3] & (0x80 >> ((x - gx) & 7)))) ++x;
      RECT run{start, y, x, y + 1};
      s->prims->solid_rect(s, &run, 0, pixel);
    }
  }
}

// Reference point handling of TextOutA: the cell's top left for a text of
// width 'w' at (x, y) by the DC's alignment.
POINT AlignedCell(UINT align, const FontInstance *f, int x, int y, int w) {
  switch (align & TA_CENTER) {
    case TA_RIGHT: x = GdiWrap32(int64_t(x) - w); break;
    case TA_CENTER: x = GdiWrap32(int64_t(x) - w / 2); break;
    default: break;
  }
  switch (align & TA_BASELINE) {
    case TA_BOTTOM: y = GdiWrap32(int64_t(y) - f->height); break;
    case TA_BASELINE: y = GdiWrap32(int64_t(y) - f->ascent); break;
    default: break;
  }
  return POINT{x, y};
}

// Extent of a string (bytes, or UTF-16 units) in the DC's font; false for a
// bad DC, string or count.
template <class Ch>
BOOL Extent(HDC hdc, const Ch *s, int c, LPSIZE size) {
  if (!size) return FALSE;
  *size = SIZE{0, 0};
  GdiDC *dc = GdiGetDC(hdc);
  if (!dc || c < 0 || (c > 0 && !s)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> hold(FontLock());
  FontEngine *e = FontEngineOf(dc->state.font);
  if (!e) return FALSE;
  if constexpr (sizeof(Ch) == 1) {
    size->cx = FontTextWidth(e->instance.get(), reinterpret_cast<const BYTE *>(s), c, 0);
  } else {
    std::u32string text = FontCharacters(s, c);
    size->cx = FontTextWidth(e->instance.get(), text.data(), int(text.size()), 0);
  }
  size->cy = e->instance->height;
  return TRUE;
}

// One run of characters (bytes or Unicode) of known width 'width' in the
// paint's font; see TextPaintRunOfWidth.
template <class Ch>
int PaintRunOfWidth(TextPaint *p, int x, int top, const Ch *s, int n, int width) {
  FontInstance *f = p->font->instance.get();
  const GdiTarget &t = p->target;
  int sx = x + t.offsetX, sy = top + t.offsetY;
  RECT dirty{sx, sy, sx + width, sy + f->height};
  if (p->opaque) SolidClipped(p, dirty, p->backPixel);
  GdiSurface surface = t.surface;
  int pen = 0, baseline = sy + f->ascent;
  // The clip's columns, widened by what a glyph can reach beyond its pen
  // position: glyphs wholly outside are stepped over by their advances
  // (nothing rendered), and the first pen position past the right ends it.
  int64_t clipLeft = INT64_MAX, clipRight = INT64_MIN;
  for (const RECT &c : t.clip) {
    clipLeft = std::min<int64_t>(clipLeft, c.left);
    clipRight = std::max<int64_t>(clipRight, c.right);
  }
  const int64_t reach = 2 * int64_t(f->height) + f->maxCharWidth + 1;
  for (int i = 0; i < n; ++i) {
    if (p->tabWidth > 0 && s[i] == '\t') {
      pen = (pen / p->tabWidth + 1) * p->tabWidth;
      continue;
    }
    int64_t at = int64_t(sx) + pen;
    if (at > clipRight + reach) break;
    if (at + reach < clipLeft) {
      pen += FontCharAdvance(f, s[i]);
      continue;
    }
    const FontGlyph &g = FontGlyphOf(f, s[i]);
    if (!g.bits.empty()) {
      int gx = sx + pen + g.left, gy = baseline - g.top;
      for (const RECT &c : t.clip) BlitGlyph(&surface, g, gx, gy, c, p->textPixel);
      dirty.left = std::min<LONG>(dirty.left, gx);
      dirty.top = std::min<LONG>(dirty.top, gy);
      dirty.right = std::max<LONG>(dirty.right, gx + g.width);
      dirty.bottom = std::max<LONG>(dirty.bottom, gy + g.rows);
    }
    pen += g.advance;
  }
  if (p->font->log.lfUnderline) {
    int y = baseline + f->underlineOffset;
    SolidClipped(p, RECT{sx, y, sx + width, y + f->underlineThickness}, p->textPixel);
  }
  if (p->font->log.lfStrikeOut) {
    int y = baseline - f->strikeOffset;
    SolidClipped(p, RECT{sx, y, sx + width, y + f->strikeThickness}, p->textPixel);
  }
  RECT bounds{0, 0, t.surface.width, t.surface.height}, marked;
  if (GdiIntersect(&marked, dirty, bounds)) GdiMarkDirty(&t, marked);
  return width;
}

// TextOutA and TextOutW: the text (bytes, or Unicode characters) at (x, y)
// or, with TA_UPDATECP, at the current position, which then moves by the
// text's width (left alignment: right; right alignment: left).
template <class Ch>
BOOL TextOut(GdiDC *dc, int x, int y, const Ch *s, int c) {
  std::lock_guard<std::mutex> hold(FontLock());
  TextPaint p;
  if (!TextPaintBegin(dc, &p)) return FALSE;
  UINT align = dc->state.textAlign;
  bool updateCP = (align & TA_UPDATECP) != 0;
  if (updateCP) {
    x = dc->state.position.x;
    y = dc->state.position.y;
  }
  int width = FontTextWidth(p.font->instance.get(), s, c, 0);
  POINT cell = AlignedCell(align, p.font->instance.get(), x, y, width);
  POINT device = GdiToDevice(dc, cell.x, cell.y);
  if (c > 0) PaintRunOfWidth(&p, device.x, device.y, s, c, width);
  if (updateCP) {
    // The position moves on modulo 2^32, like the sums of the calls.
    if ((align & TA_CENTER) == TA_LEFT) dc->state.position.x = GdiWrap32(int64_t(dc->state.position.x) + width);
    if ((align & TA_CENTER) == TA_RIGHT) dc->state.position.x = GdiWrap32(int64_t(dc->state.position.x) - width);
  }
  return TRUE;
}

}  // namespace

bool TextPaintBegin(GdiDC *dc, TextPaint *p) {
  p->font = FontEngineOf(dc->state.font);
  if (!p->font || !GdiPrepareTarget(dc, &p->target)) return false;
  p->textPixel = GdiColourToPixel(dc, &p->target.surface, dc->state.textColour);
  p->backPixel = GdiColourToPixel(dc, &p->target.surface, dc->state.bkColour);
  p->opaque = dc->state.bkMode == OPAQUE;
  p->tabWidth = 0;
  return true;
}

int TextPaintRun(TextPaint *p, int x, int top, const BYTE *s, int n) {
  return TextPaintRunOfWidth(p, x, top, s, n, FontTextWidth(p->font->instance.get(), s, n, p->tabWidth));
}

int TextPaintRun(TextPaint *p, int x, int top, const char32_t *s, int n) {
  return PaintRunOfWidth(p, x, top, s, n, FontTextWidth(p->font->instance.get(), s, n, p->tabWidth));
}

int TextPaintRunOfWidth(TextPaint *p, int x, int top, const BYTE *s, int n, int width) {
  return PaintRunOfWidth(p, x, top, s, n, width);
}

void TextPaintBar(TextPaint *p, int x0, int x1, int top, int rows) {
  const GdiTarget &t = p->target;
  RECT r{x0 + t.offsetX, top + t.offsetY, x1 + t.offsetX, top + t.offsetY + rows};
  SolidClipped(p, r, p->textPixel);
  RECT bounds{0, 0, t.surface.width, t.surface.height}, marked;
  if (GdiIntersect(&marked, r, bounds)) GdiMarkDirty(&t, marked);
}

BOOL GetTextMetricsA(HDC hdc, LPTEXTMETRICA lptm) {
  GdiDC *dc = GdiGetDC(hdc);
  if (!dc || !lptm) return FALSE;
  std::lock_guard<std::mutex> hold(FontLock());
  FontEngine *e = FontEngineOf(dc->state.font);
  if (!e) return FALSE;
  const FontInstance &f = *e->instance;
  TEXTMETRICA tm{};
  tm.tmHeight = f.height;
  tm.tmAscent = f.ascent;
  tm.tmDescent = f.descent;
  tm.tmInternalLeading = f.internalLeading;
  tm.tmExternalLeading = f.externalLeading;
  tm.tmAveCharWidth = f.aveCharWidth;
  tm.tmMaxCharWidth = f.maxCharWidth;
  tm.tmWeight = e->log.lfWeight == 0 ? FW_NORMAL : e->log.lfWeight;
  tm.tmDigitizedAspectX = 96;
  tm.tmDigitizedAspectY = 96;
  tm.tmFirstChar = 30;
  tm.tmLastChar = 255;
  tm.tmDefaultChar = 31;
  tm.tmBreakChar = 32;
  tm.tmItalic = e->log.lfItalic ? 1 : 0;
  tm.tmUnderlined = e->log.lfUnderline ? 1 : 0;
  tm.tmStruckOut = e->log.lfStrikeOut ? 1 : 0;
  tm.tmPitchAndFamily = BYTE(f.family | TMPF_VECTOR | TMPF_TRUETYPE | (f.fixedPitch ? 0 : TMPF_FIXED_PITCH));
  tm.tmCharSet = ANSI_CHARSET;
  *lptm = tm;
  return TRUE;
}

BOOL GetTextExtentPointA(HDC hdc, LPCSTR lpString, int c, LPSIZE lpsz) {
  return Extent(hdc, lpString, c, lpsz);
}

BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR lpString, int c, LPSIZE psizl) {
  return Extent(hdc, lpString, c, psizl);
}

BOOL TextOutA(HDC hdc, int x, int y, LPCSTR lpString, int c) {
  GdiDC *dc = GdiGetDC(hdc);
  if (!dc || c < 0 || (c > 0 && !lpString)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TextOut(dc, x, y, reinterpret_cast<const BYTE *>(lpString), c);
}

BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR lpString, int c) {
  GdiDC *dc = GdiGetDC(hdc);
  if (!dc || c < 0 || (c > 0 && !lpString)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u32string text = FontCharacters(lpString, c);
  return TextOut(dc, x, y, text.data(), int(text.size()));
}

BOOL GetTextExtentPointW(HDC hdc, LPCWSTR lpString, int c, LPSIZE lpsz) { return Extent(hdc, lpString, c, lpsz); }

BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, LPSIZE psizl) {
  return Extent(hdc, lpString, c, psizl);
}

UINT SetTextAlign(HDC hdc, UINT align) {
  GdiDC *dc = GdiGetDC(hdc);
  if (!dc) return UINT(GDI_ERROR);
  UINT previous = dc->state.textAlign;
  dc->state.textAlign = align & TA_MASK;
  return previous;
}

UINT GetTextAlign(HDC hdc) {
  GdiDC *dc = GdiGetDC(hdc);
  return dc ? dc->state.textAlign : UINT(GDI_ERROR);
}
