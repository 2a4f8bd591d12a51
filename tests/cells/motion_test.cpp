// The motion's plan: which records can be played (a damaged one leaves the
// picture standing), the screen area of a stored picture, and the part in
// view at the start, the middle and the end of the wait.
#include <gtest/gtest.h>

#include "cells/motion.h"

namespace {

constexpr EXTRECT kWhole = {0, 0, 10000, 10000};
constexpr EXTRECT kNear = {1000, 2000, 8000, 8000};

TEST(Motion, OnlyWholeRecordsArePlayed) {
  struct Case {
    const char *name;
    EXTMOTION motion;
    int playable;
  };
  const Case cases[] = {
      {"zoom in", {EXTMOTION_ZOOM_IN, 1250, kWhole, kNear}, 1},
      {"zoom out", {EXTMOTION_ZOOM_OUT, 1000, kNear, kWhole}, 1},
      {"pan", {EXTMOTION_PAN, 4000, {0, 0, 8000, 8000}, {2000, 2000, 8000, 8000}}, 1},
      {"standing", {EXTMOTION_NONE, 1250, kWhole, kNear}, 0},
      {"unknown kind", {7, 1250, kWhole, kNear}, 0},
      {"no margin", {EXTMOTION_ZOOM_IN, 0, kWhole, kNear}, 0},
      {"margin below 1", {EXTMOTION_ZOOM_IN, 999, kWhole, kNear}, 0},
      {"margin above 4", {EXTMOTION_ZOOM_IN, 4001, kWhole, kNear}, 0},
      {"empty rectangle", {EXTMOTION_ZOOM_IN, 1250, kWhole, {0, 0, 0, 8000}}, 0},
      {"negative size", {EXTMOTION_PAN, 1250, {5000, 0, -2000, 8000}, kNear}, 0},
      {"past the right edge", {EXTMOTION_PAN, 1250, kWhole, {3000, 0, 8000, 8000}}, 0},
      {"far outside", {EXTMOTION_PAN, 1250, {INT32_MAX, 0, 8000, 8000}, kNear}, 0},
      {"within rounding", {EXTMOTION_PAN, 1250, {-5, 0, 10008, 10000}, kNear}, 1},
  };
  for (const Case &c : cases) EXPECT_EQ(MotionRecordPlayable(&c.motion), c.playable) << c.name;
}

TEST(Motion, TheAreaIsTheStoredSizeByTheMarginWithinTheScreen) {
  struct Case {
    LONG w, h;
    DWORD margin;
    LONG areaW, areaH;
  };
  const Case cases[] = {{2400, 1350, 1250, 1920, 1080}, {1000, 1350, 1250, 800, 1080}, {320, 240, 1000, 320, 240},
                        {4000, 100, 1000, 1920, 100},   {1, 1, 4000, 1, 1}};
  for (const Case &c : cases) {
    LONG w = 0, h = 0;
    MotionArea(c.w, c.h, c.margin, 1920, 1080, &w, &h);
    EXPECT_EQ(w, c.areaW) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.areaH) << c.w << "x" << c.h;
  }
}

TEST(Motion, ThePartMovesLinearlyFromFromToTo) {
  MOTIONPLAN plan{};
  plan.source.width = 200, plan.source.height = 100;
  plan.from = kWhole, plan.to = kNear;
  struct Case {
    LONG progress;
    double x, y, w, h;  // pixels
  };
  const Case cases[] = {{0, 0, 0, 200, 100},
                        {kMotionEnd / 2, 10, 10, 180, 90},
                        {kMotionEnd, 20, 20, 160, 80},
                        {-5, 0, 0, 200, 100},
                        {kMotionEnd * 2, 20, 20, 160, 80}};
  for (const Case &c : cases) {
    PIXELPART p = MotionPart(&plan, c.progress);
    EXPECT_EQ(p.x, int64_t(c.x * 65536)) << c.progress;
    EXPECT_EQ(p.y, int64_t(c.y * 65536)) << c.progress;
    EXPECT_EQ(p.w, int64_t(c.w * 65536)) << c.progress;
    EXPECT_EQ(p.h, int64_t(c.h * 65536)) << c.progress;
  }
}

}  // namespace
