// What one animation tick may allocate: an arrival tick its memory device
// context and nothing else, a departure tick nothing at all (a departure's
// first tick may make its piece list, which is malloc'd and not counted
// here). Handles are counted by the test API; everything else that goes
// through operator new (the GDI's lists, a DC's record) by the counter below.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "effects/effect.h"
#include "effects_fixture.h"
#include "platform/posix/testing.h"

namespace {

std::atomic<uint64_t> news{0};

}  // namespace

void *operator new(size_t size) {
  news.fetch_add(1, std::memory_order_relaxed);
  if (void *p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }

namespace {

using effects_test::EffectRun;

// Runs one phase until it is done; when 'check' is set, every tick may
// allocate at most 'allowed' handles and 'allowed' times through new.
WORD RunPhase(EFFECTOPERATION operation, STATUS *status, bool check, uint64_t allowed, const char *phase) {
  WORD result = 0;
  for (int tick = 0; tick < 100000 && !(result & (PHASE_DONE | CELL_DONE)); tick++) {
    KvaTestResetAllocationFaults();
    const uint64_t before = news.load();
    result = operation(status);
    if (check) {
      EXPECT_LE(KvaTestAllocationCount(), allowed) << phase << " tick " << tick;
      EXPECT_LE(news.load() - before, allowed) << phase << " tick " << tick;
    }
  }
  return result;
}

// The tick's device context comes from the caller and is the same all
// along here; the first of two whole runs lets it and the per-thread scratch
// space of the GDI grow once.
TEST(EffectTicks, AllocateNothingButTheArrivalsDeviceContext) {
  effects_test::PrepareScreen();
  for (LONG index : effects_test::kAllEffects) {
    SCOPED_TRACE(effect[index].name);
    EffectRun cell(60, 44, 24);
    STATUS *status = cell.status();
    for (int run = 0; run < 2; run++) {
      ASSERT_EQ(effect[index].setup(status), PHASE_DONE);
      ASSERT_EQ(RunPhase(effect[index].appear, status, run == 1, 1, "arrival"), PHASE_DONE);
      status->countdown = 0;
      ASSERT_EQ(effect[index].wait(status), PHASE_DONE);
      ASSERT_EQ(RunPhase(effect[index].disappear, status, run == 1, 0, "departure"), PHASE_DONE);
      effect[index].close(status);
    }
  }
}

}  // namespace
