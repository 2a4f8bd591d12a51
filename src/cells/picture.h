// Picture cells: filling the record for a picture, where the picture goes on
// the screen, and the per-tick driver that runs its effects phase by phase.
#pragma once
#include "cells/status.h"
#include "platform/win32.h"
#include "showfile/blocks.h"

// Zeroes the record and fills it for 'image' (a DIB handle, owned by the
// record from now on and freed by the sequencer), the two effect indices, the
// wait in seconds and the show's background brush. Width, height, bit count
// and palette come from the picture. 1, or 0 when the picture cannot be read.
int InitImageStatus(STATUS *status, HGLOBAL image, LONG appearEffect, LONG disappearEffect,
                    LONG waitTime, HBRUSH background);

// 1 if the record holds a picture, else 0.
int GetImage(HWND window, const STATUS *status);

// The screen position of a picture block's picture (its own, unreduced and
// uncropped size) by the block's placement code and offsets, never below 0.
// 1, or 0 with x = y = 0 when the block is not a picture block or its picture
// cannot be read.
int GetImageOrigin(LONG *x, LONG *y, const BLOCK *block);

// The same placement for a picture of w x h in place of the block's own
// (a moving picture takes only its screen area).
void PlaceImage(LONG *x, LONG *y, const BLOCK *block, LONG w, LONG h);
// The same for a picture of width x height placed by 'placement' with the
// offsets given (a picture fitted to the screen where it plays).
void GetPlacedImageOrigin(LONG *x, LONG *y, LONG placement, LONG offsetX, LONG offsetY, LONG width, LONG height);

// One animation tick of a picture cell on 'dc': the first tick runs the
// arriving effect's Setup, later ticks its Appear and Wait and the departing
// effect's Disappear (then Close), moving the phase on as they report. Posts
// the end-of-cell signal to 'window' when the cell is over or an operation
// failed.
void HandleOnceCell(HWND window, HDC dc, STATUS *status);
