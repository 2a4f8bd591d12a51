// Compressed payloads: round trips at every level, broken streams, and the
// bound on what a picture stream may expand to.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "showfile/compress.h"
#include "showfile/format.h"
#include "support/savers.h"

namespace {

HGLOBAL MemoryOf(const Bytes &bytes) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes.size());
  void *p = GlobalLock(h);
  std::memcpy(p, bytes.data(), bytes.size());
  GlobalUnlock(h);
  return h;
}

Bytes Expand(const Bytes &stream, int kind, HGLOBAL *handle = nullptr) {
  DWORD size = DWORD(stream.size());
  HGLOBAL h = UncompressData(stream.data(), &size, kind);
  Bytes out;
  if (!h) return out;
  EXPECT_EQ(GlobalSize(h), size);  // sized exactly
  const BYTE *p = static_cast<const BYTE *>(GlobalLock(h));
  out.assign(p, p + size);
  GlobalUnlock(h);
  if (handle) *handle = h;
  else GlobalFree(h);
  return out;
}

}  // namespace

TEST(CompressData, RoundTripsAtEveryLevel) {
  Bytes data = MakeTestDib(300, 200, 24, 9);  // 180 KB: many 8 KB steps both ways
  HGLOBAL source = MemoryOf(data);
  for (int level : {-1, 0, 1, 6, 9}) {
    DWORD size = DWORD(data.size());
    BYTE *stream = CompressData(source, &size, level);
    ASSERT_NE(stream, nullptr) << level;
    if (level == 9) {
      EXPECT_EQ(stream[0], 0x78);
      EXPECT_EQ(stream[1], 0xDA);
    }
    if (level != 0) {
      EXPECT_LT(size, data.size()) << level;
    }
    EXPECT_EQ(Expand(Bytes(stream, stream + size), EXPAND_DATA), data) << level;
    EXPECT_EQ(Expand(Bytes(stream, stream + size), EXPAND_PICTURE), data) << level;
    std::free(stream);
  }
  GlobalFree(source);
}

TEST(CompressData, ByteCountBeyondTheBlockFails) {
  HGLOBAL source = MemoryOf(Bytes(10, 1));
  DWORD size = 11;
  EXPECT_EQ(CompressData(source, &size, 9), nullptr);
  EXPECT_EQ(size, 11u);
  GlobalFree(source);
}

TEST(UncompressData, BrokenStreamsFail) {
  Bytes good = CompressForTest(Bytes(5000, 'a'));
  struct CASE {
    const char *name;
    Bytes stream;
  } cases[] = {
      {"empty", {}},
      {"bad zlib header", [&] { Bytes s = good; s[0] = 0x79; return s; }()},
      {"bad Adler-32", [&] { Bytes s = good; s.back() ^= 1; return s; }()},
      {"garbage", Bytes(64, 0xEE)},
  };
  for (const CASE &c : cases) {
    DWORD size = DWORD(c.stream.size());
    EXPECT_EQ(UncompressData(c.stream.data(), &size, EXPAND_DATA), nullptr) << c.name;
    EXPECT_EQ(size, DWORD(c.stream.size())) << c.name;
  }
}

TEST(UncompressData, StopsAtTheEndOfTheStream) {
  Bytes data(20000, 'q');
  Bytes stream = CompressForTest(data);
  stream.insert(stream.end(), 30, 0x5A);  // trailing bytes inside the stated length
  EXPECT_EQ(Expand(stream, EXPAND_DATA), data);
}

TEST(UncompressData, TruncatedStreamGivesWhatWasProduced) {
  Bytes data = MakeTestDib(200, 100, 24);
  Bytes stream = CompressForTest(data);
  stream.resize(stream.size() / 2);
  Bytes out = Expand(stream, EXPAND_DATA);
  ASSERT_FALSE(out.empty());
  EXPECT_LT(out.size(), data.size());
  EXPECT_EQ(std::memcmp(out.data(), data.data(), out.size()), 0);
}

TEST(UncompressData, PictureMayNotExpandPastItsHeader) {
  Bytes dib = MakeTestDib(16, 16, 8);
  Bytes longer = dib;
  longer.push_back(0);
  EXPECT_EQ(Expand(CompressForTest(dib), EXPAND_PICTURE), dib);
  EXPECT_TRUE(Expand(CompressForTest(longer), EXPAND_PICTURE).empty());
  EXPECT_EQ(Expand(CompressForTest(longer), EXPAND_DATA), longer);
}

TEST(UncompressData, PictureWithUnusableHeaderStopsAtOnce) {
  // 16 MB of zeros behind headers the player cannot show: refused after the
  // first step instead of being expanded.
  Bytes zeros(16u << 20, 0);
  for (auto patch : {+[](BITMAPINFOHEADER &h) { h.biSize = 12; }, +[](BITMAPINFOHEADER &h) { h.biBitCount = 16; },
                     +[](BITMAPINFOHEADER &h) { h.biWidth = 0; },
                     +[](BITMAPINFOHEADER &h) { h.biWidth = h.biHeight = 20000; }}) {
    BITMAPINFOHEADER h = {40, 16, 16, 1, 8, 0, 0, 0, 0, 0, 0};
    patch(h);
    Bytes data = zeros;
    std::memcpy(data.data(), &h, sizeof h);
    EXPECT_TRUE(Expand(CompressForTest(data), EXPAND_PICTURE).empty());
  }
}
