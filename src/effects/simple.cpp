// The simple effects: None (the whole picture at once), No Clear (as None,
// but the picture stays when it leaves) and Random Effect (another effect,
// chosen at random for each arrival and departure).
#include "effects/common.h"
#include "effects/pacing.h"

namespace {

// Width and height of the picture each effect works on.
struct SIZESTATE {
  LONG width;
  LONG height;
};

SIZESTATE none;
SIZESTATE nclear;

// Random Effect's current choice, an index into the table.
LONG randomChoice = EFFECT_NONE;

WORD AppearWhole(STATUS *status, const SIZESTATE *state) {
  FRAME frame;
  if (!BeginAppear(status, &frame)) return CELL_DONE;
  CopyPicture(&frame, 0, 0, 0, 0, state->width, state->height);
  EndAppear(&frame);
  return PHASE_DONE;
}

// Draws a new choice that differs from the current one and that the table
// allows for an arrival ('arrival' set) or a departure.
void ChooseRandomEffect(bool arrival) {
  for (;;) {
    LONG r = LONG(RandomBelow(DWORD(MAXEFFECT)));
    WORD allowed = arrival ? effect[r].appearChoice : effect[r].disappearChoice;
    if (r != randomChoice && allowed) {
      randomChoice = r;
      return;
    }
  }
}

}  // namespace

WORD SetupNone(STATUS *status) { return CommonSetup(status, &none.width, &none.height); }
WORD AppearNone(STATUS *status) { return AppearWhole(status, &none); }
WORD WaitNone(STATUS *status) { return CommonWait(status, nullptr); }
WORD DisappearNone(STATUS *status) { return ClearCellArea(status); }

WORD CloseNone(STATUS *status) {
  DeleteCellBitmap(status);
  return PHASE_DONE;
}

WORD SetupNclear(STATUS *status) { return CommonSetup(status, &nclear.width, &nclear.height); }
WORD AppearNclear(STATUS *status) { return AppearWhole(status, &nclear); }
WORD WaitNclear(STATUS *status) { return CommonWait(status, nullptr); }
WORD DisappearNclear(STATUS *status) { return PHASE_DONE; }

WORD CloseNclear(STATUS *status) {
  DeleteCellBitmap(status);
  return PHASE_DONE;
}

WORD SetupRandom(STATUS *status) {
  ChooseRandomEffect(true);
  return effect[randomChoice].setup(status);
}

WORD AppearRandom(STATUS *status) { return effect[randomChoice].appear(status); }

// The departure is chosen when the wait is over (exactly PHASE_DONE), since
// only the arriving effect's Wait runs.
WORD WaitRandom(STATUS *status) {
  WORD result = effect[randomChoice].wait(status);
  if (result == PHASE_DONE) ChooseRandomEffect(false);
  return result;
}

WORD DisappearRandom(STATUS *status) { return effect[randomChoice].disappear(status); }
WORD CloseRandom(STATUS *status) { return effect[randomChoice].close(status); }

LONG RandomEffectChoice() { return randomChoice; }
