// The player's JPEG decoder on both targets: the sample photograph decodes
// to the same pixels everywhere, and its size is read without decoding.
#include <gtest/gtest.h>

#include <zlib.h>

#include "imaging/dib.h"
#include "imaging/jpeg.h"
#include "support/jpeg_sample.h"

// The decoder is built without SIMD and computes in integers, so every
// target gives the same pixels: their CRC-32 is the one the Linux build
// computes (a Windows build that drifted fails here under Wine).
TEST(JpegDecoder, GivesTheSamePixelsOnEveryTarget) {
  LONG w = 0, h = 0;
  ASSERT_EQ(JpegDimensions(kSampleJpeg, kSampleJpegSize, &w, &h), 1);
  EXPECT_EQ(w, kSampleJpegWidth);
  EXPECT_EQ(h, kSampleJpegHeight);
  HGLOBAL dib = DecodeJpegDib(kSampleJpeg, kSampleJpegSize, 0, 0);
  ASSERT_NE(dib, nullptr);
  LONG bits = 0;
  ASSERT_EQ(GetBitmapDimensions(dib, &w, &h, &bits, nullptr), 1);
  EXPECT_EQ(bits, 24);
  const BYTE *p = static_cast<const BYTE *>(GlobalLock(dib));
  ASSERT_NE(p, nullptr);
  uLong crc = crc32(0, p, uInt(GlobalSize(dib)));
  GlobalUnlock(dib);
  GlobalFree(dib);
  EXPECT_EQ(crc, 273064721u);
}
