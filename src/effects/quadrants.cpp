// Quadrants: four corner pieces of the picture grow out from its centre, two
// steps per tick; the departure clears the picture's area at once.
#include "effects/common.h"

namespace {

constexpr LONG kStepsPerTick = 2;

// Picture size, step counter n, step count S, step sizes and current extents.
struct FOURWAYSTATE {
  LONG width;
  LONG height;
  LONG step;
  LONG steps;
  double dx;
  double dy;
  double cx;
  double cy;
};

FOURWAYSTATE fourway;

// S is half the longer side. A picture of at most 1 x 1 pixel has S = 0 and
// no step sizes; its arrival is the final whole copy alone, on the first tick.
void StartSteps(FOURWAYSTATE *state) {
  state->step = 0;
  state->steps = state->width > state->height ? state->width / 2 : state->height / 2;
  state->dx = state->steps ? state->width * 0.5 / state->steps : 0.0;
  state->dy = state->steps ? state->height * 0.5 / state->steps : 0.0;
  state->cx = 0.0;
  state->cy = 0.0;
}

// One step: the four pieces, each CX x CY, placed around the centre (hw, hh).
void DrawPieces(const FRAME *frame, const FOURWAYSTATE *state) {
  const LONG hw = state->width / 2, hh = state->height / 2;
  const LONG cx = LONG(state->cx), cy = LONG(state->cy);
  const LONG dx = LONG(state->dx), dy = LONG(state->dy);
  CopyPicture(frame, hw, hh, 2 * hw - cx - dx, 2 * hh - cy - dy, cx, cy);  // bottom right
  CopyPicture(frame, hw, hh - cy, 2 * hw - cx - dx, hh - cy, cx, cy);      // top right
  CopyPicture(frame, hw - cx, hh - cy, 0, 0, cx, cy);                       // top left
  CopyPicture(frame, hw - cx, hh, 0, 2 * hh - cy - dy, cx, cy);             // bottom left
}

// Whether the pieces of extents (cx, cy) lie wholly inside the picture. The
// pieces only grow, so such pieces cover every pixel of the step before, and
// within one tick that step need not be drawn at all.
bool CoversPieces(const FOURWAYSTATE *state, double cx, double cy) {
  const LONG hw = state->width / 2, hh = state->height / 2;
  const LONG x = LONG(cx), y = LONG(cy), dx = LONG(state->dx), dy = LONG(state->dy);
  return 2 * hw - x - dx >= 0 && 2 * hh - y - dy >= 0 && hh - y >= 0;
}

}  // namespace

WORD SetupFourway(STATUS *status) {
  WORD result = CommonSetup(status, &fourway.width, &fourway.height);
  StartSteps(&fourway);
  return result;
}

WORD AppearFourway(STATUS *status) {
  FRAME frame;
  if (!BeginAppear(status, &frame)) return CELL_DONE;
  for (LONG i = 0; i < kStepsPerTick && fourway.step < fourway.steps; i++) {
    const bool lastOfTick = i + 1 == kStepsPerTick || fourway.step + 1 == fourway.steps;
    if (lastOfTick || !CoversPieces(&fourway, fourway.cx + fourway.dx, fourway.cy + fourway.dy)) {
      DrawPieces(&frame, &fourway);
    }
    fourway.cx += fourway.dx;
    fourway.cy += fourway.dy;
    fourway.step++;
  }
  WORD result = CompleteArrival(&frame, fourway.step, fourway.steps, fourway.width, fourway.height);
  EndAppear(&frame);
  return result;
}

WORD WaitFourway(STATUS *status) {
  if (status->countdown != 0) return 0;
  fourway.cx = 0.0;
  fourway.cy = 0.0;
  fourway.step = 0;
  return PHASE_DONE;
}

WORD DisappearFourway(STATUS *status) {
  LONG w = 0, h = 0;
  if (!ReadPictureSize(status, &w, &h)) return CELL_DONE;
  fourway.width = w;
  fourway.height = h;
  FRAME frame;
  BeginDisappear(status, &frame);
  FillArea(&frame, 0, w - 1, 0, h - 1);
  EndDisappear(&frame);
  return PHASE_DONE;
}

WORD CloseFourway(STATUS *status) { return CommonClose(status, &fourway.step); }
