// kvamake render of the demo show: 60 seconds of virtual time, headless at
// 640 x 480 (24 bits, and 8 bits for the palette path), with one frame saved
// at the end. The aim: under 2 seconds of real time per run. Counters:
// virtual seconds played per real second, and the frames written.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "render.h"

namespace {

namespace fs = std::filesystem;

void BM_RenderDemoMinute(benchmark::State &state) {
  const fs::path dir = fs::temp_directory_path() / ("kva-bench-render-" + std::to_string(::getpid()));
  kvamake::RenderOptions o;
  o.saver = KVA_DEMO_SAVER;
  o.dir = dir;
  o.depth = int(state.range(0));
  o.at = {60000};
  o.until = 60000;
  size_t frames = 0;
  for (auto _ : state) {
    kvamake::RenderResult r = kvamake::RenderSaver(o);
    if (!r.problem.empty()) {
      state.SkipWithError(r.problem.c_str());
      break;
    }
    frames += r.frames.size();
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  state.counters["virtual_per_real"] =
      benchmark::Counter(60.0 * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["frames"] = double(frames) / double(state.iterations());
}
BENCHMARK(BM_RenderDemoMinute)->Arg(24)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// kvamake render --video of the same minute at 640 x 480, 25 frames a
// second, with the show's sounds: H.264 and AAC in MP4, VP9 and Opus in
// WebM. The aim for MP4: under 10 seconds on 4 cores (run under
// `taskset -c 0-3`; the encoders use the cores they are given).
void BM_RenderDemoVideo(benchmark::State &state) {
  const fs::path dir = fs::temp_directory_path() / ("kva-bench-video-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  kvamake::RenderOptions o;
  o.saver = KVA_DEMO_SAVER;
  o.video = dir / (state.range(0) == 0 ? "demo.mp4" : "demo.webm");
  o.until = 60000;
  o.fps = 25;
  uint64_t frames = 0, bytes = 0;
  for (auto _ : state) {
    kvamake::RenderResult r = kvamake::RenderVideo(o);
    if (!r.problem.empty()) {
      state.SkipWithError(r.problem.c_str());
      break;
    }
    frames += r.videoFrames;
    bytes += fs::file_size(o.video);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  state.SetLabel(state.range(0) == 0 ? "mp4" : "webm");
  state.counters["frames_per_second"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
  state.counters["MB"] = double(bytes) / 1e6 / double(state.iterations());
}
BENCHMARK(BM_RenderDemoVideo)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
