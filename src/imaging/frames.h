// Frames of our own drawing: 32-bit pixel pictures read from a DIB or from
// the screen, blended, scaled from a part of a larger picture, and put on
// the screen (the crossfade and the slow pan and zoom).
#pragma once
#include <cstdint>

#include "platform/win32.h"

// A picture of width x height pixels, rows top-down, each 0x00RRGGBB; the
// bits are a C-library block (free with FreePixels). A zeroed record is empty.
struct PIXELS {
  LONG width;
  LONG height;
  DWORD *bits;
};

// A part of a picture in 1/65536 pixel: the rectangle at (x, y) of w x h.
struct PIXELPART {
  int64_t x, y, w, h;
};

// Makes 'out' a width x height picture (contents undefined); FALSE (and
// 'out' empty) for sizes below 1 or when memory runs out. Any old bits are freed.
BOOL AllocatePixels(PIXELS *out, LONG width, LONG height);
void FreePixels(PIXELS *pixels);

// The picture of a DIB handle as pixels, through a device bitmap for 'dc'
// (any depth the DIB has). FALSE when it cannot be read.
BOOL PixelsFromDib(HDC dc, HGLOBAL dib, PIXELS *out);

// The w x h of the screen of 'dc' at (x, y). FALSE when it cannot be read.
BOOL PixelsFromScreen(HDC dc, LONG x, LONG y, LONG w, LONG h, PIXELS *out);

// Writes the pixels into the 24-bit DIB 'dib' of the same size (the cell's
// picture, replaced in place). FALSE when the sizes or the depth differ.
BOOL PixelsIntoDib(const PIXELS *pixels, HGLOBAL dib);

// A new 24-bit DIB holding the pixels, or 0.
HGLOBAL DibFromPixels(const PIXELS *pixels);

// out = from + (to - from) * weight / 256 per channel, weight 0..256 (0:
// exactly 'from', 256: exactly 'to'). All three of one size.
void BlendPixels(const PIXELS *from, const PIXELS *to, LONG weight, PIXELS *out);

// BlendPixels of 'from' and 'to' (one size) put straight on the screen at
// (x, y) of 'dc', made in bands of rows in 'band' (kept between calls) that
// stay in the cache on their way: the same pixels as BlendPixels shown
// with PresentPixels. FALSE when memory runs out or a band cannot be shown.
BOOL ShowBlend(const PIXELS *from, const PIXELS *to, LONG weight, HDC dc, LONG x, LONG y, PIXELS *band);

// The rows a band holds, for frames of 'width' pixels and 'height' rows.
LONG BandRows(LONG width, LONG height);

// Fills 'out' with 'part' of 'source' scaled to out's size, bilinear: output
// pixel centres are mapped into the part and sample the four source pixels
// around them (positions outside the picture are held at its edge).
void ScalePart(const PIXELS *source, const PIXELPART *part, PIXELS *out);

// Rows firstRow .. firstRow + out's height of what ScalePart makes for an
// output of out's width and 'height' rows, alike pixel for pixel: a band of
// a frame, small enough to stay in the cache on its way to the screen.
void ScalePartRows(const PIXELS *source, const PIXELPART *part, LONG height, LONG firstRow, PIXELS *out);

// Puts pixels on the screen at (x, y) of 'dc', straight from their rows
// (SetDIBitsToDevice). The presenter (one per caller) holds no bitmap now;
// ReleasePresenter frees one an older caller's record may still hold.
struct PRESENTER {
  HBITMAP bitmap;
  LONG width;
  LONG height;
};
BOOL PresentPixels(PRESENTER *presenter, HDC dc, LONG x, LONG y, const PIXELS *pixels);
void ReleasePresenter(PRESENTER *presenter);
