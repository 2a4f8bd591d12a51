// Packed device-independent bitmaps: creation, pixel access, palettes,
// cropping, screen capture and drawing.
#pragma once
#include <cstdint>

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

// The pixel operations take the address of a locked packed DIB that holds all
// that its header describes (LockDib checks this for a handle).

// Pixel at (x, y) of a locked packed DIB (y from the top): a colour index up
// to 8 bits, a COLORREF at 24 bits, -1 outside the picture.
LONG GetDibPixel(const BYTE *dib, LONG x, LONG y);

// Writes a pixel as GetDibPixel reads it; -1 or a place outside changes nothing.
void PutDibPixel(BYTE *dib, LONG x, LONG y, LONG value);

// Fills the 768-byte 'palette' from the DIB's colour table (after the
// biSize bytes of the header; zeroing it first): the number of colours
// (2^bits), or 0 for a picture of more than 8 bits.
int GetDibPalette(const BYTE *dib, BYTE *palette);

// Width, height, bit count and palette of a DIB, each only where asked.
// 1, or 0 when the handle cannot be locked.
int GetBitmapDimensions(HGLOBAL dib, LONG *width, LONG *height, LONG *bits, BYTE *palette);

// A new DIB holding 'rect' of the picture (pixels outside the source are 0)
// at its depth and with its colour table; the source stays the caller's. 0
// for a rectangle of negative width or height, or on failure.
HGLOBAL CropImage(HGLOBAL dib, const RECT *rect);

// A device-dependent bitmap holding 'rect' of the device, clipped to it; the
// caller deletes it. 0 for a rectangle that is empty before or after the
// clipping, or on failure.
HBITMAP CopyScreenToBitmap(HDC dc, const RECT *rect);

// Draws the whole DIB at (x, y) with the raster operation 'rop', realising
// its colours as a foreground palette for 8 bits or less (the device's
// palette is put back afterwards). Nothing for a handle LockDib refuses.
void DrawBitmap(HDC dc, int x, int y, HGLOBAL dib, DWORD rop);

// right - left and bottom - top (computed modulo 2^32, so extreme
// coordinates never overflow).
LONG RectWidth(const RECT *rect);
LONG RectDepth(const RECT *rect);

// Layout helpers shared by the picture code.

// Bytes per pixel row: ((bits x width + 31) / 32) x 4; 0 for a negative width.
uint64_t DibStride(LONG width, UINT bits);

// Colour-table entries that follow the header: 2^bits up to 8 bits, else 0.
UINT DibColourTableEntries(UINT bits);

// The whole size of the packed DIB that 'h' describes (header, colour table
// and rows), or 0 when it is not a layout this code can address: a header
// shorter than 40 bytes, a negative width or height, a bit count of 0, or
// more than 2 GiB.
uint64_t DibDescribedSize(const BITMAPINFOHEADER &h);

// Locks a DIB handle and checks that the block holds everything its header
// describes; the address, or null (and unlocked) when the handle cannot be
// locked or the header promises more than the block holds. Every operation
// on DIB handles goes through this, so a damaged header is refused and never
// read past.
BYTE *LockDib(HGLOBAL dib);

// The first byte of the pixel rows of a packed DIB (the bottom row).
BYTE *DibPixelRows(BYTE *dib);
const BYTE *DibPixelRows(const BYTE *dib);
