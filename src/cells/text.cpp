// Text cells: InitTextStatus (preparing and measuring the text), GetTextOrigin
// and the text driver HandleOnceTextCell, drawing with the GDI text calls.
#include "cells/text.h"

#include <cstdint>
#include <cstring>

#include "imaging/palette.h"
#include "showfile/extension.h"

namespace {

// Room added to the prepared copy beyond the text's own length.
constexpr size_t kCopySlack = 1024;

// How far a moving text moves per tick.
constexpr LONG kScrollStep = 4;

constexpr UINT kSingleLineFormat = DT_VCENTER | DT_SINGLELINE | DT_EXTERNALLEADING | DT_NOPREFIX;

bool MovingKind(LONG kind) { return kind == 2 || kind == 3; }
bool SingleLineKind(LONG kind) { return kind >= 0 && kind <= 3; }

LONG Clamp32(int64_t v) { return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : LONG(v); }

// A text cell's text is bytes (cp1252, the byte calls) or, for a block with
// a UTF8 record, UTF-16 (the wide-character calls); the code below serves both.
size_t Length(const WCHAR *s) {
  size_t n = 0;
  while (s[n]) n++;
  return n;
}
unsigned Unit(char c) { return static_cast<unsigned char>(c); }
unsigned Unit(WCHAR c) { return unsigned(c); }
BOOL Extent(HDC dc, const char *s, SIZE *size) { return GetTextExtentPoint32A(dc, s, int(strlen(s)), size); }
BOOL Extent(HDC dc, const WCHAR *s, SIZE *size) { return GetTextExtentPoint32W(dc, s, int(Length(s)), size); }
int Draw(HDC dc, const char *s, RECT *r, UINT format) { return DrawTextA(dc, s, -1, r, format); }
int Draw(HDC dc, const WCHAR *s, RECT *r, UINT format) { return DrawTextW(dc, s, -1, r, format); }

// Copies the text for one line: a carriage return becomes a space, every
// other character below 32 is dropped. Returns the copy's length.
template <class Ch>
size_t PrepareSingleLine(Ch *out, const Ch *in, size_t length) {
  size_t n = 0;
  for (size_t i = 0; i < length; i++) {
    const unsigned c = Unit(in[i]);
    if (c == 13) {
      out[n++] = Ch(' ');
    } else if (c >= 32) {
      out[n++] = in[i];
    }
  }
  return n;
}

// Measures the prepared text by kind into textRect, viewRect and scrollOffset.
template <class Ch>
void MeasureText(STATUS *status, HDC dc, const Ch *copy, LONG kind, LONG boxWidth, LONG boxHeight) {
  TEXTMETRICA metrics{};
  GetTextMetricsA(dc, &metrics);
  SIZE extent{};
  switch (kind) {
    case 0:
    case 2:
      Extent(dc, copy, &extent);
      SetRect(&status->textRect, 0, 0, extent.cx, extent.cy);
      status->viewRect = status->textRect;
      status->scrollOffset = extent.cx;
      break;
    case 1:
    case 3:
      Extent(dc, copy, &extent);
      SetRect(&status->textRect, 0, 0, extent.cx, extent.cy);
      SetRect(&status->viewRect, 0, 0, GetSystemMetrics(SM_CXSCREEN), extent.cy);
      status->scrollOffset = GetSystemMetrics(SM_CXSCREEN);
      break;
    case 4:
      SetRect(&status->textRect, 0, 0, boxWidth, boxHeight);
      status->viewRect = status->textRect;
      break;
    case 5:
      SetRect(&status->textRect, 0, 0, boxWidth, metrics.tmHeight + metrics.tmExternalLeading);
      Draw(dc, copy, &status->textRect, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_VCENTER);
      status->viewRect = status->textRect;
      break;
    default:
      break;
  }
}

// Fills the record's prepared copy of 'text' (of Ch) for 'kind'. FALSE
// (nothing kept) when the text cannot be read or the copy cannot be had.
template <class Ch>
bool PrepareText(STATUS *status, HGLOBAL text, LONG kind) {
  const Ch *source = static_cast<const Ch *>(GlobalLock(text));
  if (!source) return false;
  // The text ends at its first NUL, or at the end of its block.
  const size_t size = GlobalSize(text) / sizeof(Ch);
  size_t length = 0;
  while (length < size && source[length]) length++;
  HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, (length + kCopySlack) * sizeof(Ch));
  Ch *out = copy ? static_cast<Ch *>(GlobalLock(copy)) : nullptr;
  if (!out) {
    if (copy) GlobalFree(copy);
    GlobalUnlock(text);
    return false;
  }
  if (SingleLineKind(kind)) {
    size_t n = PrepareSingleLine(out, source, length);
    if (MovingKind(kind)) out[n] = out[n + 1] = Ch(' ');
  } else {
    memcpy(out, source, length * sizeof(Ch));
  }
  GlobalUnlock(copy);
  GlobalUnlock(text);
  status->text = copy;
  return true;
}

// The text's left edge within the cell for kind 1: placed in the view by
// the alignment.
LONG AlignInView(const STATUS *status, LONG textWidth) {
  const LONG viewWidth = status->viewRect.right - status->viewRect.left;
  if (status->alignment == 1) return (viewWidth - textWidth) / 2;
  if (status->alignment == 2) return viewWidth - textWidth;
  return 0;
}

// DrawTextA flags of the boxed kinds 4 and 5; alignments other than centred
// and right are drawn left-aligned.
UINT BoxFormat(LONG alignment) {
  const UINT align = alignment == 1 ? DT_CENTER : alignment == 2 ? DT_RIGHT : DT_LEFT;
  return align | DT_WORDBREAK | DT_VCENTER | DT_EXTERNALLEADING | DT_NOPREFIX;
}

// A moving text's place for this tick; then the offset moves on by one step,
// wrapping (and ending the pass) once the text is wholly past its box.
LONG ScrollStep(HWND window, STATUS *status, LONG kind, LONG textWidth) {
  const LONG place = status->scrollOffset;
  status->scrollOffset -= kScrollStep;
  if (status->scrollOffset < -textWidth) {
    status->scrollOffset = textWidth;
    if (kind == 3 && status->width > textWidth) status->scrollOffset = status->width;
    PostCellEnd(window, status);
  }
  return place;
}

// Draws the prepared text by kind into 'place' (the text's rectangle on the
// screen), setting textDrawn for texts that do not move.
template <class Ch>
void DrawCellText(HWND window, HDC dc, STATUS *status, LONG kind, RECT place, const Ch *text) {
  const LONG textWidth = status->textRect.right - status->textRect.left;
  const UINT centred = DT_CENTER | kSingleLineFormat;
  switch (kind) {
    case 0:
      Draw(dc, text, &place, centred);
      status->textDrawn = 1;
      break;
    case 1:
      OffsetRect(&place, AlignInView(status, textWidth), 0);
      Draw(dc, text, &place, centred);
      status->textDrawn = 1;
      break;
    case 2:
    case 3:
      OffsetRect(&place, ScrollStep(window, status, kind, textWidth), 0);
      Draw(dc, text, &place, kind == 2 ? centred : kSingleLineFormat);
      break;
    case 4:
    case 5:
      Draw(dc, text, &place, BoxFormat(status->alignment));
      status->textDrawn = 1;
      break;
    default:
      break;
  }
}

// Fills the cell's box once: with the show's background brush when the
// block asks for it, else with a brush of its own background colour.
void FillCellBox(HDC dc, STATUS *status, const SCRTEXT *header, const RECT *box) {
  if (header->flags & TEXT_SHOW_BACKGROUND) {
    FillRect(dc, box, status->background);
  } else {
    COLORREF colour = header->backColour;
    if (devicebits <= 8) colour = GetNearestColor(dc, colour);
    HBRUSH brush = CreateSolidBrush(colour);
    if (brush) {
      FillRect(dc, box, brush);
      DeleteObject(brush);
    }
  }
  status->backgroundDrawn = 1;
}

// The opaque text background: the show's background colour or the block's.
COLORREF TextBackColour(const STATUS *status, const SCRTEXT *header) {
  if (!(header->flags & TEXT_SHOW_BACKGROUND)) return header->backColour;
  LOGBRUSH brush{};
  if (status->background && GetObjectA(status->background, sizeof brush, &brush)) return brush.lbColor;
  return header->backColour;
}

// Draws the text clipped to the box, with the cell's font and colours, and
// restores the font, the colours and the clipping afterwards.
void DrawTextInBox(HWND window, HDC dc, STATUS *status, const SCRTEXT *header, const RECT *box) {
  const void *text = status->text ? GlobalLock(status->text) : nullptr;
  if (!text) return;
  HGDIOBJ oldFont = SelectObject(dc, status->font);
  COLORREF oldText = SetTextColor(dc, header->textColour);
  COLORREF oldBack = SetBkColor(dc, TextBackColour(status, header));
  HRGN clip = CreateRectRgnIndirect(box);
  if (clip) SelectClipRgn(dc, clip);
  RECT place = status->textRect;
  OffsetRect(&place, status->originX, status->originY);
  if (status->wide) {
    DrawCellText(window, dc, status, LONG(header->kind), place, static_cast<const WCHAR *>(text));
  } else {
    DrawCellText(window, dc, status, LONG(header->kind), place, static_cast<const char *>(text));
  }
  if (clip) {
    SelectClipRgn(dc, nullptr);
    DeleteObject(clip);
  }
  SetBkColor(dc, oldBack);
  SetTextColor(dc, oldText);
  if (oldFont) SelectObject(dc, oldFont);
  GlobalUnlock(status->text);
}

// InitTextStatus for a text of Ch (bytes, or UTF-16 with 'wide' set).
template <class Ch>
int InitTextStatusOf(STATUS *status, HFONT font, HBRUSH background, HGLOBAL text, HWND window,
                     LONG kind, LONG alignment, LONG boxWidth, LONG boxHeight, LONG margin) {
  memset(status, 0, sizeof *status);
  status->font = font;
  status->background = background;
  int bits = 8;
  GetDefaultPalette(status->palette, &bits, kDefaultPaletteType);
  status->bits = bits;
  if (!PrepareText<Ch>(status, text, kind)) return 0;
  status->wide = sizeof(Ch) > 1;
  status->alignment = alignment;
  status->margin = margin;
  HDC dc = GetDC(window);
  if (dc) {
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetMapMode(dc, MM_TEXT);
    const Ch *copy = static_cast<const Ch *>(GlobalLock(status->text));
    if (copy) {
      MeasureText(status, dc, copy, kind, boxWidth, boxHeight);
      GlobalUnlock(status->text);
    }
    if (oldFont) SelectObject(dc, oldFont);
    ReleaseDC(window, dc);
  }
  return 1;
}

}  // namespace

int InitTextStatus(STATUS *status, HFONT font, HBRUSH background, HGLOBAL text, HWND window,
                   LONG kind, LONG alignment, LONG boxWidth, LONG boxHeight, LONG margin) {
  return InitTextStatusOf<char>(status, font, background, text, window, kind, alignment, boxWidth, boxHeight, margin);
}

int InitBlockTextStatus(STATUS *status, HFONT font, HBRUSH background, const BLOCK *block, HWND window) {
  const SCRTEXT &t = block->textHeader;
  HGLOBAL wide = GetBlockExtensionWide(block, EXT_TEXT);
  if (!wide)
    return InitTextStatus(status, font, background, block->data, window, LONG(t.kind), LONG(t.alignment),
                          t.boxWidth, t.boxHeight, t.margin);
  int ok = InitTextStatusOf<WCHAR>(status, font, background, wide, window, LONG(t.kind), LONG(t.alignment),
                                   t.boxWidth, t.boxHeight, t.margin);
  GlobalFree(wide);
  return ok;
}

int GetTextOrigin(LONG *x, LONG *y, const BLOCK *block, const STATUS *status) {
  *x = 0;
  *y = 0;
  if (block->blockType != TAG_TEXT) return 0;
  const SCRTEXT &header = block->textHeader;
  const int64_t sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  const int64_t tw = int64_t(status->textRect.right) - status->textRect.left;
  const int64_t th = int64_t(status->textRect.bottom) - status->textRect.top;
  const int64_t m = header.margin, dx = header.offsetX, dy = header.offsetY;
  int64_t px, py;
  switch (header.placement) {
    case 1:
      px = dx + m, py = dy + m;
      break;
    case 2:
      px = sw + dx - 2 - (tw + m), py = dy + m;
      break;
    case 3:
      px = dx + m, py = sh + dy - 2 - (th + m);
      break;
    case 4:
      px = sw + dx - 2 - (tw + m), py = sh + dy - 2 - (th + m);
      break;
    default:
      px = sw / 2 + dx - tw / 2, py = sh / 2 + dy - th / 2;
      break;
  }
  if (header.kind == 1 || header.kind == 3) px = 0;
  if (px < 0) px = 0;
  if (py < 0) py = 0;
  if (px > sw - tw) px = sw - tw;
  if (py > sh - th) py = sh - th;
  *x = Clamp32(px);
  *y = Clamp32(py);
  return 1;
}

void HandleOnceTextCell(HWND window, HDC dc, STATUS *status, const SCRTEXT *header, HGLOBAL blockText) {
  PALSTATE palette;
  RealizeWindowPalette(dc, &palette, status->palette, 256);
  RECT box = status->viewRect;
  OffsetRect(&box, status->originX, status->originY);
  InflateRect(&box, status->margin, status->margin);
  if (!status->backgroundDrawn) FillCellBox(dc, status, header, &box);
  if (!status->textDrawn) DrawTextInBox(window, dc, status, header, &box);
  UnrealizeWindowPalette(dc, &palette);
}
