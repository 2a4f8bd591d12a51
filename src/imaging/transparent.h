// Drawing a picture with one colour left out (transparent).
#pragma once
#include "platform/win32.h"

// Draws the locked packed DIB 'dib' with its top-left corner at (x, y) on
// 'dc', leaving the device as it was wherever the picture's pixel value
// equals the transparent key: at 8 bits or less the index of the first
// colour-table entry equal to 'colour' (none: the picture is opaque), at 24
// bits 'colour' itself (0x00BBGGRR). 'window' is not used. 1 when drawn (and
// when only the device-dependent mask could not be made), 0 when something
// else could not be made; then nothing is drawn.
int ShowTransparentDib(HDC dc, HWND window, const BYTE *dib, int x, int y, COLORREF colour);

// The key that ShowTransparentDib compares pixel values with; -1 (no pixel
// is transparent) when no entry of a colour table matches.
LONG GetTransparentKey(const BYTE *dib, COLORREF colour);
