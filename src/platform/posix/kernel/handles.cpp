// The handle table shared by the kernel, window and drawing parts of the POSIX
// layer, and the allocation fault injector of the test API.
#include "platform/posix/kernel/handles.h"

#include <mutex>
#include <vector>

#include "platform/posix/testing.h"

namespace {

struct Slot {
  void *object = nullptr;
  uint16_t generation = 0;
  HandleKind kind = HK_FREE;
};

struct Table {
  std::mutex lock;
  std::vector<Slot> slots{1};  // slot 0 is never handed out
  std::vector<uint32_t> freeSlots;
};

Table &TheTable() {
  static Table *table = new Table;  // lives for the whole process
  return *table;
}

struct FaultInjector {
  std::mutex lock;
  uint64_t counted = 0;   // allocations seen since the last reset
  uint64_t failAt = 0;    // 0: none; else the ordinal of the first failure
  bool sticky = false;    // fail every allocation from failAt on
  uint64_t failures = 0;  // allocations refused
};

FaultInjector &Injector() {
  static FaultInjector *injector = new FaultInjector;
  return *injector;
}

Slot *Lookup(Table &t, uint32_t value) {
  uint32_t index = value & kHandleSlotMask;
  uint32_t generation = (value >> kHandleSlotBits) & kHandleGenerationMask;
  if (index == 0 || index >= t.slots.size() || (value >> 31) != 0) return nullptr;
  Slot &s = t.slots[index];
  if (s.kind == HK_FREE || s.generation != generation) return nullptr;
  return &s;
}

}  // namespace

bool HandleAllocationAllowed() {
  FaultInjector &f = Injector();
  std::lock_guard<std::mutex> guard(f.lock);
  ++f.counted;
  bool fail = f.failAt != 0 && (f.counted == f.failAt || (f.sticky && f.counted > f.failAt));
  if (fail) ++f.failures;
  return !fail;
}

uint32_t HandleCreate(HandleKind kind, void *object, bool counted) {
  if (counted && !HandleAllocationAllowed()) return 0;
  Table &t = TheTable();
  std::lock_guard<std::mutex> guard(t.lock);
  uint32_t index;
  if (!t.freeSlots.empty()) {
    index = t.freeSlots.back();
    t.freeSlots.pop_back();
  } else {
    if (t.slots.size() > kHandleSlotMask) return 0;
    index = static_cast<uint32_t>(t.slots.size());
    t.slots.emplace_back();
  }
  Slot &s = t.slots[index];
  s.generation = static_cast<uint16_t>((s.generation % kHandleGenerationMask) + 1);
  s.kind = kind;
  s.object = object;
  return (uint32_t(s.generation) << kHandleSlotBits) | index;
}

void *HandleGet(uint32_t value, HandleKind kind) {
  Table &t = TheTable();
  std::lock_guard<std::mutex> guard(t.lock);
  Slot *s = Lookup(t, value);
  return (s && s->kind == kind) ? s->object : nullptr;
}

HandleKind HandleKindOf(uint32_t value) {
  Table &t = TheTable();
  std::lock_guard<std::mutex> guard(t.lock);
  Slot *s = Lookup(t, value);
  return s ? s->kind : HK_FREE;
}

void *HandleRelease(uint32_t value, HandleKind kind) {
  Table &t = TheTable();
  std::lock_guard<std::mutex> guard(t.lock);
  Slot *s = Lookup(t, value);
  if (!s || s->kind != kind) return nullptr;
  void *object = s->object;
  s->object = nullptr;
  s->kind = HK_FREE;
  t.freeSlots.push_back(value & kHandleSlotMask);
  return object;
}

void KvaTestFailAllocation(uint64_t n, bool fromThenOn) {
  FaultInjector &f = Injector();
  std::lock_guard<std::mutex> guard(f.lock);
  f.counted = 0;
  f.failures = 0;
  f.failAt = n;
  f.sticky = fromThenOn;
}

void KvaTestResetAllocationFaults() { KvaTestFailAllocation(0, false); }

uint64_t KvaTestAllocationCount() {
  FaultInjector &f = Injector();
  std::lock_guard<std::mutex> guard(f.lock);
  return f.counted;
}

uint64_t KvaTestAllocationFailures() {
  FaultInjector &f = Injector();
  std::lock_guard<std::mutex> guard(f.lock);
  return f.failures;
}

size_t KvaTestLiveHandles(HandleKind kind) {
  Table &t = TheTable();
  std::lock_guard<std::mutex> guard(t.lock);
  size_t n = 0;
  for (const Slot &s : t.slots) n += (s.kind == kind) ? 1 : 0;
  return n;
}
