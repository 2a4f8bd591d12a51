// The SDL backend on a real X display (skipped without one; run it under
// xvfb-run): opening a palette screen, presenting, and SDL events arriving
// as window messages.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/posix/display/display.h"
#include "platform/user_fixture.h"

namespace {

// Runs the window fixture on the SDL backend and checks both directions of it: pixels written to
// the screen's index plane lead to a present, and events pushed into SDL's own queue come out of
// PeekMessageA as window messages. SetUp switches the display before the base set-up and may skip
// before reaching it, so TearDown undoes the base part only when there is something to undo, then
// puts the headless display back.
class SdlDisplayTest : public UserTest {
 protected:
  void SetUp() override {
    const char *display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no X display";
    KvaTestSetDisplay(320, 200, 8, "sdl");
    if (std::string(KvaDisplayBackendName()) != "sdl") GTEST_SKIP() << "SDL cannot open the display";
    UserTest::SetUp();
  }
  void TearDown() override {
    if (current) UserTest::TearDown();
    KvaTestSetDisplay(640, 480, 24, "headless");
  }
  void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1); }
  SDL_Event Key(Uint32 type, SDL_Keycode k) {
    SDL_Event e{};
    e.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = k;
    return e;
  }
};

TEST_F(SdlDisplayTest, PresentsAPaletteScreenAndDeliversInput) {
  KvaScreen *s = KvaScreenGet();
  ASSERT_EQ(s->width, 320);
  ASSERT_EQ(s->depth, 8);
  // At the origin and as large as the screen, so client and screen coordinates coincide and the
  // SDL positions can be compared with lParam directly.
  HWND w = Popup(WS_POPUP | WS_VISIBLE, nullptr, 0, 0, 320, 200);
  Drain();
  s->systemPalette[7] = 0x123456;
  std::fill(s->index, s->index + 320 * 200, uint8_t(7));
  KvaScreenMarkDirty(0, 0, 320, 200);
  // A baseline, since opening and draining the window may already have presented frames.
  uint64_t frames = KvaTestFramesPresented();
  KvaTestPresent();
  EXPECT_EQ(KvaTestFramesPresented(), frames + 1);
  KvaTestPresent();  // nothing changed: nothing presented
  EXPECT_EQ(KvaTestFramesPresented(), frames + 1);

  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.x = 100;
  motion.motion.y = 50;
  Push(motion);
  SDL_Event click{};
  click.type = SDL_MOUSEBUTTONDOWN;
  click.button.button = SDL_BUTTON_RIGHT;
  click.button.x = 101;
  click.button.y = 52;
  Push(click);
  Push(Key(SDL_KEYDOWN, SDLK_q));
  // No release is pushed for Alt, so it still counts as held when F4 arrives.
  Push(Key(SDL_KEYDOWN, SDLK_LALT));
  Push(Key(SDL_KEYDOWN, SDLK_F4));  // Alt+F4 closes through DefWindowProcA
  KvaTestSetVirtualClock(false);    // the backend polls on real time
  std::vector<MSG> got;
  // Waits for the window to go, not for a number of messages: 200 rounds with a 5 ms delay give it
  // about a second.
  for (int tries = 0; tries < 200 && IsWindow(w); ++tries) {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      got.push_back(m);
      DispatchMessageA(&m);
    }
    SDL_Delay(5);
  }
  std::vector<MSG> input;
  std::vector<UINT> kinds;
  for (const MSG &m : got) {
    bool key = m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST;
    bool mouse = m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST;
    // The X server may move the pointer into the new window on its own.
    if (m.message == WM_MOUSEMOVE && m.lParam != MAKELONG(100, 50)) continue;
    if (key || mouse) {
      input.push_back(m);
      kinds.push_back(m.message);
    }
  }
  // Q comes before Alt and is a plain WM_KEYDOWN; Alt itself and F4 under it are system keys. The
  // loop never calls TranslateMessage, so no WM_CHAR joins the list.
  EXPECT_EQ(kinds, (std::vector<UINT>{WM_MOUSEMOVE, WM_RBUTTONDOWN, WM_KEYDOWN, WM_SYSKEYDOWN, WM_SYSKEYDOWN}));
  // Stops on a wrong count, because the lines below index five entries.
  ASSERT_EQ(input.size(), 5u);
  EXPECT_EQ(input[0].lParam, MAKELONG(100, 50));
  EXPECT_EQ(input[1].lParam, MAKELONG(101, 52));
  EXPECT_EQ(input[2].wParam, WPARAM('Q'));
  EXPECT_EQ(input[3].wParam, WPARAM(VK_MENU));
  EXPECT_EQ(input[4].wParam, WPARAM(VK_F4));
  EXPECT_FALSE(IsWindow(w));
}

}  // namespace
