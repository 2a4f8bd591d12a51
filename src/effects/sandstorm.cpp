// Sandstorm: the picture comes pixel by pixel in random order, 1024 pixels a
// tick, and goes the same way, painted with the background colour. The pixels
// still to be drawn are a piece list in the cell's workBuffer.
#include "effects/common.h"

namespace {

constexpr int kPixelsPerTick = 1024;

// Picture width and height (the remaining pixel count is kept with the list).
struct SANDSTATE {
  LONG width;
  LONG height;
};

SANDSTATE sandblast;

WORKLIST *MakePixelList(LONG width, LONG height) {
  return MakeGridList(EFFECT_SANDBLAST, width, height, 1, 1);
}

// Takes up to 'n' random pixels off the list into 'out', the same pixels in
// the same order as one pick after another would (two draws make one index,
// so lists far longer than one draw's 15 useful bits are reached
// everywhere). The draws come first, so that each entry can be fetched from
// memory a few picks before its turn: the list of a large picture is far
// bigger than the caches, and one miss after another would cost more than
// the drawing. Returns how many were taken.
DWORD PickPixels(WORKLIST *list, PIECE *out, DWORD n) {
  constexpr DWORD kAhead = 16;
  if (n > list->count) n = list->count;
  DWORD at[kPixelsPerTick];
  for (DWORD i = 0; i < n; i++) {
    DWORD a = DWORD(NextRandom());
    DWORD b = DWORD(NextRandom());
    at[i] = ((a % 32767) + (b % 32767) * 32768) % (list->count - i);
  }
  PIECE *pixels = ListPieces(list);
  for (DWORD i = 0; i < n && i < kAhead; i++) __builtin_prefetch(&pixels[at[i]], 1);
  DWORD count = list->count;
  for (DWORD i = 0; i < n; i++) {
    if (i + kAhead < n) __builtin_prefetch(&pixels[at[i + kAhead]], 1);
    out[i] = pixels[at[i]];
    pixels[at[i]] = pixels[count - 1];
    count--;
  }
  list->count = count;
  return n;
}

// The colour of the background brush, black if it cannot be read.
COLORREF BackgroundColour(const STATUS *status) {
  LOGBRUSH brush{};
  if (!status->background || !GetObjectA(status->background, sizeof brush, &brush)) return 0;
  return brush.lbColor;
}

}  // namespace

WORD SetupSandblast(STATUS *status) {
  FreeWorkBuffer(&status->workBuffer);
  WORD result = CommonSetup(status, &sandblast.width, &sandblast.height);
  if (result != PHASE_DONE) return result;
  status->workBuffer = MakePixelList(sandblast.width, sandblast.height);
  if (!status->workBuffer) {
    DeleteCellBitmap(status);
    return CELL_DONE;
  }
  ReseedRandom();
  return PHASE_DONE;
}

// The phase ends in the tick that draws the last pixel.
WORD AppearSandblast(STATUS *status) {
  WORKLIST *list = OwnWorkList(status->workBuffer, EFFECT_SANDBLAST);
  if (list && list->count > 0) {
    FRAME frame;
    if (!BeginAppear(status, &frame)) return CELL_DONE;
    PIECE picked[kPixelsPerTick];
    DWORD n = PickPixels(list, picked, kPixelsPerTick);
    for (DWORD i = 0; i < n; i++) CopyPicture(&frame, picked[i].x, picked[i].y, picked[i].x, picked[i].y, 1, 1);
    EndAppear(&frame);
    if (list->count > 0) return 0;
  }
  FreeWorkBuffer(&status->workBuffer);
  return PHASE_DONE;
}

WORD WaitSandblast(STATUS *status) { return CommonWait(status, nullptr); }

// The list is made here unless one is in progress; it stays until Close.
WORD DisappearSandblast(STATUS *status) {
  const COLORREF colour = BackgroundColour(status);
  WORKLIST *list = OwnWorkList(status->workBuffer, EFFECT_SANDBLAST);
  if (!list) {
    FreeWorkBuffer(&status->workBuffer);
    if (!ReadPictureSize(status, &sandblast.width, &sandblast.height)) return CELL_DONE;
    list = MakePixelList(sandblast.width, sandblast.height);
    if (!list) return CELL_DONE;
    status->workBuffer = list;
    ReseedRandom();
  }
  FRAME frame;
  BeginDisappear(status, &frame);
  PIECE picked[kPixelsPerTick];
  DWORD n = PickPixels(list, picked, kPixelsPerTick);
  for (DWORD i = 0; i < n; i++) SetPixel(frame.dc, picked[i].x, picked[i].y, colour);
  EndDisappear(&frame);
  return list->count == 0 ? PHASE_DONE : 0;
}

WORD CloseSandblast(STATUS *status) { return CommonClose(status, nullptr); }
