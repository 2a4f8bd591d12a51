// Frames of our own drawing: the blend is exact to its formula, the scaled
// part of a picture matches a slow reference of the same sampling, and
// pixels go to and from DIBs and devices unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "imaging/dib.h"
#include "imaging/frames.h"

namespace {

// A picture with sharp detail, so a part off by a pixel shows.
DWORD Detail(LONG x, LONG y) {
  return (DWORD((x * 37 + y * 11) & 255) << 16) | (DWORD((y * 53 + x * 5) & 255) << 8) | DWORD((x * y + 91) & 255);
}

struct OwnPixels {
  PIXELS p{};
  OwnPixels(LONG w, LONG h) { EXPECT_TRUE(AllocatePixels(&p, w, h)); }
  ~OwnPixels() { FreePixels(&p); }
  DWORD &At(LONG x, LONG y) { return p.bits[size_t(y) * size_t(p.width) + size_t(x)]; }
};

int Channel(DWORD v, int shift) { return int((v >> shift) & 255); }

// The bilinear sample of 'source' at part coordinates, in doubles: output
// pixel centres mapped into the part, held inside the picture.
int ReferenceChannel(OwnPixels &source, double u, double v, int shift) {
  LONG w = source.p.width, h = source.p.height;
  u = std::fmin(std::fmax(u, 0), w - 1);
  v = std::fmin(std::fmax(v, 0), h - 1);
  LONG x0 = LONG(u), y0 = LONG(v);
  LONG x1 = x0 < w - 1 ? x0 + 1 : x0, y1 = y0 < h - 1 ? y0 + 1 : y0;
  double fx = u - x0, fy = v - y0;
  double top = Channel(source.At(x0, y0), shift) * (1 - fx) + Channel(source.At(x1, y0), shift) * fx;
  double bottom = Channel(source.At(x0, y1), shift) * (1 - fx) + Channel(source.At(x1, y1), shift) * fx;
  return int(std::lround(top * (1 - fy) + bottom * fy));
}

TEST(Frames, BlendIsExactAtItsEndsAndByItsFormulaBetween) {
  // Eleven pixels: the four-at-a-time path and the rest one by one.
  constexpr int kN = 11;
  OwnPixels from(kN, 1), to(kN, 1), out(kN, 1);
  DWORD a[kN], b[kN];
  for (int i = 0; i < kN; ++i) {
    a[i] = i % 3 == 0 ? 0x000000 : i % 3 == 1 ? 0xFFFFFF : Detail(i, 2);
    b[i] = i % 3 == 0 ? 0xFFFFFF : i % 3 == 1 ? 0x000000 : Detail(7, i);
    from.At(i, 0) = a[i], to.At(i, 0) = b[i];
  }
  for (LONG weight : {0L, 1L, 64L, 128L, 255L, 256L, -5L, 300L}) {
    SCOPED_TRACE(weight);
    BlendPixels(&from.p, &to.p, weight, &out.p);
    LONG w = weight < 0 ? 0 : weight > 256 ? 256 : weight;
    for (int i = 0; i < kN; ++i)
      for (int shift : {0, 8, 16, 24}) {
        int expected = (Channel(a[i], shift) * (256 - w) + Channel(b[i], shift) * w) >> 8;
        EXPECT_EQ(Channel(out.At(i, 0), shift), expected) << i << " " << shift;
      }
    if (w == 0) {
      EXPECT_EQ(out.At(2, 0), a[2]);
    }
    if (w == 256) {
      EXPECT_EQ(out.At(2, 0), b[2]);
    }
  }
}

struct PartCase {
  const char *name;
  double x, y, w, h;  // in source pixels
  LONG outW, outH;
};

TEST(Frames, ScaledPartMatchesTheSlowReference) {
  OwnPixels source(100, 75);
  for (LONG y = 0; y < 75; ++y)
    for (LONG x = 0; x < 100; ++x) source.At(x, y) = Detail(x, y);
  const PartCase cases[] = {
      {"whole, shrunk", 0, 0, 100, 75, 80, 60},     {"centre at 1:1", 10, 7.5, 80, 60, 80, 60},
      {"corner, enlarged", 0, 0, 40, 30, 80, 60},   {"off the grid", 13.37, 4.2, 71.3, 53.1, 77, 41},
      {"right edge", 60, 45, 40, 30, 90, 70},       {"one pixel", 50, 30, 1, 1, 5, 5},
  };
  for (const PartCase &c : cases) {
    SCOPED_TRACE(c.name);
    OwnPixels out(c.outW, c.outH);
    PIXELPART part = {int64_t(std::llround(c.x * 65536)), int64_t(std::llround(c.y * 65536)),
                      int64_t(std::llround(c.w * 65536)), int64_t(std::llround(c.h * 65536))};
    ScalePart(&source.p, &part, &out.p);
    int worst = 0;
    for (LONG j = 0; j < c.outH; ++j)
      for (LONG i = 0; i < c.outW; ++i) {
        double u = c.x + (i + 0.5) * c.w / c.outW - 0.5, v = c.y + (j + 0.5) * c.h / c.outH - 0.5;
        for (int shift : {0, 8, 16}) {
          int d = std::abs(Channel(out.At(i, j), shift) - ReferenceChannel(source, u, v, shift));
          if (d > worst) worst = d;
        }
      }
    // Weights of 1/256 and truncating blends: a few levels at most.
    EXPECT_LE(worst, 3);
  }
}

TEST(Frames, PixelsGoToAndFromDibsAndTheScreenUnchanged) {
  OwnPixels picture(7, 5);
  for (LONG y = 0; y < 5; ++y)
    for (LONG x = 0; x < 7; ++x) picture.At(x, y) = Detail(x, y);
  HGLOBAL dib = DibFromPixels(&picture.p);
  ASSERT_NE(dib, nullptr);
  const BYTE *locked = static_cast<const BYTE *>(GlobalLock(dib));
  const DWORD p = Detail(6, 0);
  EXPECT_EQ(DWORD(GetDibPixel(locked, 6, 0)), DWORD(RGB((p >> 16) & 255, (p >> 8) & 255, p & 255)));
  GlobalUnlock(dib);
  HDC screen = GetDC(nullptr);
  PIXELS back{};
  ASSERT_TRUE(PixelsFromDib(screen, dib, &back));
  PRESENTER presenter{};
  ASSERT_TRUE(PresentPixels(&presenter, screen, 3, 4, &back));
  PIXELS shown{};
  ASSERT_TRUE(PixelsFromScreen(screen, 3, 4, 7, 5, &shown));
  for (LONG i = 0; i < 35; ++i) {
    EXPECT_EQ(back.bits[i], picture.p.bits[i]) << i;
    EXPECT_EQ(shown.bits[i], picture.p.bits[i]) << i;
  }
  // A DIB of another size is refused, not overrun.
  OwnPixels other(6, 5);
  EXPECT_FALSE(PixelsIntoDib(&other.p, dib));
  ReleasePresenter(&presenter);
  FreePixels(&back);
  FreePixels(&shown);
  ReleaseDC(nullptr, screen);
  GlobalFree(dib);
}

// The banded ways to the screen (each band made in the cache and shown at
// once) give what the whole frame gives, pixel for pixel, at any band size
// and on both paths of the lanes (widths of several lanes and a rest).
TEST(Frames, BandsGiveTheWholeFramePixelForPixel) {
  OwnPixels source(203, 151), from(157, 131), to(157, 131);
  for (LONG y = 0; y < 151; ++y)
    for (LONG x = 0; x < 203; ++x) source.At(x, y) = Detail(x, y);
  for (LONG y = 0; y < 131; ++y)
    for (LONG x = 0; x < 157; ++x) from.At(x, y) = Detail(y, x), to.At(x, y) = Detail(x + 3, y * 2);
  const PIXELPART part = {int64_t(7.3 * 65536), int64_t(2.9 * 65536), int64_t(180.2 * 65536), int64_t(140.7 * 65536)};
  OwnPixels whole(157, 131);
  ScalePart(&source.p, &part, &whole.p);
  for (LONG rows : {1L, 7L, 32L, 131L}) {
    SCOPED_TRACE(rows);
    OwnPixels band(157, rows);
    for (LONG top = 0; top < 131; top += rows) {
      PIXELS piece = band.p;
      piece.height = std::min(rows, 131 - top);
      ScalePartRows(&source.p, &part, 131, top, &piece);
      for (LONG j = 0; j < piece.height; ++j)
        for (LONG i = 0; i < 157; ++i) ASSERT_EQ(band.At(i, j), whole.At(i, top + j)) << i << "," << top + j;
    }
  }
  HDC screen = GetDC(nullptr);
  OwnPixels blended(157, 131);
  BlendPixels(&from.p, &to.p, 77, &blended.p);
  PIXELS band{}, shown{};
  ASSERT_TRUE(ShowBlend(&from.p, &to.p, 77, screen, 5, 9, &band));
  ASSERT_TRUE(PixelsFromScreen(screen, 5, 9, 157, 131, &shown));
  for (size_t i = 0; i < size_t(157) * 131; ++i) ASSERT_EQ(shown.bits[i], blended.p.bits[i]) << i;
  FreePixels(&band);
  FreePixels(&shown);
  ReleaseDC(nullptr, screen);
}

}  // namespace
