// Blocks and the block set: preparing, storing, fetching and releasing BLOCK
// records in the block index (a list box whose item values are memory
// handles), and reaching the saver window's BLOCKSET.
#include "showfile/blocks.h"

#include <cstring>
#include <ctime>

#include "showfile/names.h"
#include "showfile/objects.h"

namespace {

// The stored header size of a block type, 0 for an unknown type.
DWORD HeaderSizeOf(DWORD type) {
  switch (type) {
    case TAG_HEAD: return kHeadHeaderSize;
    case TAG_IMAG: return kImageHeaderSize;
    case TAG_TEXT: return kTextHeaderSize;
    case TAG_APPL: return kAppletHeaderSize;
    case TAG_SOND: return kSoundHeaderSize;
    case TAG_ENDB: return kTrailerSize;
    default: return 0;
  }
}

// The memory handle an item's value holds, 0 for none (values of 0 or less,
// which includes the list's error result).
HGLOBAL ItemBlock(HWND blockIndex, int item) {
  // The list box stores the handle as a plain 32-bit number, put there by AllocateBlock through
  // HandleToULong; the list's error value is -1, so it reads as no block just like a cleared 0.
  LRESULT value = SendMessageA(blockIndex, LB_GETITEMDATA, WPARAM(item), 0);
  if (LONG(value) <= 0) return nullptr;
  return ULongToHandle(ULONG(value));
}

// Frees every object's data and then the array itself.
void FreeObjectArray(HGLOBAL array, DWORD count) {
  if (!array) return;
  for (DWORD i = 0; i < count; ++i) {
    APPLETOBJECT object;
    // The array holds the only handles to the objects' data, so it has to outlive this loop and is
    // freed last.
    HGLOBAL data = GetAppletObject(array, i, &object);
    if (data) GlobalFree(data);
  }
  GlobalFree(array);
}

// Releases every item of a list and empties it.
void FreeIndex(HWND list) {
  LONG count = LONG(SendMessageA(list, LB_GETCOUNT, 0, 0));
  // FreeBlock leaves the item in place, so positions do not shift while the loop runs. Emptying
  // the list first would lose the handles. An error count of -1 skips the loop.
  for (LONG i = 0; i < count; ++i) FreeBlock(list, i);
  SendMessageA(list, LB_RESETCONTENT, 0, 0);
}

}  // namespace

int CreateBlockToRead(BLOCKSET *blockSet, BLOCK *block, DWORD type) {
  // CreateBlock in turn sends HEAD here; the two do not call each other endlessly, because HEAD
  // ends in this function and the other types end in CreateBlock.
  if (type != TAG_HEAD) return CreateBlock(nullptr, blockSet, block, type, nullptr, 0);
  std::memset(block, 0, sizeof *block);
  block->blockSet = blockSet;
  block->blockType = type;
  block->headerSize = kHeadHeaderSize;
  block->headHeader.tag = type;
  block->headHeader.length = kHeadHeaderSize;
  return 1;
}

int CreateBlock(HWND window, BLOCKSET *blockSet, BLOCK *block, DWORD type, HGLOBAL data, DWORD unused) {
  // Tested before anything is written, so an unknown type leaves the caller's record as it was.
  DWORD size = HeaderSizeOf(type);
  if (size == 0) return 0;
  if (type == TAG_HEAD) {
    // This clears the whole record, so the defaults below have to be filled in after it.
    CreateBlockToRead(blockSet, block, type);
    HEADHEADER &h = block->headHeader;
    h.version = kHeadVersion;
    h.designWidth = GetSystemMetrics(SM_CXSCREEN);
    h.designHeight = GetSystemMetrics(SM_CYSCREEN);
    h.created = DWORD(std::time(nullptr));
    GetMachineName(h.ownerName, h.organisationName);
    return 1;
  }
  std::memset(block, 0, sizeof *block);
  block->blockSet = blockSet;
  block->blockType = type;
  block->headerSize = size;
  // Only IMAG and SOND take over 'data', which DestroyBlock then frees with the record; for the
  // other types the handle stays with the caller.
  switch (type) {
    case TAG_IMAG:
      block->imageHeader.tag = type;
      block->imageHeader.length = size;
      block->data = data;
      break;
    case TAG_TEXT:
      block->textHeader.tag = type;
      block->textHeader.length = size;
      break;
    case TAG_APPL:
      block->appletHeader.tag = type;
      block->appletHeader.length = size;
      break;
    case TAG_SOND:
      block->soundHeader.tag = type;
      block->soundHeader.length = size;
      block->soundHeader.dataSize = data ? DWORD(GlobalSize(data)) : 0;
      block->data = data;
      break;
    // Only TAG_ENDB gets here: HEAD has returned above and unknown types have no header size.
    default:
      block->trailer.tag = type;
      block->trailer.length = size;
      break;
  }
  return 1;
}

int AppendBlock(HWND blockIndex, BLOCKSET *blockSet, const BLOCK *block) {
  if (!blockSet) return 0;
  LRESULT item = SendMessageA(blockIndex, LB_ADDSTRING, 0, LPARAM(" "));
  if (item < 0) return 0;
  // On success the stored copy owns the block's handles; on failure the item is removed again and
  // they remain the caller's to release.
  if (!AllocateBlock(blockIndex, int(item), block)) {
    SendMessageA(blockIndex, LB_DELETESTRING, WPARAM(item), 0);
    return 0;
  }
  // Item 0 gives 1, which keeps 0 free for failure. GetBlock, PutBlock and FreeBlock count from 0,
  // so subtract 1 before passing the result to them.
  return int(item) + 1;
}

HGLOBAL AllocateBlock(HWND blockIndex, int item, const BLOCK *block) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(BLOCK));
  if (!memory) return nullptr;
  if (block) {
    void *p = GlobalLock(memory);
    if (p) {
      std::memcpy(p, block, sizeof *block);
      GlobalUnlock(memory);
    }
  }
  LPARAM value = LPARAM(HandleToULong(memory));
  // The item's former value is overwritten without being released, so an item that already has a
  // block must go through FreeBlock first.
  if (SendMessageA(blockIndex, LB_SETITEMDATA, WPARAM(item), value) == LB_ERR) {
    GlobalFree(memory);
    return nullptr;
  }
  return memory;
}

int GetBlock(HWND blockIndex, int item, BLOCK *block) {
  HGLOBAL memory = ItemBlock(blockIndex, item);
  const void *p = memory ? GlobalLock(memory) : nullptr;
  if (!p) return 0;
  // A shallow copy: its handles become invalid as soon as the stored block is freed.
  std::memcpy(block, p, sizeof *block);
  GlobalUnlock(memory);
  return 1;
}

int PutBlock(HWND blockIndex, int item, const BLOCK *block) {
  HGLOBAL memory = ItemBlock(blockIndex, item);
  void *p = memory ? GlobalLock(memory) : nullptr;
  if (!p) return 0;
  // Handles in the old record are not freed here. A caller that replaces one must release the old
  // one itself, and writing back an outdated copy brings its old handles back.
  std::memcpy(p, block, sizeof *block);
  GlobalUnlock(memory);
  return 1;
}

int FreeBlock(HWND blockIndex, int item) {
  BLOCK block;
  if (GetBlock(blockIndex, item, &block)) DestroyBlock(&block);
  HGLOBAL memory = ItemBlock(blockIndex, item);
  if (memory) GlobalFree(memory);
  // With the value at 0, a second call for the same item finds no block and frees nothing.
  SendMessageA(blockIndex, LB_SETITEMDATA, WPARAM(item), 0);
  return 0;
}

int FreeBlocks(HWND window, BLOCKSET *blockSet) {
  if (!blockSet) return 0;
  // The sequencer's copy in the record is wiped without freeing its handles, since the stored
  // blocks own them and FreeIndex releases those.
  std::memset(blockSet, 0, sizeof *blockSet);
  HWND list = GetDlgItem(window, BLOCK_INDEX_ID);
  if (list) FreeIndex(list);
  return 0;
}

int FreeUndo(HWND window, BLOCKSET *blockSet) {
  if (!blockSet) return 0;
  HWND list = GetDlgItem(window, UNDO_INDEX_ID);
  if (list) FreeIndex(list);
  return 0;
}

int DestroyBlock(BLOCK *block) {
  if (block->data) GlobalFree(block->data);
  if (block->extraData) GlobalFree(block->extraData);
  if (block->extraData2) GlobalFree(block->extraData2);
  FreeObjectArray(block->pictureObjects, block->pictureObjectCount);
  FreeObjectArray(block->soundObjects, block->soundObjectCount);
  // Clearing the handles and counts makes a repeated call on the same record do nothing.
  std::memset(block, 0, sizeof *block);
  return 0;
}

int GetHeaderBlock(HWND blockIndex, BLOCKSET *blockSet, BLOCK *block) {
  if (!blockIndex) return 0;
  LONG count = LONG(SendMessageA(blockIndex, LB_GETCOUNT, 0, 0));
  for (LONG i = 0; i < count; ++i) {
    HGLOBAL memory = ItemBlock(blockIndex, i);
    const BLOCK *stored = memory ? static_cast<const BLOCK *>(GlobalLock(memory)) : nullptr;
    if (!stored) continue;
    // The result is kept in a variable because 'stored' may not be read after the unlock.
    int found = stored->blockType == TAG_HEAD;
    if (found) std::memcpy(block, stored, sizeof *block);
    GlobalUnlock(memory);
    if (found) return 1;
  }
  return 0;
}

BLOCKSET *LockBlockSet(HWND window) {
  HGLOBAL memory = ULongToHandle(ULONG(GetWindowLongA(window, GWL_USERDATA)));
  // Each non-null result needs one UnlockBlockSet, and the pointer must not be used after it, as
  // the block is movable.
  BLOCKSET *blockSet = memory ? static_cast<BLOCKSET *>(GlobalLock(memory)) : nullptr;
  if (blockSet) blockSet->window = window;
  return blockSet;
}

void UnlockBlockSet(HWND window) {
  HGLOBAL memory = ULongToHandle(ULONG(GetWindowLongA(window, GWL_USERDATA)));
  if (memory) GlobalUnlock(memory);
}
