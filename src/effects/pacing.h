// What the pacing layer (transitions in seconds, cells/paced.cpp) needs to
// know of the effects: how many ticks each takes at its classic pace, and how
// Chaos and Order's sorting can run ahead of its drawing. Nothing here changes
// what the classic operations do.
#pragma once
#include <cstdint>

#include "cells/status.h"
#include "platform/win32.h"

// The classic ticks of effect 'index' arriving ('arrival' set) or leaving
// with a width x height picture: the number of Appear (or Disappear) calls
// up to and including the one that reports PHASE_DONE. Random Effect and
// Chaos and Order's arrival (which depends on the shuffle) are not counted
// here (0); an index outside the table gives 0.
uint64_t ClassicTicks(LONG index, bool arrival, LONG width, LONG height);

// Random Effect's current choice (the effect its operations pass on to).
LONG RandomEffectChoice();

// The pairs of the cell's Chaos and Order permutation that are still out of
// order; every exchange of a sorting pass removes one, so the arrival is over
// when this many exchanges have been made. 0 without a permutation (or when
// memory for the count cannot be had).
uint64_t ScrambleDisorder(const STATUS *status);

// Exchanges made by all sorting passes so far (a running count).
uint64_t ScrambleExchanges();

// Runs the sorting pass of the next arrival tick without drawing (the pass
// direction alternates as it does from tick to tick). Its exchanges.
DWORD SkipScramblePass(STATUS *status);
