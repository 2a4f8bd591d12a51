// Interpreter speed: simple lines per second through APPLETProcessLine, the
// way the sequencer runs them (one call per line).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "applet/applet.h"
#include "bench_window.h"
#include "showfile/blocks.h"

namespace {

HWND MakeWindow() { return MakeBenchWindow("KvaAppletBench", 16, 16, false); }

// Runs 'body' (repeated 'repeat' times between a label and a jump back)
// for as long as the benchmark wants, one line per APPLETProcessLine.
void RunLines(benchmark::State &state, const char *body, int repeat) {
  static HWND window = MakeWindow();
  std::string script = "declareint(@i)\ndeclareint(@j,3)\ndeclarestring($s,\"abc\")\n:top\n";
  for (int k = 0; k < repeat; ++k) script += body;
  script += "goto(:top)\n";
  BLOCK block{};
  block.data = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, script.size() + 1);
  std::memcpy(GlobalLock(block.data), script.c_str(), script.size() + 1);
  GlobalUnlock(block.data);
  APPLET applet{};
  if (!APPLETInitApplet(&applet, window, &block, 0, 0, nullptr, 0, nullptr, 0)) {
    state.SkipWithError("the applet does not start");
    return;
  }
  for (auto _ : state) {
    if (APPLETProcessLine(&applet, window) != 0) {
      state.SkipWithError("the applet stopped");
      break;
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  APPLETFreeApplet(&applet);
  GlobalFree(block.data);
}

void BM_IncLine(benchmark::State &state) { RunLines(state, "inc(@i)\n", 1000); }
void BM_NestedCallLine(benchmark::State &state) { RunLines(state, "@j=add(mul(@j,3),1)\n", 1000); }
void BM_StringLine(benchmark::State &state) { RunLines(state, "strcpy($s, \"hello world\") ; copy\n", 1000); }

}  // namespace

BENCHMARK(BM_IncLine);
BENCHMARK(BM_NestedCallLine);
BENCHMARK(BM_StringLine);
BENCHMARK_MAIN();
