// GetTickCount and Sleep on the clock service, and the C library's 'time'
// for the program. This definition takes precedence over the C library's in
// every executable that links the platform library, so the subsystems'
// time() follows virtual time (epoch + virtual seconds); in real mode, and
// for callers in shared libraries (fontconfig compares time() with file
// times), it answers the real calendar clock. It never calls the C library's
// time(), so nothing recurses.
#include <dlfcn.h>
#include <errno.h>
#include <time.h>

#include "platform/posix/api/kernel.h"
#include "platform/posix/kernel/clock.h"
#include "platform/posix/kernel/ending.h"

// Milliseconds of the clock service, wrapping after 49.7 days as on Win32.
DWORD GetTickCount() { return static_cast<DWORD>(KvaClockNow()); }

// Virtual mode: moves virtual time on by the given milliseconds and returns
// at once. Real mode: suspends the thread (0 just yields); a request to end
// the process cuts the wait short, so that the message loop sees it soon.
void Sleep(DWORD dwMilliseconds) {
  if (KvaClockIsVirtual()) {
    KvaClockAdvance(dwMilliseconds);
    return;
  }
  if (dwMilliseconds > 0) {
    KvaEndSleep(dwMilliseconds);
    return;
  }
  timespec ts{static_cast<time_t>(dwMilliseconds / 1000), static_cast<long>(dwMilliseconds % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

namespace {

// True when 'address' lies in the executable (or whatever object holds this
// file), false for shared libraries.
bool InProgram(void *address) {
  static void *const base = [] {
    Dl_info self;
    return dladdr(reinterpret_cast<void *>(&GetTickCount), &self) ? self.dli_fbase : nullptr;
  }();
  Dl_info info;
  if (!base || !dladdr(address, &info)) return true;
  return info.dli_fbase == base;
}

}  // namespace

extern "C" time_t time(time_t *t) noexcept {
  time_t now;
  if (KvaClockIsVirtual() && InProgram(__builtin_return_address(0))) {
    now = static_cast<time_t>(KvaClockCalendarSeconds());
  } else {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    now = ts.tv_sec;
  }
  if (t) *t = now;
  return now;
}
