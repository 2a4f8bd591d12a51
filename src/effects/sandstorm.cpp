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

// Takes a random pixel off the list. Two draws make one index, so lists far
// longer than one draw's 15 useful bits are reached everywhere.
PIECE PickPixel(WORKLIST *list) {
  DWORD a = DWORD(NextRandom());
  DWORD b = DWORD(NextRandom());
  DWORD r = ((a % 32767) + (b % 32767) * 32768) % list->count;
  PIECE *pixels = ListPieces(list);
  PIECE pixel = pixels[r];
  pixels[r] = pixels[list->count - 1];
  list->count--;
  return pixel;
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
    for (int i = 0; i < kPixelsPerTick && list->count > 0; i++) {
      PIECE p = PickPixel(list);
      CopyPicture(&frame, p.x, p.y, p.x, p.y, 1, 1);
    }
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
  for (int i = 0; i < kPixelsPerTick && list->count > 0; i++) {
    PIECE p = PickPixel(list);
    SetPixel(frame.dc, p.x, p.y, colour);
  }
  EndDisappear(&frame);
  return list->count == 0 ? PHASE_DONE : 0;
}

WORD CloseSandblast(STATUS *status) { return CommonClose(status, nullptr); }
