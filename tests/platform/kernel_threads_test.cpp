// Threads, events, semaphores and the waits on them.
#include <gtest/gtest.h>

#include "platform/posix/testing.h"
#include "platform/win32.h"

namespace {

struct RUN {
  HANDLE go;     // the thread waits for it
  LONG volatile counter;
};

DWORD WINAPI CountOnce(LPVOID arg) {
  auto *run = static_cast<RUN *>(arg);
  WaitForSingleObject(run->go, INFINITE);
  return DWORD(InterlockedIncrement(&run->counter)) + 100;
}

}  // namespace

// Threads run, end with their start routine's result and are signalled
// then; a manual-reset event releases all of them at once.
TEST(Threads, RunUntilTheirRoutineReturns) {
  RUN run = {CreateEventA(nullptr, TRUE, FALSE, nullptr), 0};
  HANDLE threads[3];
  for (HANDLE &t : threads) {
    DWORD id = 0;
    t = CreateThread(nullptr, 0, CountOnce, &run, 0, &id);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(id, 0u);
  }
  EXPECT_EQ(WaitForMultipleObjects(3, threads, FALSE, 20), DWORD(WAIT_TIMEOUT));
  ASSERT_TRUE(SetEvent(run.go));
  EXPECT_EQ(WaitForMultipleObjects(3, threads, TRUE, INFINITE), DWORD(WAIT_OBJECT_0));
  EXPECT_EQ(run.counter, 3);
  EXPECT_EQ(WaitForSingleObject(run.go, 0), DWORD(WAIT_OBJECT_0));  // manual reset: still set
  for (HANDLE t : threads) EXPECT_TRUE(CloseHandle(t));
  EXPECT_TRUE(CloseHandle(run.go));
  EXPECT_FALSE(CloseHandle(run.go));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  EXPECT_EQ(CreateThread(nullptr, 0, CountOnce, &run, 4 /* suspended */, nullptr), nullptr);
}

// What a satisfied wait takes: one count of a semaphore, the signal of an
// auto-reset event; the lowest signalled index wins a wait for any.
TEST(Threads, WaitsTakeWhatTheyWaitFor) {
  HANDLE semaphore = CreateSemaphoreA(nullptr, 1, 2, nullptr);
  HANDLE event = CreateEventA(nullptr, FALSE, TRUE, nullptr);
  ASSERT_NE(semaphore, nullptr);
  ASSERT_NE(event, nullptr);
  HANDLE both[] = {semaphore, event};
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), DWORD(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), DWORD(WAIT_OBJECT_0 + 1));
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), DWORD(WAIT_TIMEOUT));
  LONG previous = -1;
  EXPECT_TRUE(ReleaseSemaphore(semaphore, 2, &previous));
  EXPECT_EQ(previous, 0);
  EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_TOO_MANY_POSTS));
  SetEvent(event);
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), DWORD(WAIT_OBJECT_0));  // takes one of each
  EXPECT_EQ(WaitForSingleObject(event, 0), DWORD(WAIT_TIMEOUT));
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), DWORD(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), DWORD(WAIT_TIMEOUT));
  HANDLE twice[] = {event, event};
  EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), DWORD(WAIT_FAILED));
  HANDLE memory = GlobalAlloc(GHND, 4);
  EXPECT_EQ(WaitForSingleObject(memory, 0), DWORD(WAIT_FAILED));
  GlobalFree(memory);
  CloseHandle(semaphore);
  CloseHandle(event);
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  EXPECT_GE(info.dwNumberOfProcessors, 1u);
  EXPECT_EQ(info.dwActiveProcessorMask & 1, 1u);
}
