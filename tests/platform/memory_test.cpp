// Global memory and the handle table.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/posix/testing.h"
#include "platform/win32.h"

// Exercises movable global blocks through their handles: size, locking, growth, release and the
// refusal of dead handles, then the hook that makes chosen allocations fail. A handle keeps its
// value when its block grows, but the block's bytes may move, so the pointer is fetched again with
// GlobalLock afterwards. The fault hook is shared state that outlives a single call, so the test
// that arms it also resets it.
TEST(GlobalMemory, SizeIsExactAndZeroInitGrowthKeepsContents) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 13);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GlobalSize(h), 13u);
  auto *p = static_cast<unsigned char *>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 13; ++i) EXPECT_EQ(p[i], 0);
  std::memset(p, 0xAB, 13);
  // FALSE is the good result here: the lock count has dropped to zero, so the block may move when
  // it grows.
  EXPECT_FALSE(GlobalUnlock(h));
  ASSERT_EQ(GlobalReAlloc(h, 40000, GMEM_MOVEABLE | GMEM_ZEROINIT), h);
  EXPECT_EQ(GlobalSize(h), 40000u);
  p = static_cast<unsigned char *>(GlobalLock(h));
  EXPECT_EQ(p[12], 0xAB);
  EXPECT_EQ(p[13], 0);
  EXPECT_EQ(p[39999], 0);
  GlobalUnlock(h);
  EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(GlobalMemory, LocksAreCounted) {
  HGLOBAL h = GlobalAlloc(GHND, 4);
  GlobalLock(h);
  GlobalLock(h);
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 2u);
  EXPECT_TRUE(GlobalUnlock(h));
  EXPECT_FALSE(GlobalUnlock(h));
  // The last error tells the final unlock from one too many, since both return FALSE.
  EXPECT_EQ(GetLastError(), DWORD(NO_ERROR));
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_LOCKED));
  GlobalFree(h);
}

TEST(GlobalMemory, StaleAndForeignHandlesAreRefused) {
  HGLOBAL h = GlobalAlloc(GHND, 8);
  ASSERT_EQ(GlobalFree(h), nullptr);
  EXPECT_EQ(GlobalLock(h), nullptr);
  EXPECT_EQ(GlobalSize(h), 0u);
  // GlobalFree returns null on success and hands the handle back on failure.
  EXPECT_EQ(GlobalFree(h), h);
  // A new block in the recycled slot gets a new generation: the old value stays dead.
  HGLOBAL again = GlobalAlloc(GHND, 8);
  EXPECT_NE(again, h);
  EXPECT_EQ(GlobalLock(h), nullptr);
  EXPECT_EQ(GlobalLock(reinterpret_cast<HGLOBAL>(uintptr_t(0x12345))), nullptr);
  EXPECT_EQ(GlobalLock(nullptr), nullptr);
  GlobalFree(again);
}

TEST(GlobalMemory, HandlesArePositive32BitValues) {
  for (int i = 0; i < 100; ++i) {
    HGLOBAL h = GlobalAlloc(GHND, 1);
    uintptr_t v = reinterpret_cast<uintptr_t>(h);
    EXPECT_GT(v, 0u);
    EXPECT_LT(v, 0x80000000u);
    GlobalFree(h);
  }
}

TEST(GlobalMemory, ZeroSizedBlockCannotBeLocked) {
  HGLOBAL h = GlobalAlloc(GHND, 0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GlobalSize(h), 0u);
  EXPECT_EQ(GlobalLock(h), nullptr);
  GlobalFree(h);
}

TEST(FaultInjection, NthAllocationFailsOnceOrFromThenOn) {
  KvaTestFailAllocation(2, false);
  HGLOBAL a = GlobalAlloc(GHND, 1);
  HGLOBAL b = GlobalAlloc(GHND, 1);
  HGLOBAL c = GlobalAlloc(GHND, 1);
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(b, nullptr);
  EXPECT_NE(c, nullptr);
  KvaTestFailAllocation(1, true);
  EXPECT_EQ(GlobalAlloc(GHND, 1), nullptr);
  EXPECT_EQ(GlobalReAlloc(a, 100, GHND), nullptr);
  EXPECT_EQ(GlobalSize(a), 1u);  // a failed growth leaves the block as it was
  // Counts the failed GlobalAlloc and GlobalReAlloc above but not b's failure, as arming the hook
  // again restarted the count.
  EXPECT_EQ(KvaTestAllocationFailures(), 2u);
  KvaTestResetAllocationFaults();
  GlobalFree(a);
  GlobalFree(c);
}
