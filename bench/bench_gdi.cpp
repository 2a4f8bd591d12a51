// GDI speed: a full-screen 1920x1080 SRCCOPY from a memory bitmap to the
// screen, and transfers of the size one animation tick does (a 640x480
// picture, a one-pixel screen-to-screen shift, the transparent-mask pass,
// 1024 single pixels).
#include <benchmark/benchmark.h>

#include "platform/posix/user/testing_user.h"
#include "platform/win32.h"

namespace {

struct Blit {
  HDC screen = nullptr;
  HDC memory = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
};

Blit Open(int width, int height, int depth, int bw, int bh, bool mono) {
  KvaTestSetDisplay(width, height, depth, "headless");
  Blit b;
  b.screen = GetDC(nullptr);
  b.memory = CreateCompatibleDC(b.screen);
  b.bitmap = mono ? CreateBitmap(bw, bh, 1, 1, nullptr) : CreateCompatibleBitmap(b.screen, bw, bh);
  b.old = SelectObject(b.memory, b.bitmap);
  PatBlt(b.memory, 0, 0, bw, bh, WHITENESS);
  return b;
}

void Close(Blit &b) {
  SelectObject(b.memory, b.old);
  DeleteObject(b.bitmap);
  DeleteDC(b.memory);
  ReleaseDC(nullptr, b.screen);
}

void BM_FullScreenSrcCopy(benchmark::State &state) {
  int depth = int(state.range(0));
  Blit b = Open(1920, 1080, depth, 1920, 1080, false);
  for (auto _ : state) benchmark::DoNotOptimize(BitBlt(b.screen, 0, 0, 1920, 1080, b.memory, 0, 0, SRCCOPY));
  state.SetItemsProcessed(state.iterations() * 1920 * 1080);
  Close(b);
}
BENCHMARK(BM_FullScreenSrcCopy)->Arg(24)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_TickPictureSrcCopy(benchmark::State &state) {
  Blit b = Open(1920, 1080, 24, 640, 480, false);
  for (auto _ : state) benchmark::DoNotOptimize(BitBlt(b.screen, 100, 80, 640, 480, b.memory, 0, 0, SRCCOPY));
  Close(b);
}
BENCHMARK(BM_TickPictureSrcCopy)->Unit(benchmark::kMicrosecond);

// A wipe step: what is shown moves one pixel on the screen itself.
void BM_TickScreenShift(benchmark::State &state) {
  Blit b = Open(1920, 1080, 24, 1, 480, false);
  for (auto _ : state) benchmark::DoNotOptimize(BitBlt(b.screen, 101, 80, 639, 480, b.screen, 100, 80, SRCCOPY));
  Close(b);
}
BENCHMARK(BM_TickScreenShift)->Unit(benchmark::kMicrosecond);

// The mask pass of transparent drawing: monochrome source onto colour.
void BM_TickMaskSrcAnd(benchmark::State &state) {
  Blit b = Open(1920, 1080, 24, 640, 480, true);
  for (auto _ : state) benchmark::DoNotOptimize(BitBlt(b.screen, 100, 80, 640, 480, b.memory, 0, 0, SRCAND));
  Close(b);
}
BENCHMARK(BM_TickMaskSrcAnd)->Unit(benchmark::kMicrosecond);

// A sand-blast step: 1024 single pixels set through the screen's DC.
void BM_TickSetPixels(benchmark::State &state) {
  Blit b = Open(1920, 1080, 24, 1, 1, false);
  for (auto _ : state) {
    for (int i = 0; i < 1024; ++i) SetPixel(b.screen, (i * 37) % 640, (i * 11) % 480, RGB(i, 0, 0));
  }
  Close(b);
}
BENCHMARK(BM_TickSetPixels)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
