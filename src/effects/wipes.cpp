// Wipe in from Right and Wipe in from Left: the picture slides in from one
// side a column at a time (6 per tick) and slides out the other way.
#include "effects/common.h"

namespace {

constexpr LONG kColumnsPerTick = 6;

// A tick's steps are drawn in one go: s steps that each shift the picture by
// one column and add one column come to one shift by s and s new columns,
// which leaves the screen exactly as the single steps would.
LONG StepsThisTick(LONG step, LONG last) {
  const LONG left = last - step;
  return left < 0 ? 0 : left < kColumnsPerTick ? left : kColumnsPerTick;
}

// Picture width and height, and the step counter.
struct WIPESTATE {
  LONG width;
  LONG height;
  LONG step;
};

WIPESTATE wright;
WIPESTATE wleft;

// Each departure reads the size again, so it works whichever effect brought
// the picture in. FALSE when the picture cannot be read.
BOOL StartDeparture(STATUS *status, WIPESTATE *state) {
  return ReadPictureSize(status, &state->width, &state->height);
}

}  // namespace

WORD SetupWright(STATUS *status) {
  wright.step = 0;
  return CommonSetup(status, &wright.width, &wright.height);
}

// The picture enters at the right edge of its area, its left edge first.
WORD AppearWright(STATUS *status) {
  FRAME frame;
  if (!BeginAppear(status, &frame)) return CELL_DONE;
  const LONG w = wright.width, h = wright.height;
  // Step n: columns W-n .. W-1 one left, picture column n to column W-1.
  const LONG n = wright.step, s = StepsThisTick(n, w);
  MoveScreen(&frame, w - n, 0, n, h, -s, 0);
  CopyPicture(&frame, w - s, 0, n, 0, s, h);
  wright.step += s;
  WORD result = CompleteArrival(&frame, wright.step, w, w, h);
  EndAppear(&frame);
  return result;
}

WORD WaitWright(STATUS *status) { return CommonWait(status, &wright.step); }

// The picture slides out to the left; the uncovered column is cleared. The
// departure is over once all W steps have run, so no column is left behind.
WORD DisappearWright(STATUS *status) {
  if (!StartDeparture(status, &wright)) return CELL_DONE;
  FRAME frame;
  BeginDisappear(status, &frame);
  const LONG w = wright.width, h = wright.height;
  // Step n: columns 1 .. W-n one left, column W-n cleared.
  const LONG n = wright.step, s = StepsThisTick(n, w);
  if (s > 0) {
    MoveScreen(&frame, s, 0, w - n - s + 1, h, -s, 0);
    FillArea(&frame, w - n - s + 1, w - n, 0, h - 1);
  }
  wright.step += s;
  WORD result = 0;
  if (wright.step >= w) {
    FillArea(&frame, 0, 0, 0, h - 1);
    result = PHASE_DONE;
  }
  EndDisappear(&frame);
  return result;
}

WORD CloseWright(STATUS *status) { return CommonClose(status, &wright.step); }

WORD SetupWleft(STATUS *status) {
  wleft.step = 0;
  return CommonSetup(status, &wleft.width, &wleft.height);
}

// The picture enters at the left edge, its right edge first. The new column
// goes to screen column 1; column 0 keeps what was there until the final
// whole copy.
WORD AppearWleft(STATUS *status) {
  FRAME frame;
  if (!BeginAppear(status, &frame)) return CELL_DONE;
  const LONG w = wleft.width, h = wleft.height;
  // Step n: columns 0 .. n one right, picture column W-n-1 to column 1.
  const LONG n = wleft.step, s = StepsThisTick(n, w);
  MoveScreen(&frame, 1, 0, n, h, s, 0);
  CopyPicture(&frame, 1, 0, w - n - s, 0, s, h);
  wleft.step += s;
  WORD result = CompleteArrival(&frame, wleft.step, w, w, h);
  EndAppear(&frame);
  return result;
}

WORD WaitWleft(STATUS *status) { return CommonWait(status, &wleft.step); }

// The picture slides out to the right; the two columns behind it are
// cleared. Over once all W steps have run, so no column is left behind.
WORD DisappearWleft(STATUS *status) {
  if (!StartDeparture(status, &wleft)) return CELL_DONE;
  FRAME frame;
  BeginDisappear(status, &frame);
  const LONG w = wleft.width, h = wleft.height;
  // Step n: columns n .. W-1 one right, columns n-1 and n cleared.
  const LONG n = wleft.step, s = StepsThisTick(n, w);
  if (s > 0) {
    MoveScreen(&frame, n, 0, w - s - n + 1, h, s, 0);
    FillArea(&frame, n - 1, n + s - 1, 0, h - 1);
  }
  wleft.step += s;
  WORD result = 0;
  if (wleft.step >= w) {
    FillArea(&frame, w, w, 0, h - 1);
    result = PHASE_DONE;
  }
  EndDisappear(&frame);
  return result;
}

WORD CloseWleft(STATUS *status) { return CommonClose(status, &wleft.step); }
