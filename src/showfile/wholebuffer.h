// The whole-buffer inflater and deflater of the show file (libdeflate where
// the show file is built with it): used by compress.cpp for the streams
// whose expanded size is known in advance, and for the best compression.
#pragma once
#include <cstddef>

#include "platform/win32.h"

// What ExpandWholePicture did.
constexpr int WHOLE_EXPANDED = 1;  // '*result' holds the whole picture
constexpr int WHOLE_FAILED = 0;    // no memory for the picture: the expansion fails
constexpr int WHOLE_DECLINED = -1; // not for this inflater: expand it by streaming

// Expands a zlib stream of 'size' bytes whose first 40 expanded bytes are a
// picture header that PackedDibSize accepts, into a new movable block of
// exactly that size, when the stream is complete and correct (Adler-32
// included), holds exactly that many bytes and declares zlib's largest
// window. Anything else is declined, leaving nothing allocated.
int ExpandWholePicture(const BYTE *data, DWORD size, HGLOBAL *result);

// Compresses 'size' bytes at libdeflate's 'level' (1 .. 12) into a zlib stream
// in a C-heap block (its size in '*compressed'); null when there is no
// such deflater here or on failure.
BYTE *CompressWhole(const BYTE *bytes, size_t size, int level, size_t *compressed);
