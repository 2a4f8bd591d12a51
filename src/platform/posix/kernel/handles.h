// The one handle table behind every Win32 handle of the POSIX layer: 32-bit
// values made of a slot index and a generation, checked against a kind tag.
#pragma once
#include <cstdint>

enum HandleKind : uint8_t {
  HK_FREE = 0,
  HK_MEMORY,
  HK_WINDOW,
  HK_DC,
  HK_PEN,
  HK_BRUSH,
  HK_BITMAP,
  HK_FONT,
  HK_PALETTE,
  HK_REGION,
  HK_KEY,
  HK_MODULE,
  HK_CURSOR,
  HK_ICON,
  HK_MENU,
  HK_FILE,
  HK_OTHER,
  HK_THREAD,
  HK_EVENT,
  HK_SEMAPHORE,
};

// Handle values: bits 0..19 the slot (1 ..), bits 20..30 the generation
// (1 .. 2047); bit 31 is always clear, so every handle is a positive LONG.
constexpr uint32_t kHandleSlotBits = 20;
constexpr uint32_t kHandleSlotMask = (1u << kHandleSlotBits) - 1;
constexpr uint32_t kHandleGenerationMask = 0x7ff;

// Enters 'object' under 'kind' and returns its handle value, 0 when the table
// is full. When 'counted' is set this is an allocation that the fault injector
// of the test API may make fail (then 0 is returned and nothing is entered).
uint32_t HandleCreate(HandleKind kind, void *object, bool counted = true);

// The object of 'value' if it is a live handle of 'kind', else null.
void *HandleGet(uint32_t value, HandleKind kind);

// The kind of a live handle, HK_FREE for anything else.
HandleKind HandleKindOf(uint32_t value);

// Removes a live handle of 'kind' and returns its object (the caller frees
// it); null when 'value' is not such a handle. The value becomes stale.
void *HandleRelease(uint32_t value, HandleKind kind);

// Counts one allocation for the fault injector; false means "fail this one".
bool HandleAllocationAllowed();

// Typed views of handle values.
template <class H>
inline H HandleFromValue(uint32_t value) {
  return reinterpret_cast<H>(static_cast<uintptr_t>(value));
}
inline uint32_t HandleValue(const void *handle) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle));
}
