// Message loop speed: one posted message through GetMessageA and
// DispatchMessageA (an applet runs one line per such turn), and one timer
// message in virtual time with the sequencer's three timers running.
#include <benchmark/benchmark.h>

#include "platform/posix/user/testing_user.h"
#include "platform/win32.h"

namespace {

LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m >= WM_USER) return 0;
  return DefWindowProcA(w, m, wp, lp);
}

HWND MakeWindow() {
  KvaTestSetDisplay(640, 480, 24, "headless");
  WNDCLASSA wc = {};
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = "BenchUser";
  RegisterClassA(&wc);
  return CreateWindowExA(0, "BenchUser", "", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr, nullptr,
                         nullptr);
}

void BM_PostedMessageTurn(benchmark::State &state) {
  HWND w = MakeWindow();
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  for (auto _ : state) {
    PostMessageA(w, WM_USER + 188, 0, 0);
    GetMessageA(&m, nullptr, 0, 0);
    DispatchMessageA(&m);
  }
  KvaTestResetWindowManager();
}
BENCHMARK(BM_PostedMessageTurn);

void BM_TimerTurnVirtual(benchmark::State &state) {
  KvaTestSetVirtualClock(true);
  HWND w = MakeWindow();
  SetTimer(w, 1, 1, nullptr);
  SetTimer(w, 2, 1000, nullptr);
  SetTimer(w, 4, 5000, nullptr);
  MSG m;
  for (auto _ : state) {
    GetMessageA(&m, nullptr, 0, 0);
    DispatchMessageA(&m);
  }
  KvaTestResetWindowManager();
  KvaTestSetVirtualClock(false);
}
BENCHMARK(BM_TimerTurnVirtual);

}  // namespace

BENCHMARK_MAIN();
