// The handle table shared by the kernel, window and drawing parts of the POSIX
// layer, and the allocation fault injector of the test API.
#include "platform/posix/kernel/handles.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/posix/testing.h"

namespace {

// Lookups take no lock: they run for every drawing call and from the audio
// thread and kvamake's compression workers alike. Slots live in chunks that
// never move or go away once made; a chunk is published before any handle
// in it exists. Creating and releasing handles stay behind one mutex.
constexpr uint32_t kChunkBits = 10;
constexpr uint32_t kChunkSlots = 1u << kChunkBits;
constexpr uint32_t kChunkCount = (kHandleSlotMask + 1) >> kChunkBits;

// 'tag' is generation << 8 | kind, with kind HK_FREE while the slot is free
// (its generation kept). Creating stores the object, then the tag;
// releasing stores the free tag, then clears the object. A reader that
// finds the same live tag before and after reading the object has that
// handle's object: any change after the tag it first read would have
// changed the tag first (generations only grow, wrapping after 2047 uses).
struct Slot {
  std::atomic<uint32_t> tag{0};
  std::atomic<void *> object{nullptr};
};

struct Table {
  std::mutex lock;  // held by HandleCreate and HandleRelease
  std::atomic<Slot *> chunks[kChunkCount] = {};
  std::atomic<uint32_t> used{1};  // slots ever handed out; slot 0 never is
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

uint32_t Tag(uint32_t generation, HandleKind kind) { return generation << 8 | kind; }
HandleKind TagKind(uint32_t tag) { return HandleKind(tag & 0xFF); }

// The slot of a handle value's index, null when it was never handed out.
Slot *SlotOf(Table &t, uint32_t index) {
  if (index == 0 || index >= t.used.load(std::memory_order_acquire)) return nullptr;
  Slot *chunk = t.chunks[index >> kChunkBits].load(std::memory_order_acquire);
  return chunk + (index & (kChunkSlots - 1));
}

// The object and kind of a live handle value; HK_FREE (and null) for a
// stale, free or malformed one. Takes no lock.
HandleKind Lookup(Table &t, uint32_t value, void **object) {
  *object = nullptr;
  uint32_t generation = (value >> kHandleSlotBits) & kHandleGenerationMask;
  Slot *s = (value >> 31) != 0 ? nullptr : SlotOf(t, value & kHandleSlotMask);
  if (!s) return HK_FREE;
  uint32_t tag = s->tag.load(std::memory_order_acquire);
  if (TagKind(tag) == HK_FREE || (tag >> 8) != generation) return HK_FREE;
  void *found = s->object.load(std::memory_order_acquire);
  if (s->tag.load(std::memory_order_acquire) != tag) return HK_FREE;
  *object = found;
  return TagKind(tag);
}

// A free slot index, making a new chunk when the made ones are full; 0
// when the table is full. The lock is held.
uint32_t TakeSlot(Table &t) {
  if (!t.freeSlots.empty()) {
    uint32_t index = t.freeSlots.back();
    t.freeSlots.pop_back();
    return index;
  }
  uint32_t index = t.used.load(std::memory_order_relaxed);
  if (index > kHandleSlotMask) return 0;
  std::atomic<Slot *> &chunk = t.chunks[index >> kChunkBits];
  if (!chunk.load(std::memory_order_relaxed)) chunk.store(new Slot[kChunkSlots], std::memory_order_release);
  t.used.store(index + 1, std::memory_order_release);
  return index;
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
  uint32_t index = TakeSlot(t);
  if (!index) return 0;
  Slot *s = SlotOf(t, index);
  uint32_t generation = ((s->tag.load(std::memory_order_relaxed) >> 8) % kHandleGenerationMask) + 1;
  s->object.store(object, std::memory_order_release);
  s->tag.store(Tag(generation, kind), std::memory_order_release);
  return (generation << kHandleSlotBits) | index;
}

void *HandleGet(uint32_t value, HandleKind kind) {
  void *object;
  return Lookup(TheTable(), value, &object) == kind ? object : nullptr;
}

HandleKind HandleKindOf(uint32_t value) {
  void *object;
  return Lookup(TheTable(), value, &object);
}

void *HandleRelease(uint32_t value, HandleKind kind) {
  Table &t = TheTable();
  std::lock_guard<std::mutex> guard(t.lock);
  void *object;
  if (Lookup(t, value, &object) != kind) return nullptr;
  Slot *s = SlotOf(t, value & kHandleSlotMask);
  s->tag.store(Tag((value >> kHandleSlotBits) & kHandleGenerationMask, HK_FREE), std::memory_order_release);
  s->object.store(nullptr, std::memory_order_release);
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
  uint32_t used = t.used.load(std::memory_order_relaxed);
  for (uint32_t i = 1; i < used; ++i) n += TagKind(SlotOf(t, i)->tag.load(std::memory_order_relaxed)) == kind ? 1 : 0;
  return n;
}
