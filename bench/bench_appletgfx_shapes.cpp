// The slowest single applet lines of the shape built-ins: fillpolygon,
// framepolygon and beziercurve over the longest array (16 383 points)
// whose coordinates reach the ends of the 32-bit range, on a 640x480
// window. Each iteration is one line through APPLETProcessLine; the line
// must stay well inside a timer tick (20 ms).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "applet/applet.h"
#include "appletgfx/appletgfx.h"
#include "platform/random.h"
#include "bench_window.h"
#include "showfile/blocks.h"

namespace {

HWND MakeWindow() {
  APPLETAddGraphicsFunctions();
  return MakeBenchWindow("KvaShapeBench", 640, 480, true);
}

// The kinds of far-off point sets.
enum Points { kCorners, kRandom };

// Fills the array &a (32 766 elements) and then runs 'line' over and over.
void RunShapeLine(benchmark::State &state, const char *line, Points points) {
  static HWND window = MakeWindow();
  std::string script = "declarearray(&a,32766)\n:top\n";
  script += line;
  script += "\ngoto(:top)\n";
  BLOCK block{};
  block.data = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, script.size() + 1);
  std::memcpy(GlobalLock(block.data), script.c_str(), script.size() + 1);
  GlobalUnlock(block.data);
  APPLET applet{};
  if (!APPLETInitApplet(&applet, window, &block, 0, 0, nullptr, 0, nullptr, 0) ||
      APPLETProcessLine(&applet, window) != 0) {
    state.SkipWithError("the applet does not start");
    return;
  }
  VALUE array;
  int32_t index = APPLETLocateVariable(&applet, &array, APPLETMakeVariableName("a"));
  if (index < 0) {
    state.SkipWithError("no array");
    return;
  }
  auto *elements = reinterpret_cast<int32_t *>(array.value);
  SeedRandom(7);
  for (int i = 0; i < 32766; ++i) {
    int32_t corner = ((i / 2 + (i & 1)) % 2) ? INT32_MAX : INT32_MIN;  // zigzag between opposite corners
    int32_t random = int32_t(uint32_t(NextRandom()) << 1 ^ uint32_t(NextRandom()));
    elements[i] = points == kCorners ? corner : random;
  }
  for (auto _ : state) {
    // The label line, then the shape line, then the jump back: the shape
    // line is the one that counts, the other two are next to nothing.
    for (int k = 0; k < 3; ++k) {
      if (APPLETProcessLine(&applet, window) != 0) {
        state.SkipWithError(APPLETError(&applet));
        break;
      }
    }
  }
  APPLETFreeApplet(&applet);
  GlobalFree(block.data);
}

void BM_FillPolygonCorners(benchmark::State &s) { RunShapeLine(s, "fillpolygon(&a,16383)", kCorners); }
void BM_FillPolygonRandom(benchmark::State &s) { RunShapeLine(s, "fillpolygon(&a,16383)", kRandom); }
void BM_FramePolygonRandom(benchmark::State &s) { RunShapeLine(s, "framepolygon(&a,16383)", kRandom); }
void BM_BezierCurveCorners(benchmark::State &s) { RunShapeLine(s, "beziercurve(&a,16381)", kCorners); }
void BM_BezierCurveRandom(benchmark::State &s) { RunShapeLine(s, "beziercurve(&a,16381)", kRandom); }

}  // namespace

BENCHMARK(BM_FillPolygonCorners)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillPolygonRandom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FramePolygonRandom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BezierCurveCorners)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BezierCurveRandom)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
