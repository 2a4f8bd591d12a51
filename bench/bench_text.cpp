// Text output speed: one tick of a screen-wide moving text (48-pixel font
// on a 1920 x 1080 screen, opaque background, clipped to its box) through
// DrawTextA and TextOutA, on a true-colour and a palette display, and a font
// made and used once (the preview's per-paint font).
#include <benchmark/benchmark.h>

#include <string>

#include "platform/posix/testing.h"
#include "platform/win32.h"

namespace {

const char kTicker[] =
    "Welcome to the show: pictures, texts and sounds, all in one saver! \x80 \xE9 "
    "The quick brown fox jumps over the lazy dog.  ";

// Sets up the screen and a DC with the ticker's font, colours and clip.
struct Ticker {
  HDC dc;
  HFONT font;
  HGDIOBJ old;
  int width;
};

Ticker StartTicker(int depth) {
  KvaTestSetDisplay(1920, 1080, depth, "headless");
  Ticker t{};
  t.dc = GetDC(nullptr);
  t.font = CreateFontA(48, 0, 0, 0, 700, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
  t.old = SelectObject(t.dc, t.font);
  SetTextColor(t.dc, RGB(255, 255, 0));
  SetBkColor(t.dc, RGB(0, 0, 128));
  RECT box{0, 500, 1920, 560};
  HRGN clip = CreateRectRgnIndirect(&box);
  SelectClipRgn(t.dc, clip);
  DeleteObject(clip);
  SIZE s{};
  GetTextExtentPoint32A(t.dc, kTicker, int(sizeof kTicker - 1), &s);
  t.width = s.cx;
  return t;
}

void StopTicker(Ticker &t) {
  SelectClipRgn(t.dc, nullptr);
  SelectObject(t.dc, t.old);
  DeleteObject(t.font);
  ReleaseDC(nullptr, t.dc);
}

void BM_TickerDrawText(benchmark::State &state) {
  Ticker t = StartTicker(int(state.range(0)));
  int offset = 0;
  for (auto _ : state) {
    RECT place{offset, 506, offset + t.width, 554};
    int h = DrawTextA(t.dc, kTicker, -1, &place, DT_VCENTER | DT_SINGLELINE | DT_EXTERNALLEADING | DT_NOPREFIX);
    benchmark::DoNotOptimize(h);
    offset = offset < -t.width ? 1920 : offset - 4;
  }
  state.counters["textWidth"] = t.width;
  StopTicker(t);
}
BENCHMARK(BM_TickerDrawText)->Arg(24)->Arg(8)->Unit(benchmark::kMicrosecond);

void BM_TickerTextOut(benchmark::State &state) {
  Ticker t = StartTicker(int(state.range(0)));
  for (auto _ : state) {
    BOOL ok = TextOutA(t.dc, 0, 506, kTicker, int(sizeof kTicker - 1));
    benchmark::DoNotOptimize(ok);
  }
  StopTicker(t);
}
BENCHMARK(BM_TickerTextOut)->Arg(24)->Arg(8)->Unit(benchmark::kMicrosecond);

// A new 112-pixel font per call, drawn once: cost of matching and rendering
// when the instance cache already knows the face.
void BM_FontPerPaint(benchmark::State &state) {
  KvaTestSetDisplay(1920, 1080, 24, "headless");
  HDC dc = GetDC(nullptr);
  for (auto _ : state) {
    HFONT font = CreateFontA(112, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0, "Times New Roman");
    HGDIOBJ old = SelectObject(dc, font);
    TextOutA(dc, -40, 0, "A Show Title      ", 18);
    SelectObject(dc, old);
    DeleteObject(font);
  }
  ReleaseDC(nullptr, dc);
}
BENCHMARK(BM_FontPerPaint)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
