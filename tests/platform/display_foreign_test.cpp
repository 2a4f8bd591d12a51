// Drawing inside a window of another program (xscreensaver names it in
// $XSCREENSAVER_WINDOW): the X11 backend takes over from SDL, the screen
// takes that window's size and input there is left to the host program.
// Skipped without an X display; run it under scripts/with-x.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/posix/display/display.h"
#include "platform/posix/testing.h"
#include "platform/win32.h"
// Last: the X11 headers behind SDL_syswm.h define words such as None.
#include <SDL.h>
#include <SDL_syswm.h>

namespace {

class ForeignWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    const char *display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no X display";
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
    host = SDL_CreateWindow("host", 0, 0, 152, 112, SDL_WINDOW_SHOWN);
    ASSERT_NE(host, nullptr);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(host, &info));
    if (info.subsystem != SDL_SYSWM_X11) GTEST_SKIP() << "not an X11 display";
    unsigned long window = static_cast<unsigned long>(info.info.x11.window);
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%lx", window);
    decimal = std::to_string(window);
    hexadecimal = hex;
  }
  void TearDown() override {
    unsetenv("XSCREENSAVER_WINDOW");
    KvaTestSetDisplay(640, 480, 24, "headless");
    if (host) SDL_DestroyWindow(host);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  SDL_Window *host = nullptr;
  std::string decimal, hexadecimal;
};

TEST_F(ForeignWindowTest, ScreenTakesTheForeignWindowsSize) {
  struct Case {
    std::string value;
    bool foreign;
  } cases[] = {{decimal, true}, {hexadecimal, true}, {"not a window id", false}, {"0", false}, {"0x", false}};
  for (const Case &c : cases) {
    setenv("XSCREENSAVER_WINDOW", c.value.c_str(), 1);
    KvaTestSetDisplay(320, 200, 24, "sdl");
    ASSERT_EQ(std::string(KvaDisplayBackendName()), c.foreign ? "x11" : "sdl") << c.value;
    KvaScreen *s = KvaScreenGet();
    EXPECT_EQ(s->width, c.foreign ? 152 : 320) << c.value;
    EXPECT_EQ(s->height, c.foreign ? 112 : 200) << c.value;
    // A key press arriving at the SDL window reaches the window manager
    // only when the window is our own.
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.state = SDL_PRESSED;
    key.key.keysym.sym = SDLK_q;
    ASSERT_EQ(SDL_PushEvent(&key), 1);
    MSG m;
    for (int i = 0; i < 20 && !(GetAsyncKeyState('Q') & 0x8000); ++i) {
      PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE);
      SDL_Delay(5);
    }
    EXPECT_EQ((GetAsyncKeyState('Q') & 0x8000) != 0, !c.foreign) << c.value;
    KvaTestResetWindowManager();
  }
}

}  // namespace
