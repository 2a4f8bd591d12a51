// Picture cells: the record's phase machine and release, the placement of
// pictures on the screen, and the driver's protocol with the effects and the
// end-of-cell signal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>

#include "cells/picture.h"
#include "cells/status.h"
#include "effects/effect.h"
#include "imaging/dib.h"
#include "platform/posix/display/screen.h"
#include "platform/posix/testing.h"

namespace {

class PictureCellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KVA_SCREEN", "640x480", 0);
    ASSERT_EQ(KvaScreenGet()->width, 640);
    ASSERT_EQ(KvaScreenGet()->height, 480);
    dc_ = GetDC(nullptr);
    brush_ = CreateSolidBrush(RGB(1, 2, 3));
    DrainSignals();
  }
  void TearDown() override {
    DestroyStatus(&cell_);
    if (cell_.image) GlobalFree(cell_.image);
    DeleteObject(brush_);
    ReleaseDC(nullptr, dc_);
  }

  static HGLOBAL Picture(LONG w, LONG h) {
    BYTE palette[768] = {};
    palette[3] = 255;
    return CreateDib(w, h, palette, 8);
  }

  // End-of-cell signals posted so far (taken off the queue).
  static int DrainSignals() {
    int count = 0;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) {
      if (msg.wParam == CELL_END_ID && msg.lParam == 0) count++;
    }
    return count;
  }

  void Start(LONG w, LONG h, LONG appear, LONG disappear, LONG wait) {
    ASSERT_EQ(InitImageStatus(&cell_, Picture(w, h), appear, disappear, wait, brush_), 1);
  }

  void Tick() { HandleOnceCell(nullptr, dc_, &cell_); }

  HDC dc_ = nullptr;
  HBRUSH brush_ = nullptr;
  STATUS cell_{};
};

TEST_F(PictureCellTest, InitImageStatusReadsThePicture) {
  Start(30, 20, EFFECT_TILE, EFFECT_NONE, 5);
  EXPECT_EQ(cell_.width, 30);
  EXPECT_EQ(cell_.height, 20);
  EXPECT_EQ(cell_.bits, 8);
  EXPECT_EQ(cell_.palette[3], 255);
  EXPECT_EQ(cell_.activeEffect, 0xFFFF);
  EXPECT_EQ(cell_.phase, 0);
  EXPECT_EQ(cell_.waitTime, 5);
  EXPECT_EQ(cell_.background, brush_);

  STATUS other{};
  EXPECT_EQ(InitImageStatus(&other, nullptr, 0, 0, 0, brush_), 0);
  EXPECT_EQ(GetImage(nullptr, &other), 0);
}

TEST_F(PictureCellTest, ChangePhaseCyclesAndStartsTheCountdownOnce) {
  cell_.waitTime = 7;
  ChangePhase(&cell_);
  EXPECT_EQ(cell_.phase, 1);
  EXPECT_EQ(cell_.countdown, 0);
  ChangePhase(&cell_);
  EXPECT_EQ(cell_.phase, 2);
  EXPECT_EQ(cell_.countdown, 7);
  cell_.countdown = 3;  // as counted down by the sequencer
  ChangePhase(&cell_);
  EXPECT_EQ(cell_.phase, 3);
  ChangePhase(&cell_);
  EXPECT_EQ(cell_.phase, 0);
  EXPECT_EQ(cell_.countdown, 3);
  cell_.phase = 9;
  ChangePhase(&cell_);
  EXPECT_EQ(cell_.phase, 0);
}

TEST_F(PictureCellTest, DestroyStatusReleasesOnlyWhatTheEffectsMade) {
  Start(10, 10, EFFECT_TILE, EFFECT_TILE, 0);
  cell_.dc = dc_;
  ASSERT_EQ(effect[EFFECT_TILE].setup(&cell_), PHASE_DONE);
  cell_.workBuffer2 = malloc(16);
  cell_.text = GlobalAlloc(GHND, 10);
  cell_.phase = 2;
  const size_t bitmaps = KvaTestLiveHandles(HK_BITMAP);
  EXPECT_EQ(DestroyStatus(&cell_), 1);
  EXPECT_EQ(KvaTestLiveHandles(HK_BITMAP), bitmaps - 1);
  EXPECT_EQ(cell_.bitmap, nullptr);
  EXPECT_EQ(cell_.workBuffer, nullptr);
  EXPECT_EQ(cell_.workBuffer2, nullptr);
  EXPECT_EQ(cell_.text, nullptr);
  EXPECT_NE(cell_.image, nullptr);
  EXPECT_EQ(cell_.background, brush_);
  EXPECT_EQ(cell_.phase, 2);
  EXPECT_EQ(DestroyStatus(&cell_), 1);
  STATUS zeroed{};
  EXPECT_EQ(DestroyStatus(&zeroed), 1);
}

struct Placement {
  LONG code, dx, dy;
  LONG x, y;
};

TEST_F(PictureCellTest, GetImageOriginPlacesByCodeAndOffsets) {
  // A 100 x 50 picture on the 640 x 480 screen.
  const Placement cases[] = {
      {0, 0, 0, 270, 215},  {7, 0, 0, 270, 215},   {-1, 5, -5, 275, 210}, {1, 0, 0, 0, 0},
      {1, 12, 34, 12, 34},  {1, -20, -5, 0, 0},    {2, 0, 0, 538, 0},     {3, 0, 0, 0, 428},
      {4, 0, 0, 538, 428},  {4, -10, -20, 528, 408}, {2, -700, 0, 0, 0},  {0, -400, -300, 0, 0},
      {1, 0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff},
  };
  BLOCK block{};
  block.blockType = TAG_IMAG;
  block.data = Picture(100, 50);
  for (const Placement &c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " offsets " << c.dx << "," << c.dy);
    block.imageHeader.placement = c.code;
    block.imageHeader.offsetX = c.dx;
    block.imageHeader.offsetY = c.dy;
    LONG x = -1, y = -1;
    EXPECT_EQ(GetImageOrigin(&x, &y, &block), 1);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
  }
  GlobalFree(block.data);

  LONG x = -1, y = -1;
  block.data = nullptr;
  EXPECT_EQ(GetImageOrigin(&x, &y, &block), 0);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  block.blockType = TAG_TEXT;
  EXPECT_EQ(GetImageOrigin(&x, &y, &block), 0);
}

// None with no wait: setup, appear, wait and disappear take a tick each, and
// the tick of the departure posts exactly one end-of-cell signal.
TEST_F(PictureCellTest, ACellRunsItsPhasesAndSignalsItsEndOnce) {
  Start(16, 16, EFFECT_NONE, EFFECT_NONE, 0);
  const WORD phases[] = {1, 2, 3, 0};
  for (int tick = 0; tick < 4; tick++) {
    Tick();
    EXPECT_EQ(cell_.phase, phases[tick]) << "tick " << tick;
    EXPECT_EQ(DrainSignals(), tick == 3 ? 1 : 0) << "tick " << tick;
  }
  EXPECT_EQ(cell_.activeEffect, 0xFFFF);
  EXPECT_EQ(cell_.bitmap, nullptr);
  // The next tick sets the picture up again.
  Tick();
  EXPECT_EQ(cell_.activeEffect, EFFECT_NONE);
  EXPECT_NE(cell_.bitmap, nullptr);
}

TEST_F(PictureCellTest, AWaitNeverOverStaysInTheWaitPhase) {
  Start(16, 16, EFFECT_WRIGHT, EFFECT_NONE, 60);
  for (int tick = 0; tick < 20; tick++) Tick();
  EXPECT_EQ(cell_.phase, 2);
  EXPECT_EQ(cell_.countdown, 60);
  EXPECT_EQ(DrainSignals(), 0);
  cell_.countdown = 0;
  Tick();
  EXPECT_EQ(cell_.phase, 3);
}

// A Setup that fails still leads to the appear phase, with the cell ended.
TEST_F(PictureCellTest, AFailedSetupEndsTheCellOnce) {
  Start(16, 16, EFFECT_NONE, EFFECT_NONE, 0);
  auto *header = static_cast<BITMAPINFOHEADER *>(GlobalLock(cell_.image));
  header->biWidth = 5000;  // more pixels than the block holds
  GlobalUnlock(cell_.image);
  Tick();
  EXPECT_EQ(cell_.phase, 1);
  EXPECT_EQ(cell_.activeEffect, 0xFFFF);
  EXPECT_EQ(DrainSignals(), 1);
}

TEST_F(PictureCellTest, ADepartureThatFailsEndsTheCell) {
  Start(16, 16, EFFECT_NONE, EFFECT_WRIGHT, 0);
  Tick();
  Tick();
  Tick();
  ASSERT_EQ(cell_.phase, 3);
  HGLOBAL picture = cell_.image;
  cell_.image = nullptr;  // the departure cannot read the picture
  Tick();
  cell_.image = picture;
  EXPECT_EQ(cell_.activeEffect, 0xFFFF);
  EXPECT_EQ(cell_.phase, 3);
  EXPECT_EQ(DrainSignals(), 1);
}

// Indices outside the table never reach it; the phase only moves on.
TEST_F(PictureCellTest, EffectIndicesOutsideTheTableDoNothing) {
  for (LONG bad : {LONG(-1), MAXEFFECT, LONG(0x7fffffff)}) {
    SCOPED_TRACE(bad);
    DestroyStatus(&cell_);
    if (cell_.image) GlobalFree(cell_.image);
    Start(16, 16, bad, EFFECT_NONE, 0);
    for (int tick = 0; tick < 6; tick++) Tick();
    EXPECT_EQ(cell_.bitmap, nullptr);
    EXPECT_EQ(cell_.activeEffect, 0xFFFF);
    EXPECT_EQ(DrainSignals(), 0);
  }
  DestroyStatus(&cell_);
  GlobalFree(cell_.image);
  Start(16, 16, EFFECT_NONE, -3, 0);
  for (int tick = 0; tick < 8; tick++) Tick();
  EXPECT_EQ(cell_.phase, 3);
  EXPECT_EQ(DrainSignals(), 0);
}

TEST_F(PictureCellTest, ACellWithoutAPictureRunsNoEffect) {
  cell_.activeEffect = 0xFFFF;
  for (int tick = 0; tick < 3; tick++) Tick();
  EXPECT_EQ(cell_.phase, 3);
  EXPECT_EQ(cell_.bitmap, nullptr);
  EXPECT_EQ(DrainSignals(), 0);
}

// Every allocation of a cell's whole life (set-up, arrival, wait,
// departure, release) refused in turn, for every arrival and departure: the
// cell still ends, once, and leaves no handle behind. (The effects' piece
// lists are not handles; the sanitizer build's leak check covers them.)
TEST_F(PictureCellTest, AllocationFailuresOverACellsLifeLeaveNothingBehind) {
  const HandleKind kinds[] = {HK_MEMORY, HK_DC, HK_BITMAP, HK_BRUSH, HK_PEN, HK_PALETTE, HK_REGION};
  // Lives of equal length: the effects reseed from the clock's seconds, and
  // Chaos and Order's number of passes depends on its shuffle.
  struct VirtualClock {
    VirtualClock() {
      KvaTestSetVirtualClock(true);
      KvaTestSetEpoch(946684800);
    }
    ~VirtualClock() { KvaTestSetVirtualClock(false); }
  } clock;
  // One life: the number of ticks it took, or -1 when it never ended.
  auto life = [&](LONG appear, LONG disappear) {
    DestroyStatus(&cell_);
    cell_.image = nullptr;
    HGLOBAL picture = Picture(24, 20);
    int ended = -1;
    if (InitImageStatus(&cell_, picture, appear, disappear, 0, brush_) == 1) {
      for (int tick = 0; tick < 5000 && ended < 0; tick++) {
        Tick();
        if (DrainSignals() > 0) ended = tick;
      }
    }
    DestroyStatus(&cell_);
    GlobalFree(picture);
    cell_.image = nullptr;
    return ended;
  };
  for (LONG appear = 0; appear < MAXEFFECT; appear++) {
    const LONG disappear = (appear * 5 + 3) % MAXEFFECT;  // each departure, with varied arrivals
    SCOPED_TRACE(testing::Message() << effect[appear].name << " then " << effect[disappear].name);
    KvaTestResetAllocationFaults();
    ASSERT_GE(life(appear, disappear), 0);
    const uint64_t total = KvaTestAllocationCount();
    ASSERT_GT(total, 0u);
    for (uint64_t n = 1; n <= total; n++) {
      SCOPED_TRACE(testing::Message() << "allocation " << n << " of " << total);
      size_t before[std::size(kinds)];
      for (size_t k = 0; k < std::size(kinds); k++) before[k] = KvaTestLiveHandles(kinds[k]);
      KvaTestFailAllocation(n, false);
      const int ended = life(appear, disappear);
      const bool refused = KvaTestAllocationFailures() > 0;
      KvaTestResetAllocationFaults();
      // Random Effect chooses anew in every life, so its lives differ in length.
      EXPECT_TRUE(refused || appear == EFFECT_RANDOM);
      // The picture itself is the one refusal that leaves nothing to run.
      if (n > 1) {
        EXPECT_GE(ended, 0) << "the cell never ended";
      }
      for (size_t k = 0; k < std::size(kinds); k++) {
        EXPECT_EQ(KvaTestLiveHandles(kinds[k]), before[k]) << "kind " << int(kinds[k]);
      }
    }
  }
}

}  // namespace
