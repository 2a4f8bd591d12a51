// One frame of a crossfade and of a slow zoom at 1920 x 1080 (the aim: at
// most 6 ms each on one core): the pixel work alone, and the whole frame as
// the player draws it (blend or scale, then onto the headless screen).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "cells/motion.h"
#include "cells/status.h"
#include "effects/effect.h"
#include "imaging/dib.h"
#include "imaging/frames.h"
#include "platform/win32.h"

namespace {

constexpr LONG kWidth = 1920, kHeight = 1080;
constexpr LONG kStoredWidth = 2400, kStoredHeight = 1350;  // 1.25 times the screen

void Fill(PIXELS *p, LONG w, LONG h, unsigned seed) {
  AllocatePixels(p, w, h);
  for (LONG y = 0; y < h; ++y)
    for (LONG x = 0; x < w; ++x)
      p->bits[size_t(y) * size_t(w) + size_t(x)] = DWORD((x * 7 + seed) & 255) << 16 | DWORD((y * 3) & 255) << 8 | DWORD((x ^ y) & 255);
}

HDC Screen() {
  setenv("KVA_DISPLAY", "headless", 0);
  setenv("KVA_SCREEN", "1920x1080", 0);
  static HDC dc = GetDC(nullptr);
  return dc;
}

void BM_CrossfadeBlend(benchmark::State &state) {
  PIXELS a{}, b{}, out{};
  Fill(&a, kWidth, kHeight, 1);
  Fill(&b, kWidth, kHeight, 90);
  AllocatePixels(&out, kWidth, kHeight);
  LONG weight = 0;
  for (auto _ : state) {
    BlendPixels(&a, &b, weight, &out);
    weight = (weight + 7) & 255;
    benchmark::DoNotOptimize(out.bits[0]);
  }
  FreePixels(&a), FreePixels(&b), FreePixels(&out);
}
BENCHMARK(BM_CrossfadeBlend)->Unit(benchmark::kMillisecond);

// The Crossfade effect's Appear as the player calls it, screen included.
void BM_CrossfadeFrame(benchmark::State &state) {
  STATUS status{};
  status.dc = Screen();
  status.image = CreateDib(kWidth, kHeight, nullptr, 24);
  PIXELS picture{};
  Fill(&picture, kWidth, kHeight, 40);
  PixelsIntoDib(&picture, status.image);
  status.width = kWidth, status.height = kHeight, status.bits = 24;
  SetCrossfadeTimes(0xFFFFFFF0u, 0xFFFFFFF0u);  // never done: every call draws a blend
  SetupCrossfade(&status);
  for (auto _ : state) benchmark::DoNotOptimize(AppearCrossfade(&status));
  CloseCrossfade(&status);
  ReleaseCrossfade();
  SetCrossfadeTimes(kCrossfadeDefaultMs, kCrossfadeDefaultMs);
  FreePixels(&picture);
  GlobalFree(status.image);
}
BENCHMARK(BM_CrossfadeFrame)->Unit(benchmark::kMillisecond);

MOTIONPLAN &Plan() {
  static MOTIONPLAN plan = [] {
    MOTIONPLAN p{};
    Fill(&p.source, kStoredWidth, kStoredHeight, 3);
    p.from = {0, 0, 10000, 10000};
    p.to = {1000, 1000, 8000, 8000};
    p.areaWidth = kWidth, p.areaHeight = kHeight;
    return p;
  }();
  return plan;
}

void BM_MotionScale(benchmark::State &state) {
  PIXELS frame{};
  LONG progress = 0;
  for (auto _ : state) {
    MotionFrame(&Plan(), progress, &frame);
    progress = (progress + 997) % kMotionEnd;
    benchmark::DoNotOptimize(frame.bits[0]);
  }
  FreePixels(&frame);
}
BENCHMARK(BM_MotionScale)->Unit(benchmark::kMillisecond);

// A motion frame as the frame timer draws it: scaled, then onto the screen.
void BM_MotionFrame(benchmark::State &state) {
  PIXELS frame{};
  PRESENTER presenter{};
  HDC dc = Screen();
  LONG progress = 0;
  for (auto _ : state) {
    MotionFrame(&Plan(), progress, &frame);
    PresentPixels(&presenter, dc, 0, 0, &frame);
    progress = (progress + 997) % kMotionEnd;
  }
  ReleasePresenter(&presenter);
  FreePixels(&frame);
}
BENCHMARK(BM_MotionFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
