// Loading a show of about 100 MiB of compressed 1080p 24-bit pictures with
// LoadScrFile, beside a bare zlib inflate of the same streams into buffers
// sized in advance. Goal: the load takes at most 1.15 times the inflate
// (BM_LoadOverInflate measures the two in turn and reports that ratio).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32.h"
#include "showfile/compress.h"
#include "showfile/container.h"
#include "showfile/writer.h"

namespace {

constexpr LONG kWidth = 1920;
constexpr LONG kHeight = 1080;
constexpr size_t kTargetCompressed = 100u << 20;

// A photo-like 24-bit picture: smooth gradients and soft shapes with a
// little noise in the low bits, so that it compresses about as well as a
// real photograph does (not all-zero, not random).
std::vector<BYTE> MakePicture(unsigned seed) {
  uint64_t stride = DibStride(kWidth, 24);
  std::vector<BYTE> dib(size_t(40 + stride * kHeight));
  BITMAPINFOHEADER h = {40, kWidth, kHeight, 1, 24, 0, DWORD(stride * kHeight), 0, 0, 0, 0};
  std::memcpy(dib.data(), &h, sizeof h);
  uint32_t state = seed * 747796405u + 2891336453u;
  int cx = int(seed * 397 % kWidth), cy = int(seed * 211 % kHeight);
  for (LONG y = 0; y < kHeight; ++y) {
    BYTE *row = dib.data() + 40 + stride * uint64_t(y);
    for (LONG x = 0; x < kWidth; ++x) {
      state = state * 1664525u + 1013904223u;
      int noise = int(state >> 29) - 3;  // -3 .. 4
      int dx = x - cx, dy = y - cy;
      int disc = (dx * dx + dy * dy) < 250 * 250 ? 60 : 0;
      row[x * 3 + 0] = BYTE(std::clamp(int(x * 255 / kWidth) + noise, 0, 255));
      row[x * 3 + 1] = BYTE(std::clamp(int(y * 200 / kHeight) + disc + noise, 0, 255));
      row[x * 3 + 2] = BYTE(std::clamp(int((x + y + int(seed) * 50) % 256) / 2 + disc + noise, 0, 255));
    }
  }
  return dib;
}

// The show, made once: the compressed streams, their expanded sizes, and a
// saver file holding them as picture blocks.
struct SHOW {
  std::vector<std::vector<BYTE>> streams;
  std::vector<size_t> sizes;
  size_t compressed = 0;
  size_t expanded = 0;
  std::string path;
};

SHOW &TheShow() {
  static SHOW *show = [] {
    auto *s = new SHOW;
    std::vector<BYTE> probe = MakePicture(0);
    DWORD probeSize = DWORD(probe.size());
    BYTE *probeStream = CompressBytes(probe.data(), &probeSize, 6);
    size_t count = kTargetCompressed / probeSize + 1;
    std::free(probeStream);
    s->streams.resize(count);
    s->sizes.resize(count);
    std::vector<std::thread> workers;
    unsigned threads = std::max(1u, std::min(6u, std::thread::hardware_concurrency()));
    for (unsigned t = 0; t < threads; ++t)
      workers.emplace_back([s, t, threads, count] {
        for (size_t i = t; i < count; i += threads) {
          std::vector<BYTE> dib = MakePicture(unsigned(i));
          DWORD size = DWORD(dib.size());
          BYTE *stream = CompressBytes(dib.data(), &size, 6);
          s->streams[i].assign(stream, stream + size);
          s->sizes[i] = dib.size();
          std::free(stream);
        }
      });
    for (std::thread &w : workers) w.join();
    SHOWWRITER writer;
    ShowWriterBegin(&writer);
    IMAGEHEADER ih;
    ShowWriterDefaultImageHeader(&ih);
    ih.flags = BLOCK_HAS_PAYLOAD | BLOCK_COMPRESSED;
    for (size_t i = 0; i < count; ++i) {
      ShowWriterAddBlock(&writer, &ih, sizeof ih, s->streams[i].data(), s->streams[i].size());
      s->compressed += s->streams[i].size();
      s->expanded += s->sizes[i];
    }
    std::vector<BYTE> player(2u << 20);
    for (size_t i = 0; i < player.size(); ++i) player[i] = BYTE(i * 2654435761u >> 24);
    const char *dir = std::getenv("TMPDIR");
    s->path = std::string(dir ? dir : "/tmp") + "/kva-bench-showfile.scr";
    if (!ShowWriterFinish(&writer, player.data(), player.size(), s->path.c_str())) std::abort();
    ShowWriterEnd(&writer);
    return s;
  }();
  return *show;
}

LRESULT CALLBACK ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

void SetCounters(benchmark::State &state, const SHOW &show) {
  state.counters["pictures"] = double(show.streams.size());
  state.counters["compressed_MiB"] = double(show.compressed) / (1 << 20);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(show.expanded));
}

// The saver window and its block index that LoadScrFile fills.
struct TARGET {
  HWND parent;
  HWND list;
};

TARGET MakeTarget() {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = ParentProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "KvaBenchShowfile";
  RegisterClassA(&wc);
  TARGET t;
  t.parent = CreateWindowExA(0, wc.lpszClassName, "bench", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr,
                             wc.hInstance, nullptr);
  HMENU id = reinterpret_cast<HMENU>(static_cast<uintptr_t>(BLOCK_INDEX_ID));
  t.list = CreateWindowExA(0, "LISTBOX", "", WS_CHILD, 0, 0, 8, 8, t.parent, id, wc.hInstance, nullptr);
  return t;
}

// Expands every stream of the show into its buffer of 'out'; false on error.
bool InflateAll(const SHOW &show, std::vector<std::vector<BYTE>> &out) {
  for (size_t i = 0; i < out.size(); ++i) {
    uLongf size = uLongf(out[i].size());
    if (uncompress(out[i].data(), &size, show.streams[i].data(), uLong(show.streams[i].size())) != Z_OK)
      return false;
    benchmark::DoNotOptimize(out[i].data());
  }
  return true;
}

std::vector<std::vector<BYTE>> PresizedBuffers(const SHOW &show) {
  std::vector<std::vector<BYTE>> out(show.streams.size());
  for (size_t i = 0; i < out.size(); ++i) out[i].resize(show.sizes[i]);
  return out;
}

void BM_LoadScrFile(benchmark::State &state) {
  SHOW &show = TheShow();
  TARGET target = MakeTarget();
  static BLOCKSET set;
  for (auto _ : state) {
    if (!LoadScrFile(target.list, &set, show.path.c_str())) {
      state.SkipWithError("LoadScrFile failed");
      break;
    }
    state.PauseTiming();
    FreeBlocks(target.parent, &set);
    state.ResumeTiming();
  }
  DestroyWindow(target.parent);
  SetCounters(state, show);
}

void BM_BareInflate(benchmark::State &state) {
  SHOW &show = TheShow();
  std::vector<std::vector<BYTE>> out = PresizedBuffers(show);
  for (auto _ : state) {
    if (!InflateAll(show, out)) {
      state.SkipWithError("inflate failed");
      break;
    }
  }
  SetCounters(state, show);
}

// The goal itself on a shared machine: a load and a bare inflate in turn
// within every iteration, so that both meet the same load; the counter
// 'ratio' is the time of all loads over the time of all inflates.
void BM_LoadOverInflate(benchmark::State &state) {
  using Clock = std::chrono::steady_clock;
  SHOW &show = TheShow();
  TARGET target = MakeTarget();
  std::vector<std::vector<BYTE>> out = PresizedBuffers(show);
  static BLOCKSET set;
  Clock::duration load{}, inflate{};
  for (auto _ : state) {
    Clock::time_point t0 = Clock::now();
    bool loaded = LoadScrFile(target.list, &set, show.path.c_str());
    Clock::time_point t1 = Clock::now();
    FreeBlocks(target.parent, &set);
    Clock::time_point t2 = Clock::now();
    bool inflated = InflateAll(show, out);
    Clock::time_point t3 = Clock::now();
    if (!loaded || !inflated) {
      state.SkipWithError("load or inflate failed");
      break;
    }
    load += t1 - t0;
    inflate += t3 - t2;
  }
  DestroyWindow(target.parent);
  if (inflate.count() > 0) state.counters["ratio"] = double(load.count()) / double(inflate.count());
}

// The same inflate into buffers obtained per picture (as a load must),
// which shows what fresh memory itself costs.
void BM_BareInflateFreshBuffers(benchmark::State &state) {
  SHOW &show = TheShow();
  for (auto _ : state) {
    std::vector<BYTE *> out(show.streams.size());
    for (size_t i = 0; i < out.size(); ++i) {
      out[i] = static_cast<BYTE *>(std::malloc(show.sizes[i]));
      uLongf size = uLongf(show.sizes[i]);
      if (!out[i] || uncompress(out[i], &size, show.streams[i].data(), uLong(show.streams[i].size())) != Z_OK) {
        state.SkipWithError("inflate failed");
        break;
      }
      benchmark::DoNotOptimize(out[i]);
    }
    state.PauseTiming();
    for (BYTE *p : out) std::free(p);
    state.ResumeTiming();
  }
  SetCounters(state, show);
}

BENCHMARK(BM_LoadScrFile)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_BareInflate)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_BareInflateFreshBuffers)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_LoadOverInflate)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
  setenv("KVA_DISPLAY", "headless", 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::remove(TheShow().path.c_str());
  benchmark::Shutdown();
  return 0;
}
