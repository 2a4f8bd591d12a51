// One animation tick of each effect on a full-screen 1920 x 1080 picture: the
// arrival and departure ticks (which must fit a 1 ms timer tick) and Setup.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "cells/status.h"
#include "effects/effect.h"
#include "imaging/dib.h"
#include "platform/win32.h"

namespace {

constexpr LONG kWidth = 1920;
constexpr LONG kHeight = 1080;

// A full-screen cell with a 24-bit picture of many colours.
struct BenchCell {
  BenchCell() {
    setenv("KVA_DISPLAY", "headless", 0);
    setenv("KVA_SCREEN", "1920x1080", 0);
    status.image = CreateDib(kWidth, kHeight, nullptr, 24);
    BYTE *dib = static_cast<BYTE *>(GlobalLock(status.image));
    for (LONG y = 0; y < kHeight; y++) {
      for (LONG x = 0; x < kWidth; x++) PutDibPixel(dib, x, y, LONG(RGB(x, y, x ^ y)));
    }
    GlobalUnlock(status.image);
    status.width = kWidth;
    status.height = kHeight;
    status.bits = 24;
    status.background = CreateSolidBrush(RGB(0, 0, 80));
    status.dc = GetDC(nullptr);
  }
  ~BenchCell() {
    effect[EFFECT_TILE].close(&status);  // frees whatever an effect left
    GlobalFree(status.image);
    DeleteObject(status.background);
    ReleaseDC(nullptr, status.dc);
  }
  STATUS status{};
};

BenchCell &Cell() {
  static BenchCell cell;
  return cell;
}

// Runs ticks of one phase; when the phase ends, it is set up again untimed.
void RunTicks(benchmark::State &state, bool arrival) {
  const LONG index = LONG(state.range(0));
  STATUS *status = &Cell().status;
  auto restart = [&] {
    effect[index].close(status);
    effect[index].setup(status);
    if (!arrival) {
      status->countdown = 0;
      effect[index].wait(status);
    }
  };
  restart();
  for (auto _ : state) {
    WORD result = arrival ? effect[index].appear(status) : effect[index].disappear(status);
    if (result != 0) {
      state.PauseTiming();
      restart();
      state.ResumeTiming();
    }
  }
  effect[index].close(status);
  state.SetLabel(effect[index].name);
}

void BM_AppearTick(benchmark::State &state) { RunTicks(state, true); }
void BM_DisappearTick(benchmark::State &state) { RunTicks(state, false); }

void BM_Setup(benchmark::State &state) {
  const LONG index = LONG(state.range(0));
  STATUS *status = &Cell().status;
  for (auto _ : state) benchmark::DoNotOptimize(effect[index].setup(status));
  effect[index].close(status);
  state.SetLabel(effect[index].name);
}

void AllEffects(benchmark::internal::Benchmark *b) {
  for (LONG i = 0; i < 12; i++) {
    if (i != EFFECT_RANDOM) b->Arg(i);
  }
}

BENCHMARK(BM_AppearTick)->Apply(AllEffects)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DisappearTick)->Apply(AllEffects)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Setup)->Apply(AllEffects)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
