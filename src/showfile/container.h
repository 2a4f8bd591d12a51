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
