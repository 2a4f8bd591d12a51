// Timers in virtual time: one WM_TIMER pending per timer, missed periods
// skipped, ids per window, replacement, and the idle loop's jumps in time.
#include "platform/posix/kernel/clock.h"
#include "platform/user_fixture.h"

namespace {

class TimerTest : public UserTest {};

std::vector<UINT_PTR> TimerIds(const std::vector<MSG> &list) {
  std::vector<UINT_PTR> out;
  for (const MSG &m : list)
    if (m.message == WM_TIMER) out.push_back(m.wParam);
  return out;
}

TEST_F(TimerTest, OverdueTimerFiresOnceAndSkipsMissedPeriods) {
  HWND w = Popup();
  ASSERT_EQ(SetTimer(w, 5, 10, nullptr), UINT_PTR(5));
  KvaTestAdvanceClock(9);
  EXPECT_TRUE(Drain().empty());
  KvaTestAdvanceClock(26);  // now 35: the expiries at 10, 20 and 30 were all missed
  EXPECT_EQ(TimerIds(Drain()), std::vector<UINT_PTR>{5});
  KvaTestAdvanceClock(4);  // 39
  EXPECT_TRUE(Drain().empty());
  KvaTestAdvanceClock(1);  // 40: back on the timer's own rhythm
  EXPECT_EQ(TimerIds(Drain()), std::vector<UINT_PTR>{5});
}

// Windows' rule for the interval: below USER_TIMER_MINIMUM (10 ms) it is
// 10 ms, above USER_TIMER_MAXIMUM it is that; the first WM_TIMER comes one
// period after SetTimer and not a millisecond earlier.
TEST_F(TimerTest, IntervalsAreRaisedToTheMinimumAndCutToTheMaximum) {
  const struct {
    UINT requested;
    uint64_t period;
  } cases[] = {{0, 10},           {1, 10},           {9, 10},           {10, 10},          {11, 11},
               {81, 81},          {0x7FFFFFFF, 0x7FFFFFFF}, {0x80000000u, 0x7FFFFFFF}, {0xFFFFFFFFu, 0x7FFFFFFF}};
  HWND w = Popup();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.requested);
    ASSERT_EQ(SetTimer(w, 7, c.requested, nullptr), UINT_PTR(7));
    KvaTestAdvanceClock(c.period - 1);
    EXPECT_TRUE(TimerIds(Drain()).empty());
    KvaTestAdvanceClock(1);
    EXPECT_EQ(TimerIds(Drain()), std::vector<UINT_PTR>{7});
    KillTimer(w, 7);
  }
}

TEST_F(TimerTest, PeekWithoutRemoveLeavesTheTimerPending) {
  HWND w = Popup();
  SetTimer(w, 1, 10, nullptr);
  KvaTestAdvanceClock(10);
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(TimerIds(Drain()), std::vector<UINT_PTR>{1});
}

TEST_F(TimerTest, IdsBelongToWindowsAndKeepAllTheirBits) {
  HWND a = Popup();
  HWND b = Popup();
  const UINT_PTR cellEnd = static_cast<UINT>(-1), nextBlock = static_cast<UINT>(-2);
  SetTimer(a, nextBlock, 20, nullptr);
  SetTimer(b, nextBlock, 30, nullptr);
  SetTimer(a, cellEnd, 10, nullptr);
  KvaTestAdvanceClock(30);
  std::vector<MSG> got = Drain();
  ASSERT_EQ(TimerIds(got), (std::vector<UINT_PTR>{cellEnd, nextBlock, nextBlock}));  // by expiry
  EXPECT_EQ(got[0].hwnd, a);
  EXPECT_EQ(got[1].hwnd, a);
  EXPECT_EQ(got[2].hwnd, b);
  EXPECT_EQ(static_cast<UINT>(got[0].wParam), static_cast<UINT>(-1));
  EXPECT_TRUE(KillTimer(a, nextBlock));
  EXPECT_FALSE(KillTimer(a, nextBlock));
  KvaTestAdvanceClock(30);
  got = Drain();
  EXPECT_EQ(TimerIds(got), (std::vector<UINT_PTR>{cellEnd, nextBlock}));
  EXPECT_EQ(got[1].hwnd, b);
}

TEST_F(TimerTest, SetTimerWithAnExistingIdReplacesIt) {
  HWND w = Popup();
  SetTimer(w, 4, 10, nullptr);
  KvaTestAdvanceClock(8);
  SetTimer(w, 4, 100, nullptr);  // restarts: next expiry at 108
  KvaTestAdvanceClock(50);
  EXPECT_TRUE(Drain().empty());
  KvaTestAdvanceClock(50);
  EXPECT_EQ(TimerIds(Drain()), std::vector<UINT_PTR>{4});
  // A killed timer's due message is not delivered; a destroyed window's timers go.
  SetTimer(w, 6, 1, nullptr);
  KvaTestAdvanceClock(5);
  KillTimer(w, 6);
  DestroyWindow(w);
  KvaTestAdvanceClock(500);
  EXPECT_TRUE(TimerIds(Drain()).empty());
  EXPECT_EQ(SetTimer(w, 1, 10, nullptr), UINT_PTR(0));
}

TEST_F(TimerTest, IdleLoopJumpsToTheNextTimer) {
  HWND w = Popup();
  ASSERT_EQ(GetTickCount(), 0u);
  SetTimer(w, 1, 500, nullptr);
  SetTimer(w, 2, 81, nullptr);
  std::vector<std::pair<UINT_PTR, DWORD>> fired;
  MSG m;
  while (fired.size() < 8 && GetMessageA(&m, nullptr, 0, 0)) {
    if (m.message == WM_TIMER) fired.push_back({m.wParam, GetTickCount()});
  }
  std::vector<std::pair<UINT_PTR, DWORD>> want = {{2, 81},  {2, 162}, {2, 243}, {2, 324},
                                                  {2, 405}, {2, 486}, {1, 500}, {2, 567}};
  EXPECT_EQ(fired, want);
}

void PostUser(void *) { PostMessageA(nullptr, WM_USER, 0, 0); }

TEST_F(TimerTest, RangeFilteredWaitLooksPastTimersItCannotReturn) {
  HWND w = Popup();
  SetTimer(w, 1, 1, nullptr);
  KvaClockSetAlarm(50, PostUser, nullptr);
  MSG m;
  ASSERT_TRUE(GetMessageA(&m, nullptr, WM_USER, WM_USER));
  EXPECT_EQ(m.message, UINT(WM_USER));
  EXPECT_EQ(GetTickCount(), 50u);
}

TEST_F(TimerTest, TimerProceduresAreCalledOnlyForLiveTimers) {
  static int calls;
  static UINT_PTR lastId;
  calls = 0;
  struct P {
    static void CALLBACK Fire(HWND, UINT, UINT_PTR id, DWORD) {
      ++calls;
      lastId = id;
    }
  };
  HWND w = Popup();
  SetTimer(w, 3, 10, P::Fire);
  KvaTestAdvanceClock(10);
  Drain();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(lastId, UINT_PTR(3));
  EXPECT_TRUE(Only(WM_TIMER).empty());  // the procedure, not the window, got it
  // A posted WM_TIMER with a procedure address of its own calls nothing.
  PostMessageA(w, WM_TIMER, 9, reinterpret_cast<LPARAM>(P::Fire));
  Drain();
  EXPECT_EQ(calls, 1);
  // Thread timers get ids of their own.
  UINT_PTR t = SetTimer(nullptr, 0, 15, P::Fire);
  EXPECT_NE(t, UINT_PTR(0));
  KvaTestAdvanceClock(15);
  Drain();
  EXPECT_EQ(lastId, t);
}

}  // namespace
