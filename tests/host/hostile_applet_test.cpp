// Applets that try to take all the memory there is: they end with "Error
// allocating memory" at the applet's budget, the show goes on past them,
// and a key still ends the saver at once while they run.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "applet/applet.h"
#include "host/player_run.h"
#include "host/saver.h"
#include "host/show_fixture.h"

namespace {

// A text that doubles on every line, and screen copies that pile up on the
// value stack.
const char kDoublingText[] = "declarestring($s,\"abcdefgh\")\n:top\nstrcat($s,$s)\ngoto(:top)\n";
const char kPiledScreens[] =
    ":top\n"
    "savescreenarea(0,0,getscreenwidth(),getscreendepth())\n"
    "savescreenarea(0,0,getscreenwidth(),getscreendepth())\n"
    "savescreenarea(0,0,getscreenwidth(),getscreendepth())\n"
    "goto(:top)\n";

// Single calls that once held input for seconds: a 1 000 000-pixel pen on a
// 16 381-point curve over and around the screen, paragraphtext of 32 MiB of
// line ends, print of a 128 MiB text, and the start of an applet of
// 1 000 000 labels.
const char kWidePenCurve[] =
    "declarearray(&a,32766)\ndeclareint(@i)\n:fill\nsetarrayvalue(&a,@i,sub(random(1920),640))\ninc(@i)\n"
    "if(islessthan(@i,32766),:fill)\nsetpencolor(16777215,1000000)\n:top\nbeziercurve(&a,16381)\ngoto(:top)\n";
const char kParagraphOfLineEnds[] =
    "declarestring($s,\"\\n\")\ndeclareint(@i)\n:grow\nstrcat($s,$s)\ninc(@i)\nif(islessthan(@i,25),:grow)\n"
    ":top\nparagraphtext($s,0,0,600,0)\ngoto(:top)\n";
const char kPrintOfLongText[] =
    "declarestring($s,\"a\")\ndeclareint(@i)\n:grow\nstrcat($s,$s)\ninc(@i)\nif(islessthan(@i,27),:grow)\n"
    ":top\nsetposition(0,0)\nprint($s)\ngoto(:top)\n";

// A 400-pixel pen on curves over the left third of the screen only, so that
// it never covers the screen and every stroke meets rows still open, and
// paragraphtext of 56 MiB of words.
const char kWidePenLeftThird[] =
    "declarearray(&a,32766)\ndeclareint(@i)\n:fill\nsetarrayvalue(&a,@i,random(add(213,mul(mod(@i,2),267))))\n"
    "inc(@i)\nif(islessthan(@i,32766),:fill)\nsetpencolor(16777215,400)\n:top\nbeziercurve(&a,16381)\ngoto(:top)\n";
const char kParagraphOfWords[] =
    "declarestring($s,\"lorem ipsum dolor sit amet \")\ndeclareint(@i)\n:grow\nstrcat($s,$s)\ninc(@i)\n"
    "if(islessthan(@i,21),:grow)\n:top\nparagraphtext($s,0,0,600,0)\ngoto(:top)\n";

// An applet of 'count' distinct labels that then loops.
std::string ManyLabels(int count) {
  std::string script;
  for (int i = 0; i < count; ++i) {
    script += ':';
    for (int k = 0, n = i; k < 4; ++k, n /= 52) script += "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"[n % 52];
    script += '\n';
  }
  return script + ":top\ngoto(:top)\n";
}

struct Finishes {
  std::vector<int> codes;
  uint64_t mostUsed = 0;
};
Finishes *finishes = nullptr;

// Records how each run of the applet ended; closes the saver after two.
void OnFinished(HWND window, const APPLET *applet, int) {
  finishes->codes.push_back(applet->errorCode);
  if (applet->memoryUsed > finishes->mostUsed) finishes->mostUsed = applet->memoryUsed;
  if (finishes->codes.size() == 2) PostMessageA(window, WM_CLOSE, 0, 0);
}

SaverFile AppletShow(const char *script) {
  return SaverFile([script](SHOWWRITER *w) {
    APPLETHEADER a = {};
    a.stackSize = 8192;
    ShowWriterAddApplet(w, &a, nullptr, 0, nullptr, 0, script, std::strlen(script) + 1, kStoreUncompressed);
    // A picture between the runs: a show whose pass shows nothing rests
    // until input instead of running the applet again.
    AddMarker(w, 0);
  });
}

// Each run stops at the budget with error 2, inside it, and the show moves
// on to the next block (a picture, then the same applet again).
TEST(HostileApplet, StopsAtTheBudgetAndTheShowGoesOn) {
  for (const char *script : {kDoublingText, kPiledScreens}) {
    SCOPED_TRACE(script);
    SaverFile saver = AppletShow(script);
    Finishes seen;
    finishes = &seen;
    appletfinishedhook = OnFinished;
    PLAYERRUN run;
    run.width = 640;
    run.height = 480;
    PLAYERRESULT r = RunPlayer(saver.path, "s", run);
    appletfinishedhook = nullptr;
    finishes = nullptr;
    EXPECT_FALSE(r.watchdog);
    EXPECT_EQ(seen.codes, (std::vector<int>{APPLET_EMEMORY, APPLET_EMEMORY}));
    EXPECT_LE(seen.mostUsed, APPLETMemoryBudget(640, 480));
    EXPECT_GT(seen.mostUsed, APPLETMemoryBudget(640, 480) / 2) << "the budget, not the heap, stopped it";
  }
}

// Sanitizer builds make every large allocation and copy many times slower:
// there the key must still end the saver, but the time is not held to.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KVA_SLOW_MEMORY 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KVA_SLOW_MEMORY 1
#endif
#ifdef KVA_SLOW_MEMORY
constexpr uint64_t kKeyLimit = 5000;
#else
constexpr uint64_t kKeyLimit = 100;
#endif

// Real milliseconds (the player's clock is virtual again once a run is over).
uint64_t NowMs() {
  return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

// In real time: the key pressed while the applet grows its memory, or while
// one of its long calls runs, ends the saver within 100 ms. The best of three runs counts, so that a busy
// machine's scheduling does not decide (the fault this guards against took
// close to a second every time).
TEST(HostileApplet, KeyEndsTheSaverAtOnce) {
  const std::string labels = ManyLabels(1000000);
  for (const char *script : {kDoublingText, kPiledScreens, kWidePenCurve, kWidePenLeftThird, kParagraphOfLineEnds,
                             kParagraphOfWords, kPrintOfLongText, labels.c_str()}) {
    SCOPED_TRACE(std::string(script).substr(0, 80));
    SaverFile saver = AppletShow(script);
    static constexpr uint64_t kKeyAt = 700;
    uint64_t best = UINT64_MAX;
    for (int attempt = 0; attempt < 3 && best >= kKeyLimit; ++attempt) {
      PLAYERRUN run;
      run.width = 640;
      run.height = 480;
      run.realTime = true;
      run.untilMs = 10000;
      // The key comes from another thread, as a display's keys come in while
      // a call runs (an alarm would wait for the message loop): at kKeyAt
      // once the saver window has the focus (a key before that reaches no
      // window), and again after each kKeyLimit, so that a lost key leaves
      // no run waiting (and fails the time). The time counts from the first
      // key the window could take.
      std::atomic<bool> over{false};
      std::atomic<uint64_t> pressedAt{0};
      std::thread presser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(kKeyAt));
        while (!over && (!hMainWindow || GetFocus() != hMainWindow))
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (; !over; std::this_thread::sleep_for(std::chrono::milliseconds(kKeyLimit))) {
          if (pressedAt == 0) pressedAt = NowMs();
          KvaTestKeyPress(VK_SPACE);
        }
      });
      PLAYERRESULT r = RunPlayer(saver.path, "s", run);
      const uint64_t ended = NowMs();
      over = true;
      presser.join();
      if (!r.endedByItself || pressedAt == 0 || ended < pressedAt) {
        ADD_FAILURE() << "the key did not end the saver (ended by itself " << r.endedByItself << " at " << r.endedAt
                      << " ms, " << (pressedAt ? "a key was pressed" : "no key was pressed") << ")";
        break;  // a stuck run is not tried again
      }
      best = std::min(best, ended - pressedAt);
    }
    if (best != UINT64_MAX) {
      EXPECT_LT(best, kKeyLimit) << "ms from the key to the end";
    }
  }
}

}  // namespace
