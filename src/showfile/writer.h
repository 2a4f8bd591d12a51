// The show writer: builds a show in memory block by block and writes a saver
// (player image + blocks + trailer) that LoadScrFile reads back.
//
// Use:
//   SHOWWRITER w;
//   ShowWriterBegin(&w);                       // header with the defaults of CreateBlock
//   ShowWriterSetTitle(&w, "Title", "Description");
//   ShowWriterSetBackground(&w, RGB(0, 0, 64));
//   ShowWriterSetPreview(&w, dib, dibSize);    // optional packed DIB
//   ShowWriterAddPicture(&w, &imageHeader, dib, dibSize, 9);
//   ShowWriterAddText(&w, &textHeader, "Hello", 6);
//   ShowWriterAddApplet(&w, &appletHeader, pictures, 1, sounds, 0, script, scriptSize, 9);
//   ShowWriterAddSound(&w, &soundHeader, TAG_WAVE, wave, waveSize);
//   ShowWriterFinish(&w, playerImage, playerSize, "out.scr");
//   ShowWriterEnd(&w);                         // always, also after a failure
//
// Every function returns 1 on success and 0 on failure; after a failure the
// writer stays failed (later calls do nothing and Finish fails), so a caller
// may check only the final result. Headers passed in are copied; their tag,
// length (and the flags the writer owns, as documented per function) are set
// by the writer, every other field is stored as given. The 'head' field may
// be edited directly between Begin and Finish (e.g. 'created' for
// reproducible output); its length is set by Finish.
//
// Threads: one writer belongs to one thread. CompressBytes (compress.h) is
// thread-safe, so payloads may be compressed in parallel and added with
// ShowWriterAddBlock afterwards, in show order.
//
// Streaming: in place of Build or Finish, ShowWriterStream (after the
// header and preview are set) sends the player image, the header block and
// the preview to a sink at once, each block as it is added, and
// ShowWriterClose the trailer: the same bytes Build gives, with only the
// block being added in memory.
#pragma once
#include <cstddef>

#include "platform/win32.h"
#include "showfile/extension.h"
#include "showfile/format.h"
#include "showfile/objects.h"

// Compression level meaning "store the payload as it is".
constexpr int kStoreUncompressed = -2;

// Where a streaming writer sends the saver's bytes, in file order; 1 when
// they were all taken, 0 on failure.
typedef int (*SHOWSINK)(void *context, const BYTE *bytes, size_t size);

struct SHOWWRITER {
  HEADHEADER head;      // the header block's stored header
  BYTE *preview;        // packed DIB stored after the header, or null
  size_t previewSize;
  BYTE *blocks;         // every block after the header, in show order (streaming: the one being added)
  size_t blocksSize;
  size_t blocksCapacity;
  int failed;           // set by the first failing call
  SHOWSINK sink;        // streaming: where the bytes go, else null
  void *sinkContext;
  size_t streamed;      // streaming: bytes of blocks already sent
  size_t blocksRoom;    // streaming: what the blocks may take in all
  DWORD imageCheck;     // streaming: the player image's check
};

// An object of an applet block as the writer takes it.
struct SHOWOBJECT {
  DWORD objectType;     // TAG_PICT, TAG_WAVE or TAG_MIDI
  DWORD number;         // 1 .. 16383, unique within its kind
  const BYTE *data;     // a packed DIB for pictures; the sound file's bytes
  size_t size;
};

// Starts an empty show: the header gets CreateBlock's defaults (version,
// screen size, time, the machine's names). Always 1.
int ShowWriterBegin(SHOWWRITER *writer);

// Releases what the writer holds; it can be begun again.
void ShowWriterEnd(SHOWWRITER *writer);

// Title (at most 261 characters) and description (at most 1057) of the show;
// longer texts fail.
int ShowWriterSetTitle(SHOWWRITER *writer, const char *title, const char *description);

// The show's background colour (COLORREF). Always 1 unless failed.
int ShowWriterSetBackground(SHOWWRITER *writer, COLORREF colour);

// Stores a preview picture after the header (hasPreview 1, flags bit 0). The
// bytes must be a whole packed DIB the player accepts (CheckPackedDib) with
// exactly its size; null removes the preview.
int ShowWriterSetPreview(SHOWWRITER *writer, const BYTE *dib, size_t size);

// Fills a picture header with plain defaults: centred, effects 0, speed 40,
// wait 2 seconds, duration 1 (move on when the cell ends).
void ShowWriterDefaultImageHeader(IMAGEHEADER *header);

// Adds a picture block. 'dib' must pass CheckPackedDib. With a 'level' of
// 0 .. 9 (or -1, zlib's default) the payload is compressed and flags bit 15
// set; kStoreUncompressed stores it as it is (bit 15 cleared). Bit 0 is set.
int ShowWriterAddPicture(SHOWWRITER *writer, const IMAGEHEADER *header, const BYTE *dib, size_t size,
                         int level);

// Adds a text block; 'text' of 'size' bytes should end in a NUL (one is added
// when it does not). Flags bit 0 is set.
int ShowWriterAddText(SHOWWRITER *writer, const SCRTEXT *header, const char *text, size_t size);

// Adds an applet block: picture objects (whole packed DIBs), sound objects
// ("wave" or "midi"), then the script of 'scriptSize' bytes (a NUL is added
// when it does not end in one). The header's pictureCount and soundCount are
// set from the counts; with a 'level' other than kStoreUncompressed the
// picture objects are compressed and flags bit 15 is set. Bit 0 is set.
int ShowWriterAddApplet(SHOWWRITER *writer, const APPLETHEADER *header, const SHOWOBJECT *pictures,
                        size_t pictureCount, const SHOWOBJECT *sounds, size_t soundCount,
                        const char *script, size_t scriptSize, int level);

// Adds a sound block of 'kind' (TAG_WAVE or TAG_MIDI) with the sound file's
// bytes; dataSize and flags bit 0 are set.
int ShowWriterAddSound(SHOWWRITER *writer, const SOUNDHEADER *header, DWORD kind, const BYTE *data,
                       size_t size);

// Adds any block as it is: 'header' is a fully filled stored header of
// 'headerSize' bytes whose first word is the tag; only its length word is
// set (headerSize + payloadSize). Nothing else is checked, so payloads
// compressed elsewhere (with CompressBytes) can be added with their flags.
int ShowWriterAddBlock(SHOWWRITER *writer, const void *header, DWORD headerSize, const BYTE *payload,
                       size_t payloadSize);

// Adds an XTND block of 'scope' (EXTENSION_SCOPE_NEXT: for the block added
// next; EXTENSION_SCOPE_SHOW: for the show, added before every other block)
// holding 'size' bytes of records made with AppendExtensionRecord, which
// must be whole (CheckExtensionRecords). Nothing is added when 'size' is 0.
int ShowWriterAddExtension(SHOWWRITER *writer, WORD scope, const BYTE *records, size_t size);

// The whole saver in memory: 'playerImage' (may be empty), the header block,
// the blocks and the trailer with the masked show offset, header CRC-32 and
// image check. '*saver' is a C-heap block the caller frees with free().
int ShowWriterBuild(SHOWWRITER *writer, const BYTE *playerImage, size_t playerSize, BYTE **saver,
                    size_t *saverSize);

// Starts streaming the saver to 'sink': the player image (its signing
// fields cleared, as Build does), the header block and the preview now;
// from here on each block goes to the sink once it is added, and the header
// and preview can no longer change (setting them fails, as do Build and
// Finish); the show's own XTND block is added after it, like any block.
// Fails when the sink fails or blocks were added before it.
int ShowWriterStream(SHOWWRITER *writer, const BYTE *playerImage, size_t playerSize, SHOWSINK sink,
                     void *context);

// Ends a streamed saver with its trailer. 1, or 0 when the writer failed,
// is not streaming or the sink fails.
int ShowWriterClose(SHOWWRITER *writer);

// Builds the saver and writes it to 'path' (created or replaced; a partly
// written file is removed).
int ShowWriterFinish(SHOWWRITER *writer, const BYTE *playerImage, size_t playerSize, const char *path);
