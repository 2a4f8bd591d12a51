// Test helper: a small photograph stored as JPEG (MakePhoto's scene at
// 24 x 16, quality 90, 4:4:4, written once by libvips and kept here as bytes
// so that both targets' tests have it), and a picture block that stores a
// stream as the players read it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "showfile/writer.h"

constexpr int kSampleJpegWidth = 24, kSampleJpegHeight = 16;
extern const uint8_t kSampleJpeg[];
extern const size_t kSampleJpegSize;

// Adds a picture block whose picture is the JPEG 'stream' (an EXT_JPEG record
// in front of it) over a 1-bit stand-in of width x height in 'standIn'
// (COLORREF), as kvamake stores photographs. 1, or 0 when the writer fails.
int AddJpegPicture(SHOWWRITER *writer, const IMAGEHEADER *header, const uint8_t *stream, size_t size, LONG width,
                   LONG height, COLORREF standIn);
