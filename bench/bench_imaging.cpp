// Colour reduction speed: dithering and remapping a full-HD 24-bit picture to
// the default palette, in the row-at-a-time and the per-pixel reference form.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "imaging/dib.h"
#include "imaging/dither.h"
#include "imaging/palette.h"

namespace {

// A 1920 x 1080 picture: smooth gradients with some noise, like a photograph.
HGLOBAL FullHdPicture() {
  HGLOBAL dib = CreateDib(1920, 1080, nullptr, 24);
  BYTE *p = static_cast<BYTE *>(GlobalLock(dib));
  std::mt19937 rng(7);
  for (LONG y = 0; y < 1080; ++y)
    for (LONG x = 0; x < 1920; ++x) {
      int n = int(rng() % 16);
      PutDibPixel(p, x, y, LONG(((x * 255 / 1919 + n) & 0xff) | (((y * 255 / 1079) ^ n) << 8) |
                                ((((x + y) / 12 + n) & 0xff) << 16)));
    }
  GlobalUnlock(dib);
  return dib;
}

void Run(benchmark::State &state, HGLOBAL (*reduce)(HGLOBAL, const BYTE *, int, int)) {
  HGLOBAL picture = FullHdPicture();
  std::vector<BYTE> cube(kPaletteTableSize);
  GetDefaultPalette(cube.data(), nullptr, kDefaultPaletteType);
  for (auto _ : state) {
    HGLOBAL result = reduce(picture, cube.data(), 8, 0);
    if (!result) state.SkipWithError("reduction failed");
    benchmark::DoNotOptimize(result);
    GlobalFree(result);
  }
  state.SetItemsProcessed(state.iterations() * 1920 * 1080);
  GlobalFree(picture);
}

void BM_DitherDib(benchmark::State &state) { Run(state, DitherDib); }
void BM_RemapDib(benchmark::State &state) { Run(state, RemapDib); }
void BM_DitherDibReference(benchmark::State &state) { Run(state, DitherDibReference); }
void BM_RemapDibReference(benchmark::State &state) { Run(state, RemapDibReference); }

}  // namespace

BENCHMARK(BM_DitherDib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemapDib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DitherDibReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemapDibReference)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
