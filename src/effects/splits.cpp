// Horizontal Split (the top half slides in from the right, the bottom half
// from the left, 6 columns per tick) and Vertical Split (the left half rises
// from the bottom, the right half descends from the top, 5 rows per tick).
#include "effects/common.h"

namespace {

constexpr LONG kColumnsPerTick = 6;
constexpr LONG kRowsPerTick = 5;

// Picture width and height, and the step counter.
struct SPLITSTATE {
  LONG width;
  LONG height;
  LONG step;
};

SPLITSTATE hsplit;
SPLITSTATE vsplit;

// A tick's steps are drawn in one go: s single-pixel shifts, each adding one
// row or column, come to one shift by s with s new rows or columns, which
// leaves the screen exactly as the single steps would. The steps still to
// run, at most 'perTick', while the step counter stays below 'last'.
LONG StepsThisTick(LONG step, LONG last, LONG perTick) {
  const LONG left = last - step;
  return left < 0 ? 0 : left < perTick ? left : perTick;
}

}  // namespace

WORD SetupHsplit(STATUS *status) {
  hsplit.step = 0;
  return CommonSetup(status, &hsplit.width, &hsplit.height);
}

// Top half (rows 0 .. h-1) from the right, bottom half (rows h .. 2h-1) from
// the left; with an odd height the last row comes with the final copy.
WORD AppearHsplit(STATUS *status) {
  FRAME frame;
  if (!BeginAppear(status, &frame)) return CELL_DONE;
  const LONG w = hsplit.width, h = hsplit.height / 2;
  // Step n: top columns W-n .. W-1 one left, picture column n to column
  // W-1; bottom columns 0 .. n-1 one right, picture column W-n-1 to column 0.
  const LONG n = hsplit.step, s = StepsThisTick(n, w, kColumnsPerTick);
  MoveScreen(&frame, w - n, 0, n, h, -s, 0);
  CopyPicture(&frame, w - s, 0, n, 0, s, h);
  MoveScreen(&frame, 0, h, n, h, s, 0);
  CopyPicture(&frame, 0, h, w - n - s, h, s, h);
  hsplit.step += s;
  WORD result = CompleteArrival(&frame, hsplit.step, w, w, hsplit.height);
  EndAppear(&frame);
  return result;
}

WORD WaitHsplit(STATUS *status) { return CommonWait(status, &hsplit.step); }

// The top half slides out to the left, the bottom half (with the odd last
// row) to the right. Over once all W steps have run, so no column is left.
WORD DisappearHsplit(STATUS *status) {
  if (!ReadPictureSize(status, &hsplit.width, &hsplit.height)) return CELL_DONE;
  FRAME frame;
  BeginDisappear(status, &frame);
  const LONG w = hsplit.width, hh = hsplit.height, h = hh / 2;
  // Step n: top columns 1 .. W-n-1 one left, column W-n cleared (column
  // W-n-1 keeps its pixels, so over s steps it holds those of column W-n-1
  // shifted by s - 1); bottom columns n .. W-2 one right, columns n-1 and n
  // cleared.
  const LONG n = hsplit.step, s = StepsThisTick(n, w, kColumnsPerTick);
  if (s > 0) {
    MoveScreen(&frame, s, 0, w - n - s, h, -s, 0);
    if (s > 1) MoveScreen(&frame, w - n - 1, 0, 1, h, -(s - 1), 0);
    FillArea(&frame, w - n - s + 1, w - n, 0, h - 1);
    MoveScreen(&frame, n, h, w - s - n, h, s, 0);
    FillArea(&frame, n - 1, n + s - 1, h, hh - 1);
  }
  hsplit.step += s;
  WORD result = 0;
  if (hsplit.step >= w) {
    FillArea(&frame, 0, 0, 0, h - 1);
    FillArea(&frame, w, w, h, hh - 1);
    result = PHASE_DONE;
  }
  EndDisappear(&frame);
  return result;
}

WORD CloseHsplit(STATUS *status) { return CommonClose(status, &hsplit.step); }

WORD SetupVsplit(STATUS *status) {
  vsplit.step = 0;
  return CommonSetup(status, &vsplit.width, &vsplit.height);
}

// Left half (columns 0 .. w2-1) rises from the bottom edge, right half
// (columns w2 .. 2 w2-1) descends from the top edge. Each new row is drawn
// on the edge row before the shift, so it moves on at once and also stays
// there; with an odd width the last column comes with the final copy.
WORD AppearVsplit(STATUS *status) {
  FRAME frame;
  if (!BeginAppear(status, &frame)) return CELL_DONE;
  const LONG h = vsplit.height, w2 = vsplit.width / 2;
  // Step n: picture row n to row H-1 and rows H-n .. H-1 one up (left);
  // picture row H-n-1 to row 0 and rows 0 .. n-1 one down (right). Step 0
  // moves nothing, so it is drawn on its own.
  LONG s = StepsThisTick(vsplit.step, h - 1, kRowsPerTick);
  if (s > 0 && vsplit.step == 0) {
    CopyPicture(&frame, 0, h - 1, 0, 0, w2, 1);
    CopyPicture(&frame, w2, 0, w2, h - 1, w2, 1);
    vsplit.step++;
    s--;
  }
  if (s > 0) {
    const LONG n = vsplit.step;
    MoveScreen(&frame, 0, h - n, w2, n, 0, -s);
    CopyPicture(&frame, 0, h - s - 1, 0, n, w2, s);
    CopyPicture(&frame, 0, h - 1, 0, n + s - 1, w2, 1);
    MoveScreen(&frame, w2, 0, w2, n, 0, s);
    CopyPicture(&frame, w2, 1, w2, h - n - s, w2, s);
    CopyPicture(&frame, w2, 0, w2, h - n - s, w2, 1);
    vsplit.step += s;
  }
  WORD result = CompleteArrival(&frame, vsplit.step, h, vsplit.width, h);
  EndAppear(&frame);
  return result;
}

WORD WaitVsplit(STATUS *status) { return CommonWait(status, &vsplit.step); }

// The left half sinks out at the bottom, the right half (columns w2 .. W,
// the border column included) rises out at the top. Over once all H steps
// have run, so no row is left behind.
WORD DisappearVsplit(STATUS *status) {
  if (!ReadPictureSize(status, &vsplit.width, &vsplit.height)) return CELL_DONE;
  FRAME frame;
  BeginDisappear(status, &frame);
  const LONG w = vsplit.width, h = vsplit.height, w2 = w / 2;
  // Step n: left rows n .. H-1 one down, rows n-1 .. n+1 cleared; right
  // rows 1 .. H-n one up, rows H-n-1 .. H-n cleared.
  const LONG n = vsplit.step, s = StepsThisTick(n, h, kRowsPerTick);
  if (s > 0) {
    MoveScreen(&frame, 0, n + 1, w2, h - s - n, 0, s);
    FillArea(&frame, 0, w2 - 1, n - 1, n + s);
    MoveScreen(&frame, w2, s, w - w2 + 1, h - n - s, 0, -s);
    FillArea(&frame, w2, w, h - n - s, h - n);
  }
  vsplit.step += s;
  EndDisappear(&frame);
  return vsplit.step >= h ? PHASE_DONE : 0;
}

WORD CloseVsplit(STATUS *status) { return CommonClose(status, &vsplit.step); }
