// The show writer: blocks compressed on worker threads, refused input, and
// writing the saver file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "showfile/compress.h"
#include "showfile/container.h"
#include "showfile/writer.h"
#include "support/savers.h"

// Builds savers in memory and on disk through the ShowWriter calls and checks the results. A
// writer is begun, filled, built or finished, then ended, and a refused call spoils all that
// follows on that writer. The first test compares two ways of adding the same pictures, the second
// feeds one bad argument per fresh writer, and the last reads a finished file back through the
// loader.
TEST(ShowWriter, BlocksCompressedOnThreadsEqualThoseOfAddPicture) {
  std::vector<Bytes> dibs;
  // Widths run from 120 to 125, so row padding differs: 121 pixels take 363 bytes, padded to 364.
  for (unsigned i = 0; i < 6; ++i) dibs.push_back(MakeTestDib(120 + LONG(i), 80, 24, i));
  // Sized before any thread starts: each thread then fills only its own element, so no lock is
  // needed and nothing reallocates.
  std::vector<Bytes> streams(dibs.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < dibs.size(); ++i)
    threads.emplace_back([&, i] {
      // Goes in as the picture's length and comes back as the compressed length.
      DWORD size = DWORD(dibs[i].size());
      BYTE *s = CompressBytes(dibs[i].data(), &size, 9);
      if (s) streams[i].assign(s, s + size);
      std::free(s);
    });
  // Joining comes before streams is read; the blocks are then added in index order, whichever
  // thread ended first.
  for (std::thread &t : threads) t.join();

  IMAGEHEADER ih;
  ShowWriterDefaultImageHeader(&ih);
  Bytes direct = BuildSaver([&](SHOWWRITER *w) {
    for (const Bytes &d : dibs) ShowWriterAddPicture(w, &ih, d.data(), d.size(), 9);
  });
  Bytes parallel = BuildSaver([&](SHOWWRITER *w) {
    IMAGEHEADER h = ih;
    // ShowWriterAddBlock gets bytes that are already compressed, so the header has to say so here.
    h.flags = BLOCK_HAS_PAYLOAD | BLOCK_COMPRESSED;
    for (const Bytes &s : streams) ShowWriterAddBlock(w, &h, sizeof h, s.data(), s.size());
  });
  // Two empty results would compare equal and prove nothing.
  ASSERT_FALSE(direct.empty());
  EXPECT_EQ(parallel, direct);
}

TEST(ShowWriter, RefusedInputFailsTheWholeWriter) {
  Bytes dib = MakeTestDib(4, 4, 8);
  Bytes bad = dib;
  bad.pop_back();  // one byte short of its rows
  std::string longTitle(262, 'x');
  IMAGEHEADER ih;
  ShowWriterDefaultImageHeader(&ih);
  SOUNDHEADER sh = {};
  APPLETHEADER ah = {};
  SHOWOBJECT badNumber = {TAG_PICT, 0, dib.data(), dib.size()};
  SHOWOBJECT badKind = {TAG_PICT, 1, dib.data(), dib.size()};
  struct CASE {
    const char *name;
    std::function<int(SHOWWRITER *)> call;
  } cases[] = {
      {"short picture", [&](SHOWWRITER *w) { return ShowWriterAddPicture(w, &ih, bad.data(), bad.size(), 9); }},
      {"preview size", [&](SHOWWRITER *w) { return ShowWriterSetPreview(w, bad.data(), bad.size()); }},
      {"long title", [&](SHOWWRITER *w) { return ShowWriterSetTitle(w, longTitle.c_str(), ""); }},
      {"sound kind", [&](SHOWWRITER *w) { return ShowWriterAddSound(w, &sh, TAG_PICT, dib.data(), 4); }},
      {"object number", [&](SHOWWRITER *w) { return ShowWriterAddApplet(w, &ah, &badNumber, 1, nullptr, 0, "", 0, 9); }},
      {"object kind", [&](SHOWWRITER *w) { return ShowWriterAddApplet(w, &ah, nullptr, 0, &badKind, 1, "", 0, 9); }},
  };
  for (const CASE &c : cases) {
    SHOWWRITER w;
    ShowWriterBegin(&w);
    EXPECT_EQ(c.call(&w), 0) << c.name;
    // A valid call is refused too, because the earlier failure sticks.
    EXPECT_EQ(ShowWriterSetBackground(&w, 0), 0) << c.name;
    BYTE *out;
    size_t size;
    EXPECT_EQ(ShowWriterBuild(&w, nullptr, 0, &out, &size), 0) << c.name;
    // out starts uninitialised, so a null here was stored by the failed build.
    EXPECT_EQ(out, nullptr);
    ShowWriterEnd(&w);
  }
}

TEST(ShowWriter, FinishWritesALoadableSaverFile) {
  Bytes image = MakePlayerImage(3000);
  SHOWWRITER w;
  ShowWriterBegin(&w);
  ShowWriterSetTitle(&w, "On disk", "written by Finish");
  std::string path = WriteTempFile(Bytes(), "finish");
  ASSERT_EQ(ShowWriterFinish(&w, image.data(), image.size(), path.c_str()), 1);
  BLOCK head;
  ASSERT_EQ(LoadHeaderBlock(nullptr, &head, path.c_str(), nullptr), 1);
  EXPECT_STREQ(head.headHeader.title, "On disk");
  EXPECT_EQ(head.headHeader.length, kHeadHeaderSize);
  DestroyBlock(&head);
  RemoveTempFile(path);

  // No folder of that name exists beside the temporary file, so the output can't be created.
  std::string missing = path + ".d/none/out.scr";
  EXPECT_EQ(ShowWriterFinish(&w, image.data(), image.size(), missing.c_str()), 0);
  EXPECT_EQ(std::fopen(missing.c_str(), "rb"), nullptr);
  ShowWriterEnd(&w);
}

namespace {

// A sink that keeps what it is sent; it fails from its 'failAt'th call on.
struct Kept {
  Bytes bytes;
  int calls = 0, failAt = -1;
};

int Keep(void *context, const BYTE *bytes, size_t size) {
  Kept *kept = static_cast<Kept *>(context);
  if (kept->failAt >= 0 && kept->calls++ >= kept->failAt) return 0;
  if (size) kept->bytes.insert(kept->bytes.end(), bytes, bytes + size);
  return 1;
}

// Records holding one shuffle record.
Bytes ShuffleRecords() {
  BYTE *records = nullptr;
  size_t size = 0, capacity = 0;
  DWORD on = 1;
  AppendExtensionRecord(&records, &size, &capacity, EXT_SHUFFLE, &on, sizeof on);
  Bytes out(records, records + size);
  std::free(records);
  return out;
}

void AddEveryKindOfBlock(SHOWWRITER *w) {
  IMAGEHEADER ih;
  ShowWriterDefaultImageHeader(&ih);
  Bytes pic8 = MakeTestDib(17, 9, 8, 3), pic24 = MakeTestDib(6, 4, 24, 4), pic4 = MakeTestDib(9, 2, 4, 5);
  Bytes records = ShuffleRecords();
  ShowWriterAddExtension(w, EXTENSION_SCOPE_NEXT, records.data(), records.size());
  ShowWriterAddPicture(w, &ih, pic8.data(), pic8.size(), 9);
  ShowWriterAddPicture(w, &ih, pic24.data(), pic24.size(), kStoreUncompressed);
  SCRTEXT th = {};
  ShowWriterAddText(w, &th, "Hello", 5);
  APPLETHEADER ah = {};
  Bytes wave(100, 0x80);
  SHOWOBJECT pictures[] = {{TAG_PICT, 7, pic4.data(), pic4.size()}};
  SHOWOBJECT sounds[] = {{TAG_WAVE, 3, wave.data(), wave.size()}};
  ShowWriterAddApplet(w, &ah, pictures, 1, sounds, 1, "print 1", 7, 9);
  SOUNDHEADER sh = {};
  ShowWriterAddSound(w, &sh, TAG_MIDI, wave.data(), 8);
  IMAGEHEADER raw = ih;
  raw.flags = BLOCK_HAS_PAYLOAD;
  ShowWriterAddBlock(w, &raw, sizeof raw, pic24.data(), pic24.size());
}

}  // namespace

TEST(ShowWriter, StreamedSaverIsTheBuiltOneByteForByte) {
  Bytes preview = MakeTestDib(5, 3, 8, 2);
  auto titled = [&](SHOWWRITER *w) {
    ShowWriterSetTitle(w, "Streamed", "block by block");
    ShowWriterSetBackground(w, RGB(0, 0, 128));
    ShowWriterSetPreview(w, preview.data(), preview.size());
  };
  auto nothing = [](SHOWWRITER *) {};
  auto recordsAndBlocks = [](SHOWWRITER *w) {  // the show's records come first, as the first block
    Bytes records = ShuffleRecords();
    ShowWriterAddExtension(w, EXTENSION_SCOPE_SHOW, records.data(), records.size());
    AddEveryKindOfBlock(w);
  };
  struct CASE {
    const char *name;
    Bytes image;
    std::function<void(SHOWWRITER *)> head, blocks;
  } cases[] = {
      {"empty show, no player", {}, nothing, nothing},
      {"header only", MakePlayerImage(3000), titled, nothing},
      {"every kind of block, no preview", MakePlayerImage(1000), nothing, AddEveryKindOfBlock},
      {"preview, show records and blocks", MakePlayerImage(5000), titled, recordsAndBlocks},
  };
  for (const CASE &c : cases) {
    Bytes built = BuildSaver([&](SHOWWRITER *w) { c.head(w), c.blocks(w); }, c.image);
    SHOWWRITER w;
    BeginTestWriter(&w);
    c.head(&w);
    Kept kept;
    EXPECT_EQ(ShowWriterStream(&w, c.image.data(), c.image.size(), Keep, &kept), 1) << c.name;
    c.blocks(&w);
    EXPECT_EQ(ShowWriterClose(&w), 1) << c.name;
    ShowWriterEnd(&w);
    ASSERT_FALSE(built.empty()) << c.name;
    EXPECT_EQ(kept.bytes, built) << c.name;
  }
}

TEST(ShowWriter, StreamingRefusesLateHeadersAndFailingSinks) {
  Bytes dib = MakeTestDib(4, 4, 24);
  IMAGEHEADER ih;
  ShowWriterDefaultImageHeader(&ih);
  auto picture = [&](SHOWWRITER *w) { return ShowWriterAddPicture(w, &ih, dib.data(), dib.size(), 9); };
  struct CASE {
    const char *name;
    int failAt;  // the sink's first failing call, or -1
    std::function<int(SHOWWRITER *)> call;
  } cases[] = {
      {"title once streaming", -1, [](SHOWWRITER *w) { return ShowWriterSetTitle(w, "late", ""); }},
      {"background once streaming", -1, [](SHOWWRITER *w) { return ShowWriterSetBackground(w, 0); }},
      {"preview once streaming", -1, [&](SHOWWRITER *w) { return ShowWriterSetPreview(w, dib.data(), dib.size()); }},
      {"streaming twice", -1, [](SHOWWRITER *w) { return ShowWriterStream(w, nullptr, 0, Keep, nullptr); }},
      {"build once streaming", -1,
       [](SHOWWRITER *w) {
         BYTE *out;
         size_t size;
         return ShowWriterBuild(w, nullptr, 0, &out, &size);
       }},
      {"sink fails on a block", 3, picture},
  };
  for (const CASE &c : cases) {
    SHOWWRITER w;
    ShowWriterBegin(&w);
    Kept kept;
    kept.failAt = c.failAt;
    ASSERT_EQ(ShowWriterStream(&w, nullptr, 0, Keep, &kept), 1) << c.name;
    EXPECT_EQ(c.call(&w), 0) << c.name;
    EXPECT_EQ(picture(&w), 0) << c.name;  // the failure sticks
    EXPECT_EQ(ShowWriterClose(&w), 0) << c.name;
    ShowWriterEnd(&w);
  }
  SHOWWRITER w;
  ShowWriterBegin(&w);
  EXPECT_EQ(ShowWriterClose(&w), 0) << "closed without streaming";
  Kept kept;
  kept.failAt = 0;
  ShowWriterBegin(&w);
  EXPECT_EQ(ShowWriterStream(&w, nullptr, 0, Keep, &kept), 0) << "sink fails on the header";
  ShowWriterEnd(&w);
}
