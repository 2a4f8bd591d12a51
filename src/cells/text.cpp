// Text cells: InitTextStatus (preparing and measuring the text), GetTextOrigin
// and the text driver HandleOnceTextCell, drawing with the GDI text calls.
#include "cells/text.h"

#include <cstdint>
#include <cstring>

#include "imaging/palette.h"

namespace {

// Room added to the prepared copy beyond the text's own length.
constexpr size_t kCopySlack = 1024;

// How far a moving text moves per tick.
constexpr LONG kScrollStep = 4;

constexpr UINT kSingleLineFormat = DT_VCENTER | DT_SINGLELINE | DT_EXTERNALLEADING | DT_NOPREFIX;

bool MovingKind(LONG kind) { return kind == 2 || kind == 3; }
bool SingleLineKind(LONG kind) { return kind >= 0 && kind <= 3; }

LONG Clamp32(int64_t v) { return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : LONG(v); }

// Copies the text for one line: a carriage return becomes a space, every
// other byte below 32 is dropped. Returns the copy's length.
size_t PrepareSingleLine(char *out, const char *in, size_t length) {
  size_t n = 0;
  for (size_t i = 0; i < length; i++) {
    const unsigned char c = static_cast<unsigned char>(in[i]);
    if (c == 13) {
      out[n++] = ' ';
    } else if (c >= 32) {
      out[n++] = char(c);
    }
  }
  return n;
}

// Measures the prepared text by kind into textRect, viewRect and scrollOffset.
void MeasureText(STATUS *status, HDC dc, const char *copy, LONG kind, LONG boxWidth, LONG boxHeight) {
  TEXTMETRICA metrics{};
  GetTextMetricsA(dc, &metrics);
  SIZE extent{};
  switch (kind) {
    case 0:
    case 2:
      GetTextExtentPoint32A(dc, copy, int(strlen(copy)), &extent);
      SetRect(&status->textRect, 0, 0, extent.cx, extent.cy);
      status->viewRect = status->textRect;
      status->scrollOffset = extent.cx;
      break;
    case 1:
    case 3:
      GetTextExtentPoint32A(dc, copy, int(strlen(copy)), &extent);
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
      DrawTextA(dc, copy, -1, &status->textRect, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_VCENTER);
      status->viewRect = status->textRect;
      break;
    default:
      break;
  }
}

// Fills the record's prepared copy of 'text' for 'kind'. FALSE (nothing
// kept) when the text cannot be read or the copy cannot be had.
bool PrepareText(STATUS *status, HGLOBAL text, LONG kind) {
  const char *source = static_cast<const char *>(GlobalLock(text));
  if (!source) return false;
  // The text ends at its first NUL byte, or at the end of its block.
  const size_t size = GlobalSize(text);
  const void *end = memchr(source, 0, size);
  const size_t length = end ? size_t(static_cast<const char *>(end) - source) : size;
  HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, length + kCopySlack);
  char *out = copy ? static_cast<char *>(GlobalLock(copy)) : nullptr;
  if (!out) {
    if (copy) GlobalFree(copy);
    GlobalUnlock(text);
    return false;
  }
  if (SingleLineKind(kind)) {
    size_t n = PrepareSingleLine(out, source, length);
    if (MovingKind(kind)) memcpy(out + n, "  ", 2);
  } else {
    memcpy(out, source, length);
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
void DrawCellText(HWND window, HDC dc, STATUS *status, LONG kind, RECT place, const char *text) {
  const LONG textWidth = status->textRect.right - status->textRect.left;
  const UINT centred = DT_CENTER | kSingleLineFormat;
  switch (kind) {
    case 0:
      DrawTextA(dc, text, -1, &place, centred);
      status->textDrawn = 1;
      break;
    case 1:
      OffsetRect(&place, AlignInView(status, textWidth), 0);
      DrawTextA(dc, text, -1, &place, centred);
      status->textDrawn = 1;
      break;
    case 2:
    case 3:
      OffsetRect(&place, ScrollStep(window, status, kind, textWidth), 0);
      DrawTextA(dc, text, -1, &place, kind == 2 ? centred : kSingleLineFormat);
      break;
    case 4:
    case 5:
      DrawTextA(dc, text, -1, &place, BoxFormat(status->alignment));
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
  const char *text = status->text ? static_cast<const char *>(GlobalLock(status->text)) : nullptr;
  if (!text) return;
  HGDIOBJ oldFont = SelectObject(dc, status->font);
  COLORREF oldText = SetTextColor(dc, header->textColour);
  COLORREF oldBack = SetBkColor(dc, TextBackColour(status, header));
  HRGN clip = CreateRectRgnIndirect(box);
  if (clip) SelectClipRgn(dc, clip);
  RECT place = status->textRect;
  OffsetRect(&place, status->originX, status->originY);
  DrawCellText(window, dc, status, LONG(header->kind), place, text);
  if (clip) {
    SelectClipRgn(dc, nullptr);
    DeleteObject(clip);
  }
  SetBkColor(dc, oldBack);
  SetTextColor(dc, oldText);
  if (oldFont) SelectObject(dc, oldFont);
  GlobalUnlock(status->text);
}

}  // namespace

int InitTextStatus(STATUS *status, HFONT font, HBRUSH background, HGLOBAL text, HWND window,
                   LONG kind, LONG alignment, LONG boxWidth, LONG boxHeight, LONG margin) {
  memset(status, 0, sizeof *status);
  status->font = font;
  status->background = background;
  int bits = 8;
  GetDefaultPalette(status->palette, &bits, kDefaultPaletteType);
  status->bits = bits;
  if (!PrepareText(status, text, kind)) return 0;
  status->alignment = alignment;
  status->margin = margin;
  HDC dc = GetDC(window);
  if (dc) {
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetMapMode(dc, MM_TEXT);
    const char *copy = static_cast<const char *>(GlobalLock(status->text));
    if (copy) {
      MeasureText(status, dc, copy, kind, boxWidth, boxHeight);
      GlobalUnlock(status->text);
    }
    if (oldFont) SelectObject(dc, oldFont);
    ReleaseDC(window, dc);
  }
  return 1;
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
