// Text cells: preparing and measuring a text block's text, where the text
// goes on the screen, and the per-tick driver that draws or moves it.
#pragma once
#include "cells/status.h"
#include "platform/win32.h"
#include "showfile/blocks.h"

// Zeroes the record and fills it for a text of the given kind (0 .. 5):
// font and background brush (neither owned), the default palette, a prepared
// copy of 'text' (a memory handle of a zero-terminated text; the copy is
// owned by the record), alignment, margin, and the text's and the view's
// extents measured with 'font' on 'window'. 1, or 0 when the text cannot be
// read or the copy cannot be allocated.
int InitTextStatus(STATUS *status, HFONT font, HBRUSH background, HGLOBAL text, HWND window,
                   LONG kind, LONG alignment, LONG boxWidth, LONG boxHeight, LONG margin);

// InitTextStatus for text block 'block' with its own kind, alignment, box
// and margin: its UTF8 record's text when it has one (drawn with the
// wide-character calls; 'wide' is set), else its classic text.
int InitBlockTextStatus(STATUS *status, HFONT font, HBRUSH background, const BLOCK *block, HWND window);

// The screen position of a text cell by its block's placement code, offsets
// and margin, kept inside the screen (kinds 1 and 3 start at x = 0). 1, or 0
// with x = y = 0 when the block is not a text block.
int GetTextOrigin(LONG *x, LONG *y, const BLOCK *block, const STATUS *status);

// One animation tick of a text cell on 'dc' (the cell's font selected, the
// record's origin and size set): fills the cell's box once, draws a still text
// once, and moves a moving text (kinds 2 and 3) 4 pixels left, posting the
// end-of-cell signal to 'window' when a pass is complete. 'header' is the
// block's SCRTEXT; 'blockText' is not read (the prepared copy is drawn).
void HandleOnceTextCell(HWND window, HDC dc, STATUS *status, const SCRTEXT *header, HGLOBAL blockText);
