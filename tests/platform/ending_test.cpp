// A request to end the process (a signal, a lost output window): the next
// GetMessageA destroys every window of the thread, so their WM_DESTROY
// clean-up runs, and the loop ends with WM_QUIT; PeekMessageA leaves the
// windows alone (a procedure may be halfway through work), and a real-time
// Sleep is cut short.
#include <chrono>

#include "platform/posix/kernel/ending.h"
#include "platform/user_fixture.h"

namespace {

class EndingTest : public UserTest {
 protected:
  void TearDown() override {
    KvaEndReset();
    UserTest::TearDown();
  }
};

TEST_F(EndingTest, GetMessageDestroysEveryWindowAndQuits) {
  HWND first = Popup(WS_POPUP | WS_VISIBLE);
  HWND owned = CreateWindowExA(0, "UserTestClass", "o", WS_POPUP, 0, 0, 10, 10, first, nullptr, nullptr, nullptr);
  HWND second = Popup();
  HWND child = Child(second, 5);
  PostMessageA(first, WM_USER + 1, 0, 0);
  Drain();
  seen.clear();
  KvaRequestEnd("test");
  EXPECT_STREQ(KvaEndReason(), "test");
  PostMessageA(second, WM_USER + 2, 0, 0);
  MSG m;
  EXPECT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, UINT(WM_USER + 2));
  EXPECT_TRUE(IsWindow(first) && IsWindow(second));  // peeking destroys nothing
  std::vector<UINT> kinds;
  BOOL got;
  while ((got = GetMessageA(&m, nullptr, 0, 0)) > 0) kinds.push_back(m.message);
  EXPECT_EQ(got, FALSE);
  EXPECT_EQ(m.message, UINT(WM_QUIT));
  for (HWND w : {first, owned, second, child}) EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(Only(WM_DESTROY).size(), 4u);
  // Every later loop ends at once too, as long as the request stands.
  HWND late = Popup(WS_POPUP | WS_VISIBLE);
  EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), FALSE);
  EXPECT_FALSE(IsWindow(late));
  EXPECT_EQ(GetMessageA(&m, late, 0, 0), -1);  // a window filter that went
}

TEST_F(EndingTest, RealTimeSleepEndsEarlyOnRequest) {
  KvaTestSetVirtualClock(false);
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(KvaEndSleep(20));  // slept its full time
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
  KvaRequestEnd(nullptr);
  EXPECT_STREQ(KvaEndReason(), "end requested");
  start = std::chrono::steady_clock::now();
  Sleep(5000);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_FALSE(KvaEndSleep(5000));
}

}  // namespace
