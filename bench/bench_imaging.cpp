// Colour reduction speed: dithering and remapping a full-HD 24-bit picture to
// the default palette, in the row-at-a-time and the per-pixel reference form,
// and making device bitmaps of pictures (CreateDIBitmap) at two sizes, which
// shows whether that cost is linear in the pixels (run with KVA_DEPTH=8 for
// a palette display).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "imaging/dib.h"
#include "imaging/dither.h"
#include "imaging/palette.h"

namespace {

// A width x height picture (1920 x 1080 unless told): smooth gradients with
// some noise, like a photograph.
HGLOBAL FullHdPicture(LONG width = 1920, LONG height = 1080) {
  HGLOBAL dib = CreateDib(width, height, nullptr, 24);
  BYTE *p = static_cast<BYTE *>(GlobalLock(dib));
  std::mt19937 rng(7);
  for (LONG y = 0; y < height; ++y)
    for (LONG x = 0; x < width; ++x) {
      int n = int(rng() % 16);
      PutDibPixel(p, x, y, LONG(((x * 255 / (width - 1) + n) & 0xff) | (((y * 255 / (height - 1)) ^ n) << 8) |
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

// CreateDIBitmap of a 960 x 540 (range(1) = 1) or 1920 x 1080 (2) picture
// at range(0) bits: 8 (dithered to the cube) or 24.
void BM_CreateDIBitmap(benchmark::State &state) {
  LONG width = LONG(960 * state.range(1)), height = LONG(540 * state.range(1));
  HGLOBAL picture = FullHdPicture(width, height);
  if (state.range(0) == 8) {
    std::vector<BYTE> cube(kPaletteTableSize);
    GetDefaultPalette(cube.data(), nullptr, kDefaultPaletteType);
    HGLOBAL reduced = DitherDib(picture, cube.data(), 8, 0);
    GlobalFree(picture);
    picture = reduced;
  }
  HDC screen = GetDC(nullptr);
  const BYTE *dib = static_cast<const BYTE *>(GlobalLock(picture));
  const auto *info = reinterpret_cast<const BITMAPINFO *>(dib);
  for (auto _ : state) {
    HBITMAP bitmap =
        CreateDIBitmap(screen, &info->bmiHeader, CBM_INIT, DibPixelRows(dib), info, DIB_RGB_COLORS);
    if (!bitmap) state.SkipWithError("CreateDIBitmap failed");
    DeleteObject(bitmap);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(width) * height);
  GlobalUnlock(picture);
  GlobalFree(picture);
  ReleaseDC(nullptr, screen);
}

}  // namespace

BENCHMARK(BM_DitherDib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemapDib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DitherDibReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemapDibReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateDIBitmap)->ArgsProduct({{8, 24}, {1, 2}})->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  setenv("KVA_DISPLAY", "headless", 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
