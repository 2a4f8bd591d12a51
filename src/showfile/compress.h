// Compressed payloads: zlib streams expanded into movable memory blocks, and
// the inverse for the writer. Both are safe to call from several threads.
#pragma once
#include "platform/win32.h"

// How UncompressData bounds its output.
constexpr int EXPAND_DATA = 0;     // at most kMaxExpandedSize bytes
constexpr int EXPAND_PICTURE = 1;  // a packed DIB: at most what its header needs
// Added to a kind: expand through zlib's streaming inflate only, never the
// whole-buffer inflater (for comparing the two; the results are the same).
constexpr int EXPAND_STREAMING = 0x100;

// The best compression there is: libdeflate's level 12 where the show file
// is built with libdeflate, zlib's level 9 elsewhere; a standard zlib stream
// either way.
constexpr int COMPRESS_BEST = 12;
// Quick compression for large, already lossy pictures such as photographs:
// libdeflate's level 4 (on photographs a few per cent larger than zlib's
// level 9, at a small part of its time), zlib's level 6 elsewhere.
constexpr int COMPRESS_FAST = 13;

// Expands the zlib stream of '*size' bytes at 'data' into a new movable,
// zero-initialised memory block of exactly the expanded size, stored back in
// '*size'. With EXPAND_PICTURE the stream must start with a header that
// PackedDibSize accepts and may not expand past that size (it may stop
// short of it; the caller checks the whole picture). 0 on any failure (empty
// or corrupt input, memory, too much output); nothing is left allocated.
// A picture that fills its size exactly is expanded in one step by the
// whole-buffer inflater where there is one; every other stream (and every
// stream that inflater refuses) goes through zlib's streaming inflate, so
// both accept the same streams with the same result.
HGLOBAL UncompressData(const BYTE *data, DWORD *size, int kind);

// Compresses the first '*size' bytes of the movable block 'memory' at zlib
// 'level' (0 .. 9, -1 for the default, COMPRESS_BEST or COMPRESS_FAST) into a C-heap block the caller
// frees with free(); '*size' becomes the compressed size. Null on failure.
BYTE *CompressData(HGLOBAL memory, DWORD *size, int level);

// The same from plain bytes (the writer compresses payloads it holds in
// C memory, possibly on worker threads).
BYTE *CompressBytes(const BYTE *bytes, DWORD *size, int level);
