// Resampling speed: our Lanczos-3 resampler beside libvips' resize (its
// Lanczos-3, on one thread: vips_concurrency_set(1)) on the same 1920x1080
// photograph, enlarged to 3840x2160 and shrunk to 1366x768, in one run.
// Both work from memory to memory; ResampleDib includes making the DIB.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "imaging/dib.h"
#include "imaging/resample.h"
#include "support/photo.h"

// After our headers: glib defines TRUE and FALSE only where nothing has.
#include <vips/vips.h>

namespace {

constexpr int kW = 1920, kH = 1080;

const std::vector<uint8_t> &Photo() {
  static const std::vector<uint8_t> photo = MakePhoto(kW, kH);
  return photo;
}

HGLOBAL PhotoDib() {
  HGLOBAL dib = CreateDib(kW, kH, nullptr, 24);
  BYTE *p = static_cast<BYTE *>(GlobalLock(dib));
  BYTE *rows = DibPixelRows(p);
  const size_t stride = size_t(DibStride(kW, 24));
  for (int y = 0; y < kH; ++y) std::memcpy(rows + stride * size_t(kH - 1 - y), &Photo()[size_t(y) * kW * 3], kW * 3);
  GlobalUnlock(dib);
  return dib;
}

void Ours(benchmark::State &state) {
  const LONG w = LONG(state.range(0)), h = LONG(state.range(1));
  std::vector<uint8_t> out(size_t(w) * size_t(h) * 3);
  Photo();
  RESAMPLEWINDOW window = WholeResampleWindow(w, h);
  for (auto _ : state) {
    if (!ResamplePixels(Photo().data(), kW, kH, kW * 3, out.data(), w * 3, &window)) state.SkipWithError("failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * w * h);
}

void OursDib(benchmark::State &state) {
  const LONG w = LONG(state.range(0)), h = LONG(state.range(1));
  HGLOBAL dib = PhotoDib();
  RESAMPLEWINDOW window = WholeResampleWindow(w, h);
  for (auto _ : state) {
    HGLOBAL out = ResampleDib(dib, &window);
    if (!out) state.SkipWithError("failed");
    GlobalFree(out);
  }
  GlobalFree(dib);
  state.SetItemsProcessed(state.iterations() * w * h);
}

void Vips(benchmark::State &state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  if (VIPS_INIT("bench_imaging_resample")) {
    state.SkipWithError("libvips does not start");
    return;
  }
  vips_concurrency_set(1);
  vips_cache_set_max(0);
  Photo();
  VipsImage *in = vips_image_new_from_memory(Photo().data(), Photo().size(), kW, kH, 3, VIPS_FORMAT_UCHAR);
  for (auto _ : state) {
    VipsImage *out = nullptr;
    size_t size = 0;
    void *pixels = nullptr;
    if (vips_resize(in, &out, double(w) / kW, "vscale", double(h) / kH, "kernel", VIPS_KERNEL_LANCZOS3, nullptr) ||
        !(pixels = vips_image_write_to_memory(out, &size)))
      state.SkipWithError("vips_resize failed");
    benchmark::DoNotOptimize(pixels);
    g_free(pixels);
    if (out) g_object_unref(out);
  }
  g_object_unref(in);
  state.SetItemsProcessed(state.iterations() * w * h);
}

// Wall time: libvips works on a thread of its own.
void Sizes(benchmark::internal::Benchmark *b) {
  b->Args({3840, 2160})->Args({1366, 768})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(Ours)->Apply(Sizes);
BENCHMARK(OursDib)->Apply(Sizes);
BENCHMARK(Vips)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
