// Crossfade: the picture fades in over what lies under it and, leaving,
// fades out to it again, paced by the time that has passed (not by ticks).
// It stands beside the classic table; the show's extension records name it.
#include <cstring>

#include "effects/common.h"
#include "imaging/frames.h"

namespace {

struct CROSSFADESTATE {
  PIXELS base;          // what lies under the cell
  PIXELS picture;       // the cell's picture as it arrives or as it leaves
  PIXELS frame;         // a band of the frame being drawn
  PRESENTER presenter;
  DWORD start;          // GetTickCount when the running fade began
  DWORD arrivalMs;
  DWORD departureMs;
  bool departing;       // the departure's fade has begun
};

CROSSFADESTATE fade = {{}, {}, {}, {}, 0, kCrossfadeDefaultMs, kCrossfadeDefaultMs, false};

// The base as a solid area of the background brush's colour, for a
// departure with nothing captured under the cell.
BOOL SolidBase(const STATUS *status, LONG w, LONG h) {
  LOGBRUSH brush;
  memset(&brush, 0, sizeof brush);
  if (status->background) GetObjectA(status->background, sizeof brush, &brush);
  if (!AllocatePixels(&fade.base, w, h)) return FALSE;
  COLORREF c = brush.lbColor;
  DWORD pixel = (DWORD(GetRValue(c)) << 16) | (DWORD(GetGValue(c)) << 8) | GetBValue(c);
  for (size_t i = 0, n = size_t(w) * size_t(h); i < n; ++i) fade.base.bits[i] = pixel;
  return TRUE;
}

// Draws the frame 'from' -> 'to' for the time passed against 'duration';
// PHASE_DONE once it has drawn 'to' itself.
WORD DrawFade(STATUS *status, const PIXELS *from, const PIXELS *to, DWORD duration) {
  LONG weight = CrossfadeWeight(GetTickCount() - fade.start, duration);
  if (!ShowBlend(from, to, weight, status->dc, status->originX, status->originY, &fade.frame)) return CELL_DONE;
  return weight >= 256 ? PHASE_DONE : 0;
}

bool SameSize(const PIXELS *a, const PIXELS *b) { return a->width == b->width && a->height == b->height; }

}  // namespace

LONG CrossfadeWeight(DWORD elapsed, DWORD duration) {
  if (duration == 0 || elapsed >= duration) return 256;
  return LONG((uint64_t(elapsed) * 256) / duration);
}

void SetCrossfadeTimes(DWORD arrivalMs, DWORD departureMs) {
  fade.arrivalMs = arrivalMs;
  fade.departureMs = departureMs;
}

BOOL CaptureCrossfadeBase(HDC dc, LONG x, LONG y, LONG w, LONG h) {
  return PixelsFromScreen(dc, x, y, w, h, &fade.base);
}

void ReleaseCrossfade() {
  FreePixels(&fade.base);
  FreePixels(&fade.picture);
  FreePixels(&fade.frame);
  ReleasePresenter(&fade.presenter);
  fade.departing = false;
}

// The arrival starts from the screen as it is now under the cell.
WORD SetupCrossfade(STATUS *status) {
  DeleteCellBitmap(status);
  fade.departing = false;
  if (!PixelsFromDib(status->dc, status->image, &fade.picture)) return CELL_DONE;
  if (!CaptureCrossfadeBase(status->dc, status->originX, status->originY, fade.picture.width,
                            fade.picture.height)) {
    return CELL_DONE;
  }
  fade.start = GetTickCount();
  return PHASE_DONE;
}

WORD AppearCrossfade(STATUS *status) {
  if (!fade.picture.bits || !SameSize(&fade.base, &fade.picture)) return CELL_DONE;
  return DrawFade(status, &fade.base, &fade.picture, fade.arrivalMs);
}

WORD WaitCrossfade(STATUS *status) { return CommonWait(status, nullptr); }

// The departure starts from the cell's picture as it stands (a moving
// picture's last frame) and ends on what lay under it, or on the background.
WORD DisappearCrossfade(STATUS *status) {
  if (!fade.departing) {
    if (!PixelsFromDib(status->dc, status->image, &fade.picture)) return CELL_DONE;
    if (!SameSize(&fade.base, &fade.picture) && !SolidBase(status, fade.picture.width, fade.picture.height)) {
      return CELL_DONE;
    }
    fade.departing = true;
    fade.start = GetTickCount();
  }
  return DrawFade(status, &fade.picture, &fade.base, fade.departureMs);
}

// The base stays for the cell's next cycle; the rest goes.
WORD CloseCrossfade(STATUS *status) {
  DeleteCellBitmap(status);
  fade.departing = false;
  FreePixels(&fade.picture);
  FreePixels(&fade.frame);
  return PHASE_DONE;
}

const EFFECT crossfadeEffect = {.setup = SetupCrossfade, .appear = AppearCrossfade, .wait = WaitCrossfade,
                                .disappear = DisappearCrossfade, .close = CloseCrossfade, .name = "Crossfade",
                                .appearChoice = 0, .disappearChoice = 0};
