// Decoding a stored photograph: the player's JPEG decoder (stb_image without
// SIMD, the same on both targets) on a 1920x1080 photograph-like picture
// stored as kvamake stores it (quality 90, 4:4:4), beside libjpeg-turbo (the
// library of djpeg, with its SIMD) decoding the same stream to RGB. One
// thread each, memory to memory; ours includes making the DIB.
// `bench_imaging_jpeg --photo FILE.ppm W H` writes the photograph-like
// picture at W x H instead (bench/measure_photo_folder.sh makes its folder
// of photographs from it).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "imaging/dib.h"
#include "imaging/jpeg.h"
#include "store_jpeg.h"
#include "support/photo.h"

namespace {

constexpr int kW = 1920, kH = 1080;

// The photograph as the 24-bit DIB kvamake would store, then as its stream.
const kvamake::Bytes &Stream() {
  static const kvamake::Bytes stream = [] {
    std::vector<uint8_t> photo = MakePhoto(kW, kH);
    const size_t stride = size_t(DibStride(kW, 24));
    kvamake::Bytes dib(40 + stride * kH, 0);
    BITMAPINFOHEADER h = {40, kW, kH, 1, 24, 0, DWORD(stride * kH), 0, 0, 0, 0};
    std::memcpy(dib.data(), &h, sizeof h);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        for (int c = 0; c < 3; ++c)
          dib[40 + size_t(kH - 1 - y) * stride + size_t(x) * 3 + size_t(c)] = photo[(size_t(y) * kW + size_t(x)) * 3 + 2 - size_t(c)];
    return kvamake::EncodeJpeg(dib, 90);
  }();
  return stream;
}

void PlayerDecoder(benchmark::State &state) {
  const kvamake::Bytes &s = Stream();
  for (auto _ : state) {
    HGLOBAL dib = DecodeJpegDib(s.data(), s.size(), kW, kH);
    if (!dib) state.SkipWithError("no picture");
    GlobalFree(dib);
  }
  state.counters["stream_bytes"] = double(s.size());
  state.SetItemsProcessed(state.iterations() * kW * kH);
}

void LibjpegTurbo(benchmark::State &state) {
  const kvamake::Bytes &s = Stream();
  std::vector<uint8_t> rgb(size_t(kW) * kH * 3);
  for (auto _ : state) {
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, s.data(), static_cast<unsigned long>(s.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
      JSAMPROW row = &rgb[size_t(info.output_scanline) * kW * 3];
      jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    benchmark::DoNotOptimize(rgb.data());
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}

}  // namespace

BENCHMARK(PlayerDecoder)->Unit(benchmark::kMillisecond);
BENCHMARK(LibjpegTurbo)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  if (argc == 5 && std::strcmp(argv[1], "--photo") == 0) {
    int w = std::atoi(argv[3]), h = std::atoi(argv[4]);
    return w > 0 && h > 0 && WritePpm(argv[2], MakePhoto(w, h), w, h) ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
