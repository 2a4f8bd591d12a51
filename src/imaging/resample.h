// Picture resampling with a separable Lanczos-3 filter (enlarging and
// shrinking), in fixed point with precomputed filter tables; the player fits
// stored pictures to the screen it plays on with it.
#pragma once
#include <cstddef>

#include "platform/win32.h"

// Part of a picture scaled to scaledWidth x scaledHeight: the width x height
// pixels whose top-left corner is at (left, top) of the scaled picture.
struct RESAMPLEWINDOW {
  LONG scaledWidth, scaledHeight;
  LONG left, top, width, height;
};

// The whole picture scaled to width x height.
RESAMPLEWINDOW WholeResampleWindow(LONG width, LONG height);

// Resamples rows of 3-byte pixels (any channel order; 'srcStride' bytes from
// one row to the next, which may be negative) of a srcWidth x srcHeight
// picture into 'window' of its scaled form at 'dst' (rows 'dstStride'
// apart). The window must lie inside the scaled picture. 1, or 0 for sizes
// below 1, a shrink by more than 42 times in one direction, or when the
// working memory cannot be had (dst is then untouched).
int ResamplePixels(const BYTE *src, LONG srcWidth, LONG srcHeight, ptrdiff_t srcStride, BYTE *dst,
                   ptrdiff_t dstStride, const RESAMPLEWINDOW *window);

// A new 24-bit DIB holding 'window' of the picture 'dib' (1, 4, 8 or 24
// bits; palette pictures through their colours) scaled as the window says.
// The source stays the caller's; 0 on failure or for a window outside the
// scaled picture.
HGLOBAL ResampleDib(HGLOBAL dib, const RESAMPLEWINDOW *window);
