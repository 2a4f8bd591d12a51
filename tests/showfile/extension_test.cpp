// Show extensions: XTND records reach the block they belong to (or the
// header), damaged or newer ones are passed over so that the block plays its
// classic form, and a classic show loads exactly as before.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "showfile/container.h"
#include "showfile/extension.h"
#include "showfile/index_window.h"
#include "support/savers.h"

namespace {

// Records: one TRAN of (a, b) milliseconds.
Bytes Transition(DWORD a, DWORD b) {
  BYTE *records = nullptr;
  size_t size = 0, capacity = 0;
  DWORD ms[2] = {a, b};
  EXPECT_EQ(AppendExtensionRecord(&records, &size, &capacity, EXT_TRANSITION, ms, sizeof ms), 1);
  Bytes out(records, records + size);
  std::free(records);
  return out;
}

Bytes Utf8Title(const std::string &title) {
  BYTE *records = nullptr;
  size_t size = 0, capacity = 0;
  EXPECT_EQ(AppendExtensionRecord(&records, &size, &capacity, EXT_TITLE, title.data(), title.size()), 1);
  Bytes out(records, records + size);
  std::free(records);
  return out;
}

// A show: [show records], [records], picture, text, [records], picture.
Bytes ShowWith(const Bytes &show, const Bytes &first, const Bytes &third) {
  Bytes dib = MakeTestDib(6, 4, 24);
  IMAGEHEADER ih;
  ShowWriterDefaultImageHeader(&ih);
  SCRTEXT th = {};
  return BuildSaver([&](SHOWWRITER *w) {
    ShowWriterAddExtension(w, EXTENSION_SCOPE_SHOW, show.data(), show.size());
    ShowWriterAddExtension(w, EXTENSION_SCOPE_NEXT, first.data(), first.size());
    ShowWriterAddPicture(w, &ih, dib.data(), dib.size(), 9);
    ShowWriterAddText(w, &th, "Hi", 3);
    ShowWriterAddExtension(w, EXTENSION_SCOPE_NEXT, third.data(), third.size());
    ShowWriterAddPicture(w, &ih, dib.data(), dib.size(), kStoreUncompressed);
  });
}

struct Loaded {
  int result = 0;
  std::vector<BLOCK> blocks;
};

Loaded Load(IndexWindow &w, const Bytes &saver) {
  std::string path = WriteTempFile(saver, "xtnd");
  Loaded l;
  l.result = LoadScrFile(w.list, w.set, path.c_str());
  RemoveTempFile(path);
  for (LONG i = 0; i < w.Count(); ++i) {
    BLOCK b;
    std::memset(&b, 0, sizeof b);
    GetBlock(w.list, int(i), &b);
    l.blocks.push_back(b);
  }
  return l;
}

DWORD Arrival(const BLOCK &b) {
  DWORD ms[2] = {0, 0};
  return GetBlockExtensionRecord(&b, EXT_TRANSITION, &ms) ? ms[0] : 0;
}

}  // namespace

TEST(ShowExtension, RecordsReachTheirBlocksAndTheHeader) {
  IndexWindow w;
  Loaded l = Load(w, ShowWith(Utf8Title("Κρήτη"), Transition(1500, 2000), Transition(700, 700)));
  ASSERT_EQ(l.result, 1);
  ASSERT_EQ(l.blocks.size(), 4u);  // header, picture, text, picture: no XTND item
  char title[32] = {};
  EXPECT_EQ(GetBlockExtension(&l.blocks[0], EXT_TITLE, title, sizeof title - 1), std::strlen("Κρήτη"));
  EXPECT_STREQ(title, "Κρήτη");
  EXPECT_EQ(l.blocks[1].blockType, TAG_IMAG);
  EXPECT_EQ(Arrival(l.blocks[1]), 1500u);
  EXPECT_EQ(l.blocks[2].extraData, nullptr);
  EXPECT_EQ(Arrival(l.blocks[3]), 700u);
  EXPECT_EQ(GetBlockExtension(&l.blocks[1], EXT_FIT, nullptr, 0), 0u);  // no such record

  BLOCK header;
  std::string path = WriteTempFile(ShowWith(Utf8Title("東京"), {}, {}), "xhead");
  ASSERT_EQ(LoadHeaderBlock(nullptr, &header, path.c_str(), nullptr), 1);
  RemoveTempFile(path);
  std::memset(title, 0, sizeof title);
  GetBlockExtension(&header, EXT_TITLE, title, sizeof title - 1);
  EXPECT_STREQ(title, "東京");
  DestroyBlock(&header);
}

// Every damaged XTND block is passed over: the show loads, its blocks are
// the classic ones, and the block after the damage gets no records.
TEST(ShowExtension, DamagedRecordsAreIgnoredAndTheBlockPlaysClassic) {
  Bytes good = Transition(1500, 1500);
  Bytes clean = ShowWith({}, good, {});
  size_t at = FindSaverBlock(clean, TAG_XTND).offset;
  struct CASE {
    const char *name;
    std::function<void(Bytes &)> damage;
  } cases[] = {
      {"record runs past the block", [&](Bytes &s) { WriteWord(s, at + 16 + 4, 4096); }},
      {"record size not padded inside", [&](Bytes &s) { WriteWord(s, at + 16 + 4, 9); }},
      {"newer version", [&](Bytes &s) { WriteWord(s, at + 12, (DWORD(EXTENSION_SCOPE_NEXT) << 16) | 2); }},
      {"version 0", [&](Bytes &s) { WriteWord(s, at + 12, 0); }},
      {"unknown scope", [&](Bytes &s) { WriteWord(s, at + 12, (7u << 16) | kExtensionVersion); }},
      {"no records flag", [&](Bytes &s) { WriteWord(s, at + 8, 0); }},
  };
  for (const CASE &c : cases) {
    Bytes saver = clean;
    c.damage(saver);
    IndexWindow w;
    Loaded l = Load(w, saver);
    ASSERT_EQ(l.result, 1) << c.name;
    ASSERT_EQ(l.blocks.size(), 4u) << c.name;
    EXPECT_EQ(l.blocks[1].extraData, nullptr) << c.name;
    EXPECT_EQ(l.blocks[1].imageHeader.speed, 40) << c.name;
  }
}

// Unknown records are skipped; a known one behind them is found.
TEST(ShowExtension, UnknownRecordsAreSkipped) {
  BYTE *records = nullptr;
  size_t size = 0, capacity = 0;
  const char odd[5] = {1, 2, 3, 4, 5};
  DWORD ms[2] = {300, 400};
  ASSERT_TRUE(AppendExtensionRecord(&records, &size, &capacity, MakeTag('Z', 'Z', 'Z', 'Z'), odd, sizeof odd));
  ASSERT_TRUE(AppendExtensionRecord(&records, &size, &capacity, EXT_TRANSITION, ms, sizeof ms));
  EXPECT_EQ(size, 8u + 8u + 8u + 8u);  // 5 bytes padded to 8
  Bytes recs(records, records + size);
  std::free(records);
  IndexWindow w;
  Loaded l = Load(w, ShowWith({}, recs, {}));
  ASSERT_EQ(l.result, 1);
  EXPECT_EQ(Arrival(l.blocks[1]), 300u);
}

// Without records nothing is written: the saver is byte for byte the
// classic one.
TEST(ShowExtension, NoRecordsWriteNoBlock) {
  Bytes dib = MakeTestDib(6, 4, 24);
  IMAGEHEADER ih;
  ShowWriterDefaultImageHeader(&ih);
  SCRTEXT th = {};
  Bytes classic = BuildSaver([&](SHOWWRITER *w) {
    ShowWriterAddPicture(w, &ih, dib.data(), dib.size(), 9);
    ShowWriterAddText(w, &th, "Hi", 3);
    ShowWriterAddPicture(w, &ih, dib.data(), dib.size(), kStoreUncompressed);
  });
  EXPECT_EQ(ShowWith({}, {}, {}), classic);
}
