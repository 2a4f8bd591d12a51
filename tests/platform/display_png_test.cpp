// The headless screen: pixels as the test API reads them and as the PNG
// file holds them (decoded with libpng), for true colour and palette depths.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/posix/display/screen.h"
#include "platform/posix/testing.h"

namespace {

// The tests write known pixels straight into the screen's buffer, save it as a PNG and decode that
// file with libpng, so the writer is checked by an independent reader. Decoded pixels use the same
// 0x00RRGGBB layout as the screen, which allows direct comparison.
struct Decoded {
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;  // 0x00RRGGBB
};

// The format must be set before PNG_IMAGE_SIZE, which derives the buffer size from it. Pixels are
// appended to out, so the caller passes an empty Decoded.
bool DecodePng(const std::string &path, Decoded *out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) return false;
  out->width = static_cast<int>(image.width);
  out->height = static_cast<int>(image.height);
  for (size_t i = 0; i + 2 < bytes.size(); i += 3)
    out->rgb.push_back(uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2]);
  return true;
}

class DisplayPngTest : public testing::Test {
 protected:
  void TearDown() override {
    std::remove(path.c_str());
    KvaTestSetDisplay(640, 480, 24, nullptr);
  }
  // The process id keeps test processes running side by side from sharing a file.
  std::string path = testing::TempDir() + "kva_display_" + std::to_string(getpid()) + ".png";
};

TEST_F(DisplayPngTest, TrueColourRoundTrip) {
  KvaTestSetDisplay(33, 7, 24, nullptr);
  KvaScreen *s = KvaScreenGet();
  ASSERT_EQ(s->width, 33);
  ASSERT_EQ(s->height, 7);
  ASSERT_NE(s->rgb, nullptr);
  // The product wraps at 32 bits and is cut to 24; the odd factor gives all 231 pixels different
  // colours, so a misplaced pixel is noticed. Pixel 1 becomes 0x3779B1.
  for (int i = 0; i < 33 * 7; ++i) s->rgb[i] = uint32_t(i * 2654435761u) & 0xFFFFFF;
  ASSERT_TRUE(KvaTestSaveScreenPng(path.c_str()));
  Decoded d;
  ASSERT_TRUE(DecodePng(path, &d));
  ASSERT_EQ(d.width, 33);
  ASSERT_EQ(d.height, 7);
  for (int i = 0; i < 33 * 7; ++i) ASSERT_EQ(d.rgb[i], s->rgb[i]) << i;
  // Column 32 of row 6 is index 6 * 33 + 32 = 230, the last pixel. Outside the screen the answer
  // is -1, which no 24-bit colour can equal.
  EXPECT_EQ(KvaTestScreenPixel(32, 6), s->rgb[33 * 7 - 1]);
  EXPECT_EQ(KvaTestScreenPixel(33, 0), -1);
  EXPECT_EQ(KvaTestScreenPixel(0, -1), -1);
}

TEST_F(DisplayPngTest, PaletteDepthsShowTheSystemPalette) {
  for (int depth : {1, 4, 8}) {
    KvaTestSetDisplay(16, 2, depth, nullptr);
    KvaScreen *s = KvaScreenGet();
    ASSERT_EQ(s->depth, depth);
    ASSERT_NE(s->index, nullptr);
    int colours = 1 << depth;
    for (int i = 0; i < colours; ++i) s->systemPalette[i] = 0x010203u * uint32_t(i + 1);
    // Indices repeat after 2 or 16 colours; at depth 8 the 32 pixels use entries 0 to 31, the last
    // being 0x204060.
    for (int i = 0; i < 32; ++i) s->index[i] = uint8_t(i % colours);
    ASSERT_TRUE(KvaTestSaveScreenPng(path.c_str()));
    Decoded d;
    ASSERT_TRUE(DecodePng(path, &d));
    for (int i = 0; i < 32; ++i) {
      ASSERT_EQ(d.rgb[i], 0x010203u * uint32_t(i % colours + 1)) << "depth " << depth << " pixel " << i;
    }
    EXPECT_EQ(KvaTestScreenPixel(1, 0), 0x010203 * 2);  // index 1
  }
}

TEST_F(DisplayPngTest, UnwritablePathFails) {
  EXPECT_FALSE(KvaTestSaveScreenPng("/nonexistent-dir/x.png"));
}

}  // namespace
