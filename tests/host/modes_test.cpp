// The mode dispatcher and saving mode as a whole: which command lines start
// which mode, and the empty saver that a show which cannot be loaded gives.
#include <gtest/gtest.h>

#include <cstring>

#include "host/player_run.h"
#include "host/show_fixture.h"

namespace {

// A show of the header block only: the sequencer passes over it for ever.
Bytes HeaderOnlySaver() {
  return BuildSaver([](SHOWWRITER *w) { ShowWriterSetBackground(w, RGB(0, 0, 255)); });
}

TEST(ModeDispatch, SlashHyphenAndEitherCaseSelectSavingMode) {
  SaverFile saver(HeaderOnlySaver());
  for (const char *line : {"s", "S", "/s", "-s", "/S", "-S"}) {
    SCOPED_TRACE(line);
    bool sawSaver = false;
    bool running = false;
    char title[64] = "";
    PLAYERRUN run;
    run.At(0, [&] {
      sawSaver = hMainWindow && IsWindow(hMainWindow);
      if (sawSaver) GetWindowTextA(hMainWindow, title, sizeof title);
      running = KvaTestScreenSaverRunning();
      KvaTestKeyPress('A');
    });
    PLAYERRESULT r = RunPlayer(saver.path, line, run);
    EXPECT_TRUE(sawSaver);
    EXPECT_STREQ(title, "Screen Saver.KVA Screen Saver");
    EXPECT_TRUE(running);
    EXPECT_TRUE(r.endedByItself);
    EXPECT_EQ(r.returned, 0);
    EXPECT_FALSE(KvaTestScreenSaverRunning());
  }
}

// Saving mode holds a timer period of 10 ms or finer while the show plays
// and gives it back when it ends.
TEST(SavingMode, HoldsAFineTimerPeriodWhileItRuns) {
  SaverFile saver(HeaderOnlySaver());
  unsigned during = 0;
  PLAYERRUN run;
  run.untilMs = 200;
  run.At(100, [&] { during = KvaTestFinestTimerPeriod(); });
  PLAYERRESULT r = RunPlayer(saver.path, "s", run);
  EXPECT_TRUE(r.closedByHarness);
  EXPECT_GE(during, 1u);
  EXPECT_LE(during, 10u);
  EXPECT_EQ(KvaTestFinestTimerPeriod(), 0u) << "the period is given back at the end";
}

// Two monitors (the primary 80x60 at the left of a 140x60 virtual screen):
// the show plays on the primary one, the rest shows the show's background,
// and input on either monitor ends the saver. With one monitor there is no
// cover window at all.
TEST(SavingMode, EveryMonitorIsCoveredAndInputOnAnyEndsIt) {
  SaverFile saver(BuildSaver([](SHOWWRITER *w) {
    ShowWriterSetBackground(w, RGB(0, 0, 255));
    AddPicture(w, PictureHeader(0, 600), MakeSolidDib(20, 10, RGB(255, 255, 0)));
  }));
  struct Case {
    const char *name;
    int primaryWidth;
    std::function<void()> input;  // at 300 ms, the cursor resting at (30, 20)
  };
  const Case cases[] = {
      {"move on the second monitor", 80, [] { KvaTestMouse(WM_MOUSEMOVE, 120, 30); }},
      {"click on the second monitor", 80, [] { KvaTestMouse(WM_LBUTTONDOWN, 120, 30); }},
      {"key", 80, [] { KvaTestKeyPress(VK_SPACE); }},
      {"move on the primary monitor", 80, [] { KvaTestMouse(WM_MOUSEMOVE, 31, 20); }},
      {"one monitor", 0, [] { KvaTestMouse(WM_MOUSEMOVE, 120, 30); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PLAYERRUN run;
    run.width = 140;
    run.primaryWidth = c.primaryWidth;
    run.primaryHeight = c.primaryWidth ? 60 : 0;
    run.untilMs = 2000;
    run.cursorX = 30;
    run.cursorY = 20;
    RECT saverRect = {}, coverRect = {};
    bool cover = false;
    const int primary = c.primaryWidth ? c.primaryWidth : run.width;
    uint32_t centre = 0, left = 0, second = 0;
    run.At(200, [&] {
      GetWindowRect(hMainWindow, &saverRect);
      cover = hCoverWindow != nullptr && IsWindowVisible(hCoverWindow);
      if (cover) GetWindowRect(hCoverWindow, &coverRect);
      centre = Pixel(primary / 2, 30);
      left = Pixel(5, 30);
      second = Pixel(120, 30);
    });
    run.At(300, c.input);
    PLAYERRESULT r = RunPlayer(saver.path, "s", run);
    EXPECT_EQ(saverRect.left, 0);
    EXPECT_EQ(saverRect.right, primary) << "the saver window covers the primary monitor";
    EXPECT_EQ(saverRect.bottom, 60);
    EXPECT_EQ(centre, 0xFFFF00u) << "the picture is centred on the primary monitor";
    EXPECT_EQ(left, 0x0000FFu);
    EXPECT_EQ(second, 0x0000FFu) << "the second monitor shows the background";
    EXPECT_EQ(cover, c.primaryWidth != 0);
    if (cover) {
      EXPECT_TRUE(coverRect.left == 0 && coverRect.top == 0 && coverRect.right == 140 && coverRect.bottom == 60);
    }
    EXPECT_TRUE(r.endedByItself);
    EXPECT_EQ(r.endedAt, 300u);
    EXPECT_EQ(hCoverWindow, nullptr);
    EXPECT_EQ(KvaTestLiveHandles(HK_WINDOW), 0u) << "the cover window is gone too";
  }
}

// Command lines that select nothing return 0 at once without any window.
TEST(ModeDispatch, NoModeReturnsAtOnceWithoutAWindow) {
  SaverFile saver(HeaderOnlySaver());
  KvaSetModuleFileName(saver.path.c_str());
  for (const char *line : {" s", "\ts", "x", "/x", "-", "/", "//s", "p", "/p", "l", "P abc", "p 0"}) {
    SCOPED_TRACE(std::string("\"") + line + "\"");
    ResetPlayerPlatform(80, 60, 24);
    char buffer[32];
    std::strcpy(buffer, line);
    EXPECT_EQ(CreateScreenSaverWindow(hInst, nullptr, buffer, SW_SHOWNORMAL), 0);
    EXPECT_EQ(hMainWindow, nullptr);
    EXPECT_EQ(KvaTestLiveHandles(HK_WINDOW), 0u);
    EXPECT_EQ(KvaTestNow(), 0u);
  }
  KvaSetModuleFileName(nullptr);
}

// Configuration mode with a header that cannot be read shows nothing.
TEST(ModeDispatch, ConfigurationWithoutAShowDoesNothing) {
  SaverFile broken(MakePlayerImage(4000));
  KvaSetModuleFileName(broken.path.c_str());
  for (const char *line : {"c", "/C", "-c 1234"}) {
    SCOPED_TRACE(line);
    ResetPlayerPlatform(80, 60, 24);
    char buffer[32];
    std::strcpy(buffer, line);
    EXPECT_EQ(CreateScreenSaverWindow(hInst, nullptr, buffer, SW_SHOWNORMAL), 0);
    EXPECT_EQ(KvaTestLiveHandles(HK_WINDOW), 0u);
  }
  KvaSetModuleFileName(nullptr);
}

// A saver whose show cannot be loaded: a picture show with its trailer's
// header checksum broken.
Bytes UnloadableSaver() {
  Bytes saver = BuildSaver([](SHOWWRITER *w) {
    ShowWriterSetBackground(w, RGB(255, 0, 0));
    AddPicture(w, PictureHeader(0, 1), MakeSolidDib(40, 30, RGB(255, 255, 0)));
  });
  size_t crcAt = saver.size() - sizeof(TRAILER) + offsetof(TRAILER, headerCrc);
  WriteWord(saver, crcAt, ReadWord(saver, crcAt) ^ 0x1);
  return saver;
}

struct InputCase {
  const char *name;
  std::function<void()> input;  // injected at 100 ms, the cursor resting at (30, 20)
  bool ends;
};

// The empty saver shows nothing of its show and ends on input like any
// other; a mouse "move" to where the cursor already is does not count.
TEST(SavingMode, UnloadableShowRunsAnEmptyWindowThatEndsOnInput) {
  SaverFile saver(UnloadableSaver());
  const InputCase cases[] = {
      {"key", [] { KvaTestKeyPress(VK_SPACE); }, true},
      {"left click", [] { KvaTestMouse(WM_LBUTTONDOWN, 30, 20); }, true},
      {"right click", [] { KvaTestMouse(WM_RBUTTONDOWN, 30, 20); }, true},
      {"move away", [] { KvaTestMouse(WM_MOUSEMOVE, 31, 20); }, true},
      {"move to the same place", [] { KvaTestMouse(WM_MOUSEMOVE, 30, 20); }, false},
  };
  for (const InputCase &c : cases) {
    SCOPED_TRACE(c.name);
    bool black = false;
    PLAYERRUN run;
    run.untilMs = 2000;
    // Activating the window anchors the cursor where it rests.
    run.cursorX = 30;
    run.cursorY = 20;
    bool fullScreen = false;
    run.At(50, [&] {
      black = AreaIs(0, 0, run.width, run.height, 0);
      RECT r = {};
      fullScreen = IsWindowVisible(hMainWindow) && GetWindowRect(hMainWindow, &r) && r.left == 0 && r.top == 0 &&
                   r.right == run.width && r.bottom == run.height;
    });
    run.At(100, c.input);
    PLAYERRESULT r = RunPlayer(saver.path, "s", run);
    EXPECT_TRUE(fullScreen) << "a visible window over the whole screen";
    EXPECT_TRUE(black) << "the screen shows something of a show that did not load";
    EXPECT_FALSE(r.watchdog);
    EXPECT_EQ(r.endedByItself, c.ends);
    if (c.ends) {
      EXPECT_EQ(r.endedAt, 100u);
    }
  }
}

}  // namespace
