// The show reader against savers made by the writer: round trips, every
// class of damaged saver, and the edge cases of the block chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "imaging/dib.h"
#include "showfile/compress.h"
#include "showfile/container.h"
#include "showfile/extension.h"
#include "showfile/objects.h"
#include "showfile/index_window.h"
#include "support/jpeg_sample.h"
#include "support/savers.h"

namespace {

// The copy is as long as GlobalSize reports, so a test that compares it whole checks the size of
// the allocation as well as its bytes. If the lock fails, the result keeps that length but holds
// zeros.
Bytes Contents(HGLOBAL memory) {
  Bytes out(GlobalSize(memory));
  const BYTE *p = static_cast<const BYTE *>(GlobalLock(memory));
  if (p && !out.empty()) std::memcpy(out.data(), p, out.size());
  if (p) GlobalUnlock(memory);
  return out;
}

// Loads 'saver' from a temporary file into the fixture; the result.
int LoadSaver(IndexWindow &w, const Bytes &saver) {
  // The file is gone before the caller looks at the index, so the checks that follow see only what
  // the load has put into memory.
  std::string path = WriteTempFile(saver, "load");
  int r = LoadScrFile(w.list, w.set, path.c_str());
  RemoveTempFile(path);
  return r;
}

// No block set is passed, so a loaded header's blockSet is null. On a result of 1 the caller owns
// the block and has to call DestroyBlock on it.
int LoadHeader(const Bytes &saver, BLOCK *block) {
  std::string path = WriteTempFile(saver, "head");
  int r = LoadHeaderBlock(nullptr, block, path.c_str(), nullptr);
  RemoveTempFile(path);
  return r;
}

// The record is zeroed first so that after a failed GetBlock the caller does not read leftover
// stack bytes. The check is an EXPECT because a gtest ASSERT returns without a value and cannot
// stand in a function that returns one.
BLOCK Item(IndexWindow &w, int i) {
  BLOCK b;
  std::memset(&b, 0, sizeof b);
  EXPECT_EQ(GetBlock(w.list, i, &b), 1) << "item " << i;
  return b;
}

// What a load leaves: its result and, per item of the index, the stored
// headers and every memory block's bytes (payload, then the objects' data).
struct LOADED {
  int result;
  std::vector<Bytes> items;
  // Compares the result and then the items in order, byte for byte, so two loads that leave the
  // same blocks but report different results count as different.
  bool operator==(const LOADED &) const = default;
};

// Flattens an item to plain bytes, since memory handles differ from one load to the next and
// cannot be compared themselves. The header part is copied raw from headHeader to the end of
// trailer, which relies on headHeader coming before trailer in BLOCK. Padding and fields that the
// item's type does not use are compared too if they lie in that range.
Bytes Describe(IndexWindow &w, int i) {
  BLOCK b = Item(w, i);
  const BYTE *headers = reinterpret_cast<const BYTE *>(&b.headHeader);
  Bytes d(headers, reinterpret_cast<const BYTE *>(&b.trailer) + sizeof b.trailer);
  auto add = [&](HGLOBAL memory) {
    Bytes c = Contents(memory);
    d.insert(d.end(), c.begin(), c.end());
  };
  // A header without a preview has no data handle and adds nothing here.
  if (b.data) add(b.data);
  for (auto [array, count] : {std::pair{b.pictureObjects, b.pictureObjectCount}, {b.soundObjects, b.soundObjectCount}})
    for (DWORD k = 0; k < count; ++k) {
      // GetAppletObject both fills the record and returns the data handle, so this call has to
      // come before the lines that read o.
      APPLETOBJECT o;
      add(GetAppletObject(array, int(k), &o));
      // Only the low byte of each number goes in: a dataSize of 100 adds 100, one of 300 adds 44.
      // The object's full contents have already been appended above.
      d.push_back(BYTE(o.dataSize));
      d.push_back(BYTE(o.number));
    }
  return d;
}

// The ways of loading: one thread with zlib alone (the plain serial road),
// one thread with the whole-buffer inflater, and worker threads with each.
const LOADOPTIONS kWays[] = {{1, EXPAND_STREAMING}, {1, 0}, {4, 0}, {3, EXPAND_STREAMING}, {0, 0}};

// The index window lives only as long as this call and frees its blocks on the way out, so each
// item is turned into bytes before returning. The result therefore holds no handles and can
// outlive the window.
LOADED LoadWith(const Bytes &saver, const LOADOPTIONS &options) {
  IndexWindow w;
  std::string path = WriteTempFile(saver, "ways");
  LOADED l;
  l.result = LoadScrFileWithOptions(w.list, w.set, path.c_str(), &options);
  RemoveTempFile(path);
  for (int i = 0; i < w.Count(); ++i) l.items.push_back(Describe(w, i));
  return l;
}

// Every way of loading leaves the same index with the same result.
void ExpectSameOnEveryWay(const Bytes &saver) {
  // The first entry of kWays is the reference, so the plain serial way must stay in front. The
  // loop loads that way a second time, which also shows that it gives the same outcome when
  // repeated.
  LOADED serial = LoadWith(saver, kWays[0]);
  for (const LOADOPTIONS &way : kWays)
    EXPECT_TRUE(LoadWith(saver, way) == serial)
        << "threads " << way.threads << " flags " << way.expandFlags << ": " << serial.items.size() << " items";
}

}  // namespace

TEST(LoadScrFile, ReferenceShowRoundTrips) {
  IndexWindow w;
  Bytes saver = BuildReferenceSaver();
  ASSERT_FALSE(saver.empty());
  // The fixture starts with a zeroed block set, so without this value the later check for 0 could
  // not tell whether the load resets the field.
  w.set->modified = 7;
  std::string path = WriteTempFile(saver, "ref");
  ASSERT_EQ(LoadScrFile(w.list, w.set, path.c_str()), 1);
  EXPECT_STREQ(w.set->path, path.c_str());
  EXPECT_EQ(w.set->modified, 0u);
  RemoveTempFile(path);
  // The header, two pictures, a text, an applet and a sound. The end block of the chain gets no
  // item.
  ASSERT_EQ(w.Count(), 6);

  BLOCK head = Item(w, 0);
  EXPECT_EQ(head.blockType, TAG_HEAD);
  EXPECT_STREQ(head.headHeader.title, "Test show");
  EXPECT_STREQ(head.headHeader.ownerName, "Tester");
  EXPECT_EQ(head.headHeader.backgroundColour, RGB(0, 0, 128));
  EXPECT_EQ(Contents(head.data), MakeTestDib(5, 3, 8, 2));  // CreateDib writes the same header

  BLOCK pic8 = Item(w, 1);
  EXPECT_EQ(pic8.blockType, TAG_IMAG);
  // The flags stay as stored, with BLOCK_COMPRESSED still set, although the data in memory is
  // already expanded, as the next check shows. Code that uses a loaded block must not expand it
  // again because of this flag.
  EXPECT_EQ(pic8.imageHeader.flags, IMAGE_REMAP | BLOCK_COMPRESSED | BLOCK_HAS_PAYLOAD);
  EXPECT_EQ(Contents(pic8.data), MakeTestDib(17, 9, 8, 3));
  BLOCK pic24 = Item(w, 2);
  EXPECT_EQ(pic24.imageHeader.appearEffect, 4);
  // This picture was stored uncompressed, so the two picture items cover both ways of storing one.
  EXPECT_EQ(pic24.imageHeader.flags, BLOCK_HAS_PAYLOAD);
  EXPECT_EQ(Contents(pic24.data), MakeTestDib(6, 4, 24, 4));

  BLOCK text = Item(w, 3);
  EXPECT_EQ(text.blockType, TAG_TEXT);
  EXPECT_STREQ(text.textHeader.fontName, "Arial");
  Bytes t = Contents(text.data);
  // The size has to be asserted before the memcmp, which reads six bytes from the vector.
  ASSERT_EQ(t.size(), 6u + 16u);  // the text, its NUL, 16 zero bytes
  EXPECT_EQ(std::memcmp(t.data(), "Hello\0", 6), 0);

  BLOCK applet = Item(w, 4);
  EXPECT_EQ(applet.blockType, TAG_APPL);
  EXPECT_EQ(applet.appletHeader.stackSize, 64u);
  // Unlike the text above, the applet's script ends at its NUL, with no zero bytes added behind
  // it.
  EXPECT_EQ(Contents(applet.data), Bytes({'p', 'r', 'i', 'n', 't', ' ', '1', 0}));
  ASSERT_EQ(applet.pictureObjectCount, 1u);
  ASSERT_EQ(applet.soundObjectCount, 1u);
  APPLETOBJECT object;
  // The last two arguments are the number of records in the array and the object number looked
  // for. The reference applet's picture is numbered 7 and its sound 3, so neither can be mistaken
  // for a position in the array.
  ASSERT_EQ(FindNumberedAppletObject(&object, applet.pictureObjects, 1, 7), 1);
  Bytes pic4 = MakeTestDib(9, 2, 4, 5);
  EXPECT_EQ(object.dataSize, pic4.size());  // the expanded size, not the stored one
  EXPECT_EQ(Contents(ObjectData(&object)), pic4);
  ASSERT_EQ(FindNumberedAppletObject(&object, applet.soundObjects, 1, 3), 1);
  EXPECT_EQ(object.objectType, TAG_WAVE);
  EXPECT_EQ(Contents(ObjectData(&object)), Bytes(100, 0x80));

  BLOCK sound = Item(w, 5);
  EXPECT_EQ(sound.soundHeader.soundKind, TAG_MIDI);
  EXPECT_EQ(Contents(sound.data), Bytes({'M', 'T', 'h', 'd', 0, 0, 0, 6}));
}

// The lengths have to cover the file from the show's start to its last byte, with no gap between
// blocks and with the end block counted. The player is 4321 bytes long, so the show starts at an
// odd offset and nothing may depend on its alignment.
TEST(LoadScrFile, ShowOffsetIsTheSumOfAllBlockLengths) {
  Bytes saver = BuildReferenceSaver(MakePlayerImage(4321));
  size_t sum = 0;
  for (const SAVERBLOCK &b : SaverBlocks(saver)) sum += b.length;
  EXPECT_EQ(SaverShowStart(saver), 4321u);
  EXPECT_EQ(sum, saver.size() - 4321u);
  EXPECT_EQ(SaverBlocks(saver).back().tag, TAG_ENDB);
}

// Every way a saver can be damaged, and whether the header alone still loads.
struct DAMAGE {
  const char *name;
  std::function<void(Bytes &)> damage;
  // The result expected from LoadHeaderBlock. It is 0 where the damage hits the trailer, the
  // header or its preview, and 1 where it lies in the player image or in a later block, which a
  // header load does not check.
  int headerLoads;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// DAMAGE. Without it a failing case would be printed as raw bytes.
void PrintTo(const DAMAGE &damage, std::ostream *out) { *out << damage.name; }

class DamagedSaver : public testing::TestWithParam<DAMAGE> {};

// A failed load still leaves the blocks in front of the damage in the index. This test fixes no
// number for them, only that the ways agree on them and on the result.
TEST_P(DamagedSaver, LeavesTheSameBlocksOnEveryWay) {
  Bytes saver = BuildReferenceSaver();
  GetParam().damage(saver);
  ExpectSameOnEveryWay(saver);
}

TEST_P(DamagedSaver, FailsToLoad) {
  Bytes saver = BuildReferenceSaver();
  GetParam().damage(saver);
  IndexWindow w;
  EXPECT_EQ(LoadSaver(w, saver), 0);
  // Left uninitialised, so the null check at the end holds only if LoadHeaderBlock sets data
  // itself when it fails. Callers can rely on that.
  BLOCK head;
  EXPECT_EQ(LoadHeader(saver, &head), GetParam().headerLoads);
  if (GetParam().headerLoads) DestroyBlock(&head);
  else EXPECT_EQ(head.data, nullptr);
}

namespace {

size_t Head(const Bytes &s) { return SaverShowStart(s); }
size_t Preview(const Bytes &s) { return SaverShowStart(s) + kHeadHeaderSize; }
// The last argument counts blocks of the same tag from 0, so Block(s, TAG_IMAG, 1) is the second
// picture, the one stored uncompressed.
size_t Block(const Bytes &s, DWORD tag, int n = 0) { return FindSaverBlock(s, tag, n).offset; }
// Needs a file of at least kTrailerSize bytes, because the unsigned subtraction would wrap on a
// shorter one.
size_t Trailer(const Bytes &s) { return s.size() - kTrailerSize; }
// Copied with memcpy because the fields of a saver can lie at any offset, aligned or not.
void SetHalf(Bytes &s, size_t at, WORD v) { std::memcpy(s.data() + at, &v, 2); }

// Each entry changes a fresh reference saver. Entries that edit the header record call
// ResealSaverHeader, so that the checksum matches again and the load fails for the reason the
// entry names; HeaderChecksum leaves that call out. Edits to the preview need no resealing, since
// the checksum does not cover it.
const DAMAGE kDamages[] = {
    {"BarePlayer", [](Bytes &s) { s = MakePlayerImage(5000); }, 0},
    {"ShorterThanTrailer", [](Bytes &s) { s.resize(40); }, 0},
    {"TrailerTag", [](Bytes &s) { s[Trailer(s)] = 'X'; }, 0},
    {"ShowOffsetBeyondFile", [](Bytes &s) { WriteWord(s, Trailer(s) + 12, DWORD(s.size() + 1) ^ kShowOffsetMask); }, 0},
    {"ShowOffsetTooSmall", [](Bytes &s) { WriteWord(s, Trailer(s) + 12, 100 ^ kShowOffsetMask); }, 0},
    {"HeaderTag", [](Bytes &s) { s[Head(s)] = 'h'; ResealSaverHeader(s); }, 0},
    {"HeaderChecksum", [](Bytes &s) { s[Head(s) + 828] ^= 1; }, 0},
    {"PreviewWithoutFlag", [](Bytes &s) { WriteWord(s, Head(s) + 8, 0); ResealSaverHeader(s); }, 0},
    {"PreviewRowsBeyondBlock", [](Bytes &s) { WriteWord(s, Preview(s) + 8, 4); }, 0},
    {"PreviewBitCount2", [](Bytes &s) { SetHalf(s, Preview(s) + 14, 2); }, 0},
    {"PreviewBitCount32", [](Bytes &s) { SetHalf(s, Preview(s) + 14, 32); }, 0},
    {"PreviewZeroWidth", [](Bytes &s) { WriteWord(s, Preview(s) + 4, 0); }, 0},
    {"PreviewNegativeHeight", [](Bytes &s) { WriteWord(s, Preview(s) + 8, DWORD(-3)); }, 0},
    {"PreviewHugeSize", [](Bytes &s) { WriteWord(s, Preview(s) + 4, 0x40000000); WriteWord(s, Preview(s) + 8, 0x40000000); }, 0},
    {"PreviewShortFile",
     [](Bytes &s) {  // the header's length claims more than the file holds
       // A 64 by 64 picture at 24 bits has 64 rows of 192 bytes, 12288 in all, far more than the
       // 1000 preview bytes kept below.
       Bytes big = BuildSaver([](SHOWWRITER *w) {
         Bytes dib = MakeTestDib(64, 64, 24);
         ShowWriterSetPreview(w, dib.data(), dib.size());
       });
       s.assign(big.begin(), big.begin() + std::ptrdiff_t(Preview(big) + 1000));
       s.insert(s.end(), big.end() - kTrailerSize, big.end());
       // The masked word is the distance from the start of the show to the end of the file. It is
       // set to what is left, the header record, 1000 bytes and the trailer, so the header is
       // still found and the load gets as far as the short preview.
       WriteWord(s, Trailer(s) + 12, DWORD(kHeadHeaderSize + 1000 + kTrailerSize) ^ kShowOffsetMask);
     },
     0},
    {"PlayerImage", [](Bytes &s) { s[3] ^= 0x20; }, 1},
    {"PlayerImageShortened", [](Bytes &s) { s.erase(s.begin()); }, 1},
    {"ImageFlag", [](Bytes &s) { WriteWord(s, Block(s, TAG_IMAG) + 8, BLOCK_COMPRESSED); }, 1},
    {"ImageStreamCorrupt", [](Bytes &s) { s[Block(s, TAG_IMAG) + kImageHeaderSize + 10] ^= 0x55; }, 1},
    {"ImageStreamHeader", [](Bytes &s) { s[Block(s, TAG_IMAG) + kImageHeaderSize] = 0x79; }, 1},
    {"ImageStoredStreamIsNoDib", [](Bytes &s) { WriteWord(s, Block(s, TAG_IMAG) + 8, BLOCK_HAS_PAYLOAD); }, 1},
    {"ImageStreamCutShort",
     [](Bytes &s) {  // a stream that ends early expands to a partial picture
       Bytes stream = CompressForTest(MakeTestDib(40, 40, 24));
       stream.resize(stream.size() / 2);
       s = BuildSaver([&](SHOWWRITER *w) {
         IMAGEHEADER ih;
         ShowWriterDefaultImageHeader(&ih);
         // ShowWriterAddBlock is given a payload that is compressed already, so the flag has to be
         // set by hand.
         ih.flags = BLOCK_HAS_PAYLOAD | BLOCK_COMPRESSED;
         ShowWriterAddBlock(w, &ih, sizeof ih, stream.data(), stream.size());
       });
     },
     1},
    {"ImageStreamLongerThanPicture",
     [](Bytes &s) {  // the stream holds more than the picture's header asks for
       Bytes dib = MakeTestDib(8, 8, 24);
       // The picture needs 8 rows of 24 bytes, 192 in all. The extra 100000 bytes are compressed
       // with it into one well-formed stream, so the surplus length is the only thing wrong.
       dib.resize(dib.size() + 100000, 0x11);
       Bytes stream = CompressForTest(dib);
       s = BuildSaver([&](SHOWWRITER *w) {
         IMAGEHEADER ih;
         ShowWriterDefaultImageHeader(&ih);
         ih.flags = BLOCK_HAS_PAYLOAD | BLOCK_COMPRESSED;
         ShowWriterAddBlock(w, &ih, sizeof ih, stream.data(), stream.size());
       });
     },
     1},
    {"ImageWidthBeyondData", [](Bytes &s) { WriteWord(s, Block(s, TAG_IMAG, 1) + kImageHeaderSize + 4, 7); }, 1},
    {"ImageBitCount16", [](Bytes &s) { SetHalf(s, Block(s, TAG_IMAG, 1) + kImageHeaderSize + 14, 16); }, 1},
    {"ImageCompressedFormat", [](Bytes &s) { WriteWord(s, Block(s, TAG_IMAG, 1) + kImageHeaderSize + 16, 1); }, 1},
    {"ImageSizeOverflow",
     [](Bytes &s) {
       // At 24 bits a row takes 90000 bytes, and 30000 rows make 2700000000, more than a signed
       // 32-bit number can hold. The second picture is used because its header is stored
       // uncompressed and can be patched in place.
       WriteWord(s, Block(s, TAG_IMAG, 1) + kImageHeaderSize + 4, 30000);
       WriteWord(s, Block(s, TAG_IMAG, 1) + kImageHeaderSize + 8, 30000);
     },
     1},
    {"ImageLengthBelowHeader", [](Bytes &s) { WriteWord(s, Block(s, TAG_IMAG) + 4, 20); }, 1},
    {"TextFlag", [](Bytes &s) { WriteWord(s, Block(s, TAG_TEXT) + 8, 0x40); }, 1},
    {"AppletFlag", [](Bytes &s) { WriteWord(s, Block(s, TAG_APPL) + 8, BLOCK_COMPRESSED); }, 1},
    {"AppletPictureType", [](Bytes &s) { std::memcpy(&s[Block(s, TAG_APPL) + kAppletHeaderSize], "wave", 4); }, 1},
    {"AppletSoundType",
     [](Bytes &s) {
       size_t pict = Block(s, TAG_APPL) + kAppletHeaderSize;
       // Each object is a 32-byte record followed by its data, whose stored length is at offset 4
       // of the record. Stepping over the single picture therefore leads to the sound.
       size_t wave = pict + 32 + ReadWord(s, pict + 4);
       std::memcpy(&s[wave], "pict", 4);
     },
     1},
    {"AppletObjectBeyondBlock", [](Bytes &s) { WriteWord(s, Block(s, TAG_APPL) + kAppletHeaderSize + 4, 100000); }, 1},
    {"AppletPictureCountHuge", [](Bytes &s) { WriteWord(s, Block(s, TAG_APPL) + 16, 0xFFFFFFFF); }, 1},
    {"AppletPictureNotADib",
     [](Bytes &s) {  // stored uncompressed: the object's bytes are taken as they are
       WriteWord(s, Block(s, TAG_APPL) + 8, BLOCK_HAS_PAYLOAD);
     },
     1},
    {"SoundFlag", [](Bytes &s) { WriteWord(s, Block(s, TAG_SOND) + 8, SOUND_HOLD); }, 1},
    {"BlockBeyondFile", [](Bytes &s) { WriteWord(s, Block(s, TAG_SOND) + 4, DWORD(s.size())); }, 1},
    {"ChainSkipsTrailer", [](Bytes &s) { WriteWord(s, Block(s, TAG_SOND) + 4, DWORD(s.size() - Block(s, TAG_SOND))); }, 1},
};

}  // namespace

// The entry's name becomes part of the test's name, so names must be unique and made of letters,
// digits and underscores only.
INSTANTIATE_TEST_SUITE_P(AllClasses, DamagedSaver, testing::ValuesIn(kDamages),
                         [](const testing::TestParamInfo<DAMAGE> &param) { return std::string(param.param.name); });

TEST(LoadScrFile, UnknownBlocksAreSkippedAndLengthZeroEndsTheChain) {
  Bytes dib = MakeTestDib(3, 3, 24);
  IMAGEHEADER ih;
  ShowWriterDefaultImageHeader(&ih);
  Bytes saver = BuildSaver([&](SHOWWRITER *w) {
    // The second word is the block's length. It is 0 here, but the writer fills it in, which is
    // why the first load below gets past both of these blocks.
    DWORD other[4] = {MakeTag('X', 'T', 'R', 'A'), 0, 1, 2};
    ShowWriterAddBlock(w, other, sizeof other, dib.data(), 5);
    ShowWriterAddPicture(w, &ih, dib.data(), dib.size(), 6);
    ShowWriterAddBlock(w, other, sizeof other, nullptr, 0);  // length patched to 0 below
    ShowWriterAddPicture(w, &ih, dib.data(), dib.size(), 6);
  });
  {
    IndexWindow w;
    ASSERT_EQ(LoadSaver(w, saver), 1);
    EXPECT_EQ(w.Count(), 3);  // header, two pictures
  }
  // Offset 4 of a block is its length, and index 1 picks the second of the two unknown blocks. A
  // zero length ends the chain as a normal end, not as damage: the load still returns 1, but the
  // picture behind it is not reached.
  WriteWord(saver, FindSaverBlock(saver, MakeTag('X', 'T', 'R', 'A'), 1).offset + 4, 0);
  IndexWindow w;
  ASSERT_EQ(LoadSaver(w, saver), 1);
  EXPECT_EQ(w.Count(), 2);  // the chain ended at the empty block
}

TEST(LoadScrFile, HeaderWithoutPreviewSkipsStoredPreviewBytes) {
  Bytes saver = BuildReferenceSaver();
  // The preview's bytes stay in the file, so the load has to step over them to find the first
  // picture, which the last check confirms.
  SetHalf(saver, Head(saver) + 40, 0);  // hasPreview 0, flags bit 0 still set
  ResealSaverHeader(saver);
  IndexWindow w;
  ASSERT_EQ(LoadSaver(w, saver), 1);
  EXPECT_EQ(w.Count(), 6);
  EXPECT_EQ(Item(w, 0).data, nullptr);
  EXPECT_EQ(Item(w, 1).blockType, TAG_IMAG);
}

TEST(LoadScrFile, NullBlockSetFails) {
  IndexWindow w;
  std::string path = WriteTempFile(BuildReferenceSaver(), "null");
  EXPECT_EQ(LoadScrFile(w.list, nullptr, path.c_str()), 0);
  // The load is refused before anything, even the header, enters the index.
  EXPECT_EQ(w.Count(), 0);
  RemoveTempFile(path);
}

TEST(LoadHeaderBlock, ReadsAllColourEntriesWhateverClrUsedSays) {
  Bytes saver = BuildReferenceSaver();
  // An 8-bit picture has a full table of 256 entries, 1024 bytes. A reader that went by the 2
  // would take 8 bytes as the table and the rest of it as pixels.
  WriteWord(saver, Preview(saver) + 32, 2);  // biClrUsed 2 of the 8-bit preview
  BLOCK head;
  ASSERT_EQ(LoadHeader(saver, &head), 1);
  EXPECT_EQ(head.blockSet, nullptr);
  Bytes expected = MakeTestDib(5, 3, 8, 2);
  Bytes got = Contents(head.data);
  ASSERT_EQ(got.size(), expected.size());
  // The 40-byte header is left out of the comparison because its biClrUsed was patched; the table
  // and the pixels have to match.
  EXPECT_EQ(std::memcmp(got.data() + 40, expected.data() + 40, got.size() - 40), 0);
  DestroyBlock(&head);
}

TEST(LoadHeaderBlock, MissingFileFails) {
  BLOCK head;
  EXPECT_EQ(LoadHeaderBlock(nullptr, &head, "/nonexistent/dir/none.scr", nullptr), 0);
}

// Preview pictures at every depth come back pixel for pixel.
TEST(LoadHeaderBlock, PreviewAtEveryDepth) {
  for (UINT bits : {1u, 4u, 8u, 24u}) {
    // A width of 33 gives padded rows at every depth: 5 bytes fill up to 8 at 1 bit, 17 to 20 at 4
    // bits, 33 to 36 at 8 bits and 99 to 100 at 24 bits.
    Bytes dib = MakeTestDib(33, 5, bits, bits);
    Bytes saver = BuildSaver([&](SHOWWRITER *w) { ShowWriterSetPreview(w, dib.data(), dib.size()); });
    BLOCK head;
    ASSERT_EQ(LoadHeader(saver, &head), 1) << bits;
    Bytes got = Contents(head.data);
    ASSERT_EQ(got.size(), dib.size()) << bits;
    EXPECT_EQ(std::memcmp(got.data() + 40, dib.data() + 40, dib.size() - 40), 0) << bits;
    DestroyBlock(&head);
  }
}

// A long show with one damaged picture among many compressed ones: the
// blocks in front of it are in the index, nothing after it, whichever way it
// is loaded (later pictures are expanding or queued when it fails).
TEST(LoadScrFile, FirstDamagedPictureEndsTheChainOnEveryWay) {
  IMAGEHEADER ih;
  ShowWriterDefaultImageHeader(&ih);
  // Builds a header, twelve pictures and an applet behind the sixth picture. 'damaged' is the
  // index of the picture to spoil, and -1 matches none.
  auto show = [&](int damaged, bool damageTheApplet) {
    Bytes saver = BuildSaver([&](SHOWWRITER *w) {
      for (int i = 0; i < 12; ++i) {
        Bytes stream = CompressForTest(MakeTestDib(90 + i, 70, i % 2 ? 24 : 8, unsigned(i)));
        if (i == damaged) stream[stream.size() / 2] ^= 0x5A;
        ih.flags = BLOCK_HAS_PAYLOAD | BLOCK_COMPRESSED;
        ShowWriterAddBlock(w, &ih, sizeof ih, stream.data(), stream.size());
        if (i == 5) {
          Bytes a = MakeTestDib(20, 10, 4, 1), b = MakeTestDib(30, 20, 24, 2);
          SHOWOBJECT pictures[] = {{TAG_PICT, 1, a.data(), a.size()}, {TAG_PICT, 2, b.data(), b.size()}};
          APPLETHEADER ah = {};
          ShowWriterAddApplet(w, &ah, pictures, 2, nullptr, 0, "end", 4, 9);
        }
      }
    });
    if (damageTheApplet) {  // the second picture object's stream
      size_t first = FindSaverBlock(saver, TAG_APPL).offset + kAppletHeaderSize;
      // Steps over the first object, a 32-byte record and its stored data, to reach the second;
      // the next line then flips bits in the middle of that one's stream.
      size_t second = first + 32 + ReadWord(saver, first + 4);
      saver[second + 32 + ReadWord(saver, second + 4) / 2] ^= 0x5A;
    }
    return saver;
  };
  // The item counts follow from the order of the show. Undamaged it has 1 header, 12 pictures and
  // 1 applet, 14 items. With picture 7 damaged, the header, pictures 0 to 6 and the applet remain,
  // 9 items. With the applet damaged, the header and six pictures remain, 7 items.
  struct CASE {
    int damaged;
    bool applet;
    int result;
    size_t items;
  } cases[] = {{-1, false, 1, 14}, {0, false, 0, 1},  {3, false, 0, 4},
               {7, false, 0, 9},  {11, false, 0, 13}, {-1, true, 0, 7}};
  for (const CASE &c : cases) {
    Bytes saver = show(c.damaged, c.applet);
    for (const LOADOPTIONS &way : kWays) {
      LOADED l = LoadWith(saver, way);
      EXPECT_EQ(l.result, c.result) << c.damaged << " threads " << way.threads;
      EXPECT_EQ(l.items.size(), c.items) << c.damaged << " threads " << way.threads;
    }
    // The loop above checks only results and counts; this also compares the bytes of every item
    // between the ways.
    ExpectSameOnEveryWay(saver);
  }
}

// Show-wide records after a picture that fails to expand: whichever way the
// show is loaded (the picture may still be expanding when they are read),
// the failed load leaves the header without them, as the one-thread load
// does, which stops at the picture.
TEST(LoadScrFile, ShowRecordsAfterAFailingPictureAreKeptOnNoWay) {
  IMAGEHEADER ih;
  ShowWriterDefaultImageHeader(&ih);
  Bytes saver = BuildSaver([&](SHOWWRITER *w) {
    for (int i = 0; i < 6; ++i) {
      Bytes stream = CompressForTest(MakeTestDib(300, 200, 24, unsigned(i)));
      if (i == 4) stream[stream.size() / 2] ^= 0x5A;
      ih.flags = BLOCK_HAS_PAYLOAD | BLOCK_COMPRESSED;
      ShowWriterAddBlock(w, &ih, sizeof ih, stream.data(), stream.size());
    }
    // A show-wide XTND block written where the chain goes on, as a damaged
    // or hand-made saver may hold it.
    const DWORD shuffle = 1;
    BYTE xtnd[16 + 8 + 4] = {'X', 'T', 'N', 'D', sizeof xtnd, 0, 0, 0, 1, 0, 0, 0, 1, 0, EXTENSION_SCOPE_SHOW, 0};
    const DWORD record[2] = {EXT_SHUFFLE, sizeof shuffle};
    std::memcpy(xtnd + 16, record, sizeof record);
    std::memcpy(xtnd + 24, &shuffle, sizeof shuffle);
    ShowWriterAddBlock(w, xtnd, sizeof xtnd, nullptr, 0);
  });
  for (const LOADOPTIONS &way : kWays) {
    IndexWindow w;
    std::string path = WriteTempFile(saver, "show-records");
    EXPECT_EQ(LoadScrFileWithOptions(w.list, w.set, path.c_str(), &way), 0);
    RemoveTempFile(path);
    BLOCK head = Item(w, 0);
    DWORD on = 0;
    EXPECT_EQ(GetBlockExtension(&head, EXT_SHUFFLE, &on, sizeof on), 0u) << "threads " << way.threads;
  }
  ExpectSameOnEveryWay(saver);
}

// A picture block that stores a JPEG stream loads with its stand-in as its
// picture, byte for byte, and its stream left in the file, undecoded: the
// record that points at it reads it back as stored; a record of that kind
// stored in the file itself is dropped. On every way.
TEST(LoadScrFile, JpegPictureKeepsItsStreamAndStandIn) {
  IMAGEHEADER ih;
  ShowWriterDefaultImageHeader(&ih);
  Bytes saver = BuildSaver([&](SHOWWRITER *w) {
    AddJpegPicture(w, &ih, kSampleJpeg, kSampleJpegSize, 640, 480, RGB(10, 20, 30));
  });
  for (const LOADOPTIONS &way : kWays) {
    IndexWindow w;
    std::string path = WriteTempFile(saver, "jpeg");
    ASSERT_EQ(LoadScrFileWithOptions(w.list, w.set, path.c_str(), &way), 1);
    BLOCK pic = Item(w, 1);
    EXPECT_EQ(GetBlockExtension(&pic, EXT_JPEG, nullptr, 0), 0u);
    HGLOBAL read = ReadBlockJpeg(&pic);
    EXPECT_EQ(Contents(read), Bytes(kSampleJpeg, kSampleJpeg + kSampleJpegSize));
    if (read) GlobalFree(read);
    RemoveTempFile(path);
    EXPECT_EQ(ReadBlockJpeg(&pic), nullptr);  // the file is gone
    Bytes standIn = Contents(pic.data);
    ASSERT_EQ(standIn.size(), 40u + 8u + 80u * 480u);
    EXPECT_EQ(standIn[40], 30);  // blue, green, red of the mean colour
    EXPECT_EQ(standIn[42], 10);
    EXPECT_TRUE(std::all_of(standIn.begin() + 48, standIn.end(), [](BYTE b) { return b == 0; }));
  }
  // A stored record that points into a file is not taken.
  Bytes forged = BuildSaver([&](SHOWWRITER *w) {
    EXTFILEPLACE place = {};
    place.size = 100;
    std::strcpy(place.path, "/etc/hostname");
    BYTE *records = nullptr;
    size_t used = 0, capacity = 0;
    ASSERT_EQ(AppendExtensionRecord(&records, &used, &capacity, EXT_JPEG_IN_FILE, &place, sizeof place), 1);
    ShowWriterAddExtension(w, EXTENSION_SCOPE_NEXT, records, used);
    std::free(records);
    Bytes dib = MakeTestDib(8, 8, 24);
    ShowWriterAddPicture(w, &ih, dib.data(), dib.size(), 9);
  });
  IndexWindow w;
  std::string path = WriteTempFile(forged, "forged");
  ASSERT_EQ(LoadScrFileWithOptions(w.list, w.set, path.c_str(), &kWays[0]), 1);
  RemoveTempFile(path);
  BLOCK pic = Item(w, 1);
  EXPECT_EQ(GetBlockExtension(&pic, EXT_JPEG_IN_FILE, nullptr, 0), 0u);
  EXPECT_EQ(ReadBlockJpeg(&pic), nullptr);
}
