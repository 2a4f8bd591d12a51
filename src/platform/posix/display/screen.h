// The virtual screen: the pixels that windows live on and GDI draws into,
// and the link between the window manager and GDI. Owned by display/.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/posix/api/types.h"

struct KvaScreen {
  int width;
  int height;
  int depth;  // 1, 4, 8 (palette displays, emulated) or 24
  // Depth 24: one 0x00RRGGBB word per pixel, rows top-down, 'width' words a row.
  uint32_t *rgb;
  // Depths 1, 4, 8: one colour index per pixel (below 2^depth), rows top-down.
  uint8_t *index;
  // Palette depths: the system palette as 0x00RRGGBB, 2^depth entries used;
  // set by realising a foreground palette.
  uint32_t systemPalette[256];
};

// The screen of the process, made on first use from the environment
// (KVA_SCREEN, KVA_DEPTH) or the test API's choice.
KvaScreen *KvaScreenGet();

// Zeroed memory for pixels, freed with free(); null when there is none.
// Large blocks come in huge pages where the system gives them: effects
// scatter many small copies over whole screens and pictures, and with small
// pages nearly every row of such a copy would miss the TLB.
void *KvaAllocatePixels(size_t bytes);

// Marks a rectangle (exclusive right and bottom) as changed, for presenting.
void KvaScreenMarkDirty(int left, int top, int right, int bottom);

// The pixels marked as changed so far (clipped to the screen, each mark
// counted in full even where marks overlap): how much drawing has reached
// the screen, for measurements.
uint64_t KvaScreenMarkedPixels();

// While 'sink' is set, every mark (clipped, before merging) is also appended
// to it: the rectangles drawing has written, for measurements. Null stops.
void KvaScreenRecordMarks(std::vector<RECT> *sink);

// Window geometry for GDI: the window's client rectangle in screen
// coordinates (a window DC's origin and extent; for a window without a frame
// it is the window rectangle) and
// whether it can be drawn on (exists and is visible with all its parents).
// FALSE for a handle that is not a window.
BOOL KvaWindowScreenRect(HWND window, RECT *rect, BOOL *visible);
