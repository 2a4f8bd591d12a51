// The show writer: block by block into memory, then player image + header
// block + blocks + trailer with the masked offset, header CRC and image check.
#include "showfile/writer.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "showfile/blocks.h"
#include "showfile/compress.h"
#include "showfile/signature.h"

namespace {

// Collects a show in two places, a header kept in the writer and a growing area of finished
// blocks, and joins them behind the player image at the end. ShowWriterBegin comes first and
// ShowWriterEnd last; between them the setters change the header in any order, while blocks land
// in the file in the order they are added. An added block is its header, then its payload, then a
// patched length word. One failure marks the writer for good, so a half-written block can stay in
// the area: nothing is built from it afterwards.
constexpr size_t kLargestShow = 0x7fff0000;  // what a 32-bit file offset can reach

// Appends bytes to the block area, doubling it when full. 1, or 0 when the
// show would grow past what its offsets can reach.
int AppendBytes(SHOWWRITER *writer, const void *bytes, size_t n) {
  size_t room = writer->sink ? writer->blocksRoom - writer->streamed : kLargestShow;
  if (writer->blocksSize + n > room) return 0;
  if (writer->blocksSize + n > writer->blocksCapacity) {
    size_t capacity = writer->blocksCapacity ? writer->blocksCapacity : 65536;
    while (capacity < writer->blocksSize + n) capacity *= 2;
    BYTE *grown = static_cast<BYTE *>(std::realloc(writer->blocks, capacity));
    if (!grown) return 0;
    writer->blocks = grown;
    writer->blocksCapacity = capacity;
  }
  if (n) std::memcpy(writer->blocks + writer->blocksSize, bytes, n);
  writer->blocksSize += n;
  return 1;
}

// Records the outcome of a call: a failure sticks. A streaming writer sends
// the block just added to its sink.
int Result(SHOWWRITER *writer, int ok) {
  if (ok && writer->sink && writer->blocksSize) {
    ok = writer->sink(writer->sinkContext, writer->blocks, writer->blocksSize);
    writer->streamed += writer->blocksSize;
    writer->blocksSize = 0;
  }
  if (!ok) writer->failed = 1;
  return ok;
}

// Compresses 'size' bytes at 'level'; a C-heap block (its size in *out) or null.
BYTE *Compress(const BYTE *bytes, size_t size, int level, DWORD *out) {
  if (size > kLargestShow) return nullptr;
  *out = DWORD(size);
  // 'out' carries the plain size in and the compressed size back, which is why it is set just
  // before the call.
  return CompressBytes(bytes, out, level);
}

// Appends the bytes, or their compressed form when 'level' asks for it.
int AppendPayload(SHOWWRITER *writer, const BYTE *bytes, size_t size, int level) {
  if (level == kStoreUncompressed) return AppendBytes(writer, bytes, size);
  DWORD packed;
  BYTE *stream = Compress(bytes, size, level, &packed);
  // The test of 'stream' comes first so that 'packed' is not used when compression failed; freeing
  // a null stream does nothing.
  int ok = stream && AppendBytes(writer, stream, packed);
  std::free(stream);
  return ok;
}

// Appends a header whose length word (offset 4) is patched later; returns
// the header's offset in the block area through *at.
int AppendHeader(SHOWWRITER *writer, const void *header, DWORD headerSize, size_t *at) {
  *at = writer->blocksSize;
  // The start is kept as an offset, not a pointer, because appending the payload may move the
  // whole area.
  return AppendBytes(writer, header, headerSize);
}

// Sets the length word of the block that starts at 'at' to the bytes
// written since. 1, or 0 when it would not fit 32 bits.
int CloseBlock(SHOWWRITER *writer, size_t at) {
  // The length counts the header too: a block from 1000 to 1500 gets the word 500, written at
  // 1004. The header must therefore be at least 8 bytes long.
  size_t length = writer->blocksSize - at;
  if (length > 0xffffffffu) return 0;
  DWORD word = DWORD(length);
  std::memcpy(writer->blocks + at + 4, &word, 4);
  return 1;
}

// Appends 'size' bytes of text and a NUL unless they already end in one.
int AppendText(SHOWWRITER *writer, const char *text, size_t size) {
  int ok = AppendBytes(writer, text, size);
  // Testing for size 0 first avoids reading before the text; an empty text becomes a single NUL.
  // "abc" given as 3 bytes is stored as 4, and given as 4 with its NUL it stays 4.
  if (ok && (size == 0 || text[size - 1] != '\0')) ok = AppendBytes(writer, "", 1);
  return ok;
}

// Appends one applet object: its record with the stored size, then the data.
int AppendObject(SHOWWRITER *writer, const SHOWOBJECT *object, int level) {
  APPLETOBJECT record;
  // The data handle stays 0 in the file, since it means something only in memory, and the stored
  // size stays 0 until the data has been appended.
  std::memset(&record, 0, sizeof record);
  record.objectType = object->objectType;
  record.number = object->number;
  if (object->number < 1 || object->number > kMaxObjectNumber) return 0;
  // The check needs the plain picture, so it comes before any compression.
  if (object->objectType == TAG_PICT && !CheckPackedDib(object->data, object->size)) return 0;
  size_t at = writer->blocksSize;
  if (!AppendBytes(writer, &record, sizeof record)) return 0;
  if (!AppendPayload(writer, object->data, object->size, object->objectType == TAG_PICT ? level
                                                                                      : kStoreUncompressed))
    return 0;
  // The record itself is not counted: with a start at 5000 and an end at 5232, the stored size is
  // 5232 - 5000 - 32 = 200.
  DWORD stored = DWORD(writer->blocksSize - at - sizeof record);
  std::memcpy(writer->blocks + at + offsetof(APPLETOBJECT, dataSize), &stored, 4);
  return 1;
}

}  // namespace

int ShowWriterBegin(SHOWWRITER *writer) {
  // The old pointers are overwritten without being freed, so a writer that was used before must go
  // through ShowWriterEnd first.
  std::memset(writer, 0, sizeof *writer);
  BLOCK block;
  CreateBlock(nullptr, nullptr, &block, TAG_HEAD, nullptr, 0);
  writer->head = block.headHeader;
  return 1;
}

void ShowWriterEnd(SHOWWRITER *writer) {
  std::free(writer->preview);
  std::free(writer->blocks);
  // Clearing the pointers makes a second call harmless, but the header defaults are gone too:
  // ShowWriterBegin is needed before further use.
  std::memset(writer, 0, sizeof *writer);
}

int ShowWriterSetTitle(SHOWWRITER *writer, const char *title, const char *description) {
  if (writer->failed) return 0;
  if (writer->sink) return Result(writer, 0);  // the header is written
  size_t t = std::strlen(title), d = std::strlen(description);
  if (t >= sizeof writer->head.title || d >= sizeof writer->head.description) return Result(writer, 0);
  std::memset(writer->head.title, 0, sizeof writer->head.title);
  std::memset(writer->head.description, 0, sizeof writer->head.description);
  std::memcpy(writer->head.title, title, t);
  std::memcpy(writer->head.description, description, d);
  return 1;
}

int ShowWriterSetBackground(SHOWWRITER *writer, COLORREF colour) {
  if (writer->failed) return 0;
  if (writer->sink) return Result(writer, 0);  // the header is written
  writer->head.backgroundColour = colour;
  return 1;
}

int ShowWriterSetPreview(SHOWWRITER *writer, const BYTE *dib, size_t size) {
  if (writer->failed) return 0;
  if (writer->sink) return Result(writer, 0);  // the header is written
  std::free(writer->preview);
  writer->preview = nullptr;
  writer->previewSize = 0;
  writer->head.hasPreview = 0;
  writer->head.flags &= ~BLOCK_HAS_PAYLOAD;
  if (!dib) return 1;
  BITMAPINFOHEADER info;
  if (size < sizeof info) return Result(writer, 0);
  std::memcpy(&info, dib, sizeof info);
  if (PackedDibSize(&info) != size) return Result(writer, 0);
  writer->preview = static_cast<BYTE *>(std::malloc(size));
  if (!writer->preview) return Result(writer, 0);
  std::memcpy(writer->preview, dib, size);
  writer->previewSize = size;
  writer->head.hasPreview = 1;
  writer->head.flags |= BLOCK_HAS_PAYLOAD;
  return 1;
}

void ShowWriterDefaultImageHeader(IMAGEHEADER *header) {
  std::memset(header, 0, sizeof *header);
  header->tag = TAG_IMAG;
  header->length = kImageHeaderSize;
  header->speed = 40;
  header->waitTime = 2;
  header->duration = 1;
}

int ShowWriterAddPicture(SHOWWRITER *writer, const IMAGEHEADER *header, const BYTE *dib, size_t size,
                         int level) {
  if (writer->failed) return 0;
  if (!CheckPackedDib(dib, size)) return Result(writer, 0);
  // The caller's header is not changed; the tag and the flags that describe the payload are set on
  // this copy, whatever the caller had in them.
  IMAGEHEADER h = *header;
  h.tag = TAG_IMAG;
  h.flags |= BLOCK_HAS_PAYLOAD;
  if (level == kStoreUncompressed)
    h.flags &= ~BLOCK_COMPRESSED;
  else
    h.flags |= BLOCK_COMPRESSED;
  size_t at;
  // The order matters: CloseBlock measures what the two appends wrote, so it has to run last.
  return Result(writer, AppendHeader(writer, &h, sizeof h, &at) && AppendPayload(writer, dib, size, level) &&
                            CloseBlock(writer, at));
}

int ShowWriterAddText(SHOWWRITER *writer, const SCRTEXT *header, const char *text, size_t size) {
  if (writer->failed) return 0;
  SCRTEXT h = *header;
  h.tag = TAG_TEXT;
  h.flags |= BLOCK_HAS_PAYLOAD;
  size_t at;
  return Result(writer, AppendHeader(writer, &h, sizeof h, &at) && AppendText(writer, text, size) &&
                            CloseBlock(writer, at));
}

int ShowWriterAddApplet(SHOWWRITER *writer, const APPLETHEADER *header, const SHOWOBJECT *pictures,
                        size_t pictureCount, const SHOWOBJECT *sounds, size_t soundCount,
                        const char *script, size_t scriptSize, int level) {
  if (writer->failed) return 0;
  APPLETHEADER h = *header;
  h.tag = TAG_APPL;
  h.flags |= BLOCK_HAS_PAYLOAD;
  if (level == kStoreUncompressed)
    h.flags &= ~BLOCK_COMPRESSED;
  else
    h.flags |= BLOCK_COMPRESSED;
  // The counts come from the arguments and replace those in the caller's header, so they agree
  // with the records appended below.
  h.pictureCount = DWORD(pictureCount);
  h.soundCount = DWORD(soundCount);
  size_t at;
  int ok = AppendHeader(writer, &h, sizeof h, &at);
  // Pictures come first, then sounds, then the script. The loops stop at the first object of a
  // wrong type or one that cannot be appended, and the whole writer then fails.
  for (size_t i = 0; ok && i < pictureCount; ++i)
    ok = pictures[i].objectType == TAG_PICT && AppendObject(writer, &pictures[i], level);
  for (size_t i = 0; ok && i < soundCount; ++i)
    ok = (sounds[i].objectType == TAG_WAVE || sounds[i].objectType == TAG_MIDI) &&
         AppendObject(writer, &sounds[i], kStoreUncompressed);
  return Result(writer, ok && AppendText(writer, script, scriptSize) && CloseBlock(writer, at));
}

int ShowWriterAddSound(SHOWWRITER *writer, const SOUNDHEADER *header, DWORD kind, const BYTE *data,
                       size_t size) {
  if (writer->failed) return 0;
  // The limit is tested before the size is narrowed to the 32-bit 'dataSize'.
  if ((kind != TAG_WAVE && kind != TAG_MIDI) || size > kLargestShow) return Result(writer, 0);
  SOUNDHEADER h = *header;
  h.tag = TAG_SOND;
  h.flags |= BLOCK_HAS_PAYLOAD;
  h.soundKind = kind;
  h.dataSize = DWORD(size);
  size_t at;
  return Result(writer, AppendHeader(writer, &h, sizeof h, &at) && AppendBytes(writer, data, size) &&
                            CloseBlock(writer, at));
}

int ShowWriterAddBlock(SHOWWRITER *writer, const void *header, DWORD headerSize, const BYTE *payload,
                       size_t payloadSize) {
  if (writer->failed) return 0;
  // CloseBlock writes bytes 4 to 7 of the header, so a shorter one would have its length word run
  // into the payload. Apart from that word the header goes out as given, tag and flags included.
  if (headerSize < 8) return Result(writer, 0);
  size_t at;
  return Result(writer, AppendHeader(writer, header, headerSize, &at) &&
                            AppendBytes(writer, payload, payloadSize) && CloseBlock(writer, at));
}

// The image check is computed with neither a PE checksum nor a certificate
// table entry in the player image: the finished saver's checksum is stored
// afterwards (kvamake, and signing again), as is the entry of a signed one,
// and the player's self-check counts them as these zeros.
namespace {
void ClearPlayerSigning(BYTE *image, size_t size) {
  MEMORYSOURCE source = {image, size};
  PESIGNING pe;
  if (ReadPeSigning(ReadMemoryAt, &source, size, &pe)) ClearSigningFields(&pe, 0, image, size);
}

// The trailer of a show of 'showSize' bytes (header block to trailer) with
// the header 'head' behind a player image whose check is 'imageCheck'.
TRAILER MakeTrailer(const HEADHEADER &head, size_t showSize, DWORD imageCheck) {
  TRAILER trailer;
  std::memset(&trailer, 0, sizeof trailer);
  trailer.tag = TAG_ENDB;
  trailer.length = kTrailerSize;
  trailer.showOffset = DWORD(showSize) ^ kShowOffsetMask;
  DWORD crc = DWORD(crc32(0, reinterpret_cast<const Bytef *>(&head), kHeadHeaderSize));
  trailer.headerCrc = crc ^ kHeaderCrcMask;
  trailer.imageCheck = imageCheck ^ kImageCheckMask;
  return trailer;
}

// Sets the header's tag and length (header and preview) before it is laid out.
void CloseHead(SHOWWRITER *writer) {
  writer->head.tag = TAG_HEAD;
  writer->head.length = DWORD(kHeadHeaderSize + writer->previewSize);
}
}  // namespace

int ShowWriterAddExtension(SHOWWRITER *writer, WORD scope, const BYTE *records, size_t size) {
  if (writer->failed) return 0;
  if (size == 0) return 1;
  if (size > kMaxExtensionSize || !CheckExtensionRecords(records, size) ||
      (scope != EXTENSION_SCOPE_NEXT && scope != EXTENSION_SCOPE_SHOW)) {
    writer->failed = 1;
    return 0;
  }
  EXTENSIONHEADER header = {TAG_XTND, 0, BLOCK_HAS_PAYLOAD, kExtensionVersion, scope};
  return ShowWriterAddBlock(writer, &header, sizeof header, records, size);
}

// Lays out image, header, preview, blocks and trailer in one C-heap block.
int ShowWriterBuild(SHOWWRITER *writer, const BYTE *playerImage, size_t playerSize, BYTE **saver,
                    size_t *saverSize) {
  *saver = nullptr;
  *saverSize = 0;
  if (writer->failed) return 0;
  if (writer->sink) return Result(writer, 0);
  size_t show = kHeadHeaderSize + writer->previewSize + writer->blocksSize + kTrailerSize;
  if (show > kLargestShow || playerSize > kLargestShow - show) return Result(writer, 0);
  BYTE *out = static_cast<BYTE *>(std::malloc(playerSize + show));
  if (!out) return Result(writer, 0);
  CloseHead(writer);
  BYTE *p = out;
  if (playerSize) std::memcpy(p, playerImage, playerSize);
  ClearPlayerSigning(out, playerSize);
  p += playerSize;
  std::memcpy(p, &writer->head, kHeadHeaderSize);
  p += kHeadHeaderSize;
  if (writer->previewSize) std::memcpy(p, writer->preview, writer->previewSize);
  p += writer->previewSize;
  if (writer->blocksSize) std::memcpy(p, writer->blocks, writer->blocksSize);
  p += writer->blocksSize;
  TRAILER trailer = MakeTrailer(writer->head, show, ComputeImageCheck(out, playerSize));
  std::memcpy(p, &trailer, sizeof trailer);
  *saver = out;
  *saverSize = playerSize + show;
  return 1;
}

int ShowWriterFinish(SHOWWRITER *writer, const BYTE *playerImage, size_t playerSize, const char *path) {
  BYTE *saver;
  size_t size;
  if (!ShowWriterBuild(writer, playerImage, playerSize, &saver, &size)) return 0;
  FILE *file = std::fopen(path, "wb");
  int ok = file != nullptr && std::fwrite(saver, 1, size, file) == size;
  // Buffered bytes may reach the disk only at the close, so a failed close counts as a failed
  // write.
  if (file && std::fclose(file) != 0) ok = 0;
  // The path is removed only if it was opened here; a file that could not be opened for writing is
  // left in place.
  if (!ok && file) std::remove(path);
  std::free(saver);
  // A failed write sticks like any other failure, so trying another path with the same writer
  // returns 0.
  return Result(writer, ok);
}

int ShowWriterStream(SHOWWRITER *writer, const BYTE *playerImage, size_t playerSize, SHOWSINK sink,
                     void *context) {
  if (writer->failed) return 0;
  size_t fixed = kHeadHeaderSize + writer->previewSize + kTrailerSize;
  if (writer->sink || writer->blocksSize || playerSize > kLargestShow - fixed) return Result(writer, 0);
  BYTE *image = static_cast<BYTE *>(std::malloc(playerSize ? playerSize : 1));
  if (!image) return Result(writer, 0);
  if (playerSize) std::memcpy(image, playerImage, playerSize);
  ClearPlayerSigning(image, playerSize);
  writer->imageCheck = ComputeImageCheck(image, playerSize);
  CloseHead(writer);
  int ok = sink(context, image, playerSize) && sink(context, reinterpret_cast<const BYTE *>(&writer->head),
                                                     kHeadHeaderSize) &&
           sink(context, writer->preview, writer->previewSize);
  std::free(image);
  writer->sink = sink;
  writer->sinkContext = context;
  writer->blocksRoom = kLargestShow - fixed - playerSize;
  return Result(writer, ok);
}

int ShowWriterClose(SHOWWRITER *writer) {
  if (writer->failed) return 0;
  if (!writer->sink) return Result(writer, 0);
  size_t show = kHeadHeaderSize + writer->previewSize + writer->streamed + kTrailerSize;
  TRAILER trailer = MakeTrailer(writer->head, show, writer->imageCheck);
  return Result(writer, writer->sink(writer->sinkContext, reinterpret_cast<const BYTE *>(&trailer), sizeof trailer));
}
