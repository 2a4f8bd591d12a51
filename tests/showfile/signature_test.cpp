// Signed savers: a small PE image carrying a show, signed the way a signing
// tool signs it (zero bytes to an 8-byte boundary, a certificate table at the
// end, its directory entry and a new checksum), loads like the unsigned one;
// damaged signing data leaves the file without a trailer, as before.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "showfile/container.h"
#include "showfile/format.h"
#include "showfile/index_window.h"
#include "showfile/signature.h"
#include "support/savers.h"

namespace {

// Where the fields of the two optional header kinds sit in the test image,
// whose PE signature is at 0x80 and optional header at 0x98.
struct PELAYOUT {
  WORD magic;
  size_t countAt;  // NumberOfRvaAndSizes
  size_t entryAt;  // data directory 4
  WORD optionalSize;
};
constexpr size_t kPeAt = 0x80, kOptionalAt = 0x98, kChecksumAt = kOptionalAt + 64;
constexpr PELAYOUT kPe32 = {0x10B, kOptionalAt + 92, kOptionalAt + 96 + 32, 0xE0};
constexpr PELAYOUT kPe32Plus = {0x20B, kOptionalAt + 108, kOptionalAt + 112 + 32, 0xF0};

void Put16(Bytes &b, size_t at, WORD v) {
  b[at] = BYTE(v);
  b[at + 1] = BYTE(v >> 8);
}

// A player image with real PE headers and a checksum the writer must clear.
Bytes MakePeImage(const PELAYOUT &pe) {
  Bytes image = MakePlayerImage(1024);
  WriteWord(image, 0x3C, kPeAt);
  std::memcpy(image.data() + kPeAt, "PE\0\0", 4);
  Put16(image, kPeAt + 4, 0x14C);
  Put16(image, kPeAt + 20, pe.optionalSize);
  Put16(image, kOptionalAt, pe.magic);
  WriteWord(image, kChecksumAt, 0x0004A1B2);
  WriteWord(image, pe.countAt, 16);
  WriteWord(image, pe.entryAt, 0);
  WriteWord(image, pe.entryAt + 4, 0);
  return image;
}

// A saver on that image whose one text block is 'textLength' letters long.
Bytes MakePeSaver(const PELAYOUT &pe, size_t textLength) {
  std::string text(textLength, 'k');
  return BuildSaver([&](SHOWWRITER *w) {
    SCRTEXT h;
    std::memset(&h, 0, sizeof h);
    h.flags = BLOCK_HAS_PAYLOAD;
    std::strcpy(h.fontName, "Arial");
    ShowWriterAddText(w, &h, text.c_str(), text.size() + 1);
  }, MakePeImage(pe));
}

// Signs 'saver': 'pad' bytes of 'padValue', then a certificate table of 72
// bytes, its entry in data directory 4 and a new checksum.
Bytes Sign(Bytes saver, const PELAYOUT &pe, size_t pad, BYTE padValue = 0) {
  saver.insert(saver.end(), pad, padValue);
  size_t table = saver.size();
  Bytes certificate(72, 0x30);
  WriteWord(certificate, 0, DWORD(certificate.size()));
  saver.insert(saver.end(), certificate.begin(), certificate.end());
  WriteWord(saver, pe.entryAt, DWORD(table));
  WriteWord(saver, pe.entryAt + 4, DWORD(certificate.size()));
  WriteWord(saver, kChecksumAt, 0x00171D3C);
  return saver;
}

size_t NaturalPad(const Bytes &saver) { return (8 - saver.size() % 8) % 8; }

struct Loaded {
  int whole, header, blocks;
  uint64_t end;
  int isSigned;
};

Loaded LoadAll(const Bytes &saver) {
  Loaded r;
  IndexWindow w;
  std::string path = WriteTempFile(saver, "signed");
  r.whole = LoadScrFile(w.list, w.set, path.c_str());
  r.blocks = w.Count();
  BLOCK head;
  r.header = LoadHeaderBlock(nullptr, &head, path.c_str(), nullptr);
  if (r.header) DestroyBlock(&head);
  RemoveTempFile(path);
  MEMORYSOURCE source = {saver.data(), saver.size()};
  r.end = FindShowEnd(ReadMemoryAt, &source, saver.size(), &r.isSigned);
  return r;
}

}  // namespace

TEST(SignedSaver, LoadsLikeTheUnsignedSaverWithEveryAlignment) {
  for (const PELAYOUT *pe : {&kPe32, &kPe32Plus}) {
    for (size_t length = 5; length < 13; ++length) {  // every distance to an 8-byte boundary
      SCOPED_TRACE(testing::Message() << "magic " << pe->magic << ", text of " << length);
      Bytes unsigned_ = MakePeSaver(*pe, length);
      ASSERT_FALSE(unsigned_.empty());
      EXPECT_EQ(ReadWord(unsigned_, kChecksumAt), 0u) << "the writer clears the checksum";
      Loaded plain = LoadAll(unsigned_);
      EXPECT_EQ(plain.whole, 1);
      EXPECT_EQ(plain.isSigned, 0);
      Loaded s = LoadAll(Sign(unsigned_, *pe, NaturalPad(unsigned_)));
      EXPECT_EQ(s.whole, 1);
      EXPECT_EQ(s.header, 1);
      EXPECT_EQ(s.blocks, 2);  // HEAD and TEXT
      EXPECT_EQ(s.end, unsigned_.size());
      EXPECT_EQ(s.isSigned, 1);
    }
  }
  Bytes saver = MakePeSaver(kPe32, 5);
  EXPECT_EQ(LoadAll(Sign(saver, kPe32, 7)).whole, 1) << "seven zero bytes still align";
}

TEST(SignedSaver, DamagedSigningDataMeansNoTrailer) {
  const Bytes base = MakePeSaver(kPe32, 9);
  const size_t pad = NaturalPad(base), table = base.size() + pad;
  struct Case {
    const char *what;
    std::function<Bytes()> make;
  };
  const Case cases[] = {
      {"the table does not end the file", [&] { Bytes s = Sign(base, kPe32, pad); s.push_back(0); return s; }},
      {"the table ends one byte early",
       [&] { Bytes s = Sign(base, kPe32, pad); WriteWord(s, kPe32.entryAt + 4, 71); return s; }},
      {"the table is empty, at the end",
       [&] { Bytes s = Sign(base, kPe32, pad); WriteWord(s, kPe32.entryAt, DWORD(s.size()));
             WriteWord(s, kPe32.entryAt + 4, 0); return s; }},
      {"offset and size wrap around 32 bits",
       [&] { Bytes s = Sign(base, kPe32, pad); WriteWord(s, kPe32.entryAt, 0xFFFFFFF8u);
             WriteWord(s, kPe32.entryAt + 4, DWORD(s.size() + 8)); return s; }},
      {"the table starts inside the first 52 bytes",
       [&] { Bytes s = Sign(base, kPe32, pad); WriteWord(s, kPe32.entryAt, 20);
             WriteWord(s, kPe32.entryAt + 4, DWORD(s.size() - 20)); return s; }},
      {"eight bytes of padding", [&] { return Sign(base, kPe32, 8); }},
      {"padding that is not zero", [&] { return Sign(base, kPe32, 3, 0x01); }},
      {"the trailer's tag is damaged",
       [&] { Bytes s = Sign(base, kPe32, pad); s[base.size() - kTrailerSize] ^= 1; return s; }},
      {"no PE signature", [&] { Bytes s = Sign(base, kPe32, pad); s[kPeAt + 1] = 'F'; return s; }},
      {"the PE pointer leaves the file",
       [&] { Bytes s = Sign(base, kPe32, pad); WriteWord(s, 0x3C, DWORD(s.size() - 2)); return s; }},
      {"the optional header stops inside the entry",
       [&] { Bytes s = Sign(base, kPe32, pad);
             Put16(s, kPeAt + 20, WORD(kPe32.entryAt - kOptionalAt + 7)); return s; }},
      {"only four data directories",
       [&] { Bytes s = Sign(base, kPe32, pad); WriteWord(s, kPe32.countAt, 4); return s; }},
      {"an unknown optional header", [&] { Bytes s = Sign(base, kPe32, pad); Put16(s, kOptionalAt, 0x107); return s; }},
      {"nothing but the DOS signature", [] { return Bytes{'M', 'Z'}; }},
  };
  ASSERT_EQ(LoadAll(Sign(base, kPe32, pad)).whole, 1) << "the undamaged file, table at " << table;
  for (const Case &c : cases) {
    Loaded r = LoadAll(c.make());
    EXPECT_EQ(r.whole, 0) << c.what;
    EXPECT_EQ(r.header, 0) << c.what;
    EXPECT_EQ(r.end, 0u) << c.what;
  }
}

// The certificate entry is forgiven only when signed; the checksum always
// (kvamake stores the finished saver's, signing stores a new one).
TEST(SignedSaver, OnlyTheSigningFieldsAreForgivenAndTheEntryOnlyWhenSigned) {
  const Bytes base = MakePeSaver(kPe32Plus, 6);
  const size_t pad = NaturalPad(base);
  Bytes changedImage = Sign(base, kPe32Plus, pad);
  changedImage[kChecksumAt + 4] ^= 0x40;  // a byte of the image next to the checksum
  Loaded r = LoadAll(changedImage);
  EXPECT_EQ(r.whole, 0) << "the image self-check still guards the image";
  EXPECT_EQ(r.header, 1);

  Bytes unsignedWithEntry = base;
  WriteWord(unsignedWithEntry, kPe32Plus.entryAt, 0x200);
  EXPECT_EQ(LoadAll(unsignedWithEntry).whole, 0) << "an unsigned file's certificate entry is part of its image";

  Bytes unsignedWithChecksum = base;
  WriteWord(unsignedWithChecksum, kChecksumAt, 0x00171D3C);
  EXPECT_EQ(LoadAll(unsignedWithChecksum).whole, 1) << "the checksum is the file's, not the image's";
}
