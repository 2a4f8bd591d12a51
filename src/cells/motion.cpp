// The slow pan and zoom: which part of the stored picture is in view at each
// moment of the wait, and the frame that shows it.
#include "cells/motion.h"

#include <cstring>

namespace {

constexpr LONG kRectSlack = 10;  // rounding allowed at the picture's edges (1/10000)

bool RectInside(const EXTRECT &r) {
  return r.width > 0 && r.height > 0 && r.x >= -kRectSlack && r.y >= -kRectSlack &&
         int64_t(r.x) + r.width <= kExtensionUnit + kRectSlack && int64_t(r.y) + r.height <= kExtensionUnit + kRectSlack;
}

// a + (b - a) * t / kMotionEnd, with a and b in 1/10000 of 'side', to 1/65536 pixel.
int64_t Between(LONG a, LONG b, LONG t, LONG side) {
  int64_t v = int64_t(a) * kMotionEnd + (int64_t(b) - a) * t;  // 1/10000 * 1/65536
  return v * side / kExtensionUnit;
}

}  // namespace

int MotionRecordPlayable(const EXTMOTION *motion) {
  bool kind = motion->motion == EXTMOTION_ZOOM_IN || motion->motion == EXTMOTION_ZOOM_OUT ||
              motion->motion == EXTMOTION_PAN;
  return kind && motion->margin >= 1000 && motion->margin <= 4000 && RectInside(motion->from) &&
         RectInside(motion->to);
}

void MotionArea(LONG w, LONG h, DWORD margin, LONG screenW, LONG screenH, LONG *areaW, LONG *areaH) {
  int64_t aw = (int64_t(w) * 1000 + margin / 2) / margin, ah = (int64_t(h) * 1000 + margin / 2) / margin;
  if (aw > screenW) aw = screenW;
  if (ah > screenH) ah = screenH;
  *areaW = aw < 1 ? 1 : LONG(aw);
  *areaH = ah < 1 ? 1 : LONG(ah);
}

BOOL PlanMotion(HDC dc, HGLOBAL stored, const EXTMOTION *motion, LONG screenW, LONG screenH, MOTIONPLAN *plan) {
  FreeMotion(plan);
  if (!MotionRecordPlayable(motion) || !PixelsFromDib(dc, stored, &plan->source)) return FALSE;
  plan->from = motion->from;
  plan->to = motion->to;
  MotionArea(plan->source.width, plan->source.height, motion->margin, screenW, screenH, &plan->areaWidth,
             &plan->areaHeight);
  return TRUE;
}

PIXELPART MotionPart(const MOTIONPLAN *plan, LONG progress) {
  LONG t = progress < 0 ? 0 : progress > kMotionEnd ? kMotionEnd : progress;
  LONG w = plan->source.width, h = plan->source.height;
  return {Between(plan->from.x, plan->to.x, t, w), Between(plan->from.y, plan->to.y, t, h),
          Between(plan->from.width, plan->to.width, t, w), Between(plan->from.height, plan->to.height, t, h)};
}

BOOL MotionFrame(const MOTIONPLAN *plan, LONG progress, PIXELS *frame) {
  if (frame->width != plan->areaWidth || frame->height != plan->areaHeight || !frame->bits) {
    if (!AllocatePixels(frame, plan->areaWidth, plan->areaHeight)) return FALSE;
  }
  PIXELPART part = MotionPart(plan, progress);
  ScalePart(&plan->source, &part, frame);
  return TRUE;
}

BOOL ShowMotionFrame(const MOTIONPLAN *plan, LONG progress, HDC dc, LONG x, LONG y, PIXELS *band) {
  LONG rows = BandRows(plan->areaWidth, plan->areaHeight);
  if (band->width != plan->areaWidth || band->height != rows || !band->bits) {
    if (!AllocatePixels(band, plan->areaWidth, rows)) return FALSE;
  }
  PIXELPART part = MotionPart(plan, progress);
  PRESENTER direct{};
  for (LONG top = 0; top < plan->areaHeight; top += rows) {
    PIXELS piece = *band;
    piece.height = plan->areaHeight - top < rows ? plan->areaHeight - top : rows;
    ScalePartRows(&plan->source, &part, plan->areaHeight, top, &piece);
    if (!PresentPixels(&direct, dc, x, y + top, &piece)) return FALSE;
  }
  return TRUE;
}

void FreeMotion(MOTIONPLAN *plan) {
  FreePixels(&plan->source);
  memset(plan, 0, sizeof *plan);
}
