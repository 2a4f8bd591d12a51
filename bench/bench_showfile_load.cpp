// Loading a show of about 100 MiB of compressed 1080p 24-bit pictures with
// LoadScrFile, beside a bare serial zlib inflate of the same streams into
// buffers sized in advance (BM_LoadOverInflate measures the two in turn and
// reports their ratio). Goals: on 4 threads at most 0.30 of the inflate; on
// one thread with the whole-buffer inflater at most 0.70. BM_FirstPicture
// starts the player on the same show in a new process (headless, real
// clock): from the process start to the first picture on the screen at most
// 1.2 times the parallel load, and the peak memory while it plays the show
// (VmHWM) at most 1.15 times the expanded pictures plus twice the screen's
// pixel bytes plus 32 MiB. BM_SaverSizes compares savers made with zlib's
// level 9 and with the best compression, for this show and the demo.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"
#include "imaging/palette.h"
#include "platform/posix/kernel/clock.h"
#include "platform/posix/kernel/modules.h"
#include "platform/posix/testing.h"
#include "platform/win32.h"
#include "showfile/compress.h"
#include "showfile/container.h"
#include "showfile/loadpool.h"
#include "showfile/writer.h"

extern char **environ;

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
    ih.speed = 80;    // ticks of 1 ms: the picture is drawn as soon as the show starts
    ih.waitTime = 0;  // and the show moves on at once, so that it plays through quickly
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

// The goals themselves on a shared machine: a load (with 'threads' threads,
// the whole-buffer inflater unless the second argument says zlib alone) and
// a bare serial zlib inflate in turn within every iteration, so that both
// meet the same load; 'ratio' is the time of all loads over all inflates.
void BM_LoadOverInflate(benchmark::State &state) {
  using Clock = std::chrono::steady_clock;
  SHOW &show = TheShow();
  TARGET target = MakeTarget();
  std::vector<std::vector<BYTE>> out = PresizedBuffers(show);
  LOADOPTIONS options = {int(state.range(0)), state.range(1) ? EXPAND_STREAMING : 0};
  static BLOCKSET set;
  Clock::duration load{}, inflate{};
  for (auto _ : state) {
    Clock::time_point t0 = Clock::now();
    bool loaded = LoadScrFileWithOptions(target.list, &set, show.path.c_str(), &options);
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
  state.counters["threads"] = LoadPoolThreads(options.threads);
  if (inflate.count() > 0) state.counters["ratio"] = double(load.count()) / double(inflate.count());
  state.counters["load_ms"] = std::chrono::duration<double, std::milli>(load).count() / double(state.iterations());
  state.counters["inflate_ms"] =
      std::chrono::duration<double, std::milli>(inflate).count() / double(state.iterations());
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

// ---- The player in a process of its own --------------------------------

constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;

// What a child process reports: milliseconds (from its start to the first
// picture on the screen when it plays; of its LoadScrFile when it only
// loads), the peak resident memory after it played the show through, and
// the loaded blocks.
struct PLAYED {
  double ms = -1;
  double peakMiB = -1;
  int blocks = 0;
};

// The child's state: when the process started (the parent's clock reading
// just before it), the show's background, what was seen.
struct WATCH {
  std::chrono::steady_clock::time_point started;
  uint32_t background;
  double firstPictureMs = -1;
  uint64_t lastBlockSince = 0;
  int blocks = 0;
};

// True when any of a few screen points differs from the background.
bool PictureOnScreen(uint32_t background) {
  const int xs[] = {kScreenWidth / 2, kScreenWidth / 4, 3 * kScreenWidth / 4};
  const int ys[] = {kScreenHeight / 2, kScreenHeight / 4, 3 * kScreenHeight / 4};
  for (int x : xs)
    for (int y : ys)
      if (uint32_t(KvaTestScreenPixel(x, y)) != background) return true;
  return false;
}

// Every millisecond of the message loop: notes the first picture, and closes
// the saver a while after the last block has started.
void Watch(void *arg) {
  auto *w = static_cast<WATCH *>(arg);
  if (w->firstPictureMs < 0 && hMainWindow && PictureOnScreen(w->background))
    w->firstPictureMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - w->started).count();
  BLOCKSET *set = hMainWindow ? LockBlockSet(hMainWindow) : nullptr;
  if (set) {
    w->blocks = set->blockCount;
    if (set->blockCount > 0 && set->currentBlock == set->blockCount - 1 && w->lastBlockSince == 0)
      w->lastBlockSince = KvaClockNow();
    UnlockBlockSet(hMainWindow);
  }
  if (w->lastBlockSince && KvaClockNow() > w->lastBlockSince + 500) {
    PostMessageA(hMainWindow, WM_CLOSE, 0, 0);
    return;
  }
  KvaClockSetAlarm(KvaClockNow() + 1, Watch, arg);
}

// The peak resident memory of this process, MiB.
double PeakMiB() {
  FILE *f = std::fopen("/proc/self/status", "r");
  char line[256];
  double kib = -1;
  while (f && std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::atof(line + 6);
  if (f) std::fclose(f);
  return kib / 1024;
}

// The player process: plays the saver at 'path' as WinMain does (saving
// mode, real clock, headless 1920x1080), then prints what it saw.
// 'background' is the show's background as the screen shows it.
int PlayInChild(const char *path, const char *startedNs, const char *background) {
  WATCH w;
  w.started = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(std::atoll(startedNs)));
  w.background = uint32_t(std::strtoul(background, nullptr, 10));
  hInst = GetModuleHandleA(nullptr);
  KvaSetModuleFileName(path);
  SeedRandom(1);
  devicebits = GetDisplayBits();
  KvaClockSetAlarm(KvaClockNow() + 1, Watch, &w);
  char line[] = "s";
  CreateScreenSaverWindow(hInst, nullptr, line, SW_SHOWNORMAL);
  std::printf("%f %f %d\n", w.firstPictureMs, PeakMiB(), w.blocks);
  return 0;
}

// A process that only loads the show, as the player would, and prints
// how long LoadScrFile took: the parallel load in a fresh process.
int LoadInChild(const char *path) {
  TARGET target = MakeTarget();
  static BLOCKSET set;
  auto t0 = std::chrono::steady_clock::now();
  int ok = LoadScrFile(target.list, &set, path);
  auto t1 = std::chrono::steady_clock::now();
  std::printf("%f 0 %d\n", ok ? std::chrono::duration<double, std::milli>(t1 - t0).count() : -1.0, ok);
  return 0;
}

// Starts this program with 'mode' on the show and reads its report.
PLAYED RunChild(const char *mode, const std::string &saver, uint32_t background) {
  PLAYED played;
  int out[2];
  if (pipe(out) != 0) return played;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string self = "/proc/self/exe";
  std::string modeArg = mode, colour = std::to_string(background);
  std::string started = std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                           std::chrono::steady_clock::now().time_since_epoch())
                                           .count());
  char *argv[] = {self.data(), modeArg.data(), const_cast<char *>(saver.c_str()), started.data(), colour.data(),
                  nullptr};
  pid_t pid;
  int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned == 0) {
    FILE *f = fdopen(out[0], "r");
    if (f && std::fscanf(f, "%lf %lf %d", &played.ms, &played.peakMiB, &played.blocks) != 3)
      played.ms = -1;
    if (f) std::fclose(f);
    int status;
    waitpid(pid, &status, 0);
  } else {
    close(out[0]);
  }
  return played;
}

// The player from its process start to the first picture, beside the
// parallel load of the same show (the player's own options) in this process
// and in a fresh one, and the peak memory of the player while it plays the
// show through. 'ratio' is the first picture over the fresh-process load,
// 'ratio_warm' over the load in this process, whose memory is warm.
void BM_FirstPicture(benchmark::State &state) {
  using Clock = std::chrono::steady_clock;
  SHOW &show = TheShow();
  TARGET target = MakeTarget();
  static BLOCKSET set;
  uint32_t background = 0;
  BLOCK head;
  if (LoadHeaderBlock(nullptr, &head, show.path.c_str(), nullptr)) {
    COLORREF c = head.headHeader.backgroundColour;
    background = (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
    DestroyBlock(&head);
  }
  double first = 0, load = 0, fresh = 0, peak = 0;
  int blocks = 0;
  for (auto _ : state) {
    Clock::time_point t0 = Clock::now();
    bool loaded = LoadScrFile(target.list, &set, show.path.c_str());
    Clock::time_point t1 = Clock::now();
    FreeBlocks(target.parent, &set);
    PLAYED freshLoad = RunChild("--load", show.path, background);
    PLAYED played = RunChild("--play", show.path, background);
    if (!loaded || freshLoad.ms < 0 || played.ms < 0) {
      state.SkipWithError("load or player run failed");
      break;
    }
    load += std::chrono::duration<double, std::milli>(t1 - t0).count();
    fresh += freshLoad.ms;
    first += played.ms;
    peak = std::max(peak, played.peakMiB);
    blocks = played.blocks;
  }
  DestroyWindow(target.parent);
  double n = double(state.iterations());
  double screen = double(kScreenWidth) * kScreenHeight * 4 / (1 << 20);
  double sum = double(show.expanded) / (1 << 20) + 2 * screen + 32;
  state.counters["first_picture_ms"] = first / n;
  state.counters["load_ms"] = load / n;
  state.counters["fresh_load_ms"] = fresh / n;
  state.counters["ratio"] = fresh > 0 ? first / fresh : 0;
  state.counters["ratio_warm"] = load > 0 ? first / load : 0;
  state.counters["peak_MiB"] = peak;
  state.counters["peak_sum_MiB"] = sum;  // expanded pictures + 2 screens + 32 MiB
  state.counters["peak_ratio"] = peak / sum;
  state.counters["blocks"] = blocks;
}

// ---- Saver sizes ---------------------------------------------------------

// The size of a saver whose compressed payloads (pictures and applet
// picture objects) are recompressed at 'level': the file size with every
// stored stream replaced. 0 when the saver cannot be read.
size_t SaverSizeAt(const std::vector<BYTE> &saver, int level);

std::vector<BYTE> ReadWholeFile(const char *path) {
  std::vector<BYTE> bytes;
  FILE *f = std::fopen(path, "rb");
  if (!f) return bytes;
  std::fseek(f, 0, SEEK_END);
  bytes.resize(size_t(std::ftell(f)));
  std::fseek(f, 0, SEEK_SET);
  if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
  std::fclose(f);
  return bytes;
}

// The stored size of one stream recompressed at 'level'; 0 on failure.
size_t Recompressed(const BYTE *stream, DWORD size, int level) {
  HGLOBAL expanded = UncompressData(stream, &size, EXPAND_DATA);
  if (!expanded) return 0;
  DWORD n = size;
  BYTE *packed = CompressData(expanded, &n, level);
  GlobalFree(expanded);
  std::free(packed);
  return packed ? n : 0;
}

size_t SaverSizeAt(const std::vector<BYTE> &saver, int level) {
  if (saver.size() < kTrailerSize) return 0;
  DWORD showOffset;
  std::memcpy(&showOffset, &saver[saver.size() - kTrailerSize + 12], 4);
  showOffset ^= kShowOffsetMask;
  size_t at = saver.size() - showOffset, size = saver.size();
  DWORD headLength;
  std::memcpy(&headLength, &saver[at + 4], 4);
  at += headLength;
  while (at + 8 <= saver.size()) {
    DWORD tag, length, flags;
    std::memcpy(&tag, &saver[at], 4);
    std::memcpy(&length, &saver[at + 4], 4);
    std::memcpy(&flags, &saver[at + 8], 4);
    if (length == 0 || tag == TAG_ENDB) break;
    if (tag == TAG_IMAG && (flags & BLOCK_COMPRESSED)) {
      DWORD stored = length - kImageHeaderSize;
      size = size - stored + Recompressed(&saver[at + kImageHeaderSize], stored, level);
    } else if (tag == TAG_APPL && (flags & BLOCK_COMPRESSED)) {
      DWORD pictures;
      std::memcpy(&pictures, &saver[at + 16], 4);
      size_t object = at + kAppletHeaderSize;
      for (DWORD i = 0; i < pictures; ++i) {
        DWORD stored;
        std::memcpy(&stored, &saver[object + 4], 4);
        size = size - stored + Recompressed(&saver[object + 32], stored, level);
        object += 32 + stored;
      }
    }
    at += length;
  }
  return size;
}

// Saver sizes at zlib's level 9 and at the best compression, for the
// benchmark show and (when it has been built) the demo.
void BM_SaverSizes(benchmark::State &state) {
  SHOW &show = TheShow();
  std::vector<BYTE> bench = ReadWholeFile(show.path.c_str());
#ifdef KVA_DEMO_SAVER
  std::vector<BYTE> demo = ReadWholeFile(KVA_DEMO_SAVER);
#else
  std::vector<BYTE> demo;
#endif
  for (auto _ : state) {
    state.counters["bench_zlib9_MiB"] = double(SaverSizeAt(bench, 9)) / (1 << 20);
    state.counters["bench_best_MiB"] = double(SaverSizeAt(bench, COMPRESS_BEST)) / (1 << 20);
    if (!demo.empty()) {
      double z9 = double(SaverSizeAt(demo, 9)), best = double(SaverSizeAt(demo, COMPRESS_BEST));
      state.counters["demo_zlib9_KiB"] = z9 / 1024;
      state.counters["demo_best_KiB"] = best / 1024;
      state.counters["demo_saved_pct"] = z9 > 0 ? 100 * (z9 - best) / z9 : 0;
    }
  }
}

BENCHMARK(BM_LoadScrFile)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_BareInflate)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_BareInflateFreshBuffers)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
// {threads (0: the machine's), zlib alone}
BENCHMARK(BM_LoadOverInflate)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4)
    ->UseRealTime()
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({4, 0})
    ->Args({0, 0});
BENCHMARK(BM_FirstPicture)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SaverSizes)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
  setenv("KVA_DISPLAY", "headless", 0);
  if (argc == 5 && (std::strcmp(argv[1], "--play") == 0 || std::strcmp(argv[1], "--load") == 0)) {
    setenv("KVA_DISPLAY", "headless", 1);
    setenv("KVA_SCREEN", "1920x1080", 1);
    return argv[1][2] == 'p' ? PlayInChild(argv[2], argv[3], argv[4]) : LoadInChild(argv[2]);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::remove(TheShow().path.c_str());
  benchmark::Shutdown();
  return 0;
}
