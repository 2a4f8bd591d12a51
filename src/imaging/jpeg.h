// Photographs stored as JPEG: the one decoder the player uses on every target
// (stb_image's JPEG reader, for baseline streams only, built without SIMD so
// that every target computes the same pixels), into a 24-bit packed DIB.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/win32.h"

// The most pixels a stored JPEG may declare (8192 x 8192: 192 MiB decoded).
constexpr uint64_t kMaxJpegPixels = 8192ull * 8192ull;

// The width and height a JPEG stream declares in its frame header, read
// without decoding; 1, or 0 when the stream is not a JPEG this decoder reads:
// one baseline scan of 1 or 3 components (what kvamake writes) whose
// segments are whole and whose Huffman tables can be built.
int JpegDimensions(const BYTE *stream, size_t size, LONG *width, LONG *height);

// Decodes a JPEG stream into a new bottom-up 24-bit packed DIB (grey
// pictures become grey RGB). The declared size is checked first: it must be
// 'width' x 'height' when they are above 0, and within kMaxJpegPixels
// always, so that a damaged or hostile stream cannot make the decoder take
// more than that picture's memory. 0 when the stream does not decode, lies
// about its size, or memory runs out.
HGLOBAL DecodeJpegDib(const BYTE *stream, size_t size, LONG width, LONG height);
