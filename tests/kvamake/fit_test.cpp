// Pictures of every format fitted to a target screen: stored sizes for each
// fit, the crop's focus, orientation on JPEG and HEIC, Display P3 colours
// converted to sRGB, and the sources refused before they are decoded. Every
// picture is encoded here, with libvips and libheif.
#include <gtest/gtest.h>
#include <libheif/heif.h>
#include <vips/vips.h>

#include <cmath>

#include "fixtures.h"
#include "import.h"

using namespace kvamake;

namespace {

const Origin kAt{"show.toml", 7};

void StartVips() {
  static bool started = VIPS_INIT("kvamake-test") == 0;
  ASSERT_TRUE(started);
}

// RGB pixels encoded by libvips in the format of `suffix` (".jpg", ".webp",
// ...); `profile` names a built-in profile ("p3") the pixels are converted
// to and tagged with.
Bytes Encode(int w, int h, const Bytes &rgb, const std::string &suffix, const char *profile = nullptr) {
  VipsImage *im = vips_image_new_from_memory_copy(rgb.data(), rgb.size(), w, h, 3, VIPS_FORMAT_UCHAR);
  EXPECT_NE(im, nullptr);
  if (profile) {
    VipsImage *out = nullptr;
    EXPECT_EQ(vips_icc_transform(im, &out, profile, "input_profile", "srgb", "embedded", FALSE, nullptr), 0)
        << vips_error_buffer();
    g_object_unref(im);
    im = out;
  }
  void *buf = nullptr;
  size_t len = 0;
  int r = 0;
  if (suffix == ".avif")
    r = vips_heifsave_buffer(im, &buf, &len, "compression", VIPS_FOREIGN_HEIF_COMPRESSION_AV1, "Q", 90, nullptr);
  else if (suffix == ".heic")
    r = vips_heifsave_buffer(im, &buf, &len, "Q", 90, nullptr);
  else
    r = vips_image_write_to_buffer(im, (suffix + (suffix == ".jpg" ? "[Q=95]" : "")).c_str(), &buf, &len, nullptr);
  EXPECT_EQ(r, 0) << suffix << ": " << vips_error_buffer();
  g_object_unref(im);
  Bytes out(static_cast<uint8_t *>(buf), static_cast<uint8_t *>(buf) + len);
  g_free(buf);
  return out;
}

// A HEIC of RGB pixels whose container says to show it turned by `orientation`.
Bytes OrientedHeic(int w, int h, const Bytes &rgb, int orientation) {
  heif_context *ctx = heif_context_alloc();
  heif_encoder *encoder = nullptr;
  EXPECT_EQ(heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code, heif_error_Ok);
  heif_encoder_set_lossy_quality(encoder, 95);
  heif_image *image = nullptr;
  heif_image_create(w, h, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
  heif_image_add_plane(image, heif_channel_interleaved, w, h, 8);
  int stride = 0;
  uint8_t *plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  for (int y = 0; y < h; y++) memcpy(plane + static_cast<size_t>(y) * stride, &rgb[static_cast<size_t>(y) * w * 3], static_cast<size_t>(w) * 3);
  heif_encoding_options *options = heif_encoding_options_alloc();
  options->image_orientation = static_cast<heif_orientation>(orientation);
  EXPECT_EQ(heif_context_encode_image(ctx, image, encoder, options, nullptr).code, heif_error_Ok);
  heif_encoding_options_free(options);
  heif_encoder_release(encoder);
  heif_image_release(image);
  struct Sink {
    static heif_error Write(heif_context *, const void *data, size_t size, void *user) {
      auto *out = static_cast<Bytes *>(user);
      out->insert(out->end(), static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + size);
      return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
    }
  };
  heif_writer writer{1, Sink::Write};
  Bytes out;
  EXPECT_EQ(heif_context_write(ctx, &writer, &out).code, heif_error_Ok);
  heif_context_free(ctx);
  return out;
}

// w x h RGB: the left half `left`, the right half `right` (0xRRGGBB).
Bytes Halves(int w, int h, uint32_t left, uint32_t right) {
  Bytes rgb(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint32_t c = x < w / 2 ? left : right;
      for (int k = 0; k < 3; k++) rgb[(static_cast<size_t>(y) * w + x) * 3 + k] = static_cast<uint8_t>(c >> (16 - 8 * k));
    }
  return rgb;
}

uint32_t Pixel(const Rgba &p, int x, int y) {
  const uint8_t *q = &p.pixels[(static_cast<size_t>(y) * p.width + x) * 4];
  return static_cast<uint32_t>(q[0] << 16 | q[1] << 8 | q[2]);
}

int Distance(uint32_t a, uint32_t b) {
  int d = 0;
  for (int s = 0; s < 24; s += 8) d = std::max(d, std::abs(static_cast<int>((a >> s) & 255) - static_cast<int>((b >> s) & 255)));
  return d;
}

TEST(Fit, EveryFormatAndFitGivesTheExactStoredSize) {
  StartVips();
  // A 200x150 source (4:3) and a 50x20 one for an 80x45 screen (16:9).
  const Bytes big = Halves(200, 150, 0xC03020, 0x2040C0), small = Halves(50, 20, 0xC03020, 0x2040C0);
  struct Format {
    const char *suffix;
    Bytes big, small;
  };
  std::vector<Format> formats;
  for (const char *s : {".jpg", ".png", ".gif", ".webp", ".tif", ".heic", ".avif"})
    formats.push_back({s, Encode(200, 150, big, s), Encode(50, 20, small, s)});
  auto bmp = [](int w, int h, const Bytes &rgb) {
    Bytes rows;
    size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~size_t(3);
    for (int y = h - 1; y >= 0; y--) {
      for (int x = 0; x < w; x++)
        for (int k = 2; k >= 0; k--) rows.push_back(rgb[(static_cast<size_t>(y) * w + x) * 3 + k]);
      rows.resize(rows.size() + stride - static_cast<size_t>(w) * 3, 0);
    }
    return fixtures::Bmp(w, h, 24, 0, {}, rows);
  };
  formats.push_back({".bmp", bmp(200, 150, big), bmp(50, 20, small)});

  struct Case {
    FitMode mode;
    bool small;
    int width, height;
  };
  const Case cases[] = {
      {FitMode::Contain, false, 60, 45}, {FitMode::Cover, false, 80, 45}, {FitMode::None, false, 200, 150},
      {FitMode::Width, false, 80, 45},   {FitMode::Height, false, 60, 45},
      // A picture smaller than the screen: contain keeps it, cover and width scale it up.
      {FitMode::Contain, true, 50, 20},  {FitMode::Cover, true, 80, 45},  {FitMode::None, true, 50, 20},
      {FitMode::Width, true, 80, 32},    {FitMode::Height, true, 80, 45},
  };
  for (const Format &f : formats) {
    SCOPED_TRACE(f.suffix);
    EXPECT_EQ(PictureFormatName(f.big), f.suffix == std::string(".jpg")    ? "JPEG"
                                        : f.suffix == std::string(".tif")  ? "TIFF"
                                        : f.suffix == std::string(".webp") ? "WebP"
                                        : f.suffix == std::string(".heic") ? "HEIC"
                                                                           : [&] {
                                                                               std::string n = f.suffix + 1;
                                                                               for (char &c : n) c = static_cast<char>(toupper(c));
                                                                               return n;
                                                                             }());
    for (const Case &c : cases) {
      SCOPED_TRACE(static_cast<int>(c.mode) * 10 + c.small);
      Fit fit{c.mode, 80, 45, 0.5, 0.5};
      Rgba p = LoadPicture(c.small ? f.small : f.big, fit, kAt);
      EXPECT_EQ(p.width, c.width);
      EXPECT_EQ(p.height, c.height);
      ASSERT_EQ(p.pixels.size(), static_cast<size_t>(p.width) * p.height * 4);
      // Left and right still show the two halves (the crop is centred).
      EXPECT_LE(Distance(Pixel(p, p.width / 8, p.height / 2), 0xC03020), 24);
      EXPECT_LE(Distance(Pixel(p, p.width * 7 / 8, p.height / 2), 0x2040C0), 24);
      Bytes dib = MakeDib(p, 0, 24, kAt);
      EXPECT_EQ(Get32(dib.data() + 4), static_cast<uint32_t>(c.width));
      EXPECT_EQ(Get32(dib.data() + 8), static_cast<uint32_t>(c.height));
    }
  }
}

TEST(Fit, TheFocusChoosesTheCrop) {
  StartVips();
  // 400x100, red left and blue right, cover on 160x90: scaled to 360x90.
  Bytes png = Encode(400, 100, Halves(400, 100, 0xFF0000, 0x0000FF), ".png");
  const std::pair<double, uint32_t> cases[] = {{0.0, 0xFF0000}, {1.0, 0x0000FF}};
  for (auto &[focus, colour] : cases) {
    Rgba p = LoadPicture(png, Fit{FitMode::Cover, 160, 90, focus, 0.5}, kAt);
    ASSERT_EQ(p.width, 160);
    ASSERT_EQ(p.height, 90);
    for (int x : {0, 80, 159}) EXPECT_LE(Distance(Pixel(p, x, 45), colour), 2) << focus << " " << x;
  }
  // Centred, the middle of the picture is the middle of the crop.
  Rgba centred = LoadPicture(png, Fit{FitMode::Cover, 160, 90, 0.5, 0.5}, kAt);
  EXPECT_LE(Distance(Pixel(centred, 70, 45), 0xFF0000), 2);
  EXPECT_LE(Distance(Pixel(centred, 90, 45), 0x0000FF), 2);
  FittedSize s = FitPicture(400, 100, Fit{FitMode::Cover, 160, 90, 0.25, 0.5});
  EXPECT_EQ(s.scaledWidth, 360);
  EXPECT_EQ(s.left, 10);  // centre at 90 of 360
}

TEST(Fit, OrientationOneToEightOnJpegAndHeic) {
  StartVips();
  // 64x32: quadrants red, green (top), blue, white (bottom); corners once upright.
  const int W = 64, H = 32;
  Bytes rgb(W * H * 3);
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      uint32_t c = y < H / 2 ? (x < W / 2 ? 0xFF0000 : 0x00FF00) : (x < W / 2 ? 0x0000FF : 0xFFFFFF);
      for (int k = 0; k < 3; k++) rgb[(y * W + x) * 3 + k] = static_cast<uint8_t>(c >> (16 - 8 * k));
    }
  const char *corners[9] = {"", "RGBW", "GRWB", "WBGR", "BWRG", "RBGW", "BRWG", "WGBR", "GWRB"};
  auto name = [](uint32_t c) {
    const std::pair<char, uint32_t> named[] = {{'R', 0xFF0000}, {'G', 0x00FF00}, {'B', 0x0000FF}, {'W', 0xFFFFFF}};
    for (auto &[n, v] : named)
      if (Distance(c, v) < 60) return n;
    return '?';
  };
  for (int orientation = 1; orientation <= 8; orientation++) {
    const std::pair<const char *, Bytes> files[] = {{"JPEG", fixtures::Jpeg(W, H, rgb, orientation)},
                                                    {"HEIC", OrientedHeic(W, H, rgb, orientation)}};
    for (auto &[format, file] : files) {
      SCOPED_TRACE(std::string(format) + " " + std::to_string(orientation));
      // Fitted into 20x20: the upright picture decides the shape.
      Rgba p = LoadPicture(file, Fit{FitMode::Contain, 20, 20, 0.5, 0.5}, kAt);
      bool swapped = orientation >= 5;
      ASSERT_EQ(p.width, swapped ? 10 : 20);
      ASSERT_EQ(p.height, swapped ? 20 : 10);
      int qx = p.width / 4, qy = p.height / 4;
      std::string got = {name(Pixel(p, qx, qy)), name(Pixel(p, 3 * qx, qy)), name(Pixel(p, qx, 3 * qy)),
                         name(Pixel(p, 3 * qx, 3 * qy))};
      EXPECT_EQ(got, corners[orientation]);
    }
  }
}

TEST(Fit, DisplayP3ColoursComeOutAsTheirSrgbSelves) {
  StartVips();
  const uint32_t colours[] = {0xC83C28, 0x28A05A, 0x465AC8, 0x808080, 0xF0E0D0};
  const int N = static_cast<int>(std::size(colours)), S = 8;
  Bytes rgb(static_cast<size_t>(N) * S * S * 3);
  for (int y = 0; y < S; y++)
    for (int x = 0; x < N * S; x++)
      for (int k = 0; k < 3; k++) rgb[(static_cast<size_t>(y) * N * S + x) * 3 + k] = static_cast<uint8_t>(colours[x / S] >> (16 - 8 * k));
  Bytes p3 = Encode(N * S, S, rgb, ".png", "p3");
  // Read as is, the P3 numbers are not the sRGB ones (so the check below can fail).
  {
    VipsImage *raw = vips_image_new_from_buffer(p3.data(), p3.size(), "", nullptr);
    ASSERT_NE(raw, nullptr);
    double *v = nullptr;
    int n = 0;
    ASSERT_EQ(vips_getpoint(raw, &v, &n, S / 2, S / 2, nullptr), 0);
    EXPECT_GT(std::abs(v[0] - 0xC8), 8);
    g_free(v);
    g_object_unref(raw);
  }
  Rgba p = LoadPicture(p3, Fit{FitMode::None}, kAt);
  ASSERT_EQ(p.width, N * S);
  for (int i = 0; i < N; i++) EXPECT_LE(Distance(Pixel(p, i * S + S / 2, S / 2), colours[i]), 2) << i;
}

TEST(Fit, HugeDeclaredSizesAreRefusedBeforeDecoding) {
  StartVips();
  // A PNG whose header declares 100000 x 100000 (one row follows, the rest is missing).
  Bytes png = fixtures::Png(1, 1, {1, 2, 3, 255});
  for (size_t at : {16u, 20u}) png[at] = 0, png[at + 1] = 0x01, png[at + 2] = 0x86, png[at + 3] = 0xA0;  // 100000
  uint32_t crc = 0xFFFFFFFFu;  // the IHDR chunk's CRC over type and data
  for (size_t i = 12; i < 29; i++) {
    crc ^= png[i];
    for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  crc ^= 0xFFFFFFFFu;
  for (int k = 0; k < 4; k++) png[29 + static_cast<size_t>(k)] = static_cast<uint8_t>(crc >> (24 - 8 * k));
  // A lossless WebP whose header declares 12000 x 12000 (144 megapixels): the
  // 14-bit sides less one follow the image chunk's signature byte.
  VipsImage *one = vips_image_new_from_memory_copy("\1\2\3", 3, 1, 1, 3, VIPS_FORMAT_UCHAR);
  void *buf = nullptr;
  size_t len = 0;
  ASSERT_EQ(vips_webpsave_buffer(one, &buf, &len, "lossless", TRUE, "strip", TRUE, nullptr), 0);
  g_object_unref(one);
  Bytes webp(static_cast<uint8_t *>(buf), static_cast<uint8_t *>(buf) + len);
  g_free(buf);
  std::string text(webp.begin(), webp.end());
  size_t vp8l = text.find("VP8L");
  ASSERT_NE(vp8l, std::string::npos);
  uint32_t bits = Get32(&webp[vp8l + 9]);
  Put32(webp, vp8l + 9, (bits & ~0x0FFFFFFFu) | 11999u | 11999u << 14);
  if (text.compare(12, 4, "VP8X") == 0)  // the extended header's canvas (24 bits a side, less one) too
    for (size_t at : {24u, 27u}) webp[at] = 11999 & 255, webp[at + 1] = 11999 >> 8, webp[at + 2] = 0;
  for (const Bytes *file : {&png, &webp}) {
    try {
      LoadPicture(*file, Fit{FitMode::Contain, 1920, 1080, 0.5, 0.5}, kAt);
      ADD_FAILURE() << "accepted";
    } catch (const Failure &f) {
      EXPECT_NE(std::string(f.what()).find("picture too large"), std::string::npos) << f.what();
      EXPECT_EQ(f.line, 7);
    }
  }
  // Stored with fit "none", a picture may be at most 8192 a side.
  Bytes wide = Encode(8200, 2, Bytes(8200 * 2 * 3, 9), ".png");
  EXPECT_THROW(LoadPicture(wide, Fit{FitMode::None}, kAt), Failure);
  EXPECT_EQ(LoadPicture(wide, Fit{FitMode::Contain, 1920, 1080, 0.5, 0.5}, kAt).width, 1920);
}

}  // namespace
