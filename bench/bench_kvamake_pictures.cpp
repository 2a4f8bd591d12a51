// kvamake's picture import: reduction of a 1920x1080 photo-like picture to
// 8 bits (aim: at most 60 ms on one core), and a 4032x3024 JPEG decoded and
// fitted to 1920x1080. The pictures are made here.
#include <benchmark/benchmark.h>

#include <cmath>

#include "kvamake/fixtures.h"
#include "import.h"

namespace {

using kvamake::Bytes;

// Smooth colour fields with fine grain: a photograph's mix of gradients and noise.
Bytes PhotoRgb(int w, int h) {
  Bytes rgb(static_cast<size_t>(w) * h * 3);
  uint32_t seed = 12345;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      seed = seed * 1664525u + 1013904223u;
      int grain = static_cast<int>(seed >> 28) - 8;
      double fx = double(x) / w, fy = double(y) / h;
      double v[3] = {128 + 100 * std::sin(6 * fx + 2 * fy), 128 + 90 * std::cos(5 * fy - 3 * fx),
                     128 + 110 * std::sin(4 * (fx + fy))};
      for (int k = 0; k < 3; k++)
        rgb[(static_cast<size_t>(y) * w + x) * 3 + k] = static_cast<uint8_t>(std::clamp(v[k] + grain, 0.0, 255.0));
    }
  return rgb;
}

void BM_EightBitReduction1080p(benchmark::State &state) {
  const int W = 1920, H = 1080;
  Bytes rgb = PhotoRgb(W, H);
  kvamake::Rgba picture;
  picture.width = W, picture.height = H;
  picture.pixels.resize(static_cast<size_t>(W) * H * 4);
  for (size_t i = 0; i < static_cast<size_t>(W) * H; i++) {
    for (int k = 0; k < 3; k++) picture.pixels[4 * i + k] = rgb[3 * i + k];
    picture.pixels[4 * i + 3] = 255;
  }
  for (auto _ : state) benchmark::DoNotOptimize(kvamake::MakeDib(picture, 0, 8, kvamake::Origin{}));
}
BENCHMARK(BM_EightBitReduction1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FitJpeg12MpTo1080p(benchmark::State &state) {
  Bytes jpeg = fixtures::Jpeg(4032, 3024, PhotoRgb(4032, 3024), 0);
  kvamake::Fit fit{kvamake::FitMode::Contain, 1920, 1080, 0.5, 0.5};
  for (auto _ : state) benchmark::DoNotOptimize(kvamake::LoadPicture(jpeg, fit, kvamake::Origin{}));
}
BENCHMARK(BM_FitJpeg12MpTo1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
