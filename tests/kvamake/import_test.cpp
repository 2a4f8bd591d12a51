// The importers: pictures of every format to packed DIBs (orientation, alpha,
// palettes, limits, damaged files), sounds to the stored forms, texts to cp1252.
#include <gtest/gtest.h>

#include <cmath>

#include "fixtures.h"
#include "imaging/dib.h"
#include "import.h"

using namespace kvamake;

namespace {

const Origin kAt{"show.toml", 9};

// The RGB of a decoded picture at (x, y).
uint32_t At(const Rgba &p, int x, int y) {
  const uint8_t *q = &p.pixels[(static_cast<size_t>(y) * p.width + x) * 4];
  return static_cast<uint32_t>(q[0] << 16 | q[1] << 8 | q[2]);
}

// The nearest of red, green, blue, white to a colour (JPEG is lossy).
char Nearest(uint32_t rgb) {
  const std::pair<char, uint32_t> named[] = {{'R', 0xFF0000}, {'G', 0x00FF00}, {'B', 0x0000FF}, {'W', 0xFFFFFF}};
  char best = '?';
  int bestDistance = 1 << 30;
  for (auto &[c, v] : named) {
    int d = 0;
    for (int s = 0; s < 24; s += 8) d += std::abs(static_cast<int>((rgb >> s) & 255) - static_cast<int>((v >> s) & 255));
    if (d < bestDistance) bestDistance = d, best = c;
  }
  return best;
}

TEST(Pictures, JpegOrientationIsApplied) {
  // 32x16: quadrants red, green (top), blue, white (bottom).
  const int W = 32, H = 16;
  Bytes rgb(W * H * 3);
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      uint32_t c = y < H / 2 ? (x < W / 2 ? 0xFF0000 : 0x00FF00) : (x < W / 2 ? 0x0000FF : 0xFFFFFF);
      for (int k = 0; k < 3; k++) rgb[(y * W + x) * 3 + k] = static_cast<uint8_t>(c >> (16 - 8 * k));
    }
  // Orientation: corners TL, TR, BL, BR once turned upright.
  const std::pair<int, const char *> cases[] = {{0, "RGBW"}, {1, "RGBW"}, {2, "GRWB"}, {3, "WBGR"}, {4, "BWRG"},
                                                {5, "RBGW"}, {6, "BRWG"}, {7, "WGBR"}, {8, "GWRB"}};
  for (auto &[orientation, corners] : cases) {
    SCOPED_TRACE(orientation);
    Rgba p = DecodePicture(fixtures::Jpeg(W, H, rgb, orientation), kAt);
    bool swapped = orientation >= 5;
    ASSERT_EQ(p.width, swapped ? H : W);
    ASSERT_EQ(p.height, swapped ? W : H);
    int qx = p.width / 4, qy = p.height / 4;
    std::string got = {Nearest(At(p, qx, qy)), Nearest(At(p, 3 * qx, qy)), Nearest(At(p, qx, 3 * qy)),
                       Nearest(At(p, 3 * qx, 3 * qy))};
    EXPECT_EQ(got, corners);
  }
}

TEST(Pictures, AlphaIsCompositedOverTheBackground) {
  // Opaque red, half-transparent white, fully transparent green.
  Bytes rgba = {255, 0, 0, 255, 255, 255, 255, 128, 0, 255, 0, 0};
  Bytes dib = MakeDib(DecodePicture(fixtures::Png(3, 1, rgba), kAt), 0x400000 /* blue 0x40 */, 24, kAt);
  EXPECT_EQ(GetDibPixel(dib.data(), 0, 0), 0x0000FF);               // COLORREF red
  EXPECT_EQ(GetDibPixel(dib.data(), 1, 0), 0xA08080);               // white half over 0x000040
  EXPECT_EQ(GetDibPixel(dib.data(), 2, 0), 0x400000);               // the background
}

TEST(Pictures, DibsAreBottomUpWithPaddedRows) {
  Bytes rgba(5 * 2 * 4, 255);
  for (int x = 0; x < 5; x++) rgba[static_cast<size_t>(x) * 4 + 1] = 0;  // top row magenta
  Bytes dib = MakeDib(DecodePicture(fixtures::Png(5, 2, rgba), kAt), 0, 24, kAt);
  ASSERT_EQ(dib.size(), 40u + 2 * 16);  // stride 15 padded to 16
  EXPECT_EQ(Get32(dib.data() + 20), 32u);
  EXPECT_EQ(dib[40 + 16 + 1], 0);       // the second stored row is the top one
  EXPECT_EQ(dib[40 + 1], 255);
  EXPECT_EQ(GetDibPixel(dib.data(), 4, 0), 0xFF00FF);
}

TEST(Pictures, PalettedSourcesKeepTheirPaletteAtEightBits) {
  Bytes palette = {10, 20, 30, 255, 200, 100, 50, 255, 0, 0, 0, 0};
  Bytes indices = {0, 1, 2, 1};
  Bytes dib = MakeDib(DecodePicture(fixtures::PalettePng(2, 2, palette, indices), kAt), 0x00FF00, 8, kAt);
  EXPECT_EQ(Get16(dib.data() + 14), 8u);
  EXPECT_EQ(dib.size(), 40u + 1024 + 2 * 4);
  EXPECT_EQ(GetDibPixel(dib.data(), 0, 0), 0);
  EXPECT_EQ(GetDibPixel(dib.data(), 1, 0), 1);
  EXPECT_EQ(GetDibPixel(dib.data(), 0, 1), 2);
  BYTE table[kPaletteTableSize];
  EXPECT_EQ(GetDibPalette(dib.data(), table), 256);
  EXPECT_EQ(table[3], 200);   // entry 1 red
  EXPECT_EQ(table[7], 0xFF);  // the transparent entry became the background (green)
}

TEST(Pictures, QuantisationKeepsColoursClose) {
  const int W = 64, H = 64;
  Bytes rgba(W * H * 4);
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      uint8_t *p = &rgba[(y * W + x) * 4];
      p[0] = static_cast<uint8_t>(x * 4), p[1] = static_cast<uint8_t>(y * 4), p[2] = static_cast<uint8_t>((x + y) * 2), p[3] = 255;
    }
  Bytes dib = MakeDib(DecodePicture(fixtures::Png(W, H, rgba), kAt), 0, 8, kAt);
  ASSERT_EQ(Get16(dib.data() + 14), 8u);
  BYTE table[kPaletteTableSize];
  GetDibPalette(dib.data(), table);
  double error = 0;
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      LONG i = GetDibPixel(dib.data(), x, y);
      for (int k = 0; k < 3; k++) error += std::abs(table[i * 3 + k] - rgba[(y * W + x) * 4 + k]);
    }
  EXPECT_LT(error / (W * H * 3), 6.0);
}

TEST(Pictures, GifFirstFrameOnItsCanvas) {
  std::vector<GifColorType> colours = {{255, 0, 0}, {0, 0, 255}, {9, 9, 9}};
  // A 2x1 frame at (1, 1) of a 4x3 screen; index 2 transparent.
  Rgba p = DecodePicture(fixtures::Gif(4, 3, 1, 1, 2, 1, colours, {1, 2}, 2), kAt);
  ASSERT_EQ(p.width, 4);
  ASSERT_EQ(p.height, 3);
  EXPECT_EQ(At(p, 1, 1), 0x0000FFu);
  EXPECT_EQ(p.pixels[(1 * 4 + 2) * 4 + 3], 0);  // transparent index
  EXPECT_EQ(p.pixels[3], 0);                    // outside the frame
  Bytes dib = MakeDib(p, 0x00FF00, 8, kAt);     // stays paletted
  BYTE table[kPaletteTableSize];
  GetDibPalette(dib.data(), table);
  LONG outside = GetDibPixel(dib.data(), 0, 0);
  EXPECT_EQ(table[outside * 3 + 1], 255);       // shows the background
}

// Stored rows for the BMP cases: a 3x2 picture whose top row is red, green,
// blue and whose bottom row is white, black, red.
struct BmpCase {
  const char *name;
  Bytes file;
};

std::vector<BmpCase> BmpCases() {
  const Bytes bgra = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0};  // R G B W K
  std::vector<BmpCase> cases;
  // 8 bits: bottom-up, rows padded to 4.
  cases.push_back({"8-bit", fixtures::Bmp(3, 2, 8, 0, bgra, {3, 4, 0, 0, 0, 1, 2, 0})});
  // 4 bits.
  cases.push_back({"4-bit", fixtures::Bmp(3, 2, 4, 0, bgra, {0x34, 0x00, 0, 0, 0x01, 0x20, 0, 0})});
  // 24 bits, top-down (negative height).
  Bytes top = {0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0};
  Bytes bottom = {255, 255, 255, 0, 0, 0, 0, 0, 255, 0, 0, 0};
  Bytes rows = top;
  rows.insert(rows.end(), bottom.begin(), bottom.end());
  cases.push_back({"24-bit top-down", fixtures::Bmp(3, -2, 24, 0, {}, rows)});
  // 32 bits BI_BITFIELDS with red in the low byte (R G B X order).
  Bytes rows32 = {255, 255, 255, 0, 0, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0};
  cases.push_back({"32-bit bitfields", fixtures::Bmp(3, 2, 32, 3, {}, rows32, {0xFF, 0xFF00, 0xFF0000})});
  // 16 bits 5-6-5 bitfields.
  auto px = [](Bytes &b, uint32_t v) { fixtures::Le16(b, v); };
  Bytes rows16;
  for (uint32_t v : {0xFFFFu, 0x0000u, 0xF800u}) px(rows16, v);
  px(rows16, 0);
  for (uint32_t v : {0xF800u, 0x07E0u, 0x001Fu}) px(rows16, v);
  px(rows16, 0);
  cases.push_back({"16-bit 565", fixtures::Bmp(3, 2, 16, 3, {}, rows16, {0xF800, 0x07E0, 0x001F})});
  return cases;
}

TEST(Pictures, BmpDepthsAndRowOrders) {
  for (const BmpCase &c : BmpCases()) {
    SCOPED_TRACE(c.name);
    Rgba p = DecodePicture(c.file, kAt);
    ASSERT_EQ(p.width, 3);
    ASSERT_EQ(p.height, 2);
    EXPECT_EQ(At(p, 0, 0), 0xFF0000u);
    EXPECT_EQ(At(p, 1, 0), 0x00FF00u);
    EXPECT_EQ(At(p, 2, 0), 0x0000FFu);
    EXPECT_EQ(At(p, 0, 1), 0xFFFFFFu);
    EXPECT_EQ(At(p, 1, 1), 0x000000u);
    EXPECT_EQ(At(p, 2, 1), 0xFF0000u);
    EXPECT_EQ(p.pixels[3], 255);  // 32-bit BI_RGB-style padding byte is not alpha
  }
  // 1 bit: the leftmost pixel is the top bit.
  Rgba one = DecodePicture(fixtures::Bmp(9, 1, 1, 0, {0, 0, 0, 0, 255, 255, 255, 0}, {0x80, 0x80, 0, 0}), kAt);
  EXPECT_EQ(At(one, 0, 0), 0xFFFFFFu);
  EXPECT_EQ(At(one, 1, 0), 0u);
  EXPECT_EQ(At(one, 8, 0), 0xFFFFFFu);
}

TEST(Pictures, DamagedAndOversizedFilesAreErrors) {
  Bytes good = fixtures::Bmp(3, 2, 24, 0, {}, Bytes(24, 0));
  Bytes truncated(good.begin(), good.end() - 1);
  Bytes hugeBmp = fixtures::Bmp(100000, 1, 24, 0, {}, Bytes(300000, 0));
  Bytes badOffset = good;
  badOffset[10] = 0xFF, badOffset[11] = 0xFF, badOffset[12] = 0xFF;
  Bytes rle = good;
  rle[14 + 16] = 1;  // BI_RLE8
  Bytes png = fixtures::Png(4, 4, Bytes(64, 255));
  Bytes brokenPng(png.begin(), png.begin() + static_cast<long>(png.size()) / 2);
  Bytes jpeg = fixtures::Jpeg(16, 16, Bytes(16 * 16 * 3, 128), 0);
  Bytes brokenJpeg(jpeg.begin(), jpeg.begin() + 200);
  Bytes noise(64 * 64 * 3);
  for (size_t i = 0; i < noise.size(); i++) noise[i] = static_cast<uint8_t>(i * 7919 % 251);
  Bytes fullJpeg = fixtures::Jpeg(64, 64, noise, 0);
  Bytes cutJpeg(fullJpeg.begin(), fullJpeg.begin() + static_cast<long>(fullJpeg.size() * 3 / 4));
  const std::pair<const char *, Bytes> cases[] = {
      {"pixel rows run past the end", truncated}, {"too large", hugeBmp}, {"pixel rows run past the end", badOffset},
      {"unsupported compression", rle},           {"bad PNG", brokenPng}, {"bad JPEG", brokenJpeg},
      {"the data ends early", cutJpeg},
      {"not a JPEG, PNG, GIF, BMP, WebP, TIFF, HEIC or AVIF", Bytes{'h', 'i'}},
  };
  for (auto &[words, file] : cases) {
    SCOPED_TRACE(words);
    try {
      MakeDib(DecodePicture(file, kAt), 0, 24, kAt);
      ADD_FAILURE() << "accepted";
    } catch (const Failure &f) {
      EXPECT_NE(std::string(f.what()).find(words), std::string::npos) << f.what();
      EXPECT_EQ(f.line, 9);
    }
  }
  EXPECT_THROW(CheckPictureSize(10001, 10000, kAt), Failure);  // just over 100 megapixels
  EXPECT_THROW(CheckPictureSize(0, 10, kAt), Failure);
  EXPECT_NO_THROW(CheckPictureSize(10000, 10000, kAt));
}

TEST(Sounds, WaveFormsAreStoredAsPcm) {
  // 16-bit stereo kept as it is.
  Bytes s16 = {0x01, 0x00, 0xFF, 0x7F, 0x00, 0x80, 0x34, 0x12};
  Sound a = ImportSoundBytes(fixtures::Wav(1, 2, 22050, 16, s16), kAt);
  EXPECT_STREQ(a.kind, "wave");
  ASSERT_EQ(a.data.size(), 16u + 8);
  EXPECT_EQ(Get16(a.data.data()), 1u);
  EXPECT_EQ(Get16(a.data.data() + 2), 2u);
  EXPECT_EQ(Get32(a.data.data() + 4), 22050u);
  EXPECT_EQ(Get32(a.data.data() + 8), 22050u * 4);
  EXPECT_EQ(Get16(a.data.data() + 12), 4u);
  EXPECT_EQ(Get16(a.data.data() + 14), 16u);
  EXPECT_TRUE(std::equal(s16.begin(), s16.end(), a.data.begin() + 16));
  // 8-bit kept.
  Sound b = ImportSoundBytes(fixtures::Wav(1, 1, 8000, 8, {0, 128, 255}), kAt);
  EXPECT_EQ(Get16(b.data.data() + 14), 8u);
  EXPECT_EQ(b.data.size(), 19u);
  // 24-bit becomes 16-bit: the top two bytes of each sample.
  Sound c = ImportSoundBytes(fixtures::Wav(1, 1, 8000, 24, {0x11, 0x22, 0x33, 0xFF, 0xFF, 0x80}), kAt);
  EXPECT_EQ(Get16(c.data.data() + 14), 16u);
  EXPECT_EQ(Get16(c.data.data() + 12), 2u);
  ASSERT_EQ(c.data.size(), 16u + 4);
  EXPECT_EQ(Get16(c.data.data() + 16), 0x3322u);
  EXPECT_EQ(Get16(c.data.data() + 18), 0x80FFu);
  // Float: full scale, clipped, and NaN as silence.
  Bytes f;
  for (float v : {1.0f, -2.0f, 0.5f, NAN}) {
    f.resize(f.size() + 4);
    memcpy(f.data() + f.size() - 4, &v, 4);
  }
  Sound d = ImportSoundBytes(fixtures::Wav(3, 1, 8000, 32, f), kAt);
  ASSERT_EQ(d.data.size(), 16u + 8);
  EXPECT_EQ(static_cast<int16_t>(Get16(d.data.data() + 16)), 32767);
  EXPECT_EQ(static_cast<int16_t>(Get16(d.data.data() + 18)), -32767);
  EXPECT_EQ(static_cast<int16_t>(Get16(d.data.data() + 20)), 16384);
  EXPECT_EQ(static_cast<int16_t>(Get16(d.data.data() + 22)), 0);
}

TEST(Sounds, MidiIsKeptAndBadFilesAreErrors) {
  Sound m = ImportSoundBytes(fixtures::Midi(), kAt);
  EXPECT_STREQ(m.kind, "midi");
  EXPECT_EQ(m.data, fixtures::Midi());
  Bytes shortTrack = fixtures::Midi();
  shortTrack.resize(shortTrack.size() - 3);
  Bytes twoTracks = fixtures::Midi();
  twoTracks[11] = 2;  // format 0 with two tracks
  Bytes noData = fixtures::Wav(1, 1, 8000, 16, {});
  const std::pair<const char *, Bytes> cases[] = {
      {"runs past the end", shortTrack},
      {"wrong number of tracks", twoTracks},
      {"no samples", noData},
      {"sample rate", fixtures::Wav(1, 2, 800000, 16, Bytes(12, 0))},
      {"bad WAV", fixtures::Wav(2, 1, 8000, 4, Bytes(4, 0))},  // ADPCM without its coefficients
      {"sample rate", fixtures::Wav(1, 1, 500, 16, Bytes(4, 0))},
      {"not a WAV or standard MIDI", Bytes{'O', 'g', 'g', 'S'}},
  };
  for (auto &[words, file] : cases) {
    SCOPED_TRACE(words);
    try {
      ImportSoundBytes(file, kAt);
      ADD_FAILURE() << "accepted";
    } catch (const Failure &f) {
      EXPECT_NE(std::string(f.what()).find(words), std::string::npos) << f.what();
    }
  }
}

TEST(Texts, Cp1252BothWays) {
  const std::string utf8 = "caf\xC3\xA9 \xE2\x82\xAC 5\n\xE2\x80\x9Cquoted\xE2\x80\x9D";
  std::string stored = ToCp1252(utf8, kAt, true);
  EXPECT_EQ(stored, "caf\xE9 \x80 5\r\n\x93quoted\x94");
  EXPECT_EQ(FromCp1252(stored, true), utf8);
  EXPECT_EQ(ToCp1252("a\r\nb", kAt, true), "a\r\nb");  // no doubled CR
  // Every byte survives a trip through UTF-8.
  std::string all;
  for (int b = 1; b < 256; b++) all += static_cast<char>(b);
  EXPECT_EQ(ToCp1252(FromCp1252(all, false), kAt, false), all);
  try {
    ToCp1252("one\ntwo\nthree \xF0\x9F\x98\x80", kAt, true);
    ADD_FAILURE();
  } catch (const Failure &f) {
    EXPECT_EQ(f.line, 11);
    EXPECT_NE(std::string(f.what()).find("U+1F600"), std::string::npos);
  }
  EXPECT_THROW(ToCp1252("bad \xC3", kAt, true), Failure);
  EXPECT_THROW(ToCp1252("overlong \xC0\xAF", kAt, true), Failure);
}

}  // namespace
