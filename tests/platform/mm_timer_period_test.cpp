// The timer resolution calls: the device's range, periods asked for and given
// back in matching pairs, and what is refused.
#include <gtest/gtest.h>

#include "platform/posix/testing.h"
#include "platform/win32.h"

namespace {

TEST(TimerPeriod, DeviceRangeIsOneMillisecondAndUp) {
  TIMECAPS caps = {0, 0};
  ASSERT_EQ(timeGetDevCaps(&caps, sizeof caps), MMRESULT(TIMERR_NOERROR));
  EXPECT_EQ(caps.wPeriodMin, 1u);
  EXPECT_GE(caps.wPeriodMax, 1000u);
  EXPECT_EQ(timeGetDevCaps(nullptr, sizeof caps), MMRESULT(TIMERR_NOCANDO));
  EXPECT_EQ(timeGetDevCaps(&caps, sizeof caps - 1), MMRESULT(TIMERR_NOCANDO));
}

// Each step is one call, its result, and the finest period held after it.
TEST(TimerPeriod, PeriodsAreHeldUntilGivenBackAsOftenAsAsked) {
  struct Step {
    bool begin;
    UINT period;
    MMRESULT result;
    unsigned finest;
  };
  const Step steps[] = {
      {false, 10, TIMERR_NOCANDO, 0},  // never asked for
      {true, 0, TIMERR_NOCANDO, 0},    // out of range
      {true, 10, TIMERR_NOERROR, 10},  // held
      {true, 1, TIMERR_NOERROR, 1},    // a finer one too
      {true, 1, TIMERR_NOERROR, 1},    // and again
      {false, 1, TIMERR_NOERROR, 1},   // asked twice: still held once
      {false, 5, TIMERR_NOCANDO, 1},   // never asked for
      {false, 1, TIMERR_NOERROR, 10},  // the coarser one is left
      {false, 10, TIMERR_NOERROR, 0},  // none is left
      {false, 10, TIMERR_NOCANDO, 0},  // given back already
  };
  for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
    const Step &s = steps[i];
    SCOPED_TRACE(testing::Message() << "step " << i << (s.begin ? ": begin " : ": end ") << s.period);
    EXPECT_EQ(s.begin ? timeBeginPeriod(s.period) : timeEndPeriod(s.period), s.result);
    EXPECT_EQ(KvaTestFinestTimerPeriod(), s.finest);
  }
}

}  // namespace
