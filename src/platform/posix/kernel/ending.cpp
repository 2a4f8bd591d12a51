// Ending on request: the signal thread behind KvaEndOnSignals, the request
// flag the message loop reads, and the sleep that an end request cuts short.
#include "platform/posix/kernel/ending.h"
#include "platform/posix/kernel/tempdir.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

struct Ending {
  std::atomic<bool> requested{false};
  std::atomic<const char *> reason{nullptr};
  std::atomic<void (*)()> waker{nullptr};
  std::mutex lock;  // for 'cut' only
  std::condition_variable cut;
  std::atomic<bool> watching{false};
};

Ending &TheEnding() {
  static Ending *e = new Ending;
  return *e;
}

sigset_t EndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

const char *SignalName(int sig) {
  switch (sig) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    default: return "SIGHUP";
  }
}

// Waits for the first signal and turns it into an end request; then gives
// the loop 3 s to finish before ending the process itself (taking its
// temporary files with it: this is a thread of its own, not a handler). Later signals
// change nothing: a host often sends more than one (its own SIGTERM, then
// the parent-death signal when it exits itself).
void WatchSignals() {
  sigset_t set = EndingSignals();
  int sig = 0;
  while (sigwait(&set, &sig) != 0) {
  }
  KvaRequestEnd(SignalName(sig));
  timespec limit{3, 0};
  while (nanosleep(&limit, &limit) != 0) {
  }
  KvaRemovePrivateTempDirectory();
  _exit(128 + sig);
}

}  // namespace

void KvaEndOnSignals() {
  Ending &e = TheEnding();
  if (e.watching.exchange(true)) return;
  sigset_t set = EndingSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread(WatchSignals).detach();
}

void KvaRequestEnd(const char *why) {
  Ending &e = TheEnding();
  const char *none = nullptr;
  e.reason.compare_exchange_strong(none, why ? why : "end requested");
  {
    std::lock_guard<std::mutex> guard(e.lock);
    e.requested.store(true);
  }
  e.cut.notify_all();
  if (void (*wake)() = e.waker.load()) wake();
}

bool KvaEndRequested() { return TheEnding().requested.load(std::memory_order_relaxed); }

const char *KvaEndReason() { return KvaEndRequested() ? TheEnding().reason.load() : nullptr; }

void KvaEndSetWaker(void (*wake)()) { TheEnding().waker.store(wake); }

bool KvaEndSleep(uint32_t ms) {
  Ending &e = TheEnding();
  std::unique_lock<std::mutex> guard(e.lock);
  return !e.cut.wait_for(guard, std::chrono::milliseconds(ms), [&] { return e.requested.load(); });
}

void KvaEndReset() {
  Ending &e = TheEnding();
  std::lock_guard<std::mutex> guard(e.lock);
  e.requested.store(false);
  e.reason.store(nullptr);
}
