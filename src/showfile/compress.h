// Compressed payloads: zlib streams expanded into movable memory blocks, and
// the inverse for the writer. Both are safe to call from several threads.
#pragma once
#include "platform/win32.h"

// How UncompressData bounds its output.
constexpr int EXPAND_DATA = 0;     // at most kMaxExpandedSize bytes
constexpr int EXPAND_PICTURE = 1;  // a packed DIB: at most what its header needs

// Expands the zlib stream of '*size' bytes at 'data' into a new movable,
// zero-initialised memory block of exactly the expanded size, stored back in
// '*size'. With EXPAND_PICTURE the stream must start with a header that
// PackedDibSize accepts and may not expand past that size (it may stop
// short of it; the caller checks the whole picture). 0 on any failure (empty
// or corrupt input, memory, too much output); nothing is left allocated.
HGLOBAL UncompressData(const BYTE *data, DWORD *size, int kind);

// Compresses the first '*size' bytes of the movable block 'memory' at zlib
// 'level' (0 .. 9, or -1 for the default) into a C-heap block the caller
// frees with free(); '*size' becomes the compressed size. Null on failure.
BYTE *CompressData(HGLOBAL memory, DWORD *size, int level);

// The same from plain bytes (the writer compresses payloads it holds in
// C memory, possibly on worker threads).
BYTE *CompressBytes(const BYTE *bytes, DWORD *size, int level);
