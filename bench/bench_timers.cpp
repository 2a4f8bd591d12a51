// Timer accuracy of the message loop: how late WM_TIMER arrives after its
// due time, on the real clock at the shortest period a timer has, 10 ms
// (USER_TIMER_MINIMUM; goal: within 2 ms), and at 21 ms, and on the
// virtual clock (goal: exactly at the due time). Each iteration waits for
// one WM_TIMER; the counters give the lateness.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <vector>

#include "platform/posix/kernel/clock.h"
#include "platform/posix/user/testing_user.h"
#include "platform/win32.h"

namespace {

int64_t MonotonicUs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// The monotonic millisecond at which the real clock service reads 0 (both
// count whole milliseconds of the same clock).
int64_t RealClockOriginMs() {
  for (;;) {
    int64_t before = MonotonicUs() / 1000;
    int64_t clock = int64_t(KvaClockRealNow());
    if (MonotonicUs() / 1000 == before) return before - clock;
  }
}

HWND MakeWindow() {
  KvaTestSetDisplay(640, 480, 24, "headless");
  WNDCLASSA wc = {};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "BenchTimers";
  RegisterClassA(&wc);
  return CreateWindowExA(0, "BenchTimers", "", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr, nullptr,
                         nullptr);
}

// Waits for the next WM_TIMER of 'id', dispatching anything else; the
// clock time at which the queue took it.
uint64_t NextTimer(UINT_PTR id) {
  MSG m;
  while (GetMessageA(&m, nullptr, 0, 0) > 0) {
    if (m.message == WM_TIMER && m.wParam == id) return m.time;
    DispatchMessageA(&m);
  }
  return 0;
}

// Mean, 99th percentile and largest of the lateness samples, as counters.
void ReportLateness(benchmark::State &state, std::vector<double> late, const char *unit, int64_t missed) {
  if (late.empty()) return;
  std::sort(late.begin(), late.end());
  double sum = 0;
  for (double v : late) sum += v;
  state.counters[std::string("late_mean_") + unit] = sum / double(late.size());
  state.counters[std::string("late_p99_") + unit] = late[std::min(late.size() - 1, late.size() * 99 / 100)];
  state.counters[std::string("late_max_") + unit] = late.back();
  state.counters["missed_periods"] = double(missed);
}

// Real clock, one timer of the given period. A tick is due at whole periods after SetTimer;
// when a tick comes so late that periods were missed, the next one is due
// at the first period after it was taken (as the queue schedules it).
void BM_TimerLatenessReal(benchmark::State &state) {
  const UINT period = UINT(state.range(0));
  HWND w = MakeWindow();
  int64_t origin = RealClockOriginMs();
  uint64_t due = KvaClockNow() + period;
  SetTimer(w, 1, period, nullptr);
  std::vector<double> late;
  int64_t missed = 0;
  for (auto _ : state) {
    uint64_t taken = NextTimer(1);
    int64_t arrived = MonotonicUs();
    late.push_back(double(arrived - (origin + int64_t(due)) * 1000));
    uint64_t skip = taken >= due ? (taken - due) / period : 0;
    missed += int64_t(skip);
    due += (skip + 1) * period;
  }
  KillTimer(w, 1);
  KvaTestResetWindowManager();
  ReportLateness(state, late, "us", missed);
}
BENCHMARK(BM_TimerLatenessReal)->Arg(10)->Arg(21)->Iterations(500)->UseRealTime()->Unit(benchmark::kMillisecond);

// Virtual clock, the sequencer's timer periods side by side (animation at
// 10 ms, what speeds 71 to 80 get, and 21 ms, seconds, duration): every WM_TIMER arrives with the virtual
// clock exactly at its due time.
void BM_TimerLatenessVirtual(benchmark::State &state) {
  KvaTestSetVirtualClock(true);
  HWND w = MakeWindow();
  const UINT periods[] = {10, 21, 1000, 5000};
  uint64_t due[4];
  for (int i = 0; i < 4; ++i) {
    due[i] = KvaClockNow() + periods[i];
    SetTimer(w, UINT_PTR(i + 1), periods[i], nullptr);
  }
  std::vector<double> late;
  int64_t missed = 0;
  MSG m;
  for (auto _ : state) {
    if (GetMessageA(&m, nullptr, 0, 0) <= 0) break;
    if (m.message != WM_TIMER || m.wParam < 1 || m.wParam > 4) {
      DispatchMessageA(&m);
      continue;
    }
    size_t i = size_t(m.wParam - 1);
    uint64_t now = KvaClockNow();
    late.push_back(double(now - due[i]));
    if (now > due[i] + periods[i]) missed += int64_t((now - due[i]) / periods[i]);
    due[i] += periods[i];
  }
  KvaTestResetWindowManager();
  KvaTestSetVirtualClock(false);
  ReportLateness(state, late, "ms", missed);
}
BENCHMARK(BM_TimerLatenessVirtual)->Iterations(20000);

}  // namespace

BENCHMARK_MAIN();
