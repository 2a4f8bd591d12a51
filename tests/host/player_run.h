// Test harness for whole player runs: starts a mode of the player in this
// process on a saver file, headless and in virtual time, with events (input,
// screen samples) scheduled at virtual times, and closes the saver at a
// deadline. Used by the host tests and the show tests.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"
#include "host/input.h"
#include "imaging/palette.h"
#include "platform/posix/kernel/clock.h"
#include "platform/posix/kernel/modules.h"
#include "platform/posix/testing.h"
#include "platform/random.h"
#include "platform/win32.h"

// What to run: the display, the deadline and the scheduled events.
struct PLAYERRUN {
  int width = 80;
  int height = 60;
  int depth = 24;
  uint64_t untilMs = 10000;  // the harness closes the saver's window then
  int cursorX = 0;           // where the cursor rests when the mode starts
  int cursorY = 0;
  bool realTime = false;     // the real clock: times count from the run's start
  int primaryWidth = 0;      // with these, two monitors: the primary one at the
  int primaryHeight = 0;     // top left of the screen, a second in the rest
  std::vector<std::pair<uint64_t, std::function<void()>>> events;

  // Runs 'fn' once the virtual clock reaches 'ms'.
  void At(uint64_t ms, std::function<void()> fn) { events.emplace_back(ms, std::move(fn)); }
  // Runs 'fn(ms)' at every 'step' ms from 'from' up to 'to' inclusive.
  void Every(uint64_t from, uint64_t to, uint64_t step, std::function<void(uint64_t)> fn) {
    for (uint64_t t = from; t <= to; t += step) At(t, [fn, t] { fn(t); });
  }
};

// How the run went.
struct PLAYERRESULT {
  int returned = -1;        // CreateScreenSaverWindow's result
  bool endedByItself = false;  // the loop ended before the harness closed the window
  bool closedByHarness = false;
  bool watchdog = false;    // real time ran out (the run was stuck)
  uint64_t endedAt = 0;     // virtual ms when CreateScreenSaverWindow returned
};

namespace playerrun {

inline void RunEvent(void *arg) { (*static_cast<std::function<void()> *>(arg))(); }

// Closes the saver window as input would, when it is still there.
inline void CloseSaver(void *arg) {
  if (hMainWindow && IsWindow(hMainWindow)) {
    *static_cast<bool *>(arg) = true;
    PostMessageA(hMainWindow, WM_CLOSE, 0, 0);
  }
}

}  // namespace playerrun

// A fresh window manager, display and virtual clock, with the player's own
// globals as WinMain sets them (random seed 1).
inline void ResetPlayerPlatform(int width, int height, int depth) {
  KvaTestResetWindowManager();
  KvaTestSetDisplay(width, height, depth, "headless");
  KvaTestSetVirtualClock(true);
  ResetInputState();
  SeedRandom(1);
  devicebits = GetDisplayBits();
  hMainWindow = nullptr;
  hInst = GetModuleHandleA(nullptr);
}

// Runs 'commandLine' ("s", "/p 123", ...) on the saver at 'saverPath'.
// Virtual time starts at 0 when the mode starts (with run.realTime, real
// milliseconds are counted from there and the clock is virtual again
// afterwards). A watchdog closes the saver
// after 60 s of real time so that a stuck run fails instead of hanging.
inline PLAYERRESULT RunPlayer(const std::string &saverPath, const char *commandLine, PLAYERRUN run) {
  ResetPlayerPlatform(run.width, run.height, run.depth);
  KvaTestSetPrimaryMonitor(run.primaryWidth, run.primaryHeight);
  if (run.realTime) KvaTestSetVirtualClock(false);
  const uint64_t start = KvaTestNow();
  SetCursorPos(run.cursorX, run.cursorY);
  KvaSetModuleFileName(saverPath.c_str());
  std::vector<uint32_t> alarms;
  std::vector<std::function<void()>> fns;
  fns.reserve(run.events.size());
  for (auto &e : run.events) {
    fns.push_back(std::move(e.second));
    alarms.push_back(KvaClockSetAlarm(start + e.first, playerrun::RunEvent, &fns.back()));
  }
  bool closed = false;
  alarms.push_back(KvaClockSetAlarm(start + run.untilMs, playerrun::CloseSaver, &closed));

  std::mutex lock;
  std::condition_variable done;
  bool finished = false;
  std::atomic<bool> watchdog{false};
  std::thread guard([&] {
    std::unique_lock<std::mutex> hold(lock);
    if (!done.wait_for(hold, std::chrono::seconds(60), [&] { return finished; })) {
      watchdog = true;
      if (hMainWindow) PostMessageA(hMainWindow, WM_CLOSE, 0, 0);
    }
  });
  PLAYERRESULT result;
  char line[64];
  std::snprintf(line, sizeof line, "%s", commandLine);
  result.returned = CreateScreenSaverWindow(hInst, nullptr, line, SW_SHOWNORMAL);
  result.endedAt = KvaTestNow() - start;
  {
    std::lock_guard<std::mutex> hold(lock);
    finished = true;
  }
  done.notify_all();
  guard.join();
  for (uint32_t id : alarms) KvaClockCancelAlarm(id);
  result.closedByHarness = closed;
  result.watchdog = watchdog;
  result.endedByItself = !closed && !watchdog;
  if (run.realTime) KvaTestSetVirtualClock(true);
  KvaTestSetPrimaryMonitor(0, 0);
  KvaSetModuleFileName(nullptr);
  return result;
}

// Screen pixels as 0x00RRGGBB.
inline uint32_t Pixel(int x, int y) { return static_cast<uint32_t>(KvaTestScreenPixel(x, y)); }

// True when every screen pixel of the rectangle is 'colour'.
inline bool AreaIs(int left, int top, int right, int bottom, uint32_t colour) {
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x)
      if (Pixel(x, y) != colour) return false;
  return true;
}

// True when a screen colour (0x00RRGGBB) is one of the default palette's
// 3-3-2 cube: red and green in eight levels, blue in four.
inline bool InDefaultPalette(uint32_t c) {
  auto level = [](uint32_t v, std::initializer_list<uint32_t> levels) {
    for (uint32_t l : levels)
      if (v == l) return true;
    return false;
  };
  std::initializer_list<uint32_t> rg = {0, 36, 72, 108, 144, 180, 216, 255};
  return level(c >> 16, rg) && level((c >> 8) & 0xFF, rg) && level(c & 0xFF, {0, 85, 170, 255});
}

// A COLORREF as the screen reports it (0x00RRGGBB).
inline uint32_t ScreenColour(COLORREF c) {
  return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
}
