// Colour reduction of pictures to a palette: error-diffusion dithering and
// plain remapping, with the per-pixel reference forms used to check them.
#pragma once
#include "platform/win32.h"

// The 3-3-2 index of a colour: the top three bits of red, the top three of
// green and the top two of blue, the entry of the default palette for it.
inline int CubeIndex(int red, int green, int blue) {
  return (red & 0xe0) | ((green >> 3) & 0x1c) | (blue >> 6);
}

// A new picture of the source's size at 'bits' bits per pixel with 'palette'
// (a 768-byte palette table laid out as the 3-3-2 cube) as its colour table,
// each pixel the cube index of its colour plus the Floyd-Steinberg error
// carried into it. Sources of 1, 4, 8 and 24 bits; other depths come out
// black. The source is untouched and stays the caller's; 0 on failure.
HGLOBAL DitherDib(HGLOBAL picture, const BYTE *palette, int bits, int unused);

// A new picture as DitherDib makes it, without diffusion: 24-bit colours go
// to their cube index, the colour-table entries of 4- and 8-bit sources to
// the nearest entry of 'palette' (FindPaletteColour), 1-bit pixels to index
// 255 when set and 0 when clear. 0 on failure.
HGLOBAL RemapDib(HGLOBAL picture, const BYTE *palette, int bits, int unused);

// The same reductions computed pixel by pixel through GetDibPixel and
// PutDibPixel with a 24-bit working copy; the fast forms above must match
// them byte for byte. They also serve target depths other than 8.
HGLOBAL DitherDibReference(HGLOBAL picture, const BYTE *palette, int bits, int unused);
HGLOBAL RemapDibReference(HGLOBAL picture, const BYTE *palette, int bits, int unused);
