// The clock service: real or virtual milliseconds, the calendar epoch of
// virtual time, and alarms that the message loop runs when they are due.
#include "platform/posix/kernel/clock.h"

#include <time.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

struct Alarm {
  uint32_t id;
  // In milliseconds on the scale of KvaClockNow, as an absolute time and not a delay.
  uint64_t when;
  KvaAlarmProc fn;
  void *arg;
};

// The mutex guards the alarm list and the id counter. The atomics are read without it, and
// realStart is written just once, while TheClock builds the object.
struct Clock {
  std::mutex lock;
  std::atomic<bool> isVirtual{false};
  std::atomic<uint64_t> virtualNow{0};
  std::atomic<int64_t> epoch{946684800};  // 2000-01-01 00:00:00 UTC
  uint64_t realStart = 0;
  std::vector<Alarm> alarms;
  uint32_t nextAlarmId = 1;
};

// Whole milliseconds of the steady clock (CLOCK_MONOTONIC).
uint64_t MonotonicMs() {
  auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// KVA_CLOCK=virtual starts the process in virtual time (the author's render
// tools set it); KVA_EPOCH=<seconds since 1970> moves the calendar epoch.
Clock &TheClock() {
  // Built on first use, exactly once even with several threads, and not deleted, so it outlives
  // static destruction.
  static Clock *clock = [] {
    auto *c = new Clock;
    c->realStart = MonotonicMs();
    const char *mode = std::getenv("KVA_CLOCK");
    if (mode && std::strcmp(mode, "virtual") == 0) c->isVirtual = true;
    if (const char *epoch = std::getenv("KVA_EPOCH")) {
      char *end = nullptr;
      long long v = std::strtoll(epoch, &end, 10);
      // The whole string must be a number: "12x" or an empty value leaves the default epoch in
      // place.
      if (end != epoch && *end == 0) c->epoch = v;
    }
    return c;
  }();
  return *clock;
}

}  // namespace

uint64_t KvaClockRealNow() { return MonotonicMs() - TheClock().realStart; }

std::chrono::steady_clock::time_point KvaClockRealInstant(uint64_t when) {
  uint64_t ms = TheClock().realStart + when;
  // A steady clock that counts nanoseconds in 64 bits overflows beyond INT64_MAX / 1000000
  // milliseconds, so later instants become the latest time point.
  if (ms > uint64_t(INT64_MAX) / 1000000u) return std::chrono::steady_clock::time_point::max();
  return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms));
}

uint64_t KvaClockNow() {
  Clock &c = TheClock();
  return c.isVirtual ? c.virtualNow.load() : KvaClockRealNow();
}

bool KvaClockIsVirtual() { return TheClock().isVirtual; }

void KvaClockSetVirtual(bool on) {
  Clock &c = TheClock();
  std::lock_guard<std::mutex> guard(c.lock);
  // Virtual time restarts at 0 on each call, even if it was on already. Pending alarms keep their
  // old times.
  c.virtualNow = 0;
  c.isVirtual = on;
}

void KvaClockAdvance(uint64_t ms) {
  Clock &c = TheClock();
  if (c.isVirtual) c.virtualNow += ms;
}

void KvaClockAdvanceTo(uint64_t when) {
  Clock &c = TheClock();
  if (!c.isVirtual) return;
  uint64_t now = c.virtualNow.load();
  // A failed exchange reloads 'now', so the loop ends once another thread has moved time to 'when'
  // or past it. Time doesn't go back: at 500, a call with 300 changes nothing.
  while (when > now && !c.virtualNow.compare_exchange_weak(now, when)) {
  }
}

void KvaClockSetEpoch(int64_t secondsSince1970) { TheClock().epoch = secondsSince1970; }
int64_t KvaClockEpoch() { return TheClock().epoch; }

int64_t KvaClockCalendarSeconds() {
  Clock &c = TheClock();
  // Part seconds are dropped: 1999 virtual milliseconds add 1 to the epoch.
  if (c.isVirtual) return c.epoch + static_cast<int64_t>(c.virtualNow.load() / 1000u);
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec);
}

uint32_t KvaClockSetAlarm(uint64_t when, KvaAlarmProc fn, void *arg) {
  if (!fn) return 0;
  Clock &c = TheClock();
  std::lock_guard<std::mutex> guard(c.lock);
  uint32_t id = c.nextAlarmId++;
  // 0 is the failure result, so the counter skips it when it wraps.
  if (c.nextAlarmId == 0) c.nextAlarmId = 1;
  c.alarms.push_back(Alarm{id, when, fn, arg});
  return id;
}

void KvaClockCancelAlarm(uint32_t id) {
  Clock &c = TheClock();
  std::lock_guard<std::mutex> guard(c.lock);
  for (size_t i = 0; i < c.alarms.size(); ++i) {
    if (c.alarms[i].id == id) {
      c.alarms.erase(c.alarms.begin() + static_cast<ptrdiff_t>(i));
      return;
    }
  }
}

uint64_t KvaClockNextAlarm() {
  Clock &c = TheClock();
  std::lock_guard<std::mutex> guard(c.lock);
  // Stays the result when no alarm is set.
  uint64_t next = UINT64_MAX;
  for (const Alarm &a : c.alarms) next = a.when < next ? a.when : next;
  return next;
}

// Takes the due alarms out under the lock and runs them without it, earliest
// first, so an alarm may set or cancel alarms.
void KvaClockRunDueAlarms() {
  Clock &c = TheClock();
  for (;;) {
    Alarm due{};
    {
      std::lock_guard<std::mutex> guard(c.lock);
      // Read anew each round, so an alarm that advances virtual time can make others due within
      // the same call. KvaClockNow doesn't take the lock, which is already held here.
      uint64_t now = KvaClockNow();
      size_t best = c.alarms.size();
      for (size_t i = 0; i < c.alarms.size(); ++i) {
        // The strict comparison lets the alarm set first win a tie.
        if (c.alarms[i].when <= now && (best == c.alarms.size() || c.alarms[i].when < c.alarms[best].when))
          best = i;
      }
      if (best == c.alarms.size()) return;
      due = c.alarms[best];
      c.alarms.erase(c.alarms.begin() + static_cast<ptrdiff_t>(best));
    }
    due.fn(due.arg);
  }
}
