// The pacing layer of transitions and moving texts in seconds: the classic
// drivers run several steps per tick, as many as the clock calls for.
#include "cells/paced.h"

#include "cells/picture.h"
#include "cells/text.h"
#include "effects/effect.h"
#include "effects/pacing.h"

namespace {

// A phase whose time is up runs on to its end, but never more than this many
// classic ticks in one timer tick (a count that came out too low must not
// stall the window).
constexpr uint64_t kMostStepsPerTick = 1u << 16;

constexpr LONG kScrollStep = 4;  // pixels a moving text moves per classic tick

bool PicturePhase(WORD phase) { return phase == 1 || phase == 3; }

DWORD PhaseMs(const PACE *pace, WORD phase) { return phase == 1 ? pace->arrivalMs : pace->departureMs; }

// The effect that runs the phase: Random Effect passes on to its choice,
// which is made before the phase begins (in Setup and in Wait).
LONG RunningEffect(const STATUS *status, WORD phase) {
  LONG index = phase == 1 ? status->appearEffect : status->disappearEffect;
  return index == EFFECT_RANDOM ? RandomEffectChoice() : index;
}

// Starts counting 'status''s current phase at 'now'.
void StartPhase(PACE *pace, const STATUS *status, DWORD now) {
  pace->phase = status->phase;
  pace->start = now;
  pace->done = 0;
  pace->effect = RunningEffect(status, status->phase);
  pace->disorder = status->phase == 1 && pace->effect == EFFECT_SCRAMBLE;
  pace->exchanges = ScrambleExchanges();
  pace->total = pace->disorder ? ScrambleDisorder(status)
                               : ClassicTicks(pace->effect, status->phase == 1, status->width, status->height);
}

// The share of 'total' due after 'elapsed' of 'ms' milliseconds (all of it
// once the time is up).
uint64_t DueBy(uint64_t total, DWORD elapsed, DWORD ms) {
  if (elapsed >= ms) return total;
  return total * elapsed / ms;
}

bool StillIn(const STATUS *status, WORD phase) {
  return status->phase == phase && status->activeEffect != CELL_NOT_ACTIVE;
}

// Chaos and Order's arrival: sorting passes run ahead without drawing until
// the pairs put in order reach their share of the time; then one classic
// tick draws the blocks (and sorts once more). A tick that is ahead draws
// nothing; when the time is up the sort runs to its end and the finished
// picture is drawn.
void RunScramble(HWND window, HDC dc, STATUS *status, PACE *pace, DWORD elapsed, DWORD ms) {
  const uint64_t due = DueBy(pace->total, elapsed, ms);
  uint64_t sorted = ScrambleExchanges() - pace->exchanges;
  if (sorted >= due && elapsed < ms && pace->done > 0) return;
  while (sorted < due && SkipScramblePass(status) != 0) sorted = ScrambleExchanges() - pace->exchanges;
  HandleOnceCell(window, dc, status);
  pace->done++;
}

// Any other effect: classic ticks up to the share of the time; once the time
// is up, on to the phase's end.
void RunSteps(HWND window, HDC dc, STATUS *status, PACE *pace, DWORD elapsed, DWORD ms) {
  const WORD phase = status->phase;
  uint64_t due = pace->total <= 1 ? 1 : DueBy(pace->total, elapsed, ms);
  if (elapsed >= ms) due = UINT64_MAX;
  for (uint64_t n = 0; pace->done < due && n < kMostStepsPerTick && StillIn(status, phase); n++) {
    HandleOnceCell(window, dc, status);
    pace->done++;
  }
}

}  // namespace

void BeginPace(PACE *pace, DWORD arrivalMs, DWORD departureMs, DWORD crossingMs, DWORD classicMs) {
  *pace = PACE{};
  pace->arrivalMs = arrivalMs;
  pace->departureMs = departureMs;
  pace->crossingMs = crossingMs;
  pace->classicMs = classicMs;
}

bool IsPaced(const PACE *pace) { return pace->arrivalMs || pace->departureMs || pace->crossingMs; }

void HandlePacedCell(HWND window, HDC dc, STATUS *status, PACE *pace, DWORD now) {
  const bool setUp = status->activeEffect != CELL_NOT_ACTIVE;
  const WORD phase = status->phase;
  if (setUp && PicturePhase(phase) && PhaseMs(pace, phase) == 0) {
    // A phase at the classic pace: one classic tick per classic interval.
    if (DWORD(now - pace->lastClassic) < pace->classicMs && pace->phase == phase) return;
    pace->phase = phase;
    pace->lastClassic = now;
    HandleOnceCell(window, dc, status);
    return;
  }
  if (!setUp || !PicturePhase(phase)) {
    HandleOnceCell(window, dc, status);
    // The next phase is counted from the tick that began it (the arrival
    // from the setup tick, the departure from the tick whose wait ended).
    if (PicturePhase(status->phase) && status->activeEffect != CELL_NOT_ACTIVE) StartPhase(pace, status, now);
    return;
  }
  if (pace->phase != phase) StartPhase(pace, status, now);
  const DWORD ms = PhaseMs(pace, phase);
  const DWORD elapsed = now - pace->start;
  if (pace->disorder) {
    RunScramble(window, dc, status, pace, elapsed, ms);
  } else {
    RunSteps(window, dc, status, pace, elapsed, ms);
  }
  if (PicturePhase(status->phase) && status->phase != phase && status->activeEffect != CELL_NOT_ACTIVE) {
    StartPhase(pace, status, now);
  }
}

void HandlePacedText(HWND window, HDC dc, STATUS *status, const SCRTEXT *header, HGLOBAL blockText,
                     PACE *pace, LONG screenWidth, DWORD now) {
  const bool moving = header->kind == 2 || header->kind == 3;
  if (!moving || pace->crossingMs == 0 || screenWidth <= 0) {
    HandleOnceTextCell(window, dc, status, header, blockText);
    return;
  }
  if (pace->phase == 0) {
    pace->phase = 1;
    pace->start = now;
    pace->done = 0;
  }
  // Steps due: screenWidth pixels per crossingMs, kScrollStep per step; the
  // first step (the text at its starting place) is due at once.
  const uint64_t elapsed = DWORD(now - pace->start);
  const uint64_t due = 1 + elapsed * uint64_t(screenWidth) / (uint64_t(pace->crossingMs) * kScrollStep);
  if (due <= pace->done) return;
  // Steps over places in between, never past the last place of the pass
  // (the driver wraps the text after drawing that one).
  const uint64_t skip = due - pace->done - 1;
  const int64_t textWidth = status->textRect.right - status->textRect.left;
  const int64_t toLast = status->scrollOffset >= -textWidth ? (status->scrollOffset + textWidth) / kScrollStep : 0;
  const int64_t steps = int64_t(skip) < toLast ? int64_t(skip) : toLast;
  status->scrollOffset = LONG(status->scrollOffset - steps * kScrollStep);
  pace->done = due;
  HandleOnceTextCell(window, dc, status, header, blockText);
}
