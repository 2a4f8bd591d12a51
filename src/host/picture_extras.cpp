// Picture extras: the sequencer's side of the crossfade and the motion. The
// state of the one picture on the screen is kept here, as the effects keep
// theirs.
#include "host/picture_extras.h"

#include <cstring>

#include "cells/motion.h"
#include "cells/picture.h"
#include "effects/effect.h"
#include "imaging/dib.h"
#include "imaging/palette.h"
#include "showfile/extension.h"

namespace {

struct EXTRASSTATE {
  bool active;          // the block's records act on this display
  DWORD arrival;        // EXTEFFECT_ of the arrival and the departure
  DWORD departure;
  bool moving;          // the block has a playable motion
  MOTIONPLAN plan;
  PIXELS first, last;   // the frames at the start and at the end of the wait
  PIXELS frame;         // a band of the frame being drawn
  PRESENTER presenter;
  UINT_PTR timer;       // the frame timer, 0 when not running
  DWORD secondsStart;   // when the cell's seconds timer started
  bool waiting;         // the wait's pacing below has been worked out
  DWORD waitStart, waitEnd;
  bool showingLast;     // the cell's picture holds the last frame
};

EXTRASSTATE extras;

DWORD ChosenEffect(DWORD stored) { return stored == EXTEFFECT_CROSSFADE ? stored : EXTEFFECT_CLASSIC; }

// Reads the motion and makes its first and last frames; false when the block
// stands still.
bool PlanBlockMotion(HDC dc, const BLOCK *block, const PICTUREFIT *fit, HGLOBAL stored) {
  EXTMOTION motion;
  if (!GetBlockExtensionRecord(block, EXT_MOTION, &motion)) return false;
  LONG screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
  if (!PlanMotion(dc, stored ? stored : block->data, &motion, screenW, screenH, &extras.plan)) return false;
  if (fit && fit->resample) {
    // On a screen of another size the area is what the fitted picture's
    // would be: the stored picture's size scaled by the fit, over the margin.
    MotionArea(fit->window.scaledWidth, fit->window.scaledHeight, motion.margin, screenW, screenH,
               &extras.plan.areaWidth, &extras.plan.areaHeight);
  }
  if (MotionFrame(&extras.plan, 0, &extras.first) && MotionFrame(&extras.plan, kMotionEnd, &extras.last)) return true;
  FreeMotion(&extras.plan);
  FreePixels(&extras.first);
  FreePixels(&extras.last);
  return false;
}

// The wait's end as the sequencer's seconds timer will count it down: the
// countdown starts at waitTime when the wait begins and drops on each whole
// second after the timer was started.
void PaceWait(const STATUS *cell, DWORD now) {
  extras.waiting = true;
  extras.waitStart = now;
  LONG seconds = cell->countdown > 0 ? cell->countdown : 0;
  if (seconds == 0) {
    extras.waitEnd = now;
    return;
  }
  DWORD sinceStart = now - extras.secondsStart;
  DWORD nextTick = extras.secondsStart + (sinceStart / 1000 + 1) * 1000;
  extras.waitEnd = nextTick + DWORD(seconds - 1) * 1000;
}

// The motion's progress (0 .. kMotionEnd) at 'now'; the end once the
// countdown is over.
LONG WaitProgress(const STATUS *cell, DWORD now) {
  if (cell->countdown <= 0) return kMotionEnd;
  DWORD span = extras.waitEnd - extras.waitStart, passed = now - extras.waitStart;
  if (span == 0 || passed >= span) return kMotionEnd;
  return LONG((uint64_t(passed) * kMotionEnd) / span);
}

void DrawMotion(HDC dc, STATUS *cell) {
  DWORD now = GetTickCount();
  if (!extras.waiting) PaceWait(cell, now);
  ShowMotionFrame(&extras.plan, WaitProgress(cell, now), dc, cell->originX, cell->originY, &extras.frame);
}

}  // namespace

bool PictureExtrasWanted(const BLOCK *block) {
  return devicebits > 8 && block->blockType == TAG_IMAG && block->extraData;
}

bool PictureExtrasMoving() { return extras.moving; }

HGLOBAL BeginPictureExtras(HDC dc, const BLOCK *block, const PICTUREFIT *fit, HGLOBAL stored) {
  EndPictureExtras(nullptr);
  if (!PictureExtrasWanted(block)) return nullptr;
  DWORD effects[2] = {0, 0};
  if (GetBlockExtensionRecord(block, EXT_EFFECTS, &effects)) {
    extras.arrival = ChosenEffect(effects[0]);
    extras.departure = ChosenEffect(effects[1]);
  }
  DWORD times[2] = {0, 0};
  GetBlockExtensionRecord(block, EXT_TRANSITION, &times);
  SetCrossfadeTimes(times[0] ? times[0] : kCrossfadeDefaultMs, times[1] ? times[1] : kCrossfadeDefaultMs);
  extras.moving = PlanBlockMotion(dc, block, fit, stored);
  extras.active = extras.moving || extras.arrival || extras.departure;
  return extras.moving ? DibFromPixels(&extras.first) : nullptr;
}

void AttachPictureExtras(STATUS *cell) {
  if (!extras.active) return;
  cell->arrival = extras.arrival == EXTEFFECT_CROSSFADE ? &crossfadeEffect : nullptr;
  cell->departure = extras.departure == EXTEFFECT_CROSSFADE ? &crossfadeEffect : nullptr;
}

int PictureExtrasOrigin(LONG *x, LONG *y, LONG *w, LONG *h, const BLOCK *block) {
  if (extras.moving) {
    PlaceImage(x, y, block, extras.plan.areaWidth, extras.plan.areaHeight);
    if (w) *w = extras.plan.areaWidth;
    if (h) *h = extras.plan.areaHeight;
    return 1;
  }
  if (!w || !h) return GetImageOrigin(x, y, block);
  if (!GetBitmapDimensions(block->data, w, h, nullptr, nullptr)) return 0;
  return GetImageOrigin(x, y, block);
}

void StartPictureExtras(HWND window, HDC dc, LONG x, LONG y, const STATUS *cell) {
  if (!extras.active) return;
  extras.secondsStart = GetTickCount();
  if (extras.departure == EXTEFFECT_CROSSFADE && dc) CaptureCrossfadeBase(dc, x, y, cell->width, cell->height);
  extras.timer = SetTimer(window, FRAME_TIMER, kFrameIntervalMs, nullptr);
}

bool FramePaced(const STATUS *cell) {
  if (!extras.active || cell->activeEffect == CELL_NOT_ACTIVE) return false;
  switch (cell->phase) {
    case 1:
      return extras.arrival == EXTEFFECT_CROSSFADE;
    case 2:
      return extras.moving;
    case 3:
      return extras.departure == EXTEFFECT_CROSSFADE;
    default:
      return false;
  }
}

void PictureExtrasBeforeTick(STATUS *cell) {
  if (!extras.moving || !extras.showingLast || cell->activeEffect != CELL_NOT_ACTIVE) return;
  if (PixelsIntoDib(&extras.first, cell->image)) extras.showingLast = false;
}

void PictureExtrasFrame(HWND window, HDC dc, STATUS *cell) {
  if (!FramePaced(cell)) return;
  bool wait = cell->phase == 2;
  if (wait) DrawMotion(dc, cell);
  HandleOnceCell(window, dc, cell);
  // The departure acts on the picture as it stands at the end of the wait.
  if (wait && cell->phase != 2) {
    extras.waiting = false;
    if (PixelsIntoDib(&extras.last, cell->image)) extras.showingLast = true;
  }
}

void EndPictureExtras(HWND window) {
  if (extras.timer && window) KillTimer(window, extras.timer);
  FreeMotion(&extras.plan);
  FreePixels(&extras.first);
  FreePixels(&extras.last);
  FreePixels(&extras.frame);
  ReleasePresenter(&extras.presenter);
  ReleaseCrossfade();
  memset(&extras, 0, sizeof extras);
}
