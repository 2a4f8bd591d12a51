// Global memory: GlobalAlloc, GlobalReAlloc, GlobalLock, GlobalUnlock,
// GlobalSize, GlobalFlags, GlobalFree. Every block is reached through a 32-bit
// handle; fixed blocks are handled like movable ones (callers lock them).
// Threads may allocate, lock and free blocks side by side: the handle table
// serialises creation and release, and lock counts change atomically. As on
// Windows, one block's reallocation or release must not race with another
// thread's use of that same block.
#include <cstdlib>
#include <cstring>

#include "platform/posix/api/kernel.h"
#include "platform/posix/kernel/errors.h"
#include "platform/posix/kernel/handles.h"

namespace {

struct MemoryBlock {
  unsigned char *data;  // null for a zero-sized (discarded) block
  size_t size;          // exactly what was asked for
  UINT locks;  // changed atomically
  UINT flags;
};

// A 32-bit system cannot hand out more than 2 GiB in one block.
constexpr size_t kLargestBlock = 0x7fffffff;

MemoryBlock *BlockOf(HGLOBAL h) {
  return static_cast<MemoryBlock *>(HandleGet(HandleValue(h), HK_MEMORY));
}

}  // namespace

HGLOBAL GlobalAlloc(UINT uFlags, size_t dwBytes) {
  if (dwBytes > kLargestBlock) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto *block = static_cast<MemoryBlock *>(std::calloc(1, sizeof(MemoryBlock)));
  if (!block) return nullptr;
  if (dwBytes > 0) {
    block->data = static_cast<unsigned char *>(
        (uFlags & GMEM_ZEROINIT) ? std::calloc(1, dwBytes) : std::malloc(dwBytes));
    if (!block->data) {
      std::free(block);
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
  }
  block->size = dwBytes;
  block->flags = uFlags;
  uint32_t value = HandleCreate(HK_MEMORY, block);
  if (value == 0) {
    std::free(block->data);
    std::free(block);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return HandleFromValue<HGLOBAL>(value);
}

// Grows or shrinks a block keeping its contents; with GMEM_ZEROINIT the new
// bytes of a grown block are zero. GMEM_MODIFY changes only the flags. The
// handle stays the same; the block's address may change.
HGLOBAL GlobalReAlloc(HGLOBAL hMem, size_t dwBytes, UINT uFlags) {
  MemoryBlock *block = BlockOf(hMem);
  if (!block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (uFlags & GMEM_MODIFY) {
    block->flags = (block->flags & ~UINT(GMEM_DISCARDABLE)) | (uFlags & GMEM_DISCARDABLE);
    return hMem;
  }
  if (dwBytes > kLargestBlock) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (dwBytes == block->size) return hMem;
  if (dwBytes == 0) {
    if (__atomic_load_n(&block->locks, __ATOMIC_ACQUIRE) != 0) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    std::free(block->data);
    block->data = nullptr;
    block->size = 0;
    return hMem;
  }
  if (dwBytes > block->size && !HandleAllocationAllowed()) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto *grown = static_cast<unsigned char *>(std::realloc(block->data, dwBytes));
  if (!grown) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (dwBytes > block->size && (uFlags & GMEM_ZEROINIT)) {
    std::memset(grown + block->size, 0, dwBytes - block->size);
  }
  block->data = grown;
  block->size = dwBytes;
  return hMem;
}

// The block's address, counting one more lock; null for a zero-sized block
// or an invalid handle.
LPVOID GlobalLock(HGLOBAL hMem) {
  MemoryBlock *block = BlockOf(hMem);
  if (!block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (!block->data) {
    SetLastError(ERROR_DISCARDED);
    return nullptr;
  }
  UINT locks = __atomic_load_n(&block->locks, __ATOMIC_RELAXED);
  while (locks < GMEM_LOCKCOUNT &&
         !__atomic_compare_exchange_n(&block->locks, &locks, locks + 1, true, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED)) {
  }
  return block->data;
}

// TRUE while the block is still locked after this call; FALSE when it is now
// unlocked (last error NO_ERROR) or was not locked (ERROR_NOT_LOCKED).
BOOL GlobalUnlock(HGLOBAL hMem) {
  MemoryBlock *block = BlockOf(hMem);
  if (!block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  UINT locks = __atomic_load_n(&block->locks, __ATOMIC_RELAXED);
  do {
    if (locks == 0) {
      SetLastError(ERROR_NOT_LOCKED);
      return FALSE;
    }
  } while (!__atomic_compare_exchange_n(&block->locks, &locks, locks - 1, true, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED));
  if (locks == 1) {
    SetLastError(NO_ERROR);
    return FALSE;
  }
  return TRUE;
}

size_t GlobalSize(HGLOBAL hMem) {
  MemoryBlock *block = BlockOf(hMem);
  if (!block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return block->size;
}

UINT GlobalFlags(HGLOBAL hMem) {
  MemoryBlock *block = BlockOf(hMem);
  if (!block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return GMEM_INVALID_HANDLE;
  }
  UINT flags = __atomic_load_n(&block->locks, __ATOMIC_ACQUIRE) & GMEM_LOCKCOUNT;
  if (block->flags & GMEM_DISCARDABLE) flags |= GMEM_DISCARDABLE;
  if (!block->data) flags |= 0x4000;  // GMEM_DISCARDED
  return flags;
}

// Null on success (a locked block is freed too); the handle itself when it is
// not a live memory handle.
HGLOBAL GlobalFree(HGLOBAL hMem) {
  auto *block = static_cast<MemoryBlock *>(HandleRelease(HandleValue(hMem), HK_MEMORY));
  if (!block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return hMem;
  }
  std::free(block->data);
  std::free(block);
  return nullptr;
}
