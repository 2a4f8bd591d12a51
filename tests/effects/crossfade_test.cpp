// Crossfade: the blend at given moments of a fade in virtual time, the exact
// end states, and a departure with nothing captured fading to the background.
#include <gtest/gtest.h>

#include "effects/effect.h"
#include "effects_fixture.h"
#include "platform/posix/kernel/clock.h"

namespace {

using effects_test::EffectRun;
using effects_test::kBackground;
using effects_test::kOriginX;
using effects_test::kOriginY;
using effects_test::kOutside;
using effects_test::ScreenAt;

struct Moment {
  uint64_t at;     // ms since the fade began
  LONG weight;     // of the fade's end, of 256
  WORD result;
};

// Every channel of the picture's area is from + (to - from) * weight / 256,
// truncated; 'to'/'from' give the colours at (x, y).
template <typename From, typename To>
void ExpectBlend(LONG w, LONG h, LONG weight, From from, To to) {
  int wrong = 0;
  for (LONG y = 0; y < h; ++y)
    for (LONG x = 0; x < w; ++x) {
      COLORREF a = from(x, y), b = to(x, y);
      auto mix = [&](int ca, int cb) { return (ca * (256 - weight) + cb * weight) >> 8; };
      COLORREF expected = RGB(mix(GetRValue(a), GetRValue(b)), mix(GetGValue(a), GetGValue(b)),
                              mix(GetBValue(a), GetBValue(b)));
      if (ScreenAt(kOriginX + x, kOriginY + y) != expected && wrong++ < 3) ADD_FAILURE() << x << "," << y;
    }
  EXPECT_EQ(wrong, 0);
}

class Crossfade : public testing::Test {
 protected:
  void SetUp() override { KvaClockSetVirtual(true); }
  void TearDown() override {
    ReleaseCrossfade();
    SetCrossfadeTimes(kCrossfadeDefaultMs, kCrossfadeDefaultMs);
    KvaClockSetVirtual(false);
  }
};

TEST_F(Crossfade, FadesInOverTheScreenAndOutToItByTimePassed) {
  EffectRun run(6, 4, 24);
  STATUS *s = run.status();
  auto outside = [](LONG, LONG) { return kOutside; };
  auto picture = [&](LONG x, LONG y) { return run.Expected(x, y); };
  SetCrossfadeTimes(1000, 400);
  ASSERT_EQ(SetupCrossfade(s), PHASE_DONE);
  const Moment arrival[] = {{0, 0, 0}, {250, 64, 0}, {500, 128, 0}, {999, 255, 0}, {1000, 256, PHASE_DONE}};
  for (const Moment &m : arrival) {
    SCOPED_TRACE(m.at);
    KvaClockAdvanceTo(m.at);
    EXPECT_EQ(AppearCrossfade(s), m.result);
    ExpectBlend(6, 4, m.weight, outside, picture);
  }
  run.ExpectPicture();
  run.ExpectUntouchedBeyond(0);
  s->countdown = 0;
  EXPECT_EQ(WaitCrossfade(s), PHASE_DONE);
  // The departure's clock starts at its first step.
  KvaClockAdvanceTo(5000);
  const Moment departure[] = {{0, 0, 0}, {100, 64, 0}, {300, 192, 0}, {400, 256, PHASE_DONE}};
  for (const Moment &m : departure) {
    SCOPED_TRACE(m.at);
    KvaClockAdvanceTo(5000 + m.at);
    EXPECT_EQ(DisappearCrossfade(s), m.result);
    ExpectBlend(6, 4, m.weight, picture, outside);
  }
  EXPECT_EQ(CloseCrossfade(s), PHASE_DONE);
  run.ExpectUntouchedBeyond(0);
}

// A cell that arrived by another effect leaves to the background colour
// unless the sequencer captured what lay under it.
TEST_F(Crossfade, ADepartureWithNothingCapturedEndsOnTheBackground) {
  EffectRun run(5, 3, 24);
  STATUS *s = run.status();
  ASSERT_TRUE(run.Arrive(EFFECT_NONE));
  SetCrossfadeTimes(300, 300);
  EXPECT_EQ(DisappearCrossfade(s), 0);
  run.ExpectPicture();
  KvaClockAdvance(300);
  EXPECT_EQ(DisappearCrossfade(s), PHASE_DONE);
  run.ExpectBackground();
}

TEST(CrossfadeWeight, RunsFromNoneToAllOverTheFade) {
  struct Case {
    DWORD elapsed, duration;
    LONG weight;
  };
  const Case cases[] = {{0, 1500, 0},      {750, 1500, 128},   {1499, 1500, 255}, {1500, 1500, 256},
                        {90000, 1500, 256}, {0, 0, 256},        {1, 60000, 0},     {4000000000u, 4000000001u, 255}};
  for (const Case &c : cases) EXPECT_EQ(CrossfadeWeight(c.elapsed, c.duration), c.weight) << c.elapsed << "/" << c.duration;
}

}  // namespace
