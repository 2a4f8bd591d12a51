// Preview mode as a whole: the stand-in parent a foreign window handle gets,
// the centred preview picture, the title scroller and its passes, and a
// preview that neither draws nor ends on input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host/player_run.h"
#include "host/show_fixture.h"
#include "platform/posix/testing.h"  // POSIX only: the stand-in parent and the test API

namespace {

// The screen of these runs and the stand-in parent's place on it: 152 x 112,
// centred.
constexpr int kScreenW = 320;
constexpr int kScreenH = 240;
constexpr int kLeft = (kScreenW - 152) / 2;
constexpr int kTop = (kScreenH - 112) / 2;
constexpr int kW = 152;
constexpr int kH = 112;
const COLORREF kPreviewColours[7] = {0x0000FF, 0x00FF00, 0xFF0000, 0xFF00FF, 0x00FFFF, 0xFF0000, 0xFFFFFF};

PLAYERRUN PreviewRun(uint64_t closeAt) {
  PLAYERRUN run;
  run.width = kScreenW;
  run.height = kScreenH;
  run.untilMs = closeAt + 1000;
  // The display-settings dialog ends a preview by destroying its window.
  run.At(closeAt, [] { PostMessageA(GetForegroundWindow(), WM_CLOSE, 0, 0); });
  return run;
}

// The preview window: the only child of the stand-in, which is foreground.
HWND PreviewWindow() { return GetDlgItem(GetForegroundWindow(), 0); }

// The preview area's pixels, row by row.
std::vector<uint32_t> Capture() {
  std::vector<uint32_t> p;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) p.push_back(Pixel(kLeft + x, kTop + y));
  return p;
}

TEST(PreviewStandIn, ForeignHandleGetsAVisiblePopupThatGoesWithThePreview) {
  SaverFile saver([](SHOWWRITER *) {});
  for (const char *line : {"/p 123", "-l:4242", "P1"}) {
    SCOPED_TRACE(line);
    RECT standIn = {}, child = {};
    bool visible = false;
    char title[64] = "";
    size_t windowsAfterDestroy = 99;
    PLAYERRUN run;
    run.width = kScreenW;
    run.height = kScreenH;
    run.At(10, [&] {
      HWND parent = GetForegroundWindow();
      HWND preview = PreviewWindow();
      visible = IsWindowVisible(parent) && IsWindowVisible(preview);
      GetWindowRect(parent, &standIn);
      GetWindowRect(preview, &child);
      GetWindowTextA(preview, title, sizeof title);
      DestroyWindow(preview);
      windowsAfterDestroy = KvaTestLiveHandles(HK_WINDOW);
    });
    PLAYERRESULT r = RunPlayer(saver.path, line, run);
    EXPECT_TRUE(visible);
    RECT expected = {kLeft, kTop, kLeft + kW, kTop + kH};
    EXPECT_TRUE(EqualRect(&standIn, &expected));
    EXPECT_TRUE(EqualRect(&child, &expected)) << "the preview fills its parent";
    EXPECT_STREQ(title, "Screen Saver.KVA Screen Saver");
    EXPECT_EQ(windowsAfterDestroy, 0u) << "the stand-in goes with the preview";
    EXPECT_EQ(r.endedAt, 10u);
    EXPECT_EQ(r.returned, 0);
  }
}

// Closing the stand-in (what closing the SDL window does) ends the preview.
TEST(PreviewStandIn, ClosingTheStandInEndsThePreview) {
  SaverFile saver([](SHOWWRITER *) {});
  PLAYERRESULT r = RunPlayer(saver.path, "/p 7", PreviewRun(30));
  EXPECT_FALSE(r.watchdog);
  EXPECT_EQ(r.endedAt, 30u);
  EXPECT_EQ(KvaTestLiveHandles(HK_WINDOW), 0u);
}

// A window of ours is a real parent; a destroyed one of ours is no parent
// at all, as on Win32.
TEST(PreviewStandIn, OwnWindowsAreRealParentsAndStaleOnesFail) {
  SaverFile saver([](SHOWWRITER *) {});
  KvaSetModuleFileName(saver.path.c_str());
  ResetPlayerPlatform(kScreenW, kScreenH, 24);
  WNDCLASSA wc = {};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "PreviewHost";
  ASSERT_TRUE(RegisterClassA(&wc));
  HWND host = CreateWindowExA(0, "PreviewHost", "", WS_POPUP | WS_VISIBLE, 10, 20, 100, 70, nullptr, nullptr,
                              nullptr, nullptr);
  ASSERT_NE(host, nullptr);
  ASSERT_GE(HandleToULong(host), 1u << 20) << "our handles never look foreign";
  struct Seen {
    HWND host;
    RECT child;
    HWND parent;
  } seen = {host, {}, nullptr};
  uint32_t alarm = KvaClockSetAlarm(
      20,
      [](void *arg) {
        auto *s = static_cast<Seen *>(arg);
        HWND preview = GetDlgItem(s->host, 0);
        GetWindowRect(preview, &s->child);
        s->parent = GetParent(preview);
        DestroyWindow(s->host);
      },
      &seen);
  char line[32];
  std::snprintf(line, sizeof line, "/p %u", static_cast<unsigned>(HandleToULong(host)));
  EXPECT_EQ(CreateScreenSaverWindow(hInst, nullptr, line, SW_SHOWNORMAL), 0);
  KvaClockCancelAlarm(alarm);
  RECT expected = {10, 20, 110, 90};
  EXPECT_TRUE(EqualRect(&seen.child, &expected));
  EXPECT_EQ(seen.parent, host);
  EXPECT_EQ(KvaTestNow(), 20u) << "the preview ran until its parent went";
  EXPECT_EQ(KvaTestLiveHandles(HK_WINDOW), 0u);
  // 'host' is now stale: the preview is not created and nothing waits.
  EXPECT_EQ(CreateScreenSaverWindow(hInst, nullptr, line, SW_SHOWNORMAL), 0);
  EXPECT_EQ(KvaTestLiveHandles(HK_WINDOW), 0u);
  EXPECT_EQ(KvaTestNow(), 20u);
  KvaSetModuleFileName(nullptr);
}

COLORREF PicturePixel(int x, int y) { return RGB(x * 6, y * 8, 200 - x - y); }

TEST(PreviewMode, PictureIsDrawnCentredAndNeverRepaintedOnTheTimer) {
  Bytes preview = MakeColourDib(40, 30, PicturePixel);
  SaverFile saver([&](SHOWWRITER *w) { ShowWriterSetPreview(w, preview.data(), preview.size()); },
                  RGB(0, 0, 255));
  PLAYERRUN run = PreviewRun(300);
  std::vector<uint32_t> first;
  bool mark = false;
  run.At(4, [&] {
    first = Capture();
    // Paint a mark over the picture: a repaint would cover it again.
    HDC dc = GetDC(PreviewWindow());
    RECT r = {60, 45, 70, 55};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(dc, &r, red);
    DeleteObject(red);
    ReleaseDC(PreviewWindow(), dc);
  });
  run.At(200, [&] { mark = AreaIs(kLeft + 60, kTop + 45, kLeft + 70, kTop + 55, 0xFF0000); });
  RunPlayer(saver.path, "/p 1", run);
  ASSERT_EQ(first.size(), size_t(kW * kH));
  const int px = (kW - 40) / 2, py = (kH - 30) / 2;  // 56, 41
  struct Probe {
    int x, y;
    uint32_t colour;
  } probes[] = {
      {px, py, ScreenColour(PicturePixel(0, 0))},
      {px + 39, py, ScreenColour(PicturePixel(39, 0))},
      {px, py + 29, ScreenColour(PicturePixel(0, 29))},
      {px + 39, py + 29, ScreenColour(PicturePixel(39, 29))},
      {px + 17, py + 11, ScreenColour(PicturePixel(17, 11))},
      {px - 1, py, 0},  // black around it: the class brush, not the show's background
      {px + 40, py + 29, 0},
      {px, py - 1, 0},
      {px + 39, py + 30, 0},
  };
  for (const Probe &p : probes) {
    EXPECT_EQ(first[static_cast<size_t>(p.y * kW + p.x)], p.colour) << p.x << "," << p.y;
  }
  EXPECT_TRUE(mark) << "the picture was repainted";
}

// The title scroller's font and text, measured as the preview measures them.
LONG TitleWidth(const char *title) {
  HDC dc = CreateCompatibleDC(nullptr);
  HFONT font = CreateFontA(112, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0, "Times New Roman");
  HGDIOBJ old = SelectObject(dc, font);
  std::string text = std::string(title) + "      ";
  SIZE extent = {0, 0};
  GetTextExtentPointA(dc, text.c_str(), static_cast<int>(text.size()), &extent);
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteDC(dc);
  return extent.cx;
}

// Pixels of 'frame' in columns [from, from + width), as masks of 'ink'
// (true) against 'paper' (false); false in 'ok' when a pixel is neither.
std::vector<bool> InkMask(const std::vector<uint32_t> &frame, int from, int width, uint32_t ink, uint32_t paper,
                          bool *ok) {
  std::vector<bool> mask;
  for (int y = 0; y < kH; ++y) {
    for (int x = from; x < from + width; ++x) {
      uint32_t c = frame[static_cast<size_t>(y * kW + x)];
      if (c != ink && c != paper) *ok = false;
      mask.push_back(c == ink);
    }
  }
  return mask;
}

// The preview asks for 8 ms ticks, which the timer raises to its 10 ms
// minimum: the n-th tick (at 10n ms) paints the title at x = -4n,
// the first paint (at 0 ms) at x = 0. A pass ends once the title has moved
// its whole width; the next starts at x = W - 4 in a newly drawn colour.
TEST(PreviewMode, TitleScrollsFourPixelsATickAndReentersInANewColour) {
  const char *title = "Ab";
  const COLORREF background = RGB(0, 0, 64);
  SaverFile saver([&](SHOWWRITER *w) { ShowWriterSetTitle(w, title, "d"); }, background);
  const LONG width = TitleWidth(title);
  ASSERT_GT(width, kW);
  const uint64_t passTicks = static_cast<uint64_t>((width + 3) / 4);  // paints in the first pass
  const uint64_t lateTicks = 15;                                    // paints into the second pass
  const uint64_t lateAt = 10 * (passTicks + lateTicks - 1) + 4;
  std::vector<uint32_t> at4, at54, late;
  PLAYERRUN run = PreviewRun(lateAt + 50);
  run.At(4, [&] { at4 = Capture(); });     // drawn at x = 0
  run.At(54, [&] { at54 = Capture(); });   // five ticks on: x = -20
  run.At(lateAt, [&] { late = Capture(); });
  RunPlayer(saver.path, "/p 99", run);
  ASSERT_EQ(at4.size(), size_t(kW * kH));
  ASSERT_EQ(late.size(), size_t(kW * kH));

  SeedRandom(1);  // the harness's seed: the two passes' colours
  const uint32_t first = ScreenColour(kPreviewColours[NextRandom() % 7]);
  const uint32_t second = ScreenColour(kPreviewColours[NextRandom() % 7]);
  const uint32_t paper = ScreenColour(background);
  bool ok = true;
  std::vector<bool> start = InkMask(at4, 0, kW, first, paper, &ok);
  EXPECT_TRUE(ok) << "only the pass's colour on the show's background";
  EXPECT_GT(std::count(start.begin(), start.end(), true), 500) << "the title's letters are there";
  // Five ticks later the same picture stands 20 pixels further left.
  std::vector<bool> moved = InkMask(at54, 0, kW - 20, first, paper, &ok);
  std::vector<bool> shifted = InkMask(at4, 20, kW - 20, first, paper, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(moved, shifted);
  // Into the second pass: the title's start enters at the right edge in
  // the colour drawn next; the rest is still the old pass's background.
  const int x = kW - 4 * static_cast<int>(lateTicks);
  std::vector<bool> entered = InkMask(late, x, kW - x, second, paper, &ok);
  std::vector<bool> head = InkMask(at4, 0, kW - x, first, paper, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(entered, head);
  bool leftIsPaper = true;
  for (int y = 0; y < kH; ++y)
    for (int i = 0; i < x; ++i) leftIsPaper = leftIsPaper && late[static_cast<size_t>(y * kW + i)] == paper;
  EXPECT_TRUE(leftIsPaper);
}

// hasPreview 2 (no picture stored, no scroller) and a header that cannot be
// read both leave the preview black, whatever comes as input; input does not
// end the preview either.
TEST(PreviewMode, NothingToDrawStaysBlackAndInputEndsNothing) {
  struct Case {
    const char *name;
    Bytes saver;
  } cases[] = {
      {"hasPreview 2", BuildSaver([](SHOWWRITER *w) {
         ShowWriterSetTitle(w, "Title", "Text");
         ShowWriterSetBackground(w, RGB(0, 255, 0));
         w->head.hasPreview = 2;
       })},
      {"no header", MakePlayerImage(4000)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SaverFile saver(c.saver);
    PLAYERRUN run = PreviewRun(400);
    bool black = false;
    bool alive = false;
    run.At(50, [] {
      KvaTestKeyPress(VK_SPACE);
      KvaTestKeyPress(VK_ESCAPE);
      KvaTestMouse(WM_MOUSEMOVE, kLeft + 5, kTop + 5);
      KvaTestMouse(WM_LBUTTONDOWN, kLeft + 20, kTop + 20);
      KvaTestMouse(WM_LBUTTONUP, kLeft + 20, kTop + 20);
      KvaTestMouse(WM_RBUTTONDOWN, kLeft + 30, kTop + 30);
    });
    run.At(300, [&] {
      black = AreaIs(kLeft, kTop, kLeft + kW, kTop + kH, 0);
      alive = IsWindow(PreviewWindow());
    });
    PLAYERRESULT r = RunPlayer(saver.path, "/p 5", run);
    EXPECT_TRUE(black);
    EXPECT_TRUE(alive);
    EXPECT_EQ(r.endedAt, 400u) << "the preview ended before its window was closed";
  }
}

}  // namespace
