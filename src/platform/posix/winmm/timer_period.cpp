// timeGetDevCaps, timeBeginPeriod and timeEndPeriod. On Windows they set how
// often the system's timer ticks; here every timer is already due at its
// own millisecond (the clock service has no coarser tick), so asking for a
// period changes no timing: the calls check their range and count what is
// held, as a process must give back each period it asked for.
#include <map>
#include <mutex>

#include "platform/posix/testing.h"
#include "platform/win32.h"

namespace {

constexpr UINT kPeriodMin = 1;        // the finest period, in ms
constexpr UINT kPeriodMax = 1000000;  // the coarsest

struct Periods {
  std::mutex lock;
  std::map<UINT, unsigned> held;  // period -> requests not yet given back
};

Periods &Held() {
  static Periods *periods = new Periods;
  return *periods;
}

}  // namespace

MMRESULT timeGetDevCaps(LPTIMECAPS ptc, UINT cbtc) {
  if (!ptc || cbtc < sizeof(TIMECAPS)) return TIMERR_NOCANDO;
  ptc->wPeriodMin = kPeriodMin;
  ptc->wPeriodMax = kPeriodMax;
  return TIMERR_NOERROR;
}

MMRESULT timeBeginPeriod(UINT uPeriod) {
  if (uPeriod < kPeriodMin || uPeriod > kPeriodMax) return TIMERR_NOCANDO;
  Periods &p = Held();
  std::lock_guard<std::mutex> hold(p.lock);
  ++p.held[uPeriod];
  return TIMERR_NOERROR;
}

// A period that was not asked for (or was given back as often as it was
// asked for) is refused, as is one out of range.
MMRESULT timeEndPeriod(UINT uPeriod) {
  Periods &p = Held();
  std::lock_guard<std::mutex> hold(p.lock);
  auto it = p.held.find(uPeriod);
  if (it == p.held.end()) return TIMERR_NOCANDO;
  if (--it->second == 0) p.held.erase(it);
  return TIMERR_NOERROR;
}

unsigned KvaTestFinestTimerPeriod() {
  Periods &p = Held();
  std::lock_guard<std::mutex> hold(p.lock);
  return p.held.empty() ? 0 : p.held.begin()->first;
}
