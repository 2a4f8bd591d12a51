// The loader's pool of inflating threads: compressed pictures read from the
// show are expanded by a few worker threads while the loader reads on, and
// the loader collects them in file order. With one thread (or when no
// worker can be started) every job runs on the loader's thread at once.
#pragma once
#include "platform/win32.h"

// One compressed picture to expand.
struct INFLATEJOB {
  BYTE *stored;        // the stored stream and 16 zero bytes (C heap); freed by the job
  DWORD storedSize;
  int kind;            // UncompressData's kind
  HGLOBAL picture;     // the expanded, checked picture or 0; owned by the loader once done
  DWORD size;          // its size
  LONG volatile done;  // 1 once the fields above are final
};

// Runs one job: expands 'job->stored' (unless 'skip' is set), frees it and
// fills 'picture' and 'size'.
typedef void (*INFLATEPROC)(INFLATEJOB *job, int skip);

constexpr int kMaxLoadThreads = 8;
constexpr int kLoadRing = 4 * kMaxLoadThreads;    // jobs handed over, by submission number
constexpr LONG kLoadAheadBytes = 32 << 20;        // stored bytes waiting or expanding at most

struct LOADPOOL {
  INFLATEPROC expand;
  int threads;                     // workers wanted (1: none)
  int workers;                     // started
  HANDLE worker[kMaxLoadThreads];
  HANDLE work;                     // semaphore: one count per job handed over, or per worker at the end
  HANDLE finished;                 // auto-reset event: some job is done
  INFLATEJOB *ring[kLoadRing];
  LONG submitted;                  // jobs handed to workers (loader thread only)
  LONG volatile taken;             // jobs taken by workers
  LONG volatile completed;         // jobs done by workers
  LONG volatile bytesAhead;        // stored bytes of jobs not yet done
  LONG volatile cancelled;         // later jobs are skipped
  LONG volatile closing;           // workers leave
};

// The number of threads a pool takes for 'wanted' (0: the machine's
// processors), between 1 and kMaxLoadThreads.
int LoadPoolThreads(int wanted);

// Prepares a pool of up to 'threads' workers (LoadPoolThreads), started one
// by one as jobs arrive, so never more than there are jobs.
void LoadPoolBegin(LOADPOOL *pool, int threads, INFLATEPROC expand);

// Hands 'job' over (or runs it at once without workers), first waiting while
// as many jobs as workers are queued or the stored bytes ahead would pass
// kLoadAheadBytes. The job stays the caller's; it must stay in place until done.
void LoadPoolSubmit(LOADPOOL *pool, INFLATEJOB *job);

// 1 when the job is done (its result may be read), else 0.
int LoadPoolIsDone(const INFLATEJOB *job);

// Waits until the job is done.
void LoadPoolWait(LOADPOOL *pool, INFLATEJOB *job);

// Jobs not started yet are skipped (their stored bytes freed, no picture).
void LoadPoolCancel(LOADPOOL *pool);

// Waits for every job handed over, stops the workers and releases the pool.
void LoadPoolEnd(LOADPOOL *pool);
