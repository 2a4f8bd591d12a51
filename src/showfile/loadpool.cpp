// The loader's pool of inflating threads, on Win32 threads, a semaphore for
// the jobs handed over and an event for the jobs done.
#include "showfile/loadpool.h"

#include <cstring>

namespace {

LONG Read(const LONG volatile *value) {
  return InterlockedCompareExchange(const_cast<LONG volatile *>(value), 0, 0);
}

// A worker takes the jobs in the order they were handed over until the
// pool closes; 'closing' is set only once every job has been taken.
DWORD WINAPI InflateWorker(LPVOID arg) {
  auto *pool = static_cast<LOADPOOL *>(arg);
  for (;;) {
    if (WaitForSingleObject(pool->work, INFINITE) != WAIT_OBJECT_0 || Read(&pool->closing)) return 0;
    LONG number = InterlockedIncrement(&pool->taken) - 1;
    INFLATEJOB *job = pool->ring[number % kLoadRing];
    LONG stored = LONG(job->storedSize);
    pool->expand(job, Read(&pool->cancelled) != 0);
    InterlockedExchangeAdd(&pool->bytesAhead, -stored);
    InterlockedExchange(&job->done, 1);  // the job is the loader's from here on
    InterlockedIncrement(&pool->completed);
    SetEvent(pool->finished);
  }
}

// Makes the semaphore and event on the first job; 0 when they cannot be had.
int EnsureSignals(LOADPOOL *pool) {
  if (pool->work && pool->finished) return 1;
  if (!pool->work) pool->work = CreateSemaphoreA(nullptr, 0, kLoadRing + kMaxLoadThreads, nullptr);
  if (!pool->finished) pool->finished = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  return pool->work && pool->finished;
}

// Starts one more worker while fewer than wanted run; a worker that cannot
// be started leaves the pool as it is.
void AddWorker(LOADPOOL *pool) {
  if (pool->workers >= pool->threads || pool->threads < 2 || !EnsureSignals(pool)) return;
  DWORD id;
  HANDLE thread = CreateThread(nullptr, 0, InflateWorker, pool, 0, &id);
  if (thread) pool->worker[pool->workers++] = thread;
}

// Waits until some job is done.
void WaitForAnyJob(LOADPOOL *pool) { WaitForSingleObject(pool->finished, INFINITE); }

}  // namespace

int LoadPoolThreads(int wanted) {
  if (wanted <= 0) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    wanted = int(info.dwNumberOfProcessors);
  }
  return wanted < 1 ? 1 : (wanted > kMaxLoadThreads ? kMaxLoadThreads : wanted);
}

void LoadPoolBegin(LOADPOOL *pool, int threads, INFLATEPROC expand) {
  std::memset(pool, 0, sizeof *pool);
  pool->expand = expand;
  pool->threads = LoadPoolThreads(threads);
}

void LoadPoolSubmit(LOADPOOL *pool, INFLATEJOB *job) {
  AddWorker(pool);
  if (pool->workers == 0) {
    pool->expand(job, Read(&pool->cancelled) != 0);
    job->done = 1;
    return;
  }
  for (;;) {
    LONG ahead = pool->submitted - Read(&pool->completed);
    LONG bytes = Read(&pool->bytesAhead);
    if (ahead == 0 || (ahead < 2 * pool->workers && bytes <= kLoadAheadBytes - LONG(job->storedSize))) break;
    WaitForAnyJob(pool);
  }
  InterlockedExchangeAdd(&pool->bytesAhead, LONG(job->storedSize));
  pool->ring[pool->submitted % kLoadRing] = job;
  ++pool->submitted;
  ReleaseSemaphore(pool->work, 1, nullptr);
}

int LoadPoolIsDone(const INFLATEJOB *job) { return Read(&job->done) != 0; }

void LoadPoolWait(LOADPOOL *pool, INFLATEJOB *job) {
  while (!LoadPoolIsDone(job)) WaitForAnyJob(pool);
}

void LoadPoolCancel(LOADPOOL *pool) { InterlockedExchange(&pool->cancelled, 1); }

void LoadPoolEnd(LOADPOOL *pool) {
  while (Read(&pool->completed) != pool->submitted) WaitForAnyJob(pool);
  if (pool->workers > 0) {
    InterlockedExchange(&pool->closing, 1);
    ReleaseSemaphore(pool->work, pool->workers, nullptr);
    WaitForMultipleObjects(DWORD(pool->workers), pool->worker, TRUE, INFINITE);
    for (int i = 0; i < pool->workers; ++i) CloseHandle(pool->worker[i]);
  }
  if (pool->work) CloseHandle(pool->work);
  if (pool->finished) CloseHandle(pool->finished);
  std::memset(pool, 0, sizeof *pool);
}
