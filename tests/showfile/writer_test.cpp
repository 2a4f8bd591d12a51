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
