// Picture blocks that store a JPEG stream: the picture the player makes of
// one (the decoded stream, reduced on palette displays as any picture), and
// the stand-in it shows when the stream is damaged or of another size.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/prepare.h"
#include "host/show_fixture.h"
#include "imaging/dib.h"
#include "imaging/dither.h"
#include "imaging/jpeg.h"
#include "imaging/palette.h"
#include "showfile/extension.h"
#include "support/jpeg_sample.h"

namespace {

HGLOBAL Copy(const void *bytes, size_t size) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
  void *p = memory ? GlobalLock(memory) : nullptr;
  if (p) {
    std::memcpy(p, bytes, size);
    GlobalUnlock(memory);
  }
  return memory;
}

// A loaded JPEG picture block: its stand-in of width x height and its
// records (the stream, changed by 'damage' first).
struct JpegBlock {
  BLOCK block = {};
  JpegBlock(LONG width, LONG height, void (*damage)(std::vector<uint8_t> &) = nullptr) {
    std::vector<uint8_t> stream(kSampleJpeg, kSampleJpeg + kSampleJpegSize);
    if (damage) damage(stream);
    Bytes standIn = MakeSolidDib(width, height, RGB(1, 2, 3));
    BYTE *records = nullptr;
    size_t used = 0, capacity = 0;
    EXPECT_EQ(AppendExtensionRecord(&records, &used, &capacity, EXT_JPEG, stream.data(), stream.size()), 1);
    block.blockType = TAG_IMAG;
    ShowWriterDefaultImageHeader(&block.imageHeader);
    block.data = Copy(standIn.data(), standIn.size());
    block.extraData = Copy(records, used);
    std::free(records);
  }
  ~JpegBlock() {
    GlobalFree(block.data);
    GlobalFree(block.extraData);
  }
};

Bytes Contents(HGLOBAL memory) {
  const BYTE *p = memory ? static_cast<const BYTE *>(GlobalLock(memory)) : nullptr;
  if (!p) return {};
  Bytes out(p, p + GlobalSize(memory));
  GlobalUnlock(memory);
  return out;
}

Bytes DecodedSample() {
  HGLOBAL dib = DecodeJpegDib(kSampleJpeg, kSampleJpegSize, kSampleJpegWidth, kSampleJpegHeight);
  Bytes out = Contents(dib);
  if (dib) GlobalFree(dib);
  return out;
}

}  // namespace

// The block's picture is its stream decoded; on a true-colour display the
// prepared picture is exactly that, on a palette display it is dithered
// from it (not from the stand-in), as a stored DIB of those pixels would be.
TEST(JpegPicture, IsTheDecodedStreamReducedAsAnyPicture) {
  JpegBlock b(kSampleJpegWidth, kSampleJpegHeight);
  ASSERT_EQ(BlockHasJpeg(&b.block), 1);
  HGLOBAL source = DecodeBlockPicture(&b.block);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(Contents(source), DecodedSample());
  const SCREENPAIR screens = {64, 48, 64, 48};
  PICTUREFIT plan = PlanBlockFit(&b.block, &screens);
  const int saved = devicebits;
  for (int bits : {24, 8}) {
    devicebits = bits;
    PREPAREDPICTURE p;
    ASSERT_EQ(MakePreparedPicture(&b.block, source, &plan, &screens, &p), 1);
    EXPECT_EQ(p.source, nullptr);
    if (bits == 24) {
      EXPECT_EQ(Contents(p.picture), Contents(source));
    } else {
      BYTE palette[256 * 3];
      int paletteBits = 8;
      GetDefaultPalette(palette, &paletteBits, 6);
      HGLOBAL dithered = DitherDib(source, palette, paletteBits, 0);
      EXPECT_EQ(Contents(p.picture), Contents(dithered));
      GlobalFree(dithered);
    }
    GlobalFree(p.picture);
  }
  devicebits = saved;
  GlobalFree(source);
}

// A stream that does not decode to the stand-in's size gives no picture:
// the block then shows its stand-in, as a missing picture.
TEST(JpegPicture, DamagedOrMismatchedStreamsLeaveTheStandIn) {
  struct Case {
    const char *name;
    LONG width, height;
    void (*damage)(std::vector<uint8_t> &);
  } cases[] = {
      {"stand-in of another size", kSampleJpegWidth * 2, kSampleJpegHeight, nullptr},
      {"cut to its first bytes", kSampleJpegWidth, kSampleJpegHeight, [](std::vector<uint8_t> &s) { s.resize(20); }},
      {"no start of image", kSampleJpegWidth, kSampleJpegHeight, [](std::vector<uint8_t> &s) { s[1] = 0; }},
      {"empty record", kSampleJpegWidth, kSampleJpegHeight, [](std::vector<uint8_t> &s) { s.clear(); }},
  };
  for (const Case &c : cases) {
    JpegBlock b(c.width, c.height, c.damage);
    EXPECT_EQ(DecodeBlockPicture(&b.block), nullptr) << c.name;
    const SCREENPAIR screens = {64, 48, 64, 48};
    PICTUREFIT plan = PlanBlockFit(&b.block, &screens);
    PREPAREDPICTURE p;
    ASSERT_EQ(MakePreparedPicture(&b.block, nullptr, &plan, &screens, &p), 1) << c.name;
    EXPECT_EQ(Contents(p.picture), Contents(b.block.data)) << c.name;
    GlobalFree(p.picture);
  }
}
