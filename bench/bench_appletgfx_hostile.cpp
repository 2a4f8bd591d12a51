// The single applet calls that hostile scripts make long: starting an
// applet of many labels, a line among many variables, many declarations,
// paragraphtext of 64 MiB of line ends, print of a 128 MiB text, and a
// 1 000 000-pixel pen on a 16 381-point Bezier curve, on a 640x480 window.
// Each must stay far below the 100 ms in which a key ends the saver, or give
// up its work once a key waits: the ...KeyWaiting cases press a key before
// each call, and measure how long the call still takes.
//
// Figures (Release, one core of the shared 2-core-class machine, ms; before:
// each call did all its work whatever input waited, so a waiting key met the
// whole time; after: the looks at input and the budget's look-over):
//   StartOfLongScript/0 (256 MiB of line ends)        68.6 -> 31
//   StartOfLongScript/1 (256 MiB of labels)            398 -> 21
//   ParagraphTextOfWords (64 MiB), no key                217 -> 219
//   ParagraphTextOfWordsKeyWaiting                     217 -> 35 (the copies of the text)
//   WidePenBezierLeftThird/40, /150, /400, no key       103, 378, 1260 (unchanged)
//   WidePenBezierLeftThirdKeyWaiting/400              1260 -> 5.4
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "applet/applet.h"
#include "appletgfx/appletgfx.h"
#include "platform/posix/user/testing_user.h"
#include "platform/random.h"
#include "bench_window.h"
#include "showfile/blocks.h"

namespace {

HWND MakeWindow() {
  APPLETAddGraphicsFunctions();
  return MakeBenchWindow("KvaHostileBench", 640, 480, true);
}

HWND Window() {
  static HWND window = MakeWindow();
  return window;
}

// Appends 'before', a distinct four-letter name for each n, and 'after'.
void AddName(std::string *text, const char *before, int n, const char *after) {
  text->append(before);
  for (int k = 0; k < 4; ++k, n /= 52) text->push_back("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"[n % 52]);
  text->append(after);
}

// A script as the applet block holds it.
struct Script {
  BLOCK block{};
  explicit Script(const std::string &text) {
    block.data = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, text.size() + 1);
    std::memcpy(GlobalLock(block.data), text.c_str(), text.size() + 1);
    GlobalUnlock(block.data);
  }
  ~Script() { GlobalFree(block.data); }
};

bool Start(APPLET *applet, const Script &s) {
  *applet = APPLET{};
  return APPLETInitApplet(applet, Window(), &s.block, 0, 0, nullptr, 0, nullptr, 0) != 0;
}

// A key pressed (and let go) before a call, when 'keyWaiting'; after it,
// the key's messages are taken away again.
void PressKey(bool keyWaiting) {
  if (keyWaiting) KvaTestKeyPress(VK_SPACE);
}
void TakeKeys() {
  MSG m;
  while (PeekMessageA(&m, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
  }
}

// Runs lines until line 'line' is next; false on an error.
bool RunTo(APPLET *applet, int32_t line) {
  while (applet->currentLine < line) {
    if (APPLETProcessLine(applet, Window()) != 0) return false;
  }
  return true;
}

// Starting (and releasing) an applet of N label lines.
void BM_StartWithLabels(benchmark::State &state) {
  std::string text;
  for (int i = 0; i < state.range(0); ++i) AddName(&text, ":", i, "\n");
  Script s(text);
  for (auto _ : state) {
    APPLET applet;
    if (!Start(&applet, s)) state.SkipWithError("the applet does not start");
    APPLETFreeApplet(&applet);
  }
}

// Starting an applet of the longest script kvamake takes (256 MiB) of
// empty lines, or of labels: the start fails at the budget (the line
// table alone would be 1 GiB), after reading the script once.
void BM_StartOfLongScript(benchmark::State &state) {
  std::string text;
  if (state.range(0) == 0) {
    text.assign(size_t(256) << 20, '\n');
  } else {
    for (int i = 0; text.size() < (size_t(256) << 20); ++i) AddName(&text, ":", i, "\n");
  }
  Script s(text);
  for (auto _ : state) {
    APPLET applet;
    Start(&applet, s);
    APPLETFreeApplet(&applet);
  }
}

// N declarations, one line each, then the lines that follow them.
std::string Declarations(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) AddName(&text, "declareint(@", i, ")\n");
  return text;
}

// All N declarations of a script (started anew each time).
void BM_DeclareVariables(benchmark::State &state) {
  int n = int(state.range(0));
  Script s(Declarations(n));
  for (auto _ : state) {
    APPLET applet;
    if (!Start(&applet, s) || !RunTo(&applet, n)) state.SkipWithError("the declarations failed");
    APPLETFreeApplet(&applet);
  }
}

// One line that finds the last of N variables, and a jump to the label
// after N others.
void BM_LineAmongVariables(benchmark::State &state) {
  int n = int(state.range(0));
  std::string text = Declarations(n);
  for (int i = 0; i < n; ++i) AddName(&text, ":", i, "\n");
  AddName(&text, "inc(@", n - 1, ")\n");
  AddName(&text, "goto(:", n - 1, ")\n");
  Script s(text);
  APPLET applet;
  if (!Start(&applet, s) || !RunTo(&applet, 2 * n)) {
    state.SkipWithError("the declarations failed");
    return;
  }
  for (auto _ : state) {
    // inc, goto, the label line: the first two look names up.
    for (int k = 0; k < 3; ++k) APPLETProcessLine(&applet, Window());
  }
  APPLETFreeApplet(&applet);
}

// Runs 'line' over and over with $t holding 'content'.
void RunTextLine(benchmark::State &state, const char *line, const std::string &content, bool keyWaiting = false) {
  std::string text = "declarestring($t)\n:top\n";
  text += line;
  text += "\ngoto(:top)\n";
  Script s(text);
  APPLET applet;
  if (!Start(&applet, s)) {
    state.SkipWithError("the applet does not start");
    return;
  }
  applet.memoryBudget = uint64_t(1) << 32;  // room for the text itself
  if (!RunTo(&applet, 1)) {
    state.SkipWithError("the declaration failed");
    return;
  }
  VALUE v;
  int32_t index = APPLETLocateVariable(&applet, &v, APPLETMakeVariableName("t"));
  char *big = APPLETNewText(&applet, content.data(), int64_t(content.size()));
  if (index < 0 || !big) {
    state.SkipWithError("no text");
    return;
  }
  APPLETRelease(&applet, reinterpret_cast<void *>(v.value));
  v.value = reinterpret_cast<intptr_t>(big);
  APPLETPutVariable(&applet, &v, index);
  for (auto _ : state) {
    for (int k = 0; k < 3; ++k) {
      state.PauseTiming();
      PressKey(keyWaiting && k == 0);
      state.ResumeTiming();
      if (APPLETProcessLine(&applet, Window()) != 0) {
        state.SkipWithError(APPLETError(&applet));
        break;
      }
    }
    state.PauseTiming();
    TakeKeys();
    state.ResumeTiming();
  }
  APPLETFreeApplet(&applet);
}

void BM_ParagraphTextOfLineEnds(benchmark::State &state) {
  RunTextLine(state, "paragraphtext($t,0,0,600,0)", std::string(size_t(64) << 20, '\n'));
}

void BM_ParagraphTextOfWords(benchmark::State &state) {
  std::string words;
  while (words.size() < (size_t(64) << 20)) words += "lorem ipsum dolor sit amet ";
  RunTextLine(state, "paragraphtext($t,0,0,600,0)", words);
}

void BM_ParagraphTextOfWordsKeyWaiting(benchmark::State &state) {
  std::string words;
  while (words.size() < (size_t(64) << 20)) words += "lorem ipsum dolor sit amet ";
  RunTextLine(state, "paragraphtext($t,0,0,600,0)", words, true);
}

void BM_PrintOfLongText(benchmark::State &state) {
  RunTextLine(state, "print($t)", std::string(size_t(128) << 20, 'a'));
}

// The points of the wide-pen curves: spread over and around the screen, one
// curve between the screen's corners over and over, or spread over the left
// third only, so that the pen never covers the whole screen (every stroke
// meets rows that are never full).
enum CurvePoints { kSpread, kRepeated, kLeftThird };

// A pen of state.range(0) pixels along 16 381 points.
void WidePenBezier(benchmark::State &state, CurvePoints points, bool keyWaiting = false) {
  std::string text = "declarearray(&a,32766)\nsetpencolor(16777215,";
  text += std::to_string(state.range(0));
  text += ")\n:top\nbeziercurve(&a,16381)\ngoto(:top)\n";
  Script s(text);
  APPLET applet;
  if (!Start(&applet, s) || !RunTo(&applet, 2)) {
    state.SkipWithError("the applet does not start");
    return;
  }
  VALUE array;
  APPLETLocateVariable(&applet, &array, APPLETMakeVariableName("a"));
  auto *elements = reinterpret_cast<int32_t *>(array.value);
  SeedRandom(7);
  static const int32_t kCorners[6] = {639, 0, 0, 479, 639, 479};  // after the start (0, 0)
  for (int i = 0; i < 32766; ++i)
    elements[i] = points == kSpread      ? int32_t(NextRandom() % 1920) - 640
                  : points == kLeftThird ? int32_t(NextRandom() % (i % 2 ? 480 : 213))
                  : i < 2                ? 0
                                         : kCorners[(i - 2) % 6];
  for (auto _ : state) {
    state.PauseTiming();
    PressKey(keyWaiting);
    state.ResumeTiming();
    for (int k = 0; k < 3; ++k) APPLETProcessLine(&applet, Window());
    state.PauseTiming();
    TakeKeys();
    state.ResumeTiming();
  }
  APPLETFreeApplet(&applet);
}

void BM_WidePenBezier(benchmark::State &state) { WidePenBezier(state, kSpread); }
void BM_WidePenBezierRepeated(benchmark::State &state) { WidePenBezier(state, kRepeated); }
void BM_WidePenBezierLeftThird(benchmark::State &state) { WidePenBezier(state, kLeftThird); }
void BM_WidePenBezierLeftThirdKeyWaiting(benchmark::State &state) { WidePenBezier(state, kLeftThird, true); }

}  // namespace

BENCHMARK(BM_StartWithLabels)->Arg(200000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartOfLongScript)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeclareVariables)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineAmongVariables)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParagraphTextOfLineEnds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParagraphTextOfWords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParagraphTextOfWordsKeyWaiting)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintOfLongText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WidePenBezier)->Arg(1000000)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WidePenBezierRepeated)->Arg(40)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WidePenBezierLeftThird)->Arg(40)->Arg(150)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WidePenBezierLeftThirdKeyWaiting)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
