// Transitions and moving texts in seconds: a pacing layer over the picture
// and text drivers. Each tick it runs as many of the cell's classic steps as
// the time elapsed calls for, so the frames shown are classic frames (some of
// them) and the end is the classic end, whatever the picture's size, the
// screen's size or the timer's real period.
#pragma once
#include <cstdint>

#include "cells/status.h"
#include "platform/win32.h"
#include "showfile/blocks.h"

// The timer interval of a paced block, in milliseconds. Any period works (the
// steps follow the clock); this one gives about 60 frames a second.
constexpr UINT kPacedTickMs = 15;

// The pace of the cell on screen and how far its current phase has come.
struct PACE {
  DWORD arrivalMs;     // the arrival takes this long; 0: the classic pace
  DWORD departureMs;   // the same for the departure
  DWORD crossingMs;    // a moving text crosses the screen's width in this; 0: classic
  DWORD classicMs;     // the classic tick of the block (81 - speed), for a phase left at 0
  DWORD lastClassic;   // the clock at the last classic tick of such a phase
  WORD phase;          // the picture phase the counts are for (0: none begun)
  DWORD start;         // the clock when that phase (or the moving text) began
  LONG effect;         // the effect running the phase (Random Effect's choice)
  bool disorder;       // Chaos and Order's arrival: 'total' counts pairs out of order
  uint64_t total;      // classic ticks of the phase (or pairs out of order)
  uint64_t done;       // of them, done so far
  uint64_t exchanges;  // Chaos and Order: the exchange count when the phase began
};

// Sets up 'pace' for a new block: arrival and departure in milliseconds for a
// picture, or the crossing time of a moving text (0 each: the classic pace,
// one classic tick every 'classicMs' of the clock).
void BeginPace(PACE *pace, DWORD arrivalMs, DWORD departureMs, DWORD crossingMs, DWORD classicMs);

// True when 'pace' changes anything (else the classic drivers run alone).
bool IsPaced(const PACE *pace);

// One tick of a paced picture cell at clock time 'now' (milliseconds): the
// setup and the wait run as in HandleOnceCell, one call per tick; a phase
// left at 0 runs one classic tick per classicMs of the clock; in a paced
// arrival or departure the phase's classic steps run as far as the time
// elapsed since the phase began calls for (none in a tick that comes early),
// the last one when the phase's time is up. A phase of a single classic tick
// runs at once.
void HandlePacedCell(HWND window, HDC dc, STATUS *status, PACE *pace, DWORD now);

// One tick of a paced moving text (kinds 2 and 3, 4 pixels a classic step) at
// 'now': the text is drawn at the classic place the time elapsed calls for,
// crossing 'screenWidth' pixels in pace->crossingMs; a tick that comes before
// the next place draws nothing. Other kinds run HandleOnceTextCell as it is.
void HandlePacedText(HWND window, HDC dc, STATUS *status, const SCRTEXT *header, HGLOBAL blockText,
                     PACE *pace, LONG screenWidth, DWORD now);
