// Global memory: GlobalAlloc, GlobalReAlloc, GlobalLock, GlobalUnlock,
// GlobalSize, GlobalFlags, GlobalFree. Every block is reached through a 32-bit
// handle; fixed blocks are handled like movable ones (callers lock them).
#include <cstdlib>
#include <cstring>

#include "platform/posix/api/kernel.h"
#include "platform/posix/kernel/errors.h"
#include "platform/posix/kernel/handles.h"

namespace {

struct MemoryBlock {
  unsigned char *data;  // null for a zero-sized (discarded) block
  size_t size;          // exactly what was asked for
  UINT locks;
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
    if (block->locks != 0) {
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
  if (block->locks < GMEM_LOCKCOUNT) ++block->locks;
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
  if (block->locks == 0) {
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  --block->locks;
  if (block->locks == 0) {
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
  UINT flags = block->locks & GMEM_LOCKCOUNT;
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
