// Blocks and the block index: CreateBlock defaults, storing and fetching
// copies, releasing blocks exactly once, and the window's BLOCKSET.
#include <gtest/gtest.h>

#include <cstring>

#include "showfile/blocks.h"
#include "showfile/index_window.h"
#include "showfile/objects.h"

namespace {

HGLOBAL Data(size_t size) { return GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size); }

// GlobalSize gives 0 for a handle that has been freed, so this works only for blocks of non-zero
// size, as all those made here are.
bool IsLive(HGLOBAL h) { return GlobalSize(h) != 0; }

}  // namespace

TEST(CreateBlock, SetsTypeFieldsAndDefaults) {
  struct CASE {
    DWORD type;
    DWORD size;
  } cases[] = {{TAG_HEAD, 2148}, {TAG_IMAG, 84}, {TAG_TEXT, 362}, {TAG_APPL, 56}, {TAG_SOND, 314}, {TAG_ENDB, 52}};
  BLOCKSET set;
  HGLOBAL data = Data(77);
  for (const CASE &c : cases) {
    BLOCK b;
    // The pattern makes sure that the zeros and nulls checked below were written by CreateBlock
    // and not left over from the stack.
    std::memset(&b, 0xEE, sizeof b);
    ASSERT_EQ(CreateBlock(nullptr, &set, &b, c.type, data, 0), 1);
    EXPECT_EQ(b.blockType, c.type);
    EXPECT_EQ(b.headerSize, c.size);
    EXPECT_EQ(b.blockSet, &set);
    // Image and sound blocks take the handle; the other types are given it too but store null. No
    // block here is destroyed, so the one handle serves all cases and is freed by the test.
    EXPECT_EQ(b.data, (c.type == TAG_IMAG || c.type == TAG_SOND) ? data : nullptr);
    EXPECT_EQ(b.stepTimer, 0u);
    EXPECT_EQ(b.pictureObjects, nullptr);
  }
  BLOCK b;
  CreateBlock(nullptr, nullptr, &b, TAG_HEAD, nullptr, 0);
  EXPECT_EQ(b.headHeader.tag, TAG_HEAD);
  EXPECT_EQ(b.headHeader.version, 0x00020061u);
  EXPECT_EQ(b.headHeader.designWidth, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_NE(b.headHeader.created, 0u);
  EXPECT_NE(b.headHeader.ownerName[0], '\0');
  CreateBlock(nullptr, nullptr, &b, TAG_SOND, data, 0);
  // The size comes from the memory block behind the handle, made with 77 bytes above.
  EXPECT_EQ(b.soundHeader.dataSize, 77u);
  EXPECT_EQ(b.soundHeader.length, 314u);
  EXPECT_EQ(CreateBlock(nullptr, nullptr, &b, MakeTag('N', 'O', 'P', 'E'), nullptr, 0), 0);
  GlobalFree(data);
}

TEST(BlockIndex, AppendGetPutByPosition) {
  IndexWindow w;
  BLOCK b;
  CreateBlock(nullptr, w.set, &b, TAG_TEXT, nullptr, 0);
  for (int i = 0; i < 3; ++i) {
    b.textHeader.fontHeight = 10 + i;
    // The index stores copies, so one BLOCK can be changed and appended again. AppendBlock returns
    // the new count, but GetBlock and PutBlock count positions from 0: position 2 is the third
    // block, with height 10 + 2 = 12.
    EXPECT_EQ(AppendBlock(w.list, w.set, &b), i + 1);
  }
  EXPECT_EQ(AppendBlock(w.list, nullptr, &b), 0);
  EXPECT_EQ(w.Count(), 3);
  BLOCK got;
  ASSERT_EQ(GetBlock(w.list, 2, &got), 1);
  EXPECT_EQ(got.textHeader.fontHeight, 12);
  got.textHeader.fontHeight = 99;
  // Changing the fetched copy does not touch the index; only PutBlock writes it back.
  EXPECT_EQ(PutBlock(w.list, 2, &got), 1);
  BLOCK again;
  GetBlock(w.list, 2, &again);
  EXPECT_EQ(again.textHeader.fontHeight, 99);

  std::memset(&got, 0x5A, sizeof got);
  EXPECT_EQ(GetBlock(w.list, 3, &got), 0);  // one past the end: untouched
  EXPECT_EQ(got.blockType, 0x5A5A5A5Au);
  EXPECT_EQ(PutBlock(w.list, 3, &again), 0);
  BLOCK head;
  EXPECT_EQ(GetHeaderBlock(w.list, w.set, &head), 0);
  CreateBlock(nullptr, w.set, &b, TAG_HEAD, nullptr, 0);
  AppendBlock(w.list, w.set, &b);
  // The header is found by its type, here in the last position behind three text blocks.
  ASSERT_EQ(GetHeaderBlock(w.list, w.set, &head), 1);
  EXPECT_EQ(head.blockType, TAG_HEAD);
}

TEST(BlockIndex, DestroyBlockFreesObjectsAndClears) {
  BLOCK b;
  CreateBlock(nullptr, nullptr, &b, TAG_APPL, nullptr, 0);
  HGLOBAL handles[5] = {Data(8), Data(9), Data(10), Data(11), Data(12)};
  b.data = handles[0];
  b.extraData = handles[1];
  // Objects 2 and 3 go into the picture array and 4 into the sound array, so both arrays and the
  // two handles of the block itself are covered.
  for (int i = 2; i < 5; ++i) {
    APPLETOBJECT o = {};
    o.number = DWORD(i);
    o.objectData = HandleToULong(handles[i]);
    if (i < 4) AddAppletObject(&b.pictureObjects, &b.pictureObjectCount, &o);
    else AddAppletObject(&b.soundObjects, &b.soundObjectCount, &o);
  }
  // DestroyBlock clears the block, so the array handles have to be noted before the call.
  HGLOBAL arrays[2] = {b.pictureObjects, b.soundObjects};
  EXPECT_EQ(DestroyBlock(&b), 0);
  for (HGLOBAL h : handles) EXPECT_FALSE(IsLive(h));
  for (HGLOBAL h : arrays) EXPECT_FALSE(IsLive(h));
  BLOCK zero;
  std::memset(&zero, 0, sizeof zero);
  // Compares the whole structure, padding included, so clearing it field by field might not be
  // enough.
  EXPECT_EQ(std::memcmp(&b, &zero, sizeof b), 0);
}

TEST(BlockIndex, FreeBlocksReleasesSharedHandlesOnce) {
  IndexWindow w;
  HGLOBAL payloads[5];
  for (int i = 0; i < 5; ++i) {
    BLOCK b;
    payloads[i] = Data(16);
    // From here the payload belongs to the appended block: FreeBlocks releases it, and the test
    // must not.
    CreateBlock(nullptr, w.set, &b, TAG_IMAG, payloads[i], 0);
    ASSERT_EQ(AppendBlock(w.list, w.set, &b), i + 1);
  }
  ASSERT_EQ(GetBlock(w.list, 3, &w.set->block), 1);  // the sequencer's copy shares block 3's payload
  w.set->currentBlock = 3;
  HGLOBAL spare = Data(4);  // allocated after the payloads: must survive
  EXPECT_EQ(FreeBlocks(w.parent, w.set), 0);
  for (HGLOBAL h : payloads) EXPECT_FALSE(IsLive(h));
  EXPECT_TRUE(IsLive(spare));
  EXPECT_EQ(w.Count(), 0);
  // The set's own copy must lose its handle too, or it would point at memory freed through the
  // index.
  EXPECT_EQ(w.set->block.data, nullptr);
  EXPECT_EQ(w.set->currentBlock, 0);
  EXPECT_EQ(FreeUndo(w.parent, w.set), 0);  // no undo index: nothing happens
  GlobalFree(spare);
}

TEST(BlockSet, LockSetsTheWindowField) {
  IndexWindow w;
  EXPECT_EQ(LockBlockSet(w.parent), nullptr);  // no record yet
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(BLOCKSET));
  // The window's user data holds the handle of the BLOCKSET's memory, not a pointer, so the record
  // must be locked before use. The memory starts zeroed, so the window field seen below can only
  // come from LockBlockSet.
  SetWindowLongA(w.parent, GWL_USERDATA, LONG(HandleToULong(memory)));
  BLOCKSET *set = LockBlockSet(w.parent);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->window, w.parent);
  UnlockBlockSet(w.parent);
  // A lock count of zero shows that the unlock balanced the lock.
  EXPECT_EQ(GlobalFlags(memory) & GMEM_LOCKCOUNT, 0u);
  // Cleared before the memory is freed, so that the window does not keep a dead handle.
  SetWindowLongA(w.parent, GWL_USERDATA, 0);
  GlobalFree(memory);
}
