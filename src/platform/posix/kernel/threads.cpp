// Threads and waitable objects: CreateThread, CreateEventA, SetEvent,
// CreateSemaphoreA, ReleaseSemaphore, WaitForSingleObject,
// WaitForMultipleObjects, CloseHandle, and GetSystemInfo.
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/posix/api/kernel.h"
#include "platform/posix/kernel/errors.h"
#include "platform/posix/kernel/handles.h"

namespace {

// Every waitable object of the process changes state under one mutex and
// wakes every waiter through one condition; waits re-check what they wait
// for. Few objects and few waiters ever exist, so this stays cheap.
struct Sync {
  std::mutex lock;
  std::condition_variable changed;
};

Sync &TheSync() {
  static Sync *sync = new Sync;  // lives for the whole process
  return *sync;
}

// A thread object is held by its handle and by the running thread; the
// last of the two to let go deletes it.
struct Thread {
  std::atomic<int> holders{2};
  bool finished = false;  // under the sync lock
  DWORD exitCode = 0;
  LPTHREAD_START_ROUTINE start = nullptr;
  LPVOID parameter = nullptr;
};

struct Event {
  bool manualReset;
  bool signalled;  // under the sync lock
};

struct Semaphore {
  LONG count;  // under the sync lock
  LONG maximum;
};

void LetGo(Thread *t) {
  if (t->holders.fetch_sub(1) == 1) delete t;
}

void *RunThread(void *arg) {
  auto *t = static_cast<Thread *>(arg);
  DWORD code = t->start(t->parameter);
  Sync &s = TheSync();
  {
    std::lock_guard<std::mutex> guard(s.lock);
    t->finished = true;
    t->exitCode = code;
  }
  s.changed.notify_all();
  LetGo(t);
  return nullptr;
}

// One handle of a wait: its kind and object, null for anything unwaitable.
struct Waitable {
  HandleKind kind;
  void *object;
};

Waitable Resolve(HANDLE h) {
  uint32_t value = HandleValue(h);
  HandleKind kind = HandleKindOf(value);
  if (kind != HK_THREAD && kind != HK_EVENT && kind != HK_SEMAPHORE) return {HK_FREE, nullptr};
  return {kind, HandleGet(value, kind)};
}

// Whether the object is signalled; the sync lock is held.
bool Signalled(const Waitable &w) {
  switch (w.kind) {
    case HK_THREAD: return static_cast<Thread *>(w.object)->finished;
    case HK_EVENT: return static_cast<Event *>(w.object)->signalled;
    case HK_SEMAPHORE: return static_cast<Semaphore *>(w.object)->count > 0;
    default: return false;
  }
}

// What a satisfied wait does to the object: an auto-reset event is reset,
// a semaphore's count drops by one. The sync lock is held.
void Consume(const Waitable &w) {
  if (w.kind == HK_EVENT && !static_cast<Event *>(w.object)->manualReset)
    static_cast<Event *>(w.object)->signalled = false;
  if (w.kind == HK_SEMAPHORE) --static_cast<Semaphore *>(w.object)->count;
}

// Enters 'object' under 'kind' as a new handle, or deletes it and fails.
template <class T>
HANDLE Publish(HandleKind kind, T *object) {
  uint32_t value = HandleCreate(kind, object);
  if (value == 0) {
    delete object;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return HandleFromValue<HANDLE>(value);
}

DWORD CountProcessors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return DWORD(CPU_COUNT(&set));
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? DWORD(online) : 1;
}

}  // namespace

// The thread runs 'lpStartAddress(lpParameter)' at once; its exit code is
// what that returns. Only the creation flag 0 (run at once) is known; the
// attributes are ignored as they are for a process without security.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES, size_t dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress,
                    LPVOID lpParameter, DWORD dwCreationFlags, LPDWORD lpThreadId) {
  if (!lpStartAddress || dwCreationFlags != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto *t = new Thread;
  t->start = lpStartAddress;
  t->parameter = lpParameter;
  HANDLE handle = Publish(HK_THREAD, t);
  if (!handle) return nullptr;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (dwStackSize > 0) {
    size_t page = size_t(sysconf(_SC_PAGESIZE));
    size_t size = (dwStackSize + page - 1) / page * page;
    pthread_attr_setstacksize(&attr, size < size_t(PTHREAD_STACK_MIN) ? size_t(PTHREAD_STACK_MIN) : size);
  }
  pthread_t thread;
  int failed = pthread_create(&thread, &attr, RunThread, t);
  pthread_attr_destroy(&attr);
  if (failed) {
    HandleRelease(HandleValue(handle), HK_THREAD);
    delete t;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  static std::atomic<DWORD> lastId{0};
  if (lpThreadId) *lpThreadId = ++lastId;
  return handle;
}

// Unnamed events only: a name fails with ERROR_INVALID_PARAMETER.
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName) {
  if (lpName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return Publish(HK_EVENT, new Event{bManualReset != FALSE, bInitialState != FALSE});
}

BOOL SetEvent(HANDLE hEvent) {
  auto *e = static_cast<Event *>(HandleGet(HandleValue(hEvent), HK_EVENT));
  if (!e) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  Sync &s = TheSync();
  {
    std::lock_guard<std::mutex> guard(s.lock);
    e->signalled = true;
  }
  s.changed.notify_all();
  return TRUE;
}

// Unnamed semaphores only; 0 <= initial <= maximum, maximum > 0.
HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES, LONG lInitialCount, LONG lMaximumCount, LPCSTR lpName) {
  if (lpName || lMaximumCount <= 0 || lInitialCount < 0 || lInitialCount > lMaximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return Publish(HK_SEMAPHORE, new Semaphore{lInitialCount, lMaximumCount});
}

// Raises the count by 'lReleaseCount' (> 0); a count that would pass the
// maximum is left as it was and fails with ERROR_TOO_MANY_POSTS.
BOOL ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount) {
  auto *m = static_cast<Semaphore *>(HandleGet(HandleValue(hSemaphore), HK_SEMAPHORE));
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (lReleaseCount <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Sync &s = TheSync();
  {
    std::lock_guard<std::mutex> guard(s.lock);
    if (lReleaseCount > m->maximum - m->count) {
      SetLastError(ERROR_TOO_MANY_POSTS);
      return FALSE;
    }
    if (lpPreviousCount) *lpPreviousCount = m->count;
    m->count += lReleaseCount;
  }
  s.changed.notify_all();
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  return WaitForMultipleObjects(1, &hHandle, FALSE, dwMilliseconds);
}

// Waits until one object (the lowest index when several are; WAIT_OBJECT_0 +
// index) or, with 'bWaitAll', every object at the same moment is signalled,
// and then takes the wait's effect on it (or on all of them). WAIT_TIMEOUT
// when 'dwMilliseconds' pass first (INFINITE never does); WAIT_FAILED for
// a bad count, a handle that cannot be waited for, or, with 'bWaitAll', the
// same handle twice.
DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE *lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
  if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || !lpHandles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  Waitable objects[MAXIMUM_WAIT_OBJECTS];
  for (DWORD i = 0; i < nCount; ++i) {
    objects[i] = Resolve(lpHandles[i]);
    if (!objects[i].object) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    for (DWORD j = 0; bWaitAll && j < i; ++j)
      if (objects[j].object == objects[i].object) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
      }
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(dwMilliseconds);
  Sync &s = TheSync();
  std::unique_lock<std::mutex> hold(s.lock);
  for (;;) {
    if (bWaitAll) {
      bool all = true;
      for (DWORD i = 0; i < nCount && all; ++i) all = Signalled(objects[i]);
      if (all) {
        for (DWORD i = 0; i < nCount; ++i) Consume(objects[i]);
        return WAIT_OBJECT_0;
      }
    } else {
      for (DWORD i = 0; i < nCount; ++i)
        if (Signalled(objects[i])) {
          Consume(objects[i]);
          return WAIT_OBJECT_0 + i;
        }
    }
    if (dwMilliseconds == 0) return WAIT_TIMEOUT;
    if (dwMilliseconds == INFINITE) s.changed.wait(hold);
    else if (s.changed.wait_until(hold, deadline) == std::cv_status::timeout && std::chrono::steady_clock::now() >= deadline)
      dwMilliseconds = 0;  // one last look, then time out
  }
}

// Closes a thread, event or semaphore handle. A thread keeps running
// without its handle.
BOOL CloseHandle(HANDLE hObject) {
  uint32_t value = HandleValue(hObject);
  HandleKind kind = HandleKindOf(value);
  void *object = (kind == HK_THREAD || kind == HK_EVENT || kind == HK_SEMAPHORE) ? HandleRelease(value, kind)
                                                                                : nullptr;
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (kind == HK_THREAD) LetGo(static_cast<Thread *>(object));
  else if (kind == HK_EVENT) delete static_cast<Event *>(object);
  else delete static_cast<Semaphore *>(object);
  return TRUE;
}

void GetSystemInfo(LPSYSTEM_INFO info) {
  DWORD processors = CountProcessors();
  bool wide = sizeof(void *) == 8;
  info->wProcessorArchitecture = wide ? PROCESSOR_ARCHITECTURE_AMD64 : PROCESSOR_ARCHITECTURE_INTEL;
  info->wReserved = 0;
  info->dwPageSize = DWORD(sysconf(_SC_PAGESIZE));
  info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(uintptr_t(0x10000));
  info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(wide ? uintptr_t(0x7FFFFFFEFFFF) : uintptr_t(0x7FFEFFFF));
  unsigned bits = sizeof(DWORD_PTR) * 8;
  info->dwActiveProcessorMask = processors >= bits ? ~DWORD_PTR(0) : (DWORD_PTR(1) << processors) - 1;
  info->dwNumberOfProcessors = processors;
  info->dwProcessorType = wide ? PROCESSOR_AMD_X8664 : PROCESSOR_INTEL_PENTIUM;
  info->dwAllocationGranularity = 65536;
  info->wProcessorLevel = 6;
  info->wProcessorRevision = 0;
}
