// Window life and painting: creation and destruction messages, activation,
// geometry, update regions, BeginPaint/EndPaint and the class background.
#include "platform/user_fixture.h"

namespace {

class WindowTest : public UserTest {};

TEST_F(WindowTest, CreationSendsNcCreateAndCreateWithTheParameter) {
  int param = 0;
  LPVOID sawParam = nullptr;
  // A hook answer of -2 leaves the message to its usual handling, so creation goes on. The pointer
  // is copied out here because the CREATESTRUCTA is valid only while WM_CREATE is being handled.
  hook = [&](HWND, UINT m, WPARAM, LPARAM lp) -> LRESULT {
    if (m == WM_CREATE) sawParam = reinterpret_cast<CREATESTRUCTA *>(lp)->lpCreateParams;
    return -2;
  };
  HWND w = Popup(WS_POPUP | WS_VISIBLE, &param);
  ASSERT_NE(w, nullptr);
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[0].message, UINT(WM_NCCREATE));
  EXPECT_EQ(seen[1].message, UINT(WM_CREATE));
  EXPECT_EQ(sawParam, &param);
  // A shown pop-up is activated and gets the focus.
  std::vector<Seen> activate = Only(WM_ACTIVATE);
  ASSERT_EQ(activate.size(), 1u);
  EXPECT_EQ(LOWORD(activate[0].wParam), WA_ACTIVE);
  EXPECT_EQ(GetForegroundWindow(), w);
  EXPECT_EQ(GetFocus(), w);
  // A second one takes over: the first is told it is inactive.
  HWND second = Popup(WS_POPUP | WS_VISIBLE);
  activate = Only(WM_ACTIVATE);
  // The list was not cleared, so it holds the first window's activation, then its deactivation,
  // then the second window's activation: 1 + 2 = 3.
  ASSERT_EQ(activate.size(), 3u);
  EXPECT_EQ(activate[1].window, w);
  EXPECT_EQ(LOWORD(activate[1].wParam), WA_INACTIVE);
  EXPECT_EQ(activate[2].window, second);
  EXPECT_EQ(GetForegroundWindow(), second);
  EXPECT_TRUE(SetForegroundWindow(w));
  EXPECT_EQ(GetForegroundWindow(), w);
}

TEST_F(WindowTest, RefusedCreationLeavesNoWindow) {
  // The two messages refuse in different ways: WM_NCCREATE by FALSE and WM_CREATE by -1. A zero
  // answer to WM_CREATE would mean success.
  struct Case {
    UINT refuse;
    LRESULT answer;
  } cases[] = {{WM_NCCREATE, FALSE}, {WM_CREATE, -1}};
  for (const Case &c : cases) {
    seen.clear();
    hook = [&](HWND, UINT m, WPARAM, LPARAM) -> LRESULT { return m == c.refuse ? c.answer : -2; };
    EXPECT_EQ(Popup(WS_POPUP | WS_VISIBLE), nullptr);
    // A window refused at either step still gets its WM_NCDESTROY, exactly once, and its handle is
    // released. Clearing the list at the top of the loop keeps the count to this case alone.
    EXPECT_EQ(Only(WM_NCDESTROY).size(), 1u);
    EXPECT_EQ(KvaTestLiveHandles(HK_WINDOW), 0u);
  }
}

TEST_F(WindowTest, DestroySendsDestroyParentsFirstAndNcDestroyChildrenFirst) {
  HWND top = Popup(WS_POPUP | WS_VISIBLE);
  HWND a = Child(top, 1);
  HWND b = Child(top, 2);
  HWND grand = Child(a, 3);
  HWND stillThere = nullptr;
  hook = [&](HWND w, UINT m, WPARAM, LPARAM) -> LRESULT {
    if (m == WM_DESTROY && w == top) stillThere = GetDlgItem(top, 1);  // the block index is still reachable
    return -2;
  };
  // The timer is armed so that the end of the test can show it went with its window: 100 ms later
  // nothing arrives.
  SetTimer(top, 1, 10, nullptr);
  seen.clear();
  EXPECT_TRUE(DestroyWindow(top));
  EXPECT_EQ(stillThere, a);
  std::vector<HWND> destroy, ncdestroy;
  for (const Seen &s : seen) {
    if (s.message == WM_DESTROY) destroy.push_back(s.window);
    if (s.message == WM_NCDESTROY) ncdestroy.push_back(s.window);
  }
  ASSERT_EQ(destroy.size(), 4u);
  ASSERT_EQ(ncdestroy.size(), 4u);
  // A window that is not in the list gives the list's size, here 4, which is what the check on b
  // below compares against. The order of the siblings a and b is left open; only parent against
  // child is fixed.
  auto pos = [](const std::vector<HWND> &v, HWND w) { return std::find(v.begin(), v.end(), w) - v.begin(); };
  EXPECT_EQ(destroy[0], top);
  EXPECT_LT(pos(destroy, a), pos(destroy, grand));
  EXPECT_EQ(ncdestroy.back(), top);
  EXPECT_LT(pos(ncdestroy, grand), pos(ncdestroy, a));
  EXPECT_NE(pos(destroy, b), 4);
  // The last WM_DESTROY comes before the first WM_NCDESTROY.
  size_t lastDestroy = 0, firstNc = seen.size();
  // Keeps the last index of WM_DESTROY and the first of WM_NCDESTROY, which shows that the whole
  // tree is told before any window in it is finished off.
  for (size_t i = 0; i < seen.size(); ++i) {
    if (seen[i].message == WM_DESTROY) lastDestroy = i;
    if (seen[i].message == WM_NCDESTROY && i < firstNc) firstNc = i;
  }
  EXPECT_LT(lastDestroy, firstNc);
  EXPECT_EQ(KvaTestLiveHandles(HK_WINDOW), 0u);
  EXPECT_EQ(GetForegroundWindow(), nullptr);
  KvaTestAdvanceClock(100);
  EXPECT_TRUE(Drain().empty());
}

TEST_F(WindowTest, DefaultCloseDestroysAndMessagesToTheDeadDispatchToNothing) {
  HWND w = Popup(WS_POPUP | WS_VISIBLE);
  // Posted before the window dies, so it is still queued afterwards. Drain hands it back once, but
  // the empty list shows that no window procedure ran for it.
  PostMessageA(w, WM_USER, 0, 0);
  SendMessageA(w, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(w));
  seen.clear();
  std::vector<MSG> got = Drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].message, UINT(WM_USER));
  EXPECT_TRUE(seen.empty());
}

TEST_F(WindowTest, GeometryOfPopupsAndChildren) {
  HWND top = Popup(WS_POPUP | WS_VISIBLE, nullptr, 30, 20, 200, 100);
  // The pop-up stands at (30, 20) without a border, so the child's corner is at 30 + 10 = 40 and
  // 20 + 5 = 25 on the screen, and its right edge at 40 + 50 = 90. The client area loses two
  // pixels each way: 50 - 2 = 48 and 40 - 2 = 38.
  HWND child = CreateWindowExA(0, "UserTestClass", "", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 5, 50, 40, top,
                               nullptr, nullptr, nullptr);
  RECT r;
  ASSERT_TRUE(GetWindowRect(child, &r));
  EXPECT_EQ(r.left, 40);
  EXPECT_EQ(r.top, 25);
  EXPECT_EQ(r.right, 90);
  ASSERT_TRUE(GetClientRect(child, &r));
  EXPECT_EQ(r.right, 48);  // the border takes one pixel each side
  EXPECT_EQ(r.bottom, 38);
  RECT screen;
  BOOL visible = FALSE;
  ASSERT_TRUE(KvaWindowScreenRect(child, &screen, &visible));
  EXPECT_TRUE(visible);
  ShowWindow(top, SW_HIDE);
  ASSERT_TRUE(KvaWindowScreenRect(child, &screen, &visible));
  EXPECT_FALSE(visible);  // a hidden parent hides its children
  // SWP_NOMOVE makes the call ignore the position 0, 0, so left stays 30 and right becomes 30 +
  // 300 = 330. Showing the parent again is enough to make the child visible, as its own WS_VISIBLE
  // style was kept while the parent was hidden.
  ASSERT_TRUE(SetWindowPos(top, nullptr, 0, 0, 300, 150, SWP_NOMOVE | SWP_NOZORDER | SWP_SHOWWINDOW));
  ASSERT_TRUE(GetWindowRect(top, &r));
  EXPECT_EQ(r.left, 30);
  EXPECT_EQ(r.right, 330);
  EXPECT_TRUE(IsWindowVisible(child));
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), KvaScreenGet()->width);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), KvaScreenGet()->height);
}

TEST_F(WindowTest, PaintRepeatsUntilValidatedAndEraseIsSentOnce) {
  HWND w = Popup(WS_POPUP | WS_VISIBLE);
  // Uses up the messages from showing the window, so that the counter below sees only the paints
  // asked for by InvalidateRect.
  Drain();
  int paints = 0;
  // Answering WM_PAINT without BeginPaint leaves the area invalid, so the message comes again. The
  // second one validates the window, which is what lets Drain run out of messages.
  hook = [&](HWND h, UINT m, WPARAM, LPARAM) -> LRESULT {
    if (m != WM_PAINT) return -2;
    if (++paints == 2) ValidateRect(h, nullptr);
    return 0;
  };
  InvalidateRect(w, nullptr, FALSE);
  Drain();
  EXPECT_EQ(paints, 2);
  // With erasing asked for, BeginPaint sends WM_ERASEBKGND before it returns.
  hook = nullptr;
  seen.clear();
  RECT part = {10, 10, 20, 30};
  InvalidateRect(w, &part, TRUE);
  PAINTSTRUCT ps;
  ASSERT_NE(BeginPaint(w, &ps), nullptr);
  EXPECT_EQ(Only(WM_ERASEBKGND).size(), 1u);
  EXPECT_EQ(ps.rcPaint.left, 10);
  EXPECT_EQ(ps.rcPaint.bottom, 30);
  EXPECT_TRUE(ps.fErase);  // the class has no brush: nothing was erased
  EndPaint(w, &ps);
  MSG m;
  // BeginPaint validated the area, so no further WM_PAINT is due.
  EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));
  // UpdateWindow paints at once, without the queue.
  InvalidateRect(w, nullptr, FALSE);
  seen.clear();
  UpdateWindow(w);
  EXPECT_EQ(Only(WM_PAINT).size(), 1u);
  EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));
}

class BrushWindowTest : public UserTest {
 protected:
  // The brush must exist before the base fixture sets up and is deleted only after the base has
  // torn down, so it outlives whatever the base made with it.
  void SetUp() override {
    brush = CreateSolidBrush(RGB(255, 0, 0));
    UserTest::SetUp();
  }
  void TearDown() override {
    UserTest::TearDown();
    DeleteObject(brush);
  }
};

TEST_F(BrushWindowTest, DefaultEraseFillsTheUpdateAreaWithTheClassBrush) {
  KvaScreen *s = KvaScreenGet();
  // Fills the screen with blue so that untouched pixels can be told apart. A screen pixel has red
  // in its high byte, unlike a COLORREF: RGB(255, 0, 0) is 0x0000FF as a COLORREF but reads back
  // as 0xFF0000.
  std::fill(s->rgb, s->rgb + size_t(s->width) * s->height, 0x000000FFu);
  HWND w = Popup(WS_POPUP | WS_VISIBLE, nullptr, 10, 10, 20, 20);
  Drain();
  EXPECT_EQ(KvaTestScreenPixel(15, 15), 0xFF0000);
  // The window covers 10 up to but not including 10 + 20 = 30, so 29 is its last pixel.
  EXPECT_EQ(KvaTestScreenPixel(29, 29), 0xFF0000);
  EXPECT_EQ(KvaTestScreenPixel(30, 30), 0x0000FF);  // outside the window
  EXPECT_EQ(KvaTestScreenPixel(9, 15), 0x0000FF);
  // Only the invalid part is erased.
  HDC dc = GetDC(w);
  RECT all = {0, 0, 20, 20};
  // White marks what the next erase leaves alone. Screen pixel 12 is client pixel 2, inside the
  // invalid 0..5, and turns red; 16 is client pixel 6 and stays white.
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  ReleaseDC(w, dc);
  RECT part = {0, 0, 5, 5};
  InvalidateRect(w, &part, TRUE);
  Drain();
  EXPECT_EQ(KvaTestScreenPixel(12, 12), 0xFF0000);
  EXPECT_EQ(KvaTestScreenPixel(16, 16), 0xFFFFFF);
}

TEST_F(WindowTest, CursorsIconsAndSystemParameters) {
  HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
  ASSERT_NE(arrow, nullptr);
  EXPECT_EQ(LoadCursorA(nullptr, IDC_ARROW), arrow);  // shared
  // With a null module only the system's cursors are searched, and 100 is not one of them. The
  // icon with the same number below is found in the program's own module.
  EXPECT_EQ(LoadCursorA(nullptr, MAKEINTRESOURCEA(100)), nullptr);
  HINSTANCE self = GetModuleHandleA(nullptr);
  EXPECT_NE(LoadIconA(self, MAKEINTRESOURCEA(100)), nullptr);
  EXPECT_NE(LoadIconA(nullptr, IDI_APPLICATION), nullptr);
  // SetCursor returns the previous cursor, so the first call gives null and the second gives the
  // arrow. ShowCursor instead returns the new display count, which goes from 0 to -1 and back.
  EXPECT_EQ(SetCursor(arrow), nullptr);
  EXPECT_EQ(SetCursor(nullptr), arrow);
  EXPECT_EQ(ShowCursor(FALSE), -1);
  EXPECT_EQ(ShowCursor(TRUE), 0);
  // Starts as TRUE so that reading FALSE afterwards proves the call stored the previous state.
  BOOL old = TRUE;
  EXPECT_TRUE(SystemParametersInfoA(SPI_SCREENSAVERRUNNING, TRUE, &old, 0));
  EXPECT_FALSE(old);
  EXPECT_TRUE(KvaTestScreenSaverRunning());
  EXPECT_TRUE(SystemParametersInfoA(SPI_SCREENSAVERRUNNING, FALSE, &old, 0));
  EXPECT_TRUE(old);
  EXPECT_FALSE(KvaTestScreenSaverRunning());
  unsigned beeps = KvaTestBeeps();
  MessageBeep(MB_ICONASTERISK);
  EXPECT_EQ(KvaTestBeeps(), beeps + 1);
}

}  // namespace
