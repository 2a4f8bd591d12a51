// The classic length of every effect in ticks, worked out from its per-tick
// step limits and completion rules (the wipes, splits and quadrants of
// wipes.cpp, splits.cpp and quadrants.cpp; the piece lists of tile.cpp,
// sandstorm.cpp and plummet.cpp).
#include "effects/pacing.h"

#include "effects/effect.h"

namespace {

uint64_t CeilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// Ticks of a loop of 'perTick' steps that completes once 'last' - 1 steps are
// done (the completion rule of the step-by-step arrivals): at least one.
uint64_t StepTicks(uint64_t last, uint64_t perTick) {
  return last <= 1 ? 1 : CeilDiv(last - 1, perTick);
}

// Tile: 16 tiles of 8 x 8 per tick, and the tick that finds none left.
uint64_t TileTicks(uint64_t w, uint64_t h) { return CeilDiv(CeilDiv(w, 8) * CeilDiv(h, 8), 16) + 1; }

// Sandstorm: 1024 pixels per tick, the phase ending with the last of them.
uint64_t SandTicks(uint64_t w, uint64_t h) {
  const uint64_t n = w * h;
  return n == 0 ? 1 : CeilDiv(n, 1024);
}

// Plummet: 16-pixel strips one after another, 16 rows per tick, a strip done
// at its H-th row (both ways); then the tick that finds no strip left.
uint64_t PlummetTicks(uint64_t w, uint64_t h) {
  return CeilDiv(w, 16) * (h == 0 ? 1 : CeilDiv(h, 16)) + 1;
}

// The wipes' and Horizontal Split's departures: 6 columns per tick, over once
// all W steps have run (so no column is left behind).
uint64_t AllColumnTicks(uint64_t w) { return w == 0 ? 1 : CeilDiv(w, 6); }

// Quadrants' arrival: S = half the longer side, two steps per tick.
uint64_t FourwayTicks(uint64_t w, uint64_t h) {
  const uint64_t s = w > h ? w / 2 : h / 2;
  return s == 0 ? 1 : StepTicks(s, 2);
}

}  // namespace

uint64_t ClassicTicks(LONG index, bool arrival, LONG width, LONG height) {
  const uint64_t w = width > 0 ? uint64_t(width) : 0, h = height > 0 ? uint64_t(height) : 0;
  switch (index) {
    case EFFECT_NONE:
    case EFFECT_NCLEAR:
      return 1;
    case EFFECT_SCRAMBLE:
      return arrival ? 0 : 1;
    case EFFECT_FOURWAY:
      return arrival ? FourwayTicks(w, h) : 1;
    case EFFECT_WLEFT:
    case EFFECT_WRIGHT:
    case EFFECT_HSPLIT:
      return arrival ? StepTicks(w, 6) : AllColumnTicks(w);
    case EFFECT_VSPLIT:
      return StepTicks(h, 5);
    case EFFECT_TILE:
      return TileTicks(w, h);
    case EFFECT_SANDBLAST:
      return SandTicks(w, h);
    case EFFECT_PLUMMET:
      return PlummetTicks(w, h);
    default:
      return 0;
  }
}
