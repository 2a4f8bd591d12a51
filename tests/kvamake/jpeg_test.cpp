// Photographs stored as JPEG: which pictures kvamake stores so, the stored
// stream's quality against the DIB it replaces, what info and extract say of
// it, the player's decoder on damaged and hostile streams, and the pictures
// the player shows for whole and damaged streams.
#include <gtest/gtest.h>

#include <png.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include "extension.h"
#include "fixtures.h"
#include "imaging/dib.h"
#include "imaging/jpeg.h"
#include "saver.h"
#include "showfile/extension.h"
#include "store_jpeg.h"
#include "support/photo.h"

using namespace kvamake;
using fixtures::Kvamake;
using fixtures::Result;
using fixtures::Frame;
using fixtures::ReadFrame;
using fixtures::TempDir;

namespace {

constexpr int kW = 320, kH = 240;

Bytes PhotoRgb(int w = kW, int h = kH) {
  std::vector<uint8_t> p = MakePhoto(w, h);
  return Bytes(p.begin(), p.end());
}

Bytes ToRgba(const Bytes &rgb) {
  Bytes out;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) out.insert(out.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
  return out;
}

// The pixels of a packed DIB in memory, as RGB top-down (24 bits only).
Bytes DibRgb(const Bytes &dib) {
  if (dib.size() < 40) return {};
  int32_t w, h;
  uint16_t bits;
  std::memcpy(&w, dib.data() + 4, 4);
  std::memcpy(&h, dib.data() + 8, 4);
  std::memcpy(&bits, dib.data() + 14, 2);
  if (bits != 24) return {};
  const size_t stride = (size_t(w) * 3 + 3) / 4 * 4;
  Bytes out;
  for (int y = 0; y < h; y++) {
    const uint8_t *row = dib.data() + 40 + size_t(h - 1 - y) * stride;
    for (int x = 0; x < w; x++) out.insert(out.end(), {row[x * 3 + 2], row[x * 3 + 1], row[x * 3]});
  }
  return out;
}

Bytes HandleBytes(HGLOBAL memory) {
  const BYTE *p = memory ? static_cast<const BYTE *>(GlobalLock(memory)) : nullptr;
  if (!p) return {};
  Bytes out(p, p + GlobalSize(memory));
  GlobalUnlock(memory);
  return out;
}

// The player's decoding of a stream: its RGB pixels, or empty when it
// refuses it.
Bytes Decoded(const Bytes &stream, LONG w, LONG h) {
  HGLOBAL dib = DecodeJpegDib(stream.data(), stream.size(), w, h);
  Bytes out = DibRgb(HandleBytes(dib));
  if (dib) GlobalFree(dib);
  return out;
}

double PsnrOf(const Bytes &a, const Bytes &b) {
  return Psnr(std::vector<uint8_t>(a.begin(), a.end()), std::vector<uint8_t>(b.begin(), b.end()));
}

// A folder with a photograph as JPEG and as PNG, and a JPEG of few colours.
struct Media {
  TempDir dir;
  Media() {
    Bytes rgb = PhotoRgb();
    fixtures::Write(dir / "photo.jpg", fixtures::Jpeg(kW, kH, rgb, 0));
    fixtures::Write(dir / "photo.png", fixtures::Png(kW, kH, ToRgba(rgb)));
    Bytes flat;
    for (int i = 0; i < kW * kH; i++) flat.insert(flat.end(), {uint8_t(i % kW < kW / 2 ? 250 : 10), 40, 90});
    fixtures::Write(dir / "flat.jpg", fixtures::Jpeg(kW, kH, flat, 0));
  }
  // Builds a show of one picture block with the given keys; the saver's
  // path (empty when kvamake failed, its message in '*err').
  fs::path Build(const std::string &file, const std::string &keys, const std::vector<std::string> &flags = {},
                 std::string *err = nullptr, const std::string &header = "") {
    setenv("SOURCE_DATE_EPOCH", "946684800", 1);
    fixtures::WriteText(dir / "player.bin", "pretend player image");
    fixtures::WriteText(dir / "show.toml", "title = \"J\"\nscreen = [320, 240]\n" + header +
                                               "[[block]]\nkind = \"picture\"\nfile = \"" + file +
                                               "\"\nfit = \"none\"\nappear = \"None\"\ndisappear = \"None\"\n" + keys);
    fs::path saver = dir / "show.kvasaver";
    std::vector<std::string> args = {"build", (dir / "show.toml").string(), "-o", saver.string(), "--player",
                                     (dir / "player.bin").string()};
    args.insert(args.end(), flags.begin(), flags.end());
    Result r = Kvamake(args);
    if (err) *err = r.err;
    return r.code == 0 ? saver : fs::path();
  }
};

const WalkedBlock &Picture(const Walk &w) {
  for (const WalkedBlock &b : w.blocks)
    if (b.tag == TAG_IMAG) return b;
  static const WalkedBlock none;
  return none;
}

Bytes StoredJpeg(const WalkedBlock &b) {
  std::vector<ExtensionRecord> records = ExtensionRecords(b.extension);
  const Bytes *jpeg = FindExtensionRecord(records, EXT_JPEG);
  return jpeg ? *jpeg : Bytes();
}

uint16_t DibBits(const Bytes &dib) {
  uint16_t bits = 0;
  if (dib.size() >= 40) std::memcpy(&bits, dib.data() + 14, 2);
  return bits;
}

}  // namespace

// Photographs (lossy sources of many colours) are stored as JPEG; lossless
// sources, pictures of few colours, 8-bit pictures and classic builds keep
// the DIB; `store` forces either way.
TEST(JpegStorage, KvamakeChoosesByTheSourceAndTheKeys) {
  Media m;
  struct Case {
    const char *name, *file, *keys;
    bool classic, jpeg;
  } cases[] = {
      {"photo JPEG", "photo.jpg", "", false, true},
      {"PNG", "photo.png", "", false, false},
      {"JPEG of two colours", "flat.jpg", "", false, false},
      {"8-bit picture", "photo.jpg", "colours = 8\n", false, false},
      {"classic build", "photo.jpg", "", true, false},
      {"forced JPEG", "photo.png", "store = \"jpeg\"\n", false, true},
      {"forced DIB", "photo.jpg", "store = \"dib\"\n", false, false},
      {"auto", "photo.jpg", "store = \"auto\"\n", false, true},
  };
  for (const Case &c : cases) {
    std::string err;
    fs::path saver = m.Build(c.file, c.keys, c.classic ? std::vector<std::string>{"--classic"} : std::vector<std::string>{}, &err);
    ASSERT_FALSE(saver.empty()) << c.name << ": " << err;
    Walk w = WalkSaver(saver);
    ASSERT_EQ(w.error, "") << c.name;
    const WalkedBlock &b = Picture(w);
    Bytes jpeg = StoredJpeg(b);
    EXPECT_EQ(!jpeg.empty(), c.jpeg) << c.name;
    // A JPEG picture's classic stand-in is a 1-bit picture of the same size.
    EXPECT_EQ(DibBits(b.picture), c.jpeg ? 1 : (std::strstr(c.keys, "colours") ? 8 : 24)) << c.name;
    LONG jw = 0, jh = 0;
    if (c.jpeg) {
      EXPECT_TRUE(JpegDimensions(jpeg.data(), jpeg.size(), &jw, &jh) && jw == kW && jh == kH) << c.name;
    }
  }
}

// What the keys refuse: a JPEG of an 8-bit picture, a quality outside
// 1..100, an unknown storage, and a forced JPEG in a classic build (which
// names the key).
TEST(JpegStorage, KeysThatCannotBeMetAreErrors) {
  Media m;
  struct Case {
    const char *keys, *header;
    bool classic;
    const char *message;
  } cases[] = {
      {"store = \"jpeg\"\ncolours = 8\n", "", false, "'store = \"jpeg\"' needs 'colours = 24'"},
      {"quality = 0\n", "", false, "'quality' is 0, out of range 1..100"},
      {"", "quality = 101\n", false, "'quality' is 101, out of range 1..100"},
      {"store = \"png\"\n", "", false, "'store'"},
      {"store = \"jpeg\"\n", "", true, "'store' needs a show extension"},
  };
  for (const Case &c : cases) {
    std::string err;
    fs::path saver = m.Build("photo.jpg", c.keys, c.classic ? std::vector<std::string>{"--classic"} : std::vector<std::string>{},
                             &err, c.header);
    EXPECT_TRUE(saver.empty()) << c.keys;
    EXPECT_NE(err.find(c.message), std::string::npos) << c.keys << ": " << err;
  }
}

// The stored photograph decodes (with the player's decoder) to at least
// 40 dB PSNR against the DIB the same picture is stored as without JPEG;
// a lower quality makes a smaller, poorer stream, as the key asks.
TEST(JpegStorage, StoredPixelsStayCloseToTheDib) {
  Media m;
  Bytes dib = DibRgb(Picture(WalkSaver(m.Build("photo.jpg", "store = \"dib\"\n"))).picture);
  ASSERT_EQ(dib.size(), size_t(kW) * kH * 3);
  Bytes best = StoredJpeg(Picture(WalkSaver(m.Build("photo.jpg", ""))));
  Bytes pixels = Decoded(best, kW, kH);
  ASSERT_EQ(pixels.size(), dib.size());
  EXPECT_GE(PsnrOf(pixels, dib), 40.0);
  Bytes poor = StoredJpeg(Picture(WalkSaver(m.Build("photo.jpg", "", {}, nullptr, "quality = 30\n"))));
  EXPECT_LT(poor.size(), best.size());
  EXPECT_LT(PsnrOf(Decoded(poor, kW, kH), dib), PsnrOf(pixels, dib));
  Bytes block = StoredJpeg(Picture(WalkSaver(m.Build("photo.jpg", "quality = 30\n", {}, nullptr, "quality = 95\n"))));
  EXPECT_EQ(block, poor);  // the block's own quality wins over the header's
}

// info --json gives each picture's storage and sizes; extract writes the
// stream out unchanged as a .jpg that builds a JPEG picture again.
TEST(JpegStorage, InfoAndExtractShowTheStream) {
  Media m;
  fs::path saver = m.dir / "photo.kvasaver";
  fs::copy_file(m.Build("photo.jpg", ""), saver);
  Bytes stream = StoredJpeg(Picture(WalkSaver(saver)));
  Result info = Kvamake({"info", "--json", saver.string()});
  ASSERT_EQ(info.code, 0) << info.err;
  EXPECT_NE(info.out.find("\"storage\": \"jpeg\", \"jpegSize\": " + std::to_string(stream.size())), std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find("\"record\": \"JPEG\", \"size\": " + std::to_string(stream.size()) +
                          ", \"width\": 320, \"height\": 240"),
            std::string::npos);
  fs::path dib = m.Build("photo.png", "");
  Result other = Kvamake({"info", "--json", dib.string()});
  EXPECT_NE(other.out.find("\"storage\": \"dib\", \"storedSize\": "), std::string::npos) << other.out;

  TempDir out;
  Result x = Kvamake({"extract", saver.string(), "-o", (out / "x").string()});
  ASSERT_EQ(x.code, 0) << x.err;
  std::ifstream toml(out / "x" / "show.toml");
  std::string text((std::istreambuf_iterator<char>(toml)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("store = \"jpeg\""), std::string::npos) << text;
  EXPECT_NE(text.find("colours = 24"), std::string::npos) << text;
  bool found = false;
  for (const auto &e : fs::directory_iterator(out / "x"))
    if (e.path().extension() == ".jpg") found = fixtures::Read(e.path()) == stream;
  EXPECT_TRUE(found);
  fixtures::WriteText(out / "x" / "player.bin", "pretend player image");
  Result again = Kvamake({"build", (out / "x" / "show.toml").string(), "-o", (out / "again").string(), "--player",
                          (out / "x" / "player.bin").string()});
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_FALSE(StoredJpeg(Picture(WalkSaver(out / "again"))).empty());
}

// The decoder refuses what it cannot or must not decode, and never gives a
// picture of another size than asked: cut streams, flipped bits anywhere, a
// frame header that lies about the size, one that declares a picture past
// the limit (refused before anything of its size is taken), Huffman tables
// that cannot be built, streams of another kind than one baseline scan, and
// no JPEG.
TEST(JpegDecoder, DamagedAndHostileStreamsGiveNoPictureOrOneOfTheAskedSize) {
  Bytes dib;
  {
    Media m;
    dib = Picture(WalkSaver(m.Build("photo.png", "store = \"dib\"\n"))).picture;
  }
  const Bytes stream = EncodeJpeg(dib, 90);
  ASSERT_FALSE(stream.empty());
  ASSERT_EQ(Decoded(stream, kW, kH).size(), size_t(kW) * kH * 3);
  // The frame header (SOF0 marker FF C0): its height and width follow the
  // length and precision.
  size_t sof = 0;
  for (size_t i = 2; i + 9 < stream.size() && !sof; i++)
    if (stream[i] == 0xFF && (stream[i + 1] == 0xC0 || stream[i + 1] == 0xC2)) sof = i;
  ASSERT_NE(sof, 0u);
  auto withSize = [&](int w, int h) {
    Bytes s = stream;
    s[sof + 5] = uint8_t(h >> 8), s[sof + 6] = uint8_t(h), s[sof + 7] = uint8_t(w >> 8), s[sof + 8] = uint8_t(w);
    return s;
  };
  // The first Huffman table (DHT marker FF C4): its 16 counts follow the
  // length and the class byte.
  size_t dht = 0;
  for (size_t i = 2; i + 21 < stream.size() && !dht; i++)
    if (stream[i] == 0xFF && stream[i + 1] == 0xC4) dht = i;
  ASSERT_NE(dht, 0u);
  auto withCounts = [&](int length, uint8_t count) {
    Bytes s = stream;
    s[dht + 4 + size_t(length)] = count;
    return s;
  };
  Bytes progressive = stream, secondScan = stream;
  progressive[sof + 1] = 0xC2;
  const uint8_t table[] = {0xFF, 0xC4, 0x00, 0x14, 0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x05};
  secondScan.insert(secondScan.end() - 2, table, table + sizeof table);
  struct Case {
    std::string name;
    Bytes bytes;
    LONG w, h;
    bool refused;  // true: must give no picture; false: may give one of the asked size
  };
  std::vector<Case> cases = {
      {"empty", {}, kW, kH, true},
      {"not a JPEG", Bytes(1000, 0x42), kW, kH, true},
      {"header only", Bytes(stream.begin(), stream.begin() + long(sof) + 12), kW, kH, false},
      {"larger than declared", withSize(kW * 2, kH), kW, kH, true},
      {"smaller than declared", withSize(kW, kH / 2), kW, kH, true},
      {"zero width", withSize(0, kH), kW, kH, true},
      {"bomb", withSize(60000, 60000), 0, 0, true},
      {"bomb within the side limit", withSize(16000, 16000), 0, 0, true},
      {"more codes than a table holds", withCounts(16, 255), kW, kH, true},
      {"a code of all one bits", withCounts(1, 2), kW, kH, true},
      {"progressive frame", progressive, kW, kH, true},
      {"a second scan's table after the first", secondScan, kW, kH, true},
  };
  for (size_t cut : {size_t(200), stream.size() / 4, stream.size() / 2, stream.size() - 10})
    cases.push_back({"cut at " + std::to_string(cut), Bytes(stream.begin(), stream.begin() + long(cut)), kW, kH, false});
  uint32_t seed = 12345;
  for (int i = 0; i < 60; i++) {
    Bytes s = stream;
    for (int k = 0; k < 1 + i % 4; k++) {
      seed = seed * 1103515245u + 12345u;
      s[(seed >> 8) % s.size()] ^= uint8_t(1u << ((seed >> 4) % 8));
    }
    cases.push_back({"flips " + std::to_string(i), s, kW, kH, false});
  }
  for (const Case &c : cases) {
    HGLOBAL picture = DecodeJpegDib(c.bytes.data(), c.bytes.size(), c.w, c.h);
    if (c.refused) {
      EXPECT_EQ(picture, nullptr) << c.name;
    }
    if (!picture) continue;
    LONG w = 0, h = 0, bits = 0;
    EXPECT_TRUE(GetBitmapDimensions(picture, &w, &h, &bits, nullptr)) << c.name;
    EXPECT_EQ(w, c.w) << c.name;
    EXPECT_EQ(h, c.h) << c.name;
    EXPECT_EQ(bits, 24) << c.name;
    GlobalFree(picture);
  }
}

namespace {

// Renders the saver at 1 s and 6.5 s (the second picture of the show, shown
// again after the first) on its own 320x240 screen.
std::vector<Frame> Render(const fs::path &saver) {
  TempDir out;
  Result r = Kvamake({"render", saver.string(), "--at", "1,6.5", "-o", out.path.string(), "--size", "320x240"});
  EXPECT_EQ(r.code, 0) << r.err;
  return {ReadFrame(out / "frame-1000.png"), ReadFrame(out / "frame-6500.png")};
}

// Rewrites the saver's bytes with 'damage' applied to its JPEG stream (found
// wherever it is stored).
void DamageStream(const fs::path &saver, const std::function<void(Bytes &, size_t, size_t)> &damage) {
  Bytes file = fixtures::Read(saver);
  Bytes stream = StoredJpeg(Picture(WalkSaver(saver)));
  int found = 0;
  for (auto at = file.begin(); (at = std::search(at, file.end(), stream.begin(), stream.end())) != file.end(); ++found) {
    damage(file, size_t(at - file.begin()), stream.size());
    at += long(stream.size());
  }
  ASSERT_EQ(found, 2);  // every block's
  fixtures::Write(saver, file);
}

}  // namespace

// The player shows the decoded stream, pixel for pixel, both when the block
// comes first (decoded then) and when it comes again (made ahead by the
// worker while the block before it waits); a damaged stream plays as a
// missing picture (its stand-in, the picture's mean colour) and the show
// goes on to the next block.
TEST(JpegPlayback, ThePlayerShowsTheStreamOrItsStandIn) {
  Media m;
  // Two blocks of the same photograph, 2 s each.
  std::string second = "duration = 2\nwait = 1\n[[block]]\nkind = \"picture\"\nfile = \"photo.jpg\"\nfit = \"none\"\n"
                       "appear = \"None\"\ndisappear = \"None\"\nduration = 2\nwait = 1\n";
  fs::path saver = m.Build("photo.jpg", second);
  ASSERT_FALSE(saver.empty());
  Bytes stream = StoredJpeg(Picture(WalkSaver(saver)));
  Bytes decoded = Decoded(stream, kW, kH);
  for (const Frame &f : Render(saver)) {
    ASSERT_EQ(f.width, kW);
    EXPECT_TRUE(f.rgb == decoded);
  }
  struct Damage {
    const char *name;
    std::function<void(Bytes &, size_t, size_t)> apply;
  } damages[] = {
      {"truncated to its headers", [](Bytes &f, size_t at, size_t size) { std::fill(f.begin() + long(at + 700), f.begin() + long(at + size), 0); }},
      {"not a JPEG", [](Bytes &f, size_t at, size_t) { f[at] = 0; }},
      {"lying size", [](Bytes &f, size_t at, size_t size) {
         for (size_t i = at; i + 9 < at + size; i++)
           if (f[i] == 0xFF && f[i + 1] == 0xC0) {
             f[i + 7] = 0x7F;  // the width's high byte: a picture of 32576 pixels and more
             break;
           }
       }},
  };
  for (const Damage &d : damages) {
    fs::path copy = m.dir / "damaged.kvasaver";
    fs::copy_file(saver, copy, fs::copy_options::overwrite_existing);
    DamageStream(copy, d.apply);
    std::vector<Frame> frames = Render(copy);
    const Bytes standIn = Picture(WalkSaver(copy)).picture;
    ASSERT_GE(standIn.size(), 48u);
    for (const Frame &f : frames) {
      ASSERT_EQ(f.width, kW) << d.name;
      if (std::strcmp(d.name, "truncated to its headers") == 0) continue;  // partly decoded rows may show
      // The stand-in's colour (BGR in its table) fills the screen.
      const uint8_t want[3] = {standIn[42], standIn[41], standIn[40]};
      EXPECT_TRUE(std::memcmp(f.rgb.data() + (120 * kW + 160) * 3, want, 3) == 0) << d.name;
      EXPECT_TRUE(std::memcmp(f.rgb.data(), want, 3) == 0) << d.name;
    }
  }
}
