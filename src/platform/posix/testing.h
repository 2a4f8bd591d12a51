// The test API of the POSIX platform: fault injection, and (with the display
// and sound parts) screen size and depth, the virtual clock, input injection,
// screen reading and audio capture. Tests use it; subsystems never do.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/posix/kernel/handles.h"

// Allocation faults. Memory blocks, GDI objects, device contexts and the
// kernel objects of threads (threads, events, semaphores) count as
// allocations, from whichever thread they are made; counting is serialised,
// so a run on several threads counts the same number of allocations as any
// other run of it, only their order may differ. After KvaTestFailAllocation(n, false) the n-th allocation from
// now fails once; with fromThenOn every allocation from the n-th on fails.
// n = 0 turns injection off (as KvaTestResetAllocationFaults does).
void KvaTestFailAllocation(uint64_t n, bool fromThenOn);
void KvaTestResetAllocationFaults();

// Allocations counted since the last KvaTestFailAllocation or reset, and how
// many of them were refused.
uint64_t KvaTestAllocationCount();
uint64_t KvaTestAllocationFailures();

// Number of live handles of a kind (to check that an operation leaks none).
size_t KvaTestLiveHandles(HandleKind kind);
#include "platform/posix/user/testing_user.h"
#include "platform/posix/gdi/testing_gdi.h"
#include "platform/posix/winmm/testing_mm.h"
