// Packed device-independent bitmaps: creation, pixel access, palettes,
// cropping, screen capture and drawing.
#pragma once
#include "platform/win32.h"

// A palette table: 256 entries of red, green, blue (768 bytes); the first N
// entries are meaningful for an N-colour picture.
constexpr int kPaletteTableSize = 256 * 3;

// The bit of pixel x within its byte of a 1-bit row, indexed by x mod 8.
extern const BYTE masktable[8];

// The bit count actually used for a requested one: 1; 2..4 -> 4; 5..8 -> 8;
// anything else -> 24.
UINT AdjustDIBits(UINT bits);

// A new zero-filled DIB of width x height at AdjustDIBits(bits), its colour
// table taken from the first 2^bits entries of 'palette' (not read at 24
// bits). The caller owns the handle; 0 when it cannot be made.
HGLOBAL CreateDib(LONG width, LONG height, const BYTE *palette, UINT bits);

// Pixel at (x, y) of a locked packed DIB (y from the top): a colour index up
// to 8 bits, a COLORREF at 24 bits, -1 outside the picture.
LONG GetDibPixel(const BYTE *dib, LONG x, LONG y);

// Writes a pixel as GetDibPixel reads it; -1 or a place outside changes nothing.
void PutDibPixel(BYTE *dib, LONG x, LONG y, LONG value);

// Fills the 768-byte 'palette' from the DIB's colour table (zeroing it first);
// the number of colours, or 0 for a 24-bit picture.
int GetDibPalette(const BYTE *dib, BYTE *palette);

// Width, height, bit count and palette of a DIB, each only where asked.
// 1, or 0 when the handle cannot be locked.
int GetBitmapDimensions(HGLOBAL dib, LONG *width, LONG *height, LONG *bits, BYTE *palette);

// A new DIB holding 'rect' of the picture (pixels outside the source are 0);
// the source stays the caller's. 0 on failure.
HGLOBAL CropImage(HGLOBAL dib, const RECT *rect);

// A device-dependent bitmap holding 'rect' of the device, clipped to it; the
// caller deletes it. 0 for an empty rectangle or on failure.
HBITMAP CopyScreenToBitmap(HDC dc, const RECT *rect);

// Draws the whole DIB at (x, y) with the raster operation 'rop', realising
// its colours as a foreground palette for 8 bits or less.
void DrawBitmap(HDC dc, int x, int y, HGLOBAL dib, DWORD rop);

LONG RectWidth(const RECT *rect);
LONG RectDepth(const RECT *rect);
