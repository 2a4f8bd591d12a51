// Loaded blocks (BLOCK), the saver window's record (BLOCKSET) and the block
// index: the hidden list box whose items hold one BLOCK copy each.
#pragma once
#include "cells/status.h"
#include "platform/win32.h"
#include "showfile/format.h"

struct APPLET;
struct BLOCKSET;

// Child identifiers of the block index and of the undo index.
constexpr int BLOCK_INDEX_ID = 10;
constexpr int UNDO_INDEX_ID = 11;

// One loaded block. Copies share the handles of the stored block they were
// taken from; only the stored block (or a record that never entered an
// index) is released, with DestroyBlock.
struct BLOCK {
  DWORD blockType;            // TAG_HEAD ... TAG_ENDB, 0 when cleared
  HGLOBAL data;               // payload (preview, picture, text, script, sound)
  HGLOBAL extraData;          // owned, never set by the player
  DWORD headerSize;           // size of the type's stored header
  HGLOBAL extraData2;         // owned, never set by the player
  // The stored headers are packed; each starts on a 4-byte boundary here so
  // that their 32-bit fields are aligned in memory.
  alignas(4) HEADHEADER headHeader;
  alignas(4) IMAGEHEADER imageHeader;
  alignas(4) SCRTEXT textHeader;
  alignas(4) APPLETHEADER appletHeader;
  alignas(4) SOUNDHEADER soundHeader;
  alignas(4) TRAILER trailer;
  BLOCKSET *blockSet;
  HGLOBAL pictureObjects;     // APPLETOBJECT array of an applet block
  DWORD pictureObjectCount;
  HGLOBAL soundObjects;
  DWORD soundObjectCount;
  UINT stepTimer;             // the sequencer's running timers, 0 = none
  UINT secondsTimer;
  UINT durationTimer;
};

// The saver window's record (its GWL_USERDATA), a movable memory block.
struct BLOCKSET {
  char path[269];             // the show file
  HWND window;                // rewritten by every LockBlockSet
  COLORREF backgroundColour;
  LONG screenWidth;
  LONG screenHeight;
  LONG currentBlock;          // -1 before the first block
  LONG blockCount;
  BLOCK block;                // the sequencer's copy of the current block
  HBRUSH backgroundBrush;
  DWORD modified;
  STATUS cell;
  struct APPLET *applet;
  HBITMAP savedBackground;
  RECT savedRect;
};

// Clears 'block' and prepares it for 'type': blockSet, blockType, the
// header's tag and length, headerSize, and the type's defaults (HEAD: screen
// size, time, version and the machine's names; IMAG: data; SOND: data and
// its size). 1, or 0 for an unknown type.
int CreateBlock(HWND window, BLOCKSET *blockSet, BLOCK *block, DWORD type, HGLOBAL data, DWORD unused);
// CreateBlock for a record whose stored header is read over it at once: the
// same record, but a header block gets none of a new show's defaults
// (version, screen size, time, the machine's names), which the read
// replaces; no name lookup is made. Other types as CreateBlock.
int CreateBlockToRead(BLOCKSET *blockSet, BLOCK *block, DWORD type);

// Appends a copy of 'block' to the index; the new item's position counted
// from 1, or 0 (null block set, or the item or its copy cannot be made).
int AppendBlock(HWND blockIndex, BLOCKSET *blockSet, const BLOCK *block);

// Stores a copy of 'block' (or a cleared record) as item 'item's value;
// the new memory handle or 0.
HGLOBAL AllocateBlock(HWND blockIndex, int item, const BLOCK *block);

// Copies item 'item's record into 'block'; 0 (record untouched) when the item
// has no block or it cannot be read.
int GetBlock(HWND blockIndex, int item, BLOCK *block);

// Overwrites item 'item's record; 0 when the item has no block.
int PutBlock(HWND blockIndex, int item, const BLOCK *block);

// Releases item 'item's block and its record memory; the item stays. 0.
int FreeBlock(HWND blockIndex, int item);

// Clears the whole BLOCKSET, releases every block of the window's index and
// empties it. 0.
int FreeBlocks(HWND window, BLOCKSET *blockSet);

// The same for the undo index, without clearing the record. 0.
int FreeUndo(HWND window, BLOCKSET *blockSet);

// Frees everything 'block' owns (payload, extra data, objects and their
// arrays) and clears the record. 0.
int DestroyBlock(BLOCK *block);

// Copies the first stored HEAD record into 'block'; 1, or 0 when none.
int GetHeaderBlock(HWND blockIndex, BLOCKSET *blockSet, BLOCK *block);

// The window's locked BLOCKSET (its 'window' field set), or null.
BLOCKSET *LockBlockSet(HWND window);
void UnlockBlockSet(HWND window);
