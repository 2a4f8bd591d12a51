// Ending on request: the signal thread behind KvaEndOnSignals, the request
// flag the message loop reads, and the sleep that an end request cuts short.
#include "platform/posix/kernel/ending.h"
#include "platform/posix/kernel/tempdir.h"

#include <errno.h>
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
  std::atomic<bool> restart{false};  // the request came from SIGUSR1
  std::atomic<char **> arguments{nullptr};
};

Ending &TheEnding() {
  static Ending *e = new Ending;
  return *e;
}

// The signals the thread takes: those that end the player, and SIGUSR1,
// which starts its show again (a screen locker's "reset").
sigset_t EndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM}) sigaddset(&set, sig);
  return set;
}

const char *SignalName(int sig) {
  switch (sig) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    case SIGUSR1: return "SIGUSR1";
    case SIGUSR2: return "SIGUSR2";
    default: return "SIGALRM";
  }
}

// Waits for a signal until `limit` has passed (null: for ever); the signal,
// or 0 when the time ran out.
int NextSignal(const sigset_t &set, const timespec *limit) {
  for (;;) {
    int sig = limit ? sigtimedwait(&set, nullptr, limit) : sigwaitinfo(&set, nullptr);
    if (sig > 0) return sig;
    if (errno == EAGAIN) return 0;
  }
}

// Waits for the first signal and turns it into an end request (SIGUSR1:
// one to start again); then gives the loop 3 s to finish before the thread
// ends the process itself, or for SIGUSR1 starts it again (taking its
// temporary files with it: this is a thread of its own, not a handler). An
// ending signal during a restart's 3 s makes it an ending; other later
// signals change nothing: a host often sends more than one (its own
// SIGTERM, then the parent-death signal when it exits itself).
void WatchSignals() {
  sigset_t set = EndingSignals();
  int sig = NextSignal(set, nullptr);
  if (sig == SIGUSR1) TheEnding().restart.store(true);
  KvaRequestEnd(SignalName(sig));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    timespec limit{static_cast<time_t>(left.count() / 1000000000), static_cast<long>(left.count() % 1000000000)};
    int later = NextSignal(set, &limit);
    if (later == 0) break;
    if (later != SIGUSR1 && TheEnding().restart.exchange(false)) sig = later;
  }
  KvaRemovePrivateTempDirectory();
  if (TheEnding().restart.load()) KvaStartAgain();
  _exit(128 + sig);
}

}  // namespace

void KvaEndOnSignals(char **argv) {
  Ending &e = TheEnding();
  if (e.watching.exchange(true)) return;
  e.arguments.store(argv);
  signal(SIGPIPE, SIG_IGN);  // a closed pipe is a failed write, not an end
  sigset_t set = EndingSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread(WatchSignals).detach();
}

bool KvaRestartRequested() { return TheEnding().restart.load(); }

void KvaStartAgain() {
  char **argv = TheEnding().arguments.load();
  if (!argv || !TheEnding().restart.load()) return;
  // The signals stay blocked across exec; the new image takes them again.
  execv("/proc/self/exe", argv);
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
