// Test helper: packed DIBs, savers made with the show writer, temporary
// files and the block chain of a saver.
#include "support/savers.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include "showfile/compress.h"

Bytes MakeTestDib(LONG width, LONG height, UINT bits, unsigned seed) {
  // A packed DIB is one block: the 40-byte header, the colour table, then the rows, with the
  // stride taken from the shared helper so that row padding matches the code under test.
  uint64_t table = DibColourTableSize(bits);
  uint64_t stride = DibStride(uint64_t(width), bits);
  Bytes dib(size_t(40 + table + stride * uint64_t(height)));
  BITMAPINFOHEADER h = {};
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = WORD(bits);
  h.biSizeImage = DWORD(stride * uint64_t(height));
  // Up to 8 bits the count is the full table, 256 entries for 8 bits and 16 for 4; a 24-bit DIB
  // has no table and gets 0.
  h.biClrUsed = h.biClrImportant = bits <= 8 ? (1u << bits) & 0xffff : 0;
  std::memcpy(dib.data(), &h, sizeof h);
  // The arithmetic wraps in 32 bits, so one seed gives the same bytes on every platform.
  uint32_t state = seed * 2654435761u + 12345u;
  for (size_t i = 40; i < dib.size(); ++i) {
    state = state * 1103515245u + 12345u;
    // Runs of similar bytes, so that the pictures compress like real ones.
    dib[i] = BYTE(((i / 7) * 3 + (state >> 28)) & 0xff);
  }
  // The loop above starts at byte 40 and so fills the colour table with pattern too; the fourth
  // byte of each entry has to go back to zero.
  for (uint64_t q = 0; q < table; q += 4) dib[size_t(40 + q + 3)] = 0;  // RGBQUAD reserved byte
  return dib;
}

Bytes MakePlayerImage(size_t size) {
  Bytes image(size);
  for (size_t i = 0; i < size; ++i) image[i] = BYTE((i * 131 + 7) >> 3);
  // The two letters start a DOS or Windows executable; an image under 2 bytes has no room for them
  // and keeps the bare pattern.
  if (size >= 2) image[0] = 'M', image[1] = 'Z';
  return image;
}

void BeginTestWriter(SHOWWRITER *writer) {
  SHOWWRITER &w = *writer;
  ShowWriterBegin(&w);
  std::memset(w.head.ownerName, 0, sizeof w.head.ownerName);
  std::memset(w.head.organisationName, 0, sizeof w.head.organisationName);
  std::strcpy(w.head.ownerName, "Tester");
  std::strcpy(w.head.organisationName, "Test Org");
  w.head.created = 1000000000;
  w.head.designWidth = 640;
  w.head.designHeight = 480;
}

Bytes FinishSaver(SHOWWRITER *w, const Bytes &image) {
  BYTE *saver = nullptr;
  size_t size = 0;
  Bytes out;
  if (ShowWriterBuild(w, image.data(), image.size(), &saver, &size)) out.assign(saver, saver + size);
  std::free(saver);
  ShowWriterEnd(w);
  return out;
}

Bytes BuildSaver(const std::function<void(SHOWWRITER *)> &fill, const Bytes &image) {
  SHOWWRITER w;
  BeginTestWriter(&w);
  fill(&w);
  return FinishSaver(&w, image);
}

Bytes BuildReferenceSaver(const Bytes &image) {
  return BuildSaver(
      [](SHOWWRITER *w) {
        ShowWriterSetTitle(w, "Test show", "A show for the tests");
        ShowWriterSetBackground(w, RGB(0, 0, 128));
        Bytes preview = MakeTestDib(5, 3, 8, 2);
        ShowWriterSetPreview(w, preview.data(), preview.size());
        IMAGEHEADER ih;
        ShowWriterDefaultImageHeader(&ih);
        ih.flags = IMAGE_REMAP;
        Bytes pic8 = MakeTestDib(17, 9, 8, 3);
        ShowWriterAddPicture(w, &ih, pic8.data(), pic8.size(), 9);
        ih.flags = 0;
        ih.appearEffect = 4;
        Bytes pic24 = MakeTestDib(6, 4, 24, 4);
        ShowWriterAddPicture(w, &ih, pic24.data(), pic24.size(), kStoreUncompressed);
        SCRTEXT th = {};
        th.fontHeight = 20;
        std::strcpy(th.fontName, "Arial");
        // The count 6 takes in the terminating null of "Hello", while the script below passes 7,
        // its characters without the null.
        ShowWriterAddText(w, &th, "Hello", 6);
        APPLETHEADER ah = {};
        ah.stackSize = 64;
        Bytes pic4 = MakeTestDib(9, 2, 4, 5);
        Bytes wave(100, 0x80);
        SHOWOBJECT pictures[] = {{TAG_PICT, 7, pic4.data(), pic4.size()}};
        SHOWOBJECT sounds[] = {{TAG_WAVE, 3, wave.data(), wave.size()}};
        ShowWriterAddApplet(w, &ah, pictures, 1, sounds, 1, "print 1", 7, 9);
        SOUNDHEADER sh = {};
        Bytes midi = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
        ShowWriterAddSound(w, &sh, TAG_MIDI, midi.data(), midi.size());
      },
      image);
}

DWORD ReadWord(const Bytes &bytes, size_t offset) {
  // Copying instead of casting allows any alignment. The offset is not checked: four bytes must
  // exist from there on.
  DWORD v;
  std::memcpy(&v, bytes.data() + offset, 4);
  return v;
}

void WriteWord(Bytes &bytes, size_t offset, DWORD value) { std::memcpy(bytes.data() + offset, &value, 4); }

size_t SaverShowStart(const Bytes &saver) {
  // The masked trailer word is the distance from the end of the file back to the header block:
  // with 5000 bytes and an unmasked 3000 the header starts at 2000.
  return saver.size() - (ReadWord(saver, saver.size() - kTrailerSize + 12) ^ kShowOffsetMask);
}

std::vector<SAVERBLOCK> SaverBlocks(const Bytes &saver) {
  std::vector<SAVERBLOCK> blocks;
  size_t at = SaverShowStart(saver);
  // Both words of a block head must lie inside the file before they are read.
  while (at + 8 <= saver.size()) {
    SAVERBLOCK b = {at, ReadWord(saver, at), ReadWord(saver, at + 4)};
    blocks.push_back(b);
    // The end block is listed before the walk stops. A length of 0 would never move 'at' and loop
    // for ever, which matters for savers damaged on purpose.
    if (b.tag == TAG_ENDB || b.length == 0) break;
    at += b.length;
  }
  return blocks;
}

SAVERBLOCK FindSaverBlock(const Bytes &saver, DWORD tag, int n) {
  // The && lowers 'n' for matching blocks only, so n = 1 passes over the first match and returns
  // the second.
  for (const SAVERBLOCK &b : SaverBlocks(saver))
    if (b.tag == tag && n-- == 0) return b;
  return SAVERBLOCK{0, 0, 0};
}

void ResealSaverHeader(Bytes &saver) {
  size_t s = SaverShowStart(saver);
  // The sum covers the header as it stands now, so call this after the last change to it.
  DWORD crc = DWORD(crc32(0, saver.data() + s, kHeadHeaderSize));
  WriteWord(saver, saver.size() - kTrailerSize + 16, crc ^ kHeaderCrcMask);
}

std::string WriteTempFile(const Bytes &bytes, const char *name) {
  // Seeded once per process and then advanced by each call, so that files with the same 'name' get
  // different paths.
  static std::mt19937 random{std::random_device{}()};
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               (std::string("kva-") + name + "-" + std::to_string(random()) + ".scr");
  FILE *file = std::fopen(path.string().c_str(), "wb");
  if (!file) return std::string();
  // An empty vector may have a null data pointer; it skips fwrite and still counts as fully
  // written.
  size_t written = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  return written == bytes.size() ? path.string() : std::string();
}

void RemoveTempFile(const std::string &path) {
  // An empty path is what a failed WriteTempFile returned, so its result can be passed here
  // unchecked.
  if (!path.empty()) std::remove(path.c_str());
}

Bytes CompressForTest(const Bytes &bytes) {
  // In and out: the input length before the call, the length of the stream after it.
  DWORD size = DWORD(bytes.size());
  BYTE *stream = CompressBytes(bytes.data(), &size, 9);
  Bytes out;
  if (stream) out.assign(stream, stream + size);
  std::free(stream);
  return out;
}
