// Compressed payloads: round trips at every level, broken streams, and the
// bound on what a picture stream may expand to, each through both inflaters
// (the whole-buffer one where it is built, and zlib's streaming one).
#include <gtest/gtest.h>

#include <zlib.h>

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

// The two ways a stream is expanded: the default, and zlib streaming alone.
const int kPaths[] = {0, EXPAND_STREAMING};

// Returns the expanded bytes, or an empty result when UncompressData fails. 'size' carries the
// stream's length in and the expanded length out. With 'handle' given the caller gets the memory
// and must free it, otherwise it is freed here; on failure *handle is not written.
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
  for (int level : {-1, 0, 1, 6, 9, COMPRESS_BEST}) {
    // Set afresh for each level, because CompressData replaces it with the compressed length.
    DWORD size = DWORD(data.size());
    BYTE *stream = CompressData(source, &size, level);
    ASSERT_NE(stream, nullptr) << level;
    // 0x78 0xDA is the zlib header for the strongest compression; COMPRESS_BEST must give the same
    // one as level 9.
    if (level == 9 || level == COMPRESS_BEST) {
      EXPECT_EQ(stream[0], 0x78);
      EXPECT_EQ(stream[1], 0xDA);
    }
    // Level 0 only stores the data, and the zlib framing then makes the stream longer than its
    // source.
    if (level != 0) {
      EXPECT_LT(size, data.size()) << level;
    }
    for (int path : kPaths) {
      // The data is a real DIB, so the same stream must pass as plain data and as a picture
      // bounded by its header.
      EXPECT_EQ(Expand(Bytes(stream, stream + size), EXPAND_DATA | path), data) << level;
      EXPECT_EQ(Expand(Bytes(stream, stream + size), EXPAND_PICTURE | path), data) << level;
    }
    // The stream is plain heap memory owned by the caller, not a global handle.
    std::free(stream);
  }
  GlobalFree(source);
}

TEST(CompressData, ByteCountBeyondTheBlockFails) {
  HGLOBAL source = MemoryOf(Bytes(10, 1));
  DWORD size = 11;
  // One byte more than the block holds is refused, and the caller's count stays as it was.
  EXPECT_EQ(CompressData(source, &size, 9), nullptr);
  EXPECT_EQ(size, 11u);
  GlobalFree(source);
}

TEST(UncompressData, BrokenStreamsFail) {
  Bytes good = CompressForTest(Bytes(5000, 'a'));
  Bytes picture = CompressForTest(MakeTestDib(40, 30, 24));
  // Each stream fails at a different point. 0x79 names a method other than deflate. Flipping a bit
  // in the last byte spoils only the checksum, after all data has expanded. 0xBB sets the
  // dictionary bit while 0x78BB = 30907 = 31 * 997 still passes the header check, so it is the
  // dictionary request itself that must fail.
  struct CASE {
    const char *name;
    Bytes stream;
  } cases[] = {
      {"empty", {}},
      {"bad zlib header", [&] { Bytes s = good; s[0] = 0x79; return s; }()},
      {"bad Adler-32", [&] { Bytes s = good; s.back() ^= 1; return s; }()},
      {"picture with bad Adler-32", [&] { Bytes s = picture; s.back() ^= 1; return s; }()},
      {"picture asking for a dictionary", [&] { Bytes s = picture; s[1] = 0xBB; return s; }()},
      {"garbage", Bytes(64, 0xEE)},
  };
  for (const CASE &c : cases)
    for (int kind : {EXPAND_DATA, EXPAND_PICTURE})
      for (int path : kPaths) {
        DWORD size = DWORD(c.stream.size());
        EXPECT_EQ(UncompressData(c.stream.data(), &size, kind | path), nullptr) << c.name << " " << path;
        // A failed call must leave the caller's length alone.
        EXPECT_EQ(size, DWORD(c.stream.size())) << c.name;
      }
}

// Streams the whole-buffer inflater is offered or declines: both ways give
// the same bytes, or both fail.
TEST(UncompressData, BothInflatersGiveTheSameResult) {
  Bytes dib = MakeTestDib(64, 48, 24, 7);
  Bytes stream = CompressForTest(dib);
  auto smallWindow = [&] {  // declares a 512-byte window
    z_stream z;
    std::memset(&z, 0, sizeof z);
    // Window bits of 9 give 2^9 = 512 bytes. The stream is complete after one deflate call because
    // the buffer has the size deflateBound asks for.
    deflateInit2(&z, 9, Z_DEFLATED, 9, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&z, uLong(dib.size())));
    z.next_in = const_cast<Bytef *>(dib.data());
    z.avail_in = uInt(dib.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
  };
  struct CASE {
    const char *name;
    Bytes stream;
    // True when the full picture must come out. False allows a partial or an empty result, as long
    // as both inflaters agree on it.
    bool expands;
  } cases[] = {
      {"whole", stream, true},
      {"trailing bytes", [&] { Bytes s = stream; s.insert(s.end(), 50, 0x33); return s; }(), true},
      {"Adler-32 cut off", Bytes(stream.begin(), stream.end() - 4), true},  // all input used, no end mark
      {"cut in half", Bytes(stream.begin(), stream.begin() + std::ptrdiff_t(stream.size() / 2)), false},
      {"header only", Bytes(stream.begin(), stream.begin() + 12), false},
      {"small window", smallWindow(), true},
  };
  for (const CASE &c : cases) {
    Bytes whole = Expand(c.stream, EXPAND_PICTURE);
    Bytes streamed = Expand(c.stream, EXPAND_PICTURE | EXPAND_STREAMING);
    EXPECT_EQ(whole, streamed) << c.name;
    if (c.expands) EXPECT_EQ(whole, dib) << c.name;
    else EXPECT_NE(whole, dib) << c.name;
  }
}

TEST(UncompressData, StopsAtTheEndOfTheStream) {
  Bytes data(20000, 'q');
  Bytes stream = CompressForTest(data);
  stream.insert(stream.end(), 30, 0x5A);  // trailing bytes inside the stated length
  for (int path : kPaths) EXPECT_EQ(Expand(stream, EXPAND_DATA | path), data);
}

TEST(UncompressData, TruncatedStreamGivesWhatWasProduced) {
  Bytes data = MakeTestDib(200, 100, 24);
  Bytes stream = CompressForTest(data);
  // Input that merely ends early is not an error, unlike the corrupt streams above: what was
  // expanded so far is returned, and it must be an exact start of the original.
  stream.resize(stream.size() / 2);
  for (int kind : {EXPAND_DATA, EXPAND_PICTURE})
    for (int path : kPaths) {
      Bytes out = Expand(stream, kind | path);
      // Expand also returns nothing on failure, so this has to be ruled out before the comparison
      // means anything.
      ASSERT_FALSE(out.empty());
      EXPECT_LT(out.size(), data.size());
      EXPECT_EQ(std::memcmp(out.data(), data.data(), out.size()), 0);
    }
}

TEST(UncompressData, PictureMayNotExpandPastItsHeader) {
  Bytes dib = MakeTestDib(16, 16, 8);
  Bytes longer = dib;
  // One byte more than the header accounts for makes the whole expansion fail, not just lose its
  // tail. As plain data the same stream has no such bound and comes out complete.
  longer.push_back(0);
  for (int path : kPaths) {
    EXPECT_EQ(Expand(CompressForTest(dib), EXPAND_PICTURE | path), dib);
    EXPECT_TRUE(Expand(CompressForTest(longer), EXPAND_PICTURE | path).empty());
    EXPECT_EQ(Expand(CompressForTest(longer), EXPAND_DATA | path), longer);
  }
}

TEST(UncompressData, PictureWithUnusableHeaderStopsAtOnce) {
  // 16 MB of zeros behind headers the player cannot show: refused after the
  // first step instead of being expanded.
  Bytes zeros(16u << 20, 0);
  // The unary plus turns each lambda into a plain function pointer, giving the list a single
  // element type.
  for (auto patch : {+[](BITMAPINFOHEADER &h) { h.biSize = 12; }, +[](BITMAPINFOHEADER &h) { h.biBitCount = 16; },
                     +[](BITMAPINFOHEADER &h) { h.biWidth = 0; },
                     +[](BITMAPINFOHEADER &h) { h.biWidth = h.biHeight = 20000; }}) {
    // A valid header for 16 x 16 pixels at 8 bits, of which each patch spoils one aspect. The last
    // asks for 20000 * 20000 = 400 million pixels, so there the size alone is the reason to
    // refuse.
    BITMAPINFOHEADER h = {40, 16, 16, 1, 8, 0, 0, 0, 0, 0, 0};
    patch(h);
    Bytes data = zeros;
    std::memcpy(data.data(), &h, sizeof h);
    for (int path : kPaths) EXPECT_TRUE(Expand(CompressForTest(data), EXPAND_PICTURE | path).empty());
  }
}
