// The transition effects: the table 'effect' of twelve effects, each a set of
// five phase operations that the picture-cell driver calls once per tick.
#pragma once
#include "cells/status.h"
#include "platform/win32.h"

// Result flags of every effect operation; 0 means "call again next tick".
constexpr WORD PHASE_DONE = 1;  // this phase is finished
constexpr WORD CELL_DONE = 2;   // the cell must end now (failures)

typedef WORD (*EFFECTOPERATION)(STATUS *status);

// One entry of the effect table.
struct EFFECT {
  EFFECTOPERATION setup;      // prepares the cell's picture for drawing
  EFFECTOPERATION appear;     // one tick's worth of the arrival
  EFFECTOPERATION wait;       // decides whether the wait phase is over
  EFFECTOPERATION disappear;  // one tick's worth of the departure
  EFFECTOPERATION close;      // releases what the effect made for the cell
  char name[MAX_PATH];        // display name
  WORD appearChoice;          // nonzero: Random Effect may choose it to arrive
  WORD disappearChoice;       // nonzero: Random Effect may choose it to leave
};

// The table, addressed by the effect indices that picture blocks store; its
// order is fixed. MAXEFFECT is its number of entries (12).
extern const EFFECT effect[];
extern const LONG MAXEFFECT;

// Indices of the table.
enum EffectIndex : LONG {
  EFFECT_NONE = 0,
  EFFECT_SCRAMBLE = 1,
  EFFECT_HSPLIT = 2,
  EFFECT_NCLEAR = 3,
  EFFECT_PLUMMET = 4,
  EFFECT_FOURWAY = 5,
  EFFECT_RANDOM = 6,
  EFFECT_SANDBLAST = 7,
  EFFECT_TILE = 8,
  EFFECT_VSPLIT = 9,
  EFFECT_WLEFT = 10,
  EFFECT_WRIGHT = 11,
};

// The operations. Each takes the cell's record: 'dc' is this tick's device
// context with the cell's palette realised, 'originX'/'originY' the cell's
// screen position, 'image' its picture, 'countdown' the seconds left to wait,
// 'background' the show's background brush.
WORD SetupNone(STATUS *status);
WORD AppearNone(STATUS *status);
WORD WaitNone(STATUS *status);
WORD DisappearNone(STATUS *status);
WORD CloseNone(STATUS *status);

WORD SetupNclear(STATUS *status);
WORD AppearNclear(STATUS *status);
WORD WaitNclear(STATUS *status);
WORD DisappearNclear(STATUS *status);
WORD CloseNclear(STATUS *status);

WORD SetupRandom(STATUS *status);
WORD AppearRandom(STATUS *status);
WORD WaitRandom(STATUS *status);
WORD DisappearRandom(STATUS *status);
WORD CloseRandom(STATUS *status);

WORD SetupWright(STATUS *status);
WORD AppearWright(STATUS *status);
WORD WaitWright(STATUS *status);
WORD DisappearWright(STATUS *status);
WORD CloseWright(STATUS *status);

WORD SetupWleft(STATUS *status);
WORD AppearWleft(STATUS *status);
WORD WaitWleft(STATUS *status);
WORD DisappearWleft(STATUS *status);
WORD CloseWleft(STATUS *status);

WORD SetupHsplit(STATUS *status);
WORD AppearHsplit(STATUS *status);
WORD WaitHsplit(STATUS *status);
WORD DisappearHsplit(STATUS *status);
WORD CloseHsplit(STATUS *status);

WORD SetupVsplit(STATUS *status);
WORD AppearVsplit(STATUS *status);
WORD WaitVsplit(STATUS *status);
WORD DisappearVsplit(STATUS *status);
WORD CloseVsplit(STATUS *status);

WORD SetupFourway(STATUS *status);
WORD AppearFourway(STATUS *status);
WORD WaitFourway(STATUS *status);
WORD DisappearFourway(STATUS *status);
WORD CloseFourway(STATUS *status);

WORD SetupTile(STATUS *status);
WORD AppearTile(STATUS *status);
WORD WaitTile(STATUS *status);
WORD DisappearTile(STATUS *status);
WORD CloseTile(STATUS *status);

WORD SetupScramble(STATUS *status);
WORD AppearScramble(STATUS *status);
WORD WaitScramble(STATUS *status);
WORD DisappearScramble(STATUS *status);
WORD CloseScramble(STATUS *status);

WORD SetupSandblast(STATUS *status);
WORD AppearSandblast(STATUS *status);
WORD WaitSandblast(STATUS *status);
WORD DisappearSandblast(STATUS *status);
WORD CloseSandblast(STATUS *status);

WORD SetupPlummet(STATUS *status);
WORD AppearPlummet(STATUS *status);
WORD WaitPlummet(STATUS *status);
WORD DisappearPlummet(STATUS *status);
WORD ClosePlummet(STATUS *status);

// Crossfade, an effect beside the table (the extension records name it; the
// block's classic fields hold a classic effect in its place). Its Setup takes
// what lies under the cell from the screen; Appear and Disappear blend by the
// time passed since their fade began.
extern const EFFECT crossfadeEffect;
constexpr DWORD kCrossfadeDefaultMs = 1500;  // a fade's length without a transition time
WORD SetupCrossfade(STATUS *status);
WORD AppearCrossfade(STATUS *status);
WORD WaitCrossfade(STATUS *status);
WORD DisappearCrossfade(STATUS *status);
WORD CloseCrossfade(STATUS *status);

// The blend weight (0 .. 256) 'elapsed' ms into a fade of 'duration' ms;
// 256 from the end on (and for a duration of 0).
LONG CrossfadeWeight(DWORD elapsed, DWORD duration);
// The lengths of the arrival's and the departure's fade of the next cells.
void SetCrossfadeTimes(DWORD arrivalMs, DWORD departureMs);
// Takes w x h of the screen at (x, y) as what a departure fades to (until the
// next Setup or capture). FALSE when it cannot be read.
BOOL CaptureCrossfadeBase(HDC dc, LONG x, LONG y, LONG w, LONG h);
// Frees everything the crossfade holds.
void ReleaseCrossfade();
