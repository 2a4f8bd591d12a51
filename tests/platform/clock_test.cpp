// The clock service: virtual time by Sleep and idle jumps, the calendar
// time that C's time() answers, alarms, and the real clock as a fallback.
#include <gtest/gtest.h>

#include <ctime>

#include "platform/posix/kernel/clock.h"
#include "platform/posix/testing.h"
#include "platform/win32.h"

namespace {

// Each test starts on virtual time and leaves the process on the real clock, with a fresh window
// manager and the default epoch, because all three are global state that the next test would
// otherwise inherit. The tests drive time through Sleep, the test API or an idle message loop,
// then read it back as ticks and as calendar seconds.
class ClockTest : public testing::Test {
 protected:
  void SetUp() override { KvaTestSetVirtualClock(true); }
  void TearDown() override {
    KvaTestResetWindowManager();
    KvaTestSetVirtualClock(false);
    KvaTestSetEpoch(946684800);
  }
};

TEST_F(ClockTest, SleepAndTheTestApiMoveVirtualTime) {
  EXPECT_EQ(GetTickCount(), 0u);
  Sleep(250);
  EXPECT_EQ(GetTickCount(), 250u);
  KvaTestAdvanceClock(1750);
  EXPECT_EQ(KvaTestNow(), 2000u);
  // time() is the epoch (2000-01-01 00:00:00 UTC) plus whole virtual seconds.
  EXPECT_EQ(time(nullptr), time_t(946684800 + 2));
  // A new epoch leaves the elapsed 2000 ms alone, so time() gives 1000000000 + 2.
  KvaTestSetEpoch(1000000000);
  time_t t = 0;
  EXPECT_EQ(time(&t), time_t(1000000002));
  EXPECT_EQ(t, time_t(1000000002));
  std::tm parts{};
  gmtime_r(&t, &parts);
  EXPECT_EQ(parts.tm_year, 101);  // 2001-09-09
}

TEST_F(ClockTest, RealModeAnswersTheRealCalendar) {
  KvaTestSetVirtualClock(false);
  timespec real;
  clock_gettime(CLOCK_REALTIME, &real);
  EXPECT_LE(std::llabs(static_cast<long long>(time(nullptr)) - static_cast<long long>(real.tv_sec)), 2);
  DWORD a = GetTickCount();
  Sleep(2);
  EXPECT_GE(GetTickCount() - a, 2u);
}

// The argument travels as wParam, which lets the receiver tell which alarm fired.
void PostFromAlarm(void *arg) { PostMessageA(nullptr, WM_USER + 77, reinterpret_cast<WPARAM>(arg), 0); }

TEST_F(ClockTest, IdleLoopJumpsToAlarmsAndRunsThemOnItsThread) {
  int tag = 0;
  KvaClockSetAlarm(300, PostFromAlarm, &tag);
  // Were the cancellation ignored, this alarm would come first, at tick 100 with wParam 0.
  uint32_t cancelled = KvaClockSetAlarm(100, PostFromAlarm, nullptr);
  KvaClockCancelAlarm(cancelled);
  MSG m;
  ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, UINT(WM_USER + 77));
  EXPECT_EQ(m.wParam, reinterpret_cast<WPARAM>(&tag));
  EXPECT_EQ(GetTickCount(), 300u);
  EXPECT_EQ(KvaClockNextAlarm(), UINT64_MAX);
}

}  // namespace
