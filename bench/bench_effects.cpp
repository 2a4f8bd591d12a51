// One animation tick of each effect on a full-screen 1920 x 1080 picture: the
// arrival and departure ticks, each beside a memcpy of exactly the bytes that
// tick wrote to the screen (the aim: at most 1.5 times that), and Setup.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cells/status.h"
#include "effects/effect.h"
#include "imaging/dib.h"
#include "platform/posix/display/screen.h"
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

// Seconds spent in f().
template <class F>
double Seconds(F f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Two frame-sized buffers for the memcpy beside each tick.
struct CopyBuffers {
  std::vector<char> from = std::vector<char>(size_t(kWidth) * kHeight * 4, 1);
  std::vector<char> to = std::vector<char>(size_t(kWidth) * kHeight * 4, 2);
};

// Runs ticks of one phase (the time of the ticks only); when the phase ends,
// an arrival is set up again and a departure starts over from Wait. After
// each tick, the bytes it moved are copied with memcpy and timed apart. The
// bytes are the pixels the tick's copies and fills wrote to the screen (each
// GDI write marks its rectangle, counted by KvaScreenMarkedPixels) at 4 bytes
// a pixel, as the 24-bit screen holds them; memcpy reads and writes that
// many, as a copy does, and a fill (which only writes) is held to the same.
// Counters per tick: bytes, memcpy_us and ratio (tick time / memcpy time).
// A second yardstick moves the same pieces as the tick: memcpy of each marked
// rectangle's rows, at the same places of frame-sized buffers, so scattered
// small copies are set against scattered small memcpys (memcpy_pieces_us,
// ratio_pieces).
void RunTicks(benchmark::State &state, bool arrival) {
  const LONG index = LONG(state.range(0));
  STATUS *status = &Cell().status;
  static CopyBuffers buffers;
  // Only Wait comes again before a departure: a one-tick departure (No
  // Clear's does nothing) would otherwise spend its run in Setup.
  auto restart = [&] {
    if (arrival) {
      effect[index].close(status);
      effect[index].setup(status);
    } else {
      // A finished departure may keep its list until Close (Sandstorm's
      // does, emptied): without it the next departure starts afresh.
      std::free(status->workBuffer);
      status->workBuffer = nullptr;
      status->countdown = 0;
      effect[index].wait(status);
    }
  };
  effect[index].close(status);
  effect[index].setup(status);
  if (!arrival) restart();
  double tickSeconds = 0, copySeconds = 0, pieceSeconds = 0;
  static std::vector<RECT> marks;
  uint64_t bytes = 0;
  for (auto _ : state) {
    WORD result = 0;
    uint64_t before = KvaScreenMarkedPixels();
    marks.clear();
    KvaScreenRecordMarks(&marks);
    double tick = Seconds([&] {
      result = arrival ? effect[index].appear(status) : effect[index].disappear(status);
    });
    KvaScreenRecordMarks(nullptr);
    state.SetIterationTime(tick);
    double pieces = Seconds([&] {
      for (const RECT &r : marks) {
        if (r.right > kWidth || r.bottom > kHeight) continue;  // the screen is the frame's size
        size_t rowBytes = size_t(r.right - r.left) * 4;
        for (LONG y = r.top; y < r.bottom; ++y) {
          size_t at = (size_t(y) * kWidth + size_t(r.left)) * 4;
          std::memcpy(buffers.to.data() + at, buffers.from.data() + at, rowBytes);
        }
      }
      benchmark::ClobberMemory();
    });
    pieceSeconds += pieces;
    size_t moved = size_t(KvaScreenMarkedPixels() - before) * 4;
    if (moved > buffers.from.size()) {  // marks that overlap: still all counted
      buffers.from.resize(moved, 1);
      buffers.to.resize(moved, 2);
    }
    double copy = Seconds([&] {
      std::memcpy(buffers.to.data(), buffers.from.data(), moved);
      benchmark::ClobberMemory();
    });
    tickSeconds += tick;
    copySeconds += copy;
    bytes += moved;
    if (result != 0) restart();
  }
  effect[index].close(status);
  double ticks = double(state.iterations());
  state.counters["bytes"] = double(bytes) / ticks;
  state.counters["memcpy_us"] = copySeconds * 1e6 / ticks;
  state.counters["ratio"] = copySeconds > 0 ? tickSeconds / copySeconds : 0;
  state.counters["memcpy_pieces_us"] = pieceSeconds * 1e6 / ticks;
  state.counters["ratio_pieces"] = pieceSeconds > 0 ? tickSeconds / pieceSeconds : 0;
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

BENCHMARK(BM_AppearTick)->Apply(AllEffects)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DisappearTick)->Apply(AllEffects)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Setup)->Apply(AllEffects)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
