// Plummet: the picture falls into place in 16-pixel-wide strips, one strip at
// a time in random order, 16 rows a tick, and falls out the same way. The
// strips still to come are a piece list in the cell's workBuffer.
#include "effects/common.h"

namespace {

constexpr LONG kStripWidth = 16;
constexpr LONG kRowsPerTick = 16;

// Picture size, the current strip (an index into the list) and its row
// counter (the remaining strip count is kept with the list).
struct PLUMMETSTATE {
  LONG width;
  LONG height;
  DWORD strip;
  LONG row;
};

PLUMMETSTATE plummet;

// Strip i starts at x = 16 i, on row 0.
WORKLIST *MakeStripList(LONG width) { return MakeGridList(EFFECT_PLUMMET, width, 1, kStripWidth, 1); }

// The left edge of the current strip, choosing a new one when the last is
// complete. The strip's width is cut to the picture: the last strip of a
// picture whose width is not a multiple of 16 leaves the screen beyond the
// picture's right edge as it was.
LONG CurrentStrip(WORKLIST *list, LONG *stripWidth) {
  if (plummet.row == 0 || plummet.strip >= list->count) {
    plummet.row = 0;
    plummet.strip = RandomBelow(list->count);
  }
  LONG x = ListPieces(list)[plummet.strip].x;
  *stripWidth = plummet.width - x < kStripWidth ? plummet.width - x : kStripWidth;
  return x;
}

// The row steps of this tick: at most 16, while the row counter is below H.
LONG RowsThisTick(LONG row, LONG height) {
  const LONG left = height - row;
  return left < 0 ? 0 : left < kRowsPerTick ? left : kRowsPerTick;
}

// The current strip is complete: it leaves the list.
void EndStrip(WORKLIST *list) {
  PIECE *strips = ListPieces(list);
  strips[plummet.strip] = strips[list->count - 1];
  list->count--;
  plummet.row = 0;
}

}  // namespace

WORD SetupPlummet(STATUS *status) {
  FreeWorkBuffer(&status->workBuffer);
  plummet.row = 0;
  WORD result = CommonSetup(status, &plummet.width, &plummet.height);
  if (result != PHASE_DONE) return result;
  status->workBuffer = MakeStripList(plummet.width);
  if (!status->workBuffer) {
    DeleteCellBitmap(status);
    return CELL_DONE;
  }
  ReseedRandom();
  return PHASE_DONE;
}

// The strip slides down from the top edge, the picture's bottom row leading;
// the phase ends on the tick after the last strip is complete.
WORD AppearPlummet(STATUS *status) {
  WORKLIST *list = OwnWorkList(status->workBuffer, EFFECT_PLUMMET);
  if (!list || list->count == 0) {
    FreeWorkBuffer(&status->workBuffer);
    return PHASE_DONE;
  }
  FRAME frame;
  if (!BeginAppear(status, &frame)) return CELL_DONE;
  LONG w = 0;
  const LONG x = CurrentStrip(list, &w), h = plummet.height;
  // Row step n: rows 0 .. n-1 one down, picture row H-n-1 to row 0; a
  // tick's steps come to one shift and one copy of as many rows.
  const LONG n = plummet.row, s = RowsThisTick(n, h);
  MoveScreen(&frame, x, 0, w, n, 0, s);
  CopyPicture(&frame, x, 0, x, h - n - s, w, s);
  plummet.row += s;
  if (plummet.row >= h) EndStrip(list);
  EndAppear(&frame);
  return 0;
}

WORD WaitPlummet(STATUS *status) { return CommonWait(status, nullptr); }

// The strip slides down out of the picture area, its top cleared row by row;
// a strip is complete once its last row has been cleared too.
WORD DisappearPlummet(STATUS *status) {
  WORKLIST *list = OwnWorkList(status->workBuffer, EFFECT_PLUMMET);
  if (!list) {
    FreeWorkBuffer(&status->workBuffer);
    if (!ReadPictureSize(status, &plummet.width, &plummet.height)) return CELL_DONE;
    list = MakeStripList(plummet.width);
    if (!list) return CELL_DONE;
    status->workBuffer = list;
    ReseedRandom();
    plummet.row = 0;
  }
  if (list->count == 0) {
    FreeWorkBuffer(&status->workBuffer);
    return PHASE_DONE;
  }
  FRAME frame;
  BeginDisappear(status, &frame);
  LONG w = 0;
  const LONG x = CurrentStrip(list, &w), h = plummet.height;
  // Row step n: rows n .. H-2 one down, row n cleared; in one go as above.
  const LONG n = plummet.row, s = RowsThisTick(n, h);
  if (s > 0) {
    MoveScreen(&frame, x, n, w, h - s - n, 0, s);
    FillArea(&frame, x, x + w - 1, n, n + s - 1);
  }
  plummet.row += s;
  if (plummet.row >= h) EndStrip(list);
  EndDisappear(&frame);
  return 0;
}

WORD ClosePlummet(STATUS *status) {
  CommonClose(status, nullptr);
  plummet.row = 0;
  return PHASE_DONE;
}
