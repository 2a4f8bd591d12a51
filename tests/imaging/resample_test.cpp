// The Lanczos-3 resampler: exact where nothing is to change, windows that
// are parts of the whole, palette pictures as their colours, the stored row
// order kept, refusals; and its quality on a photograph against libvips'
// Lanczos-3 (skipped without the vips command).
#include "imaging/resample.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/dib.h"
#include "support/photo.h"
#include "support/savers.h"

namespace {

using Pixels = std::vector<uint8_t>;

// 'window' of the photo of w x h resampled; empty on failure.
Pixels Resample(const Pixels &src, int w, int h, const RESAMPLEWINDOW &window) {
  Pixels out(size_t(window.width) * size_t(window.height) * 3, 0xAB);
  if (!ResamplePixels(src.data(), w, h, 3 * w, out.data(), 3 * window.width, &window)) return {};
  return out;
}

TEST(Resample, SameSizeIsAnExactCopy) {
  for (auto [w, h] : {std::pair{1, 1}, {7, 3}, {64, 48}, {301, 17}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    Pixels photo = MakePhoto(w, h);
    EXPECT_EQ(Resample(photo, w, h, WholeResampleWindow(w, h)), photo);
  }
}

// A flat colour stays exactly that colour whatever the scale (the weights
// of every output pixel sum to one, the edges included).
TEST(Resample, FlatColourStaysFlat) {
  const int w = 37, h = 23;
  Pixels flat(size_t(w) * h * 3);
  for (size_t i = 0; i < flat.size(); i += 3) flat[i] = 200, flat[i + 1] = 13, flat[i + 2] = 255;
  for (auto [sw, sh] : {std::pair{1, 1}, {5, 100}, {36, 22}, {38, 24}, {111, 69}, {300, 7}}) {
    SCOPED_TRACE(testing::Message() << "to " << sw << "x" << sh);
    Pixels out = Resample(flat, w, h, WholeResampleWindow(sw, sh));
    ASSERT_EQ(out.size(), size_t(sw) * sh * 3);
    for (size_t i = 0; i < out.size(); i += 3) {
      ASSERT_EQ(out[i], 200) << i / 3;
      ASSERT_EQ(out[i + 1], 13) << i / 3;
      ASSERT_EQ(out[i + 2], 255) << i / 3;
    }
  }
}

// A window of the scaled picture holds exactly those pixels of the whole.
TEST(Resample, WindowIsThatPartOfTheWhole) {
  const int w = 90, h = 60;
  Pixels photo = MakePhoto(w, h);
  for (RESAMPLEWINDOW win : {RESAMPLEWINDOW{180, 120, 40, 30, 100, 60}, RESAMPLEWINDOW{45, 100, 0, 20, 45, 50},
                             RESAMPLEWINDOW{200, 33, 199, 32, 1, 1}, RESAMPLEWINDOW{64, 64, 10, 0, 30, 64}}) {
    SCOPED_TRACE(testing::Message() << win.scaledWidth << "x" << win.scaledHeight << " at " << win.left << ","
                                    << win.top);
    Pixels whole = Resample(photo, w, h, WholeResampleWindow(win.scaledWidth, win.scaledHeight));
    Pixels part = Resample(photo, w, h, win);
    ASSERT_EQ(part.size(), size_t(win.width) * win.height * 3);
    for (int y = 0; y < win.height; ++y)
      for (int x = 0; x < 3 * win.width; ++x)
        ASSERT_EQ(part[size_t(y) * 3 * win.width + x],
                  whole[size_t(y + win.top) * 3 * win.scaledWidth + 3 * win.left + x])
            << x / 3 << "," << y;
  }
}

TEST(Resample, RefusesWhatCannotBeMade) {
  Pixels photo = MakePhoto(8, 8);
  for (RESAMPLEWINDOW win : {RESAMPLEWINDOW{0, 8, 0, 0, 0, 8}, RESAMPLEWINDOW{8, 8, 1, 0, 8, 8},
                             RESAMPLEWINDOW{8, 8, -1, 0, 4, 4}, RESAMPLEWINDOW{8, 8, 0, 5, 4, 4}})
    EXPECT_TRUE(Resample(photo, 8, 8, win).empty());
  Pixels big(3 * 4300, 0);
  EXPECT_TRUE(Resample(big, 4300, 1, WholeResampleWindow(100, 1)).empty()) << "a shrink by 43 times";
  EXPECT_FALSE(Resample(big, 4300, 1, WholeResampleWindow(110, 1)).empty()) << "by 39 times";
}

Bytes DibBytes(HGLOBAL dib) {
  const BYTE *p = static_cast<const BYTE *>(GlobalLock(dib));
  Bytes b(p, p + GlobalSize(dib));
  GlobalUnlock(dib);
  return b;
}

HGLOBAL DibHandle(const Bytes &b) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, b.size());
  std::memcpy(GlobalLock(h), b.data(), b.size());
  GlobalUnlock(h);
  return h;
}

// Picture pixel (x, y from the top) of a 24-bit DIB as COLORREF.
LONG PixelOf(HGLOBAL dib, LONG x, LONG y) {
  const BYTE *p = LockDib(dib);
  LONG v = GetDibPixel(p, x, y);
  GlobalUnlock(dib);
  return v;
}

// Pictures of every stored depth come out 24-bit, as their colours do: the
// same as the resampling of a 24-bit copy made pixel by pixel.
TEST(Resample, DibOfEveryDepthIsResampledAsItsColours) {
  for (UINT bits : {1u, 4u, 8u, 24u}) {
    SCOPED_TRACE(testing::Message() << bits << " bits");
    HGLOBAL src = DibHandle(MakeTestDib(21, 13, bits, 5));
    HGLOBAL copy = CreateDib(21, 13, nullptr, 24);
    BYTE colours[kPaletteTableSize];
    const BYTE *s = LockDib(src);
    GetDibPalette(s, colours);
    BYTE *c = LockDib(copy);
    for (LONG y = 0; y < 13; ++y)
      for (LONG x = 0; x < 21; ++x) {
        LONG v = GetDibPixel(s, x, y);
        PutDibPixel(c, x, y, bits == 24 ? v : RGB(colours[3 * v], colours[3 * v + 1], colours[3 * v + 2]));
      }
    GlobalUnlock(copy);
    GlobalUnlock(src);
    RESAMPLEWINDOW win = {50, 30, 3, 2, 40, 25};
    HGLOBAL a = ResampleDib(src, &win), b = ResampleDib(copy, &win);
    ASSERT_TRUE(a && b);
    LONG w = 0, h = 0, depth = 0;
    GetBitmapDimensions(a, &w, &h, &depth, nullptr);
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 25);
    EXPECT_EQ(depth, 24);
    EXPECT_EQ(DibBytes(a), DibBytes(b));
    for (HGLOBAL g : {src, copy, a, b}) GlobalFree(g);
  }
}

// Stored bottom-up, shown top-down: the top of the picture stays on top,
// also in a window of its top part.
TEST(Resample, DibKeepsItsTopOnTop) {
  HGLOBAL src = CreateDib(10, 20, nullptr, 24);
  BYTE *p = LockDib(src);
  for (LONG y = 0; y < 20; ++y)
    for (LONG x = 0; x < 10; ++x) PutDibPixel(p, x, y, y < 10 ? RGB(255, 0, 0) : RGB(0, 0, 255));
  GlobalUnlock(src);
  RESAMPLEWINDOW win = {30, 60, 0, 0, 30, 20};
  HGLOBAL out = ResampleDib(src, &win);
  ASSERT_TRUE(out);
  EXPECT_EQ(PixelOf(out, 0, 0), LONG(RGB(255, 0, 0)));
  EXPECT_EQ(PixelOf(out, 29, 19), LONG(RGB(255, 0, 0)));
  RESAMPLEWINDOW outside = {30, 60, 0, 50, 30, 20};
  EXPECT_EQ(ResampleDib(src, &outside), nullptr);
  GlobalFree(out);
  GlobalFree(src);
}

// ---- quality against libvips ----

namespace fs = std::filesystem;

bool RunQuietly(const std::string &command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::string Scale(int to, int from) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", double(to) / double(from));
  return text;
}

// 'from' resized by vips to w x h (its Lanczos-3 resize); empty when vips
// fails or makes another size.
Pixels VipsResize(const fs::path &from, int fromW, int fromH, const fs::path &to, int w, int h) {
  // One core, beside the other tests.
  if (!RunQuietly("VIPS_CONCURRENCY=1 vips resize '" + from.string() + "' '" + to.string() + "' " + Scale(w, fromW) + " --vscale " +
           Scale(h, fromH) + " --kernel lanczos3"))
    return {};
  Pixels p;
  int gotW = 0, gotH = 0;
  if (!ReadPpm(to.string(), &p, &gotW, &gotH) || gotW != w || gotH != h) return {};
  return p;
}

// A photograph made at 3840x2160 and stored at 1920x1080 (vips); shown at
// 3840x2160 and at 1366x768, our resampling of the stored picture is within
// 0.5 dB of vips' resize of it, both measured against the full-size original
// (at 1366x768: vips' resize of it).
TEST(ResampleQuality, WithinHalfADecibelOfVipsLanczos3) {
  if (!RunQuietly("vips --version")) GTEST_SKIP() << "no vips command";
  fs::path dir = fs::temp_directory_path() / ("kva-resample-" + std::to_string(std::rand()) + "-" +
                                              std::to_string(reinterpret_cast<uintptr_t>(&dir)));
  fs::create_directories(dir);
  const int fullW = 3840, fullH = 2160, storedW = 1920, storedH = 1080;
  Pixels full = MakePhoto(fullW, fullH);
  ASSERT_TRUE(WritePpm((dir / "full.ppm").string(), full, fullW, fullH));
  Pixels stored = VipsResize(dir / "full.ppm", fullW, fullH, dir / "stored.ppm", storedW, storedH);
  ASSERT_FALSE(stored.empty());
  for (auto [w, h] : {std::pair{3840, 2160}, {1366, 768}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    Pixels reference = w == fullW && h == fullH ? full : VipsResize(dir / "full.ppm", fullW, fullH, dir / "reference.ppm", w, h);
    Pixels theirs = VipsResize(dir / "stored.ppm", storedW, storedH, dir / "theirs.ppm", w, h);
    Pixels ours = Resample(stored, storedW, storedH, WholeResampleWindow(w, h));
    ASSERT_FALSE(reference.empty());
    ASSERT_FALSE(theirs.empty());
    double psnrOurs = Psnr(ours, reference), psnrTheirs = Psnr(theirs, reference);
    std::printf("1920x1080 -> %dx%d: ours %.3f dB, vips %.3f dB\n", w, h, psnrOurs, psnrTheirs);
    RecordProperty("psnr_ours_" + std::to_string(w), std::to_string(psnrOurs));
    RecordProperty("psnr_vips_" + std::to_string(w), std::to_string(psnrTheirs));
    EXPECT_GE(psnrOurs, psnrTheirs - 0.5);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
