// The effect table: the twelve effects in the order of the indices that
// picture blocks store, with their names and Random Effect's choice flags.
#include "effects/effect.h"

// ChooseRandomEffect draws its row index below this bound, so it has to equal the number of rows
// in the table: a larger value would let the draw index past the last row, a smaller one would
// keep the last rows from being drawn.
const LONG MAXEFFECT = 12;

// Random Effect keeps a row index and calls through that row, so its own row (index 6) has both
// flags 0; if drawn, it would call itself without end. A draw repeats until it finds a row that
// differs from the current choice and has the flag for that direction set, so each flag must stay
// set in at least two rows or the loop may never finish. Quadrants (index 5), with flags 1 and 0,
// can be drawn for an arrival but not for a departure.
const EFFECT effect[] = {
    {.setup = SetupNone, .appear = AppearNone, .wait = WaitNone, .disappear = DisappearNone,
     .close = CloseNone, .name = "None", .appearChoice = 0, .disappearChoice = 0},
    {.setup = SetupScramble, .appear = AppearScramble, .wait = WaitScramble,
     .disappear = DisappearScramble, .close = CloseScramble, .name = "Chaos and Order",
     .appearChoice = 1, .disappearChoice = 0},
    {.setup = SetupHsplit, .appear = AppearHsplit, .wait = WaitHsplit, .disappear = DisappearHsplit,
     .close = CloseHsplit, .name = "Horizontal Split", .appearChoice = 1, .disappearChoice = 1},
    {.setup = SetupNclear, .appear = AppearNclear, .wait = WaitNclear, .disappear = DisappearNclear,
     .close = CloseNclear, .name = "No Clear", .appearChoice = 0, .disappearChoice = 0},
    {.setup = SetupPlummet, .appear = AppearPlummet, .wait = WaitPlummet,
     .disappear = DisappearPlummet, .close = ClosePlummet, .name = "Plummet", .appearChoice = 1,
     .disappearChoice = 1},
    {.setup = SetupFourway, .appear = AppearFourway, .wait = WaitFourway,
     .disappear = DisappearFourway, .close = CloseFourway, .name = "Quadrants", .appearChoice = 1,
     .disappearChoice = 0},
    {.setup = SetupRandom, .appear = AppearRandom, .wait = WaitRandom, .disappear = DisappearRandom,
     .close = CloseRandom, .name = "Random Effect", .appearChoice = 0, .disappearChoice = 0},
    {.setup = SetupSandblast, .appear = AppearSandblast, .wait = WaitSandblast,
     .disappear = DisappearSandblast, .close = CloseSandblast, .name = "Sandstorm",
     .appearChoice = 1, .disappearChoice = 1},
    {.setup = SetupTile, .appear = AppearTile, .wait = WaitTile, .disappear = DisappearTile,
     .close = CloseTile, .name = "Tile", .appearChoice = 1, .disappearChoice = 1},
    {.setup = SetupVsplit, .appear = AppearVsplit, .wait = WaitVsplit, .disappear = DisappearVsplit,
     .close = CloseVsplit, .name = "Vertical Split", .appearChoice = 1, .disappearChoice = 1},
    {.setup = SetupWleft, .appear = AppearWleft, .wait = WaitWleft, .disappear = DisappearWleft,
     .close = CloseWleft, .name = "Wipe in from Left", .appearChoice = 1, .disappearChoice = 1},
    {.setup = SetupWright, .appear = AppearWright, .wait = WaitWright,
     .disappear = DisappearWright, .close = CloseWright, .name = "Wipe in from Right",
     .appearChoice = 1, .disappearChoice = 1},
};

// Only the row count is checked here, against a literal, so a new row means changing this number
// and MAXEFFECT together; two swapped rows would still compile.
static_assert(sizeof(effect) / sizeof(effect[0]) == 12, "twelve effects");
