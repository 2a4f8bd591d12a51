// The twelve effects run to completion on the headless screen: end states,
// what stays untouched around the picture, pinned tick counts, tiny and odd
// picture sizes, failures, and runs repeated with the same seed.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <vector>

#include "effects/effect.h"
#include "effects_fixture.h"
#include "imaging/dib.h"
#include "platform/posix/testing.h"

namespace {

using effects_test::EffectRun;
using effects_test::kAllEffects;
using effects_test::kBackground;
using effects_test::kOutside;
using effects_test::kOriginX;
using effects_test::kOriginY;
using effects_test::ScreenAt;

struct Size {
  LONG w;
  LONG h;
};

// Tiny, thin and odd sizes, and a few ordinary ones.
const Size kSizes[] = {{1, 1}, {1, 13}, {13, 1}, {2, 2}, {17, 9}, {13, 11}, {40, 17}, {33, 33}, {100, 40}};

// Chaos and Order shows no picture whose side is at most one block (8), and
// Random Effect may choose it.
bool ShownBy(LONG index, Size s) {
  return (index != EFFECT_SCRAMBLE && index != EFFECT_RANDOM) || (s.w > 8 && s.h > 8);
}

class EffectsTest : public ::testing::Test {
 protected:
  void SetUp() override { effects_test::PrepareScreen(); }
};

TEST_F(EffectsTest, EveryEffectArrivesExactlyAndLeavesNothingBehind) {
  for (LONG index : kAllEffects) {
    for (Size s : kSizes) {
      SCOPED_TRACE(testing::Message() << effect[index].name << " " << s.w << "x" << s.h);
      EffectRun run(s.w, s.h, 24);
      if (!ShownBy(index, s)) {
        if (index == EFFECT_RANDOM) continue;
        EXPECT_EQ(effect[index].setup(run.status()), CELL_DONE);
        run.ExpectUntouchedBeyond(0);
        continue;
      }
      ASSERT_TRUE(run.Arrive(index));
      run.ExpectPicture();
      run.ExpectUntouchedBeyond(1);
      ASSERT_TRUE(run.Wait(index));
      ASSERT_TRUE(run.Depart(index));
      if (index == EFFECT_NCLEAR) {
        run.ExpectPicture();
      } else {
        run.ExpectBackground();
      }
      // Whole tiles are cleared, also past the picture's right and bottom
      // edges (Random Effect may leave by Tile).
      run.ExpectUntouchedBeyond(index == EFFECT_TILE || index == EFFECT_RANDOM ? 8 : 1);
      EXPECT_EQ(run.status()->bitmap, nullptr);
      EXPECT_EQ(run.status()->workBuffer, nullptr);
      EXPECT_EQ(run.status()->workBuffer2, nullptr);
    }
  }
}

TEST_F(EffectsTest, DeparturesClearWhateverEffectBroughtThePictureIn) {
  const LONG departures[] = {EFFECT_NONE, EFFECT_HSPLIT, EFFECT_PLUMMET, EFFECT_SANDBLAST,
                             EFFECT_TILE, EFFECT_VSPLIT, EFFECT_WLEFT,   EFFECT_WRIGHT,
                             EFFECT_SCRAMBLE, EFFECT_FOURWAY};
  for (LONG out : departures) {
    for (Size s : {Size{17, 9}, Size{31, 22}, Size{7, 31}}) {
      SCOPED_TRACE(testing::Message() << effect[out].name << " " << s.w << "x" << s.h);
      EffectRun run(s.w, s.h, 24);
      ASSERT_TRUE(run.Arrive(EFFECT_TILE));
      ASSERT_TRUE(run.Wait(EFFECT_TILE));
      ASSERT_TRUE(run.Depart(out));
      run.ExpectBackground();
    }
  }
}

struct TickCase {
  LONG index;
  Size size;
  int arrivalTicks;  // Appear calls up to and including the one that reports done
};

TEST_F(EffectsTest, ArrivalsTakeTheirNumberOfTicks) {
  const TickCase cases[] = {
      {EFFECT_WRIGHT, {1, 5}, 1},      // one step and the whole copy
      {EFFECT_WLEFT, {1, 5}, 1},
      {EFFECT_HSPLIT, {1, 5}, 1},
      {EFFECT_WRIGHT, {12, 4}, 2},     // n = 6, then 12 >= 11
      {EFFECT_WRIGHT, {13, 4}, 2},     // n = 6, then 12 >= 12, no thirteenth step
      {EFFECT_WRIGHT, {14, 4}, 3},
      {EFFECT_VSPLIT, {9, 1}, 1},      // no steps, the whole copy alone
      {EFFECT_VSPLIT, {9, 11}, 2},     // n = 5, then 10 >= 10
      {EFFECT_FOURWAY, {100, 40}, 25}, // S = 50, two steps a tick
      {EFFECT_FOURWAY, {1, 1}, 1},     // S = 0: the whole copy at once
      {EFFECT_TILE, {20, 10}, 2},      // six tiles, done on the tick after
      {EFFECT_PLUMMET, {40, 17}, 7},   // 3 strips of two ticks each, then done
      {EFFECT_PLUMMET, {40, 16}, 4},
      {EFFECT_SANDBLAST, {640, 480}, 300},
      {EFFECT_SANDBLAST, {33, 31}, 1},
      {EFFECT_NONE, {50, 50}, 1},
  };
  for (const TickCase &c : cases) {
    SCOPED_TRACE(testing::Message() << effect[c.index].name << " " << c.size.w << "x" << c.size.h);
    EffectRun run(c.size.w, c.size.h, 24);
    ASSERT_TRUE(run.Arrive(c.index));
    EXPECT_EQ(run.ticks(), c.arrivalTicks);
    run.ExpectPicture();
  }
}

// Tile's departure clears whole 8 x 8 tiles: six of them on a 20 x 10
// picture, 4 columns and 6 rows past its edges, in one tick.
TEST_F(EffectsTest, TileDepartureClearsWholeTiles) {
  EffectRun run(20, 10, 24);
  ASSERT_TRUE(run.Arrive(EFFECT_TILE));
  ASSERT_TRUE(run.Wait(EFFECT_TILE));
  EXPECT_EQ(effect[EFFECT_TILE].disappear(run.status()), 0);
  EXPECT_EQ(ScreenAt(kOriginX + 23, kOriginY + 15), kBackground);
  EXPECT_EQ(ScreenAt(kOriginX + 24, kOriginY + 15), kOutside);
  EXPECT_EQ(ScreenAt(kOriginX + 23, kOriginY + 16), kOutside);
  EXPECT_EQ(effect[EFFECT_TILE].disappear(run.status()), PHASE_DONE);
  EXPECT_EQ(effect[EFFECT_TILE].close(run.status()), PHASE_DONE);
}

// The last strip of a picture whose width is not a multiple of 16 is cut to
// the picture: the screen beyond its right edge stays as it was.
TEST_F(EffectsTest, PlummetKeepsItsLastStripInsideThePicture) {
  EffectRun run(40, 20, 24);
  ASSERT_TRUE(run.Arrive(EFFECT_PLUMMET));
  run.ExpectPicture();
  run.ExpectUntouchedBeyond(0);
  ASSERT_TRUE(run.Wait(EFFECT_PLUMMET));
  ASSERT_TRUE(run.Depart(EFFECT_PLUMMET));
  run.ExpectBackground();
  run.ExpectUntouchedBeyond(0);
}

TEST_F(EffectsTest, WaitEndsOnlyWhenTheCountdownIsOver) {
  for (LONG index : kAllEffects) {
    SCOPED_TRACE(effect[index].name);
    EffectRun run(20, 20, 24);
    ASSERT_TRUE(run.Arrive(index));
    run.status()->countdown = 3;
    EXPECT_EQ(effect[index].wait(run.status()), 0);
    run.status()->countdown = 0;
    EXPECT_EQ(effect[index].wait(run.status()), PHASE_DONE);
    EXPECT_EQ(effect[index].close(run.status()), PHASE_DONE);
  }
}

TEST_F(EffectsTest, ChaosAndOrderEndsTheCellOfAPictureOneBlockWide) {
  EffectRun run(8, 100, 24);
  EXPECT_EQ(effect[EFFECT_SCRAMBLE].setup(run.status()), CELL_DONE);
  EXPECT_EQ(run.status()->bitmap, nullptr);
  EXPECT_EQ(run.status()->workBuffer2, nullptr);
}

TEST_F(EffectsTest, SetupReplacesAnOldCopy) {
  EffectRun run(10, 10, 24);
  ASSERT_EQ(effect[EFFECT_NONE].setup(run.status()), PHASE_DONE);
  const size_t bitmaps = KvaTestLiveHandles(HK_BITMAP);
  ASSERT_EQ(effect[EFFECT_WRIGHT].setup(run.status()), PHASE_DONE);
  EXPECT_EQ(KvaTestLiveHandles(HK_BITMAP), bitmaps);
  EXPECT_EQ(effect[EFFECT_WRIGHT].close(run.status()), PHASE_DONE);
}

// A picture whose header promises more pixels than its block holds is
// refused by every Setup; nothing is read past the block.
TEST_F(EffectsTest, DamagedPictureEndsTheCell) {
  for (LONG index : kAllEffects) {
    SCOPED_TRACE(effect[index].name);
    EffectRun run(20, 20, 8);
    auto *header = static_cast<BITMAPINFOHEADER *>(GlobalLock(run.status()->image));
    header->biHeight = 4000;
    GlobalUnlock(run.status()->image);
    EXPECT_EQ(effect[index].setup(run.status()), CELL_DONE);
    EXPECT_EQ(run.status()->bitmap, nullptr);
  }
}

// Each failing allocation of Setup and of the first Appear ends the cell and
// leaves no GDI object, device context or list behind.
TEST_F(EffectsTest, AllocationFailuresEndTheCellCleanly) {
  for (LONG index : kAllEffects) {
    for (uint64_t n = 1; n <= 3; n++) {
      SCOPED_TRACE(testing::Message() << effect[index].name << " allocation " << n);
      EffectRun run(24, 24, 24);
      const size_t bitmaps = KvaTestLiveHandles(HK_BITMAP), dcs = KvaTestLiveHandles(HK_DC);
      KvaTestFailAllocation(n, false);
      WORD result = effect[index].setup(run.status());
      if (result == PHASE_DONE) result = effect[index].appear(run.status());
      const bool failed = KvaTestAllocationFailures() > 0;
      KvaTestResetAllocationFaults();
      if (failed) {
        EXPECT_EQ(result, CELL_DONE);
      }
      effect[index].close(run.status());
      EXPECT_EQ(KvaTestLiveHandles(HK_BITMAP), bitmaps);
      EXPECT_EQ(KvaTestLiveHandles(HK_DC), dcs);
    }
  }
}

// A pixel list for a picture of 72 million pixels is more than the effects
// ever make: the departure that needs it ends the cell and keeps nothing.
TEST_F(EffectsTest, AListThatCannotBeHadEndsTheCell) {
  BYTE palette[768] = {};
  STATUS cell{};
  cell.image = CreateDib(9000, 8000, palette, 1);
  ASSERT_NE(cell.image, nullptr);
  cell.dc = GetDC(nullptr);
  cell.background = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  EXPECT_EQ(effect[EFFECT_SANDBLAST].disappear(&cell), CELL_DONE);
  EXPECT_EQ(cell.workBuffer, nullptr);
  ReleaseDC(nullptr, cell.dc);
  GlobalFree(cell.image);
}

// With the generator seeded alike (and the reseeding effects reseeded within
// the same second) two runs draw the same frames. Two ticks each leave Chaos
// and Order's pass direction as it was.
TEST_F(EffectsTest, RunsWithTheSameSeedAreAlike) {
  for (LONG index : {EFFECT_TILE, EFFECT_SANDBLAST, EFFECT_PLUMMET, EFFECT_SCRAMBLE}) {
    SCOPED_TRACE(effect[index].name);
    std::vector<uint32_t> first, second;
    for (int attempt = 0; attempt < 3; attempt++) {
      const time_t before = time(nullptr);
      for (std::vector<uint32_t> *frames : {&first, &second}) {
        effects_test::PrepareScreen();
        SeedRandom(1234);
        EffectRun run(37, 29, 24);
        *frames = run.ArriveRecordingFrames(index, 2);
      }
      if (time(nullptr) == before) break;
    }
    EXPECT_EQ(first, second);
  }
}

// On a 100 x 40 picture every effect that Random Effect may choose takes more
// than one tick each way, while None, No Clear (both ways), Chaos and Order and
// Quadrants (departures) take one: so one-tick runs would show a wrong choice.
TEST_F(EffectsTest, RandomEffectChoosesOnlyAllowedEffects) {
  SeedRandom(99);
  for (int cell = 0; cell < 40; cell++) {
    SCOPED_TRACE(cell);
    EffectRun run(100, 40, 24);
    ASSERT_TRUE(run.Arrive(EFFECT_RANDOM));
    EXPECT_GT(run.ticks(), 1);
    run.ExpectPicture();
    ASSERT_TRUE(run.Wait(EFFECT_RANDOM));
    ASSERT_TRUE(run.Depart(EFFECT_RANDOM));
    EXPECT_GT(run.ticks(), 1);
    run.ExpectBackground();
  }
}

}  // namespace
