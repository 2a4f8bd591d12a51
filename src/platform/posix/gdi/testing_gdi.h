// Test API of our GDI: the slow per-pixel reference of the block transfers,
// the oracle that the tests hold the fast paths against.
#pragma once
#include "platform/posix/api/gdi.h"

// BitBlt done pixel by pixel (get/set pixel, bitwise truth-table lookup),
// with the same coordinates, clipping and conversions as BitBlt.
BOOL KvaTestSlowBitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop);
