// The pacing layer of transitions in seconds, driven with a clock of the
// test's own: each effect's classic tick counts, arrivals and departures
// that keep their seconds whatever the timer's period (10 ms, stock
// Windows' 15.6 ms, coarser and irregular), frames that are classic frames,
// and moving texts that cross the screen in their seconds.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "cells/paced.h"
#include "cells/picture.h"
#include "cells/status.h"
#include "cells/text.h"
#include "effects/effect.h"
#include "effects/pacing.h"
#include "imaging/dib.h"
#include "platform/posix/display/screen.h"
#include "platform/posix/testing.h"

namespace {

constexpr int kScreenW = 640;

const char *Name(LONG e) { return effect[e].name; }

class PacedCellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KVA_SCREEN", "640x480", 0);
    ASSERT_EQ(KvaScreenGet()->width, kScreenW);
    // The effects reseed from the calendar clock: a still virtual clock
    // gives every run the same random pieces.
    KvaTestSetVirtualClock(true);
    dc_ = GetDC(nullptr);
    brush_ = CreateSolidBrush(RGB(1, 2, 3));
    Drain();
  }
  void TearDown() override {
    Release();
    DeleteObject(brush_);
    ReleaseDC(nullptr, dc_);
  }

  static void Drain() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) {
    }
  }

  void Release() {
    DestroyStatus(&cell_);
    if (cell_.image) GlobalFree(cell_.image);
    cell_ = STATUS{};
  }

  // A 24-bit picture with a pattern that differs from pixel to pixel.
  static HGLOBAL Picture(LONG w, LONG h) {
    BYTE palette[768] = {};
    HGLOBAL dib = CreateDib(w, h, palette, 24);
    BYTE *p = LockDib(dib);
    for (LONG y = 0; y < h; y++)
      for (LONG x = 0; x < w; x++) PutDibPixel(p, x, y, LONG(RGB(40 + x * 7, 30 + y * 5, (x * y) & 0xFF)));
    GlobalUnlock(dib);
    return dib;
  }

  // A fresh cell at (0, 0) on a cleared screen, waiting 0 s.
  void Start(LONG w, LONG h, LONG appear, LONG disappear) {
    Release();
    RECT all = {0, 0, kScreenW, 480};
    FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    ASSERT_EQ(InitImageStatus(&cell_, Picture(w, h), appear, disappear, 0, brush_), 1);
  }

  // A hash of the screen under the picture and its one-pixel border.
  uint64_t AreaHash() const {
    uint64_t h = 1469598103934665603ull;
    for (LONG y = 0; y <= cell_.height; y++)
      for (LONG x = 0; x <= cell_.width; x++) h = (h ^ uint64_t(KvaTestScreenPixel(x, y))) * 1099511628211ull;
    return h;
  }

  bool ShowsPicture() const {
    BYTE *p = LockDib(cell_.image);
    bool same = true;
    for (LONG y = 0; y < cell_.height && same; y++)
      for (LONG x = 0; x < cell_.width && same; x++) {
        COLORREF c = COLORREF(GetDibPixel(p, x, y));
        same = KvaTestScreenPixel(x, y) == int64_t((GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c));
      }
    GlobalUnlock(cell_.image);
    return same;
  }

  HDC dc_ = nullptr;
  HBRUSH brush_ = nullptr;
  STATUS cell_{};
};

// Ticks of the classic driver in one phase (the Appear or Disappear calls,
// counting the one that reports done); 'each' sees the screen after each.
int ClassicPhaseTicks(STATUS *cell, HDC dc, WORD phase, const std::function<void()> &each = nullptr) {
  int ticks = 0;
  while (cell->activeEffect == CELL_NOT_ACTIVE || cell->phase != phase) {
    HandleOnceCell(nullptr, dc, cell);
    if (cell->activeEffect == CELL_NOT_ACTIVE && cell->phase == 0) return -1;  // ended early
  }
  while (cell->phase == phase && cell->activeEffect != CELL_NOT_ACTIVE && ticks < 1000000) {
    HandleOnceCell(nullptr, dc, cell);
    ticks++;
    if (each) each();
  }
  return ticks;
}

struct Size {
  LONG w, h;
};

// The tick counts the pacing works from are the classic driver's own, for
// every effect with a count of its own, at sizes that meet each completion
// rule's edges.
TEST_F(PacedCellTest, ClassicTickCountsAreTheClassicDriversOwn) {
  const LONG effects[] = {EFFECT_NONE,     EFFECT_HSPLIT, EFFECT_NCLEAR, EFFECT_PLUMMET, EFFECT_FOURWAY,
                          EFFECT_SANDBLAST, EFFECT_TILE,  EFFECT_VSPLIT, EFFECT_WLEFT,   EFFECT_WRIGHT,
                          EFFECT_SCRAMBLE};
  const Size sizes[] = {{1, 1}, {2, 1}, {12, 7}, {13, 17}, {40, 33}, {100, 40}, {33, 100}};
  for (LONG e : effects) {
    for (const Size &s : sizes) {
      SCOPED_TRACE(std::string(Name(e)) + " " + std::to_string(s.w) + "x" + std::to_string(s.h));
      for (WORD phase : {WORD(1), WORD(3)}) {
        if (phase == 1 && e == EFFECT_SCRAMBLE) continue;  // its length depends on the shuffle
        Start(s.w, s.h, e, e);
        int ticks = ClassicPhaseTicks(&cell_, dc_, phase);
        if (ticks < 0) continue;  // Chaos and Order does not show pictures of one block
        EXPECT_EQ(uint64_t(ticks), ClassicTicks(e, phase == 1, s.w, s.h)) << "phase " << phase;
      }
    }
  }
}

// Chaos and Order's count: every exchange of its passes puts one pair in
// order, and the arrival ends when all of them are.
TEST_F(PacedCellTest, ChaosAndOrderEndsWhenItsPairsOutOfOrderAreSorted) {
  for (const Size &s : {Size{40, 30}, Size{300, 250}}) {
    Start(s.w, s.h, EFFECT_SCRAMBLE, EFFECT_NONE);
    HandleOnceCell(nullptr, dc_, &cell_);  // setup
    const uint64_t pairs = ScrambleDisorder(&cell_);
    const uint64_t before = ScrambleExchanges();
    EXPECT_GT(pairs, 0u);
    while (cell_.phase == 1) HandleOnceCell(nullptr, dc_, &cell_);
    EXPECT_EQ(ScrambleExchanges() - before, pairs);
    EXPECT_TRUE(ShowsPicture());
  }
}

// When a phase ends, with ticks 'periodUs' microseconds apart (their clock
// times in whole milliseconds, as GetTickCount gives them) plus 'jitter'.
struct PhaseTimes {
  int64_t arrival = -1, departure = -1;
  int ticks = 0;
};

PhaseTimes RunPaced(STATUS *cell, HDC dc, PACE *pace, uint64_t periodUs, uint64_t jitterMs) {
  PhaseTimes t;
  int64_t began = -1, left = -1;
  for (uint64_t k = 0; k < 200000; k++) {
    const DWORD now = DWORD(k * periodUs / 1000 + (k % 3 == 1 ? jitterMs : 0));
    const WORD phase = cell->phase;
    HandlePacedCell(nullptr, dc, cell, pace, now);
    t.ticks++;
    if (began < 0 && cell->phase == 1 && cell->activeEffect != CELL_NOT_ACTIVE) began = now;
    if (phase == 1 && cell->phase == 2) t.arrival = now - began;
    if (phase == 2 && cell->phase == 3) left = now;
    if (phase == 3 && cell->phase != 3) {
      t.departure = now - left;
      return t;
    }
    if (cell->activeEffect == CELL_NOT_ACTIVE && cell->phase == 0 && k > 0) return t;
  }
  return t;
}

struct TimerCase {
  uint64_t periodUs;
  uint64_t jitterMs;
};

// Every effect arrives (and, where it moves out, leaves) in its seconds with
// timers of 10 ms, 15.625 ms (stock Windows), 50 ms and an irregular one,
// for a picture of 320 x 240: within 10 % or one timer period.
TEST_F(PacedCellTest, PhasesKeepTheirSecondsWhateverTheTimersPeriod) {
  const LONG effects[] = {EFFECT_SCRAMBLE,  EFFECT_HSPLIT, EFFECT_PLUMMET, EFFECT_FOURWAY, EFFECT_RANDOM,
                          EFFECT_SANDBLAST, EFFECT_TILE,   EFFECT_VSPLIT,  EFFECT_WLEFT,   EFFECT_WRIGHT};
  const TimerCase timers[] = {{10000, 0}, {15625, 0}, {50000, 0}, {15625, 9}};
  for (LONG e : effects) {
    for (const TimerCase &timer : timers) {
      for (DWORD ms : {500u, 2000u}) {
        SCOPED_TRACE(std::string(Name(e)) + ", period " + std::to_string(timer.periodUs) + " us, jitter " +
                     std::to_string(timer.jitterMs) + ", " + std::to_string(ms) + " ms");
        Start(320, 240, e, e);
        PACE pace;
        BeginPace(&pace, ms, ms, 0, 41);
        PhaseTimes t = RunPaced(&cell_, dc_, &pace, timer.periodUs, timer.jitterMs);
        const double slack = std::max(0.1 * ms, double(timer.periodUs) / 1000 + double(timer.jitterMs));
        EXPECT_NEAR(double(t.arrival), double(ms), slack);
        // The departures that clear the area at once have nothing to pace.
        const LONG leaving = e == EFFECT_RANDOM ? RandomEffectChoice() : e;
        if (ClassicTicks(leaving, false, 320, 240) > 1) {
          EXPECT_NEAR(double(t.departure), double(ms), slack);
        }
      }
    }
  }
}

// The frames a paced arrival and departure show are classic frames, in the
// classic order, and the arrival ends with the whole picture.
TEST_F(PacedCellTest, PacedFramesAreClassicFramesInOrder) {
  const LONG effects[] = {EFFECT_HSPLIT, EFFECT_PLUMMET, EFFECT_FOURWAY, EFFECT_SANDBLAST,
                          EFFECT_TILE,   EFFECT_VSPLIT,  EFFECT_WLEFT,   EFFECT_WRIGHT};
  for (LONG e : effects) {
    SCOPED_TRACE(Name(e));
    for (WORD phase : {WORD(1), WORD(3)}) {
      Start(96, 64, e, e);
      std::vector<uint64_t> classic;
      ClassicPhaseTicks(&cell_, dc_, phase, [&] { classic.push_back(AreaHash()); });
      Start(96, 64, e, e);
      PACE pace;
      BeginPace(&pace, 500, 500, 0, 41);
      std::vector<uint64_t> paced;
      for (DWORD now = 0; cell_.phase != phase || cell_.activeEffect == CELL_NOT_ACTIVE; now += 16)
        HandlePacedCell(nullptr, dc_, &cell_, &pace, now);
      for (DWORD now = 1000; cell_.phase == phase && cell_.activeEffect != CELL_NOT_ACTIVE; now += 16) {
        HandlePacedCell(nullptr, dc_, &cell_, &pace, now);
        paced.push_back(AreaHash());
      }
      ASSERT_FALSE(paced.empty());
      EXPECT_LT(paced.size(), classic.size() + 1);
      size_t at = 0;
      for (size_t i = 0; i < paced.size(); i++) {
        while (at < classic.size() && classic[at] != paced[i]) at++;
        ASSERT_LT(at, classic.size()) << "phase " << phase << ": paced frame " << i << " is no classic frame after the last";
      }
      EXPECT_EQ(paced.back(), classic.back()) << "phase " << phase << ": the same end";
    }
  }
}

// Without a pace in seconds the layer is the classic driver, tick for tick.
TEST_F(PacedCellTest, UnpacedCellRunsTheClassicDriver) {
  Start(60, 40, EFFECT_WRIGHT, EFFECT_WLEFT);
  const int classic = ClassicPhaseTicks(&cell_, dc_, 1);
  Start(60, 40, EFFECT_WRIGHT, EFFECT_WLEFT);
  PACE pace;
  BeginPace(&pace, 0, 0, 0, 41);
  EXPECT_FALSE(IsPaced(&pace));
  int ticks = 0;
  for (DWORD now = 0; cell_.phase != 2; now += 5000) {
    HandlePacedCell(nullptr, dc_, &cell_, &pace, now);
    ticks++;
  }
  EXPECT_EQ(ticks, classic + 1) << "one tick for the setup, then one classic tick each";
}

// A phase left at 0 in a paced cell keeps the classic pace: one classic
// tick per classic interval (41 ms at speed 40), on the 15.625 ms ticks of
// a paced cell, while the other phase takes its seconds.
TEST_F(PacedCellTest, PhaseLeftAtZeroKeepsTheClassicPace) {
  Start(60, 40, EFFECT_WRIGHT, EFFECT_WLEFT);
  PACE pace;
  BeginPace(&pace, 500, 0, 0, 41);
  PhaseTimes t = RunPaced(&cell_, dc_, &pace, 15625, 0);
  EXPECT_NEAR(double(t.arrival), 500, 50);
  const double ticks = double(ClassicTicks(EFFECT_WLEFT, false, 60, 40));
  EXPECT_GE(double(t.departure), (ticks - 1) * 41);
  EXPECT_LE(double(t.departure), ticks * (41 + 15.625));
}

class PacedTextTest : public PacedCellTest {
 protected:
  void TearDown() override {
    DestroyStatus(&text_);
    if (textData_) GlobalFree(textData_);
    if (font_) DeleteObject(font_);
    PacedCellTest::TearDown();
  }
  STATUS text_{};
  HGLOBAL textData_ = nullptr;
  HFONT font_ = nullptr;
};

// A ticker crosses the screen's width in its seconds: one pass (the screen's
// width and its own) takes S x (W + tw) / W, with any timer period.
TEST_F(PacedTextTest, TickerCrossesTheScreenInItsSeconds) {
  font_ = CreateFontA(24, 0, 0, 0, 0, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
  const char words[] = "Moving words";
  textData_ = GlobalAlloc(GHND, sizeof words);
  memcpy(GlobalLock(textData_), words, sizeof words);
  GlobalUnlock(textData_);
  SCRTEXT header{};
  header.kind = 3;
  for (uint64_t periodUs : {10000u, 15625u, 40000u}) {
    for (DWORD ms : {2000u, 8000u}) {
      SCOPED_TRACE(std::to_string(periodUs) + " us, " + std::to_string(ms) + " ms");
      DestroyStatus(&text_);
      ASSERT_EQ(InitTextStatus(&text_, font_, brush_, textData_, nullptr, 3, 0, 0, 0, 0), 1);
      const double tw = text_.textRect.right - text_.textRect.left;
      text_.width = kScreenW;
      PACE pace;
      BeginPace(&pace, 0, 0, ms, 41);
      Drain();
      int64_t ended = -1;
      for (uint64_t k = 0; k < 100000 && ended < 0; k++) {
        const DWORD now = DWORD(k * periodUs / 1000);
        HGDIOBJ old = SelectObject(dc_, font_);
        HandlePacedText(nullptr, dc_, &text_, &header, textData_, &pace, kScreenW, now);
        SelectObject(dc_, old);
        MSG msg;
        if (PeekMessageA(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE) && msg.wParam == CELL_END_ID) ended = now;
      }
      const double expected = ms * (kScreenW + tw) / kScreenW;
      EXPECT_NEAR(double(ended), expected, std::max(0.1 * expected, periodUs / 1000.0));
    }
  }
}

}  // namespace
