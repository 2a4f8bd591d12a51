// The show container reader: the whole show into the block index, or only
// the header block with its preview picture.
#pragma once
#include "platform/win32.h"
#include "showfile/blocks.h"

// Loads every block of the show appended to the file 'path' into the block
// index, in file order (the header block is item 0), after checking the
// header's checksum and the integrity of the player image in front of the
// show (a signed file's show ends in front of its certificate table). 1 on
// success (the set's 'modified' is cleared and 'path' copied into
// it), 0 on any failure, silently. Blocks appended before a failure stay in
// the index for the caller to release with the set. Every payload picture
// must be a whole packed DIB the player can show. Sets the executable's
// cursor 100 before returning.
int LoadScrFile(HWND blockIndex, BLOCKSET *blockSet, LPCSTR path);

// How LoadScrFile does its work; the loaded show is the same either way.
struct LOADOPTIONS {
  int threads;      // threads that expand pictures: 0 as many as the machine
                    // has processors (at most 8), 1 the loading thread alone
  int expandFlags;  // added to every expansion: EXPAND_STREAMING for zlib alone
};

// LoadScrFile with chosen options (LoadScrFile takes {0, 0}). Compressed
// pictures are expanded on worker threads while the chain is read on; the
// blocks are appended in file order and the first one that fails fails the
// load with the same blocks in the index as a load on one thread leaves.
int LoadScrFileWithOptions(HWND blockIndex, BLOCKSET *blockSet, LPCSTR path, const LOADOPTIONS *options);

// Fills 'block' with the show's header block and, when one is stored, its
// preview picture as the record's 'data' (a DIB handle the caller releases
// with DestroyBlock). Checks the header's checksum but not the player image.
// 1 on success; 0 on failure with 'block' cleared. 'blockSet' is only stored.
int LoadHeaderBlock(HWND unused, BLOCK *block, LPCSTR path, BLOCKSET *blockSet);

// LoadScrFile and LoadHeaderBlock on a file the caller has opened for
// reading (HFILE_ERROR fails as an unopenable file does); the call closes
// it. 'path' is only copied into the set.
int LoadOpenScrFile(HWND blockIndex, BLOCKSET *blockSet, HFILE file, LPCSTR path);
int LoadOpenHeaderBlock(BLOCK *block, HFILE file, BLOCKSET *blockSet);

// The JPEG stream of picture block 'block': a new movable memory block
// (which the caller frees) holding its EXT_JPEG record, or what its
// EXT_JPEG_IN_FILE record points at, read from the show file now. 0 when
// the block has neither, the file cannot be read, or memory runs out.
HGLOBAL ReadBlockJpeg(const BLOCK *block);
