// The message queue: retrieval order, filters, WM_QUIT, sending across
// threads, translation, and input that is not starved by posted messages.
#include <thread>

#include "platform/user_fixture.h"

namespace {

// Feeds posted messages, simulated input, paints and timers into the queue and checks what comes
// out, in which order and for which window. The fixture's window procedure records what it
// receives and asks the hook first; a hook that answers -2 leaves the message to the default
// handling. Time is virtual, so a timer falls due only when a test advances the clock, except in
// the thread test, which needs real waiting. Tests with visible windows drain the queue first, so
// that the initial paint does not mix with their own messages.
#define SSM_SELF (WM_USER + 188)

class MessageTest : public UserTest {};

std::vector<UINT> Messages(const std::vector<MSG> &list) {
  std::vector<UINT> out;
  for (const MSG &m : list) out.push_back(m.message);
  return out;
}

TEST_F(MessageTest, RetrievalOrderIsPostedInputPaintTimer) {
  HWND w = Popup(WS_POPUP | WS_VISIBLE);
  Drain();  // the initial paint
  // The sources are raised in the reverse of the expected order, timer first and posted messages
  // last, so arrival time cannot explain the result.
  SetTimer(w, 1, 10, nullptr);
  KvaTestAdvanceClock(10);
  InvalidateRect(w, nullptr, FALSE);
  KvaTestMouse(WM_MOUSEMOVE, 5, 5);
  PostMessageA(w, WM_USER + 1, 0, 0);
  PostMessageA(w, WM_USER + 2, 0, 0);
  // Drain also dispatches, and the default handling of WM_PAINT validates the window; otherwise
  // the paint would come back and hide the timer.
  std::vector<MSG> got = Drain();
  EXPECT_EQ(Messages(got), (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_MOUSEMOVE, WM_PAINT, WM_TIMER}));
  EXPECT_EQ(got[2].lParam, MAKELONG(5, 5));
  EXPECT_EQ(got[2].hwnd, w);
}

TEST_F(MessageTest, QuitComesOnceThePostedMessagesAreTaken) {
  HWND w = Popup(WS_POPUP | WS_VISIBLE);
  Drain();
  SetTimer(w, 1, 10, nullptr);
  KvaTestAdvanceClock(10);
  KvaTestKey('A', true);
  PostMessageA(w, WM_USER, 0, 0);
  PostQuitMessage(7);
  // Posted after the quit request and yet delivered before it: WM_QUIT waits until no posted
  // message is left.
  PostMessageA(w, WM_USER + 1, 0, 0);
  MSG m;
  ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, UINT(WM_USER));
  ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, UINT(WM_USER + 1));
  // Before input and timers; and whatever the range filter says.
  ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_USER + 5, WM_USER + 5, PM_NOREMOVE));
  EXPECT_EQ(m.message, UINT(WM_QUIT));
  // The peek above left WM_QUIT in place. GetMessageA takes it and answers FALSE, with the exit
  // code 7 in wParam.
  EXPECT_FALSE(GetMessageA(&m, nullptr, 0, 0));
  EXPECT_EQ(m.wParam, WPARAM(7));
  EXPECT_EQ(Messages(Drain()), (std::vector<UINT>{WM_KEYDOWN, WM_TIMER}));  // quit went once
}

TEST_F(MessageTest, FiltersByWindowAndRange) {
  HWND a = Popup();
  HWND b = Popup();
  PostMessageA(a, WM_USER + 1, 0, 0);
  PostMessageA(b, WM_USER + 2, 0, 0);
  PostMessageA(nullptr, WM_USER + 3, 0, 0);  // a thread message
  PostMessageA(a, WM_USER + 4, 0, 0);
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, b, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, UINT(WM_USER + 2));
  // The window value -1 selects only messages posted without a window.
  ASSERT_TRUE(PeekMessageA(&m, reinterpret_cast<HWND>(static_cast<intptr_t>(-1)), 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, UINT(WM_USER + 3));
  EXPECT_EQ(m.hwnd, nullptr);
  // The range skips the older messages 1 and 2, which stay queued for the later checks.
  ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_USER + 4, WM_USER + 9, PM_REMOVE));
  EXPECT_EQ(m.message, UINT(WM_USER + 4));
  // Window and range must both match: message 2 is in range but belongs to b, and a has only
  // message 1 left.
  EXPECT_FALSE(PeekMessageA(&m, a, WM_USER + 2, WM_USER + 3, PM_REMOVE));
  EXPECT_EQ(Messages(Drain(a)), std::vector<UINT>{WM_USER + 1});
  EXPECT_EQ(Messages(Drain()), std::vector<UINT>{WM_USER + 2});  // PM_NOREMOVE left it
  EXPECT_FALSE(PostMessageA(reinterpret_cast<HWND>(static_cast<uintptr_t>(0x12345)), WM_USER, 0, 0));
}

TEST_F(MessageTest, EndlessSelfPostingDoesNotStarveInput) {
  HWND w = Popup(WS_POPUP | WS_VISIBLE);
  Drain();
  int lines = 0;
  // -1 means that the button press has not arrived; afterwards this holds the number of
  // self-posted messages handled before it.
  int linesAtInput = -1;
  // Each self-posted message posts the next until the button press is seen, and then asks to quit.
  // The loop below thus meets WM_QUIT only if input gets through.
  hook = [&](HWND h, UINT m, WPARAM, LPARAM) -> LRESULT {
    if (m == SSM_SELF) {
      ++lines;
      if (linesAtInput < 0) PostMessageA(h, SSM_SELF, 0, 0);
      else PostQuitMessage(0);
      return 0;
    }
    if (m == WM_LBUTTONDOWN) linesAtInput = lines;
    return -2;
  };
  PostMessageA(w, SSM_SELF, 0, 0);
  // Each round handles one message and posts another, so the queue is never empty when the mouse
  // event arrives.
  for (int i = 0; i < 5; ++i) {
    MSG m;
    GetMessageA(&m, nullptr, 0, 0);
    DispatchMessageA(&m);
  }
  KvaTestMouse(WM_LBUTTONDOWN, 1, 1);
  int before = lines;
  MSG m;
  while (GetMessageA(&m, nullptr, 0, 0) && lines < before + 10000) DispatchMessageA(&m);
  // The loop also stops after 10000 further messages; this tells that limit from a real quit.
  EXPECT_EQ(m.message, UINT(WM_QUIT));
  ASSERT_GE(linesAtInput, before);
  // Input need not come at once, but at most 20 posted messages may go ahead of it.
  EXPECT_LE(linesAtInput - before, 20);
}

TEST_F(MessageTest, SendFromAnotherThreadRunsOnTheWindowsThread) {
  HWND w = Popup();
  std::thread::id ran;
  hook = [&](HWND, UINT m, WPARAM wp, LPARAM) -> LRESULT {
    if (m != WM_USER + 9) return -2;
    ran = std::this_thread::get_id();
    return static_cast<LRESULT>(wp * 2);
  };
  LRESULT result = 0;
  KvaTestSetVirtualClock(false);  // the loop really waits for the other thread
  // SendMessageA blocks this thread until the window's thread has run the hook, which happens
  // inside GetMessageA below. The message posted afterwards is what makes GetMessageA return.
  std::thread sender([&] {
    result = SendMessageA(w, WM_USER + 9, 21, 0);
    PostMessageA(w, WM_USER + 10, 0, 0);
  });
  MSG m;
  ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
  // The sender writes result, so it is read only after the join; 21 doubled by the hook gives 42.
  sender.join();
  EXPECT_EQ(m.message, UINT(WM_USER + 10));
  EXPECT_EQ(result, 42);
  EXPECT_EQ(ran, std::this_thread::get_id());
}

TEST_F(MessageTest, TranslateMakesCharactersFromKeys) {
  HWND w = Popup(WS_POPUP | WS_VISIBLE);
  // Key messages go to the window with the focus, which the visible popup has received on
  // creation.
  EXPECT_EQ(GetFocus(), w);
  Drain();
  KvaTestKeyPress('Q');
  KvaTestKey(VK_SHIFT, true);
  KvaTestKeyPress('1');
  KvaTestKey(VK_SHIFT, false);
  KvaTestKeyPress(VK_LEFT);  // no character
  std::string typed;
  MSG m;
  // TranslateMessage queues WM_CHAR as a message of its own, which a later round of this loop
  // picks up.
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    if (m.message == WM_CHAR) typed += static_cast<char>(m.wParam);
  }
  // Q without shift gives "q", 1 with shift gives "!", and the arrow key adds nothing.
  EXPECT_EQ(typed, "q!");
  // Alt makes system keys.
  KvaTestKey(VK_MENU, true);
  KvaTestKey('X', true);
  // The first system key is Alt itself; X follows as the second.
  ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE));
  EXPECT_EQ(m.message, UINT(WM_SYSKEYDOWN));
  ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE));
  EXPECT_EQ(m.message, UINT(WM_SYSKEYDOWN));
  EXPECT_EQ(m.wParam, WPARAM('X'));
  // Bit 29 of lParam is set while Alt is held down.
  EXPECT_NE(m.lParam & (1 << 29), 0);
  EXPECT_TRUE(GetKeyState(VK_MENU) & 0x8000);
}

// Left and right Shift, Ctrl and Alt come as their neutral keys with scan
// codes (the right Ctrl and Alt extended); AltGr is a left Ctrl and a right
// Alt, and Ctrl+Alt with a letter makes no control character.
TEST_F(MessageTest, SidedModifiersAndAltGr) {
  Popup(WS_POPUP | WS_VISIBLE);
  Drain();
  KvaTestKey(VK_LCONTROL, true);
  KvaTestKey(VK_RMENU, true);
  struct Expected {
    UINT message;
    WPARAM vk;
    DWORD sideBits;  // scan code and extended bit
  } const altGrDown[] = {{WM_KEYDOWN, VK_CONTROL, 0x1Du << 16}, {WM_SYSKEYDOWN, VK_MENU, 0x38u << 16 | 1u << 24}};
  MSG m;
  for (const Expected &e : altGrDown) {
    ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE));
    EXPECT_EQ(m.message, e.message);
    EXPECT_EQ(m.wParam, e.vk);
    EXPECT_EQ(static_cast<DWORD>(m.lParam) & 0x01FF0000u, e.sideBits);
  }
  for (int vk : {VK_LCONTROL, VK_RMENU, VK_CONTROL, VK_MENU}) {
    EXPECT_TRUE(GetAsyncKeyState(vk) & 0x8000) << vk;
    EXPECT_TRUE(GetKeyState(vk) & 0x8000) << vk;
  }
  for (int vk : {VK_RCONTROL, VK_LMENU}) {
    EXPECT_FALSE(GetAsyncKeyState(vk) & 0x8000) << vk;
    EXPECT_FALSE(GetKeyState(vk) & 0x8000) << vk;
  }
  KvaTestKeyPress('Q');
  std::string typed;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    if (m.message == WM_CHAR || m.message == WM_SYSCHAR) typed += static_cast<char>(m.wParam);
  }
  EXPECT_EQ(typed, "");
  KvaTestKey(VK_LCONTROL, false);
  KvaTestKey(VK_RMENU, false);
  Drain();
  for (int vk : {VK_LCONTROL, VK_RMENU, VK_CONTROL, VK_MENU}) EXPECT_FALSE(GetKeyState(vk) & 0x8000) << vk;
  // The neutral Shift stays down while either side is.
  struct Step {
    UINT vk;
    bool down;
    bool shiftAfter;
  } const shifts[] = {{VK_LSHIFT, true, true}, {VK_RSHIFT, true, true}, {VK_LSHIFT, false, true},
                      {VK_RSHIFT, false, false}};
  for (const Step &st : shifts) {
    KvaTestKey(st.vk, st.down);
    EXPECT_EQ((GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0, st.shiftAfter);
    Drain();
    EXPECT_EQ((GetKeyState(VK_SHIFT) & 0x8000) != 0, st.shiftAfter);
    EXPECT_EQ((GetKeyState(static_cast<int>(st.vk)) & 0x8000) != 0, st.down);
  }
}

TEST_F(MessageTest, MouseGoesToTheWindowUnderTheCursorInClientCoordinates) {
  HWND back = Popup(WS_POPUP | WS_VISIBLE, nullptr, 0, 0, 200, 200);
  // Created later, so it lies above the first window and covers 50 to 99 on both axes.
  HWND front = Popup(WS_POPUP | WS_VISIBLE, nullptr, 50, 50, 50, 50);
  HWND child = CreateWindowExA(0, "UserTestClass", "", WS_CHILD | WS_VISIBLE, 10, 10, 20, 20, front,
                               nullptr, nullptr, nullptr);
  Drain();
  // The child starts at 50 + 10 = 60 on the screen, so the point 65,66 reaches it as 5,6. The
  // point 55,55 is inside the front window but outside the child, and 150,150 is covered by the
  // back window alone.
  struct Case {
    int x, y;
    HWND to;
    LPARAM where;
  } cases[] = {{5, 5, back, MAKELONG(5, 5)}, {55, 55, front, MAKELONG(5, 5)}, {65, 66, child, MAKELONG(5, 6)},
               {150, 150, back, MAKELONG(150, 150)}};
  for (const Case &c : cases) {
    KvaTestMouse(WM_LBUTTONDOWN, c.x, c.y);
    MSG m;
    // The mouse range keeps paints and other messages out of the comparison.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE));
    EXPECT_EQ(m.hwnd, c.to) << c.x << "," << c.y;
    EXPECT_EQ(m.lParam, c.where);
    EXPECT_EQ(m.wParam & MK_LBUTTON, WPARAM(MK_LBUTTON));
    POINT p;
    GetCursorPos(&p);
    // The cursor position stays in screen coordinates, unlike lParam.
    EXPECT_EQ(p.x, c.x);
  }
}

}  // namespace
