// Show extensions: the XTND block and its records, where everything newer than
// the classic show lives. A classic reader skips an XTND block by its length;
// this reader hands its records to the block that follows it (scope "next") or
// to the header block (scope "show"), as the block's owned 'extraData'.
// docs/format.md describes the stored form and every record.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/win32.h"
#include "showfile/format.h"

struct BLOCK;

constexpr DWORD TAG_XTND = MakeTag('X', 'T', 'N', 'D');
constexpr DWORD kExtensionHeaderSize = 16;
constexpr WORD kExtensionVersion = 1;        // the newest version this reader knows
constexpr WORD EXTENSION_SCOPE_NEXT = 0;     // the records belong to the next block
constexpr WORD EXTENSION_SCOPE_SHOW = 1;     // the records belong to the header block
// Records of one XTND block: room for a compressed sound's stream (a VORB
// record holds the compressed form of at most kvamake's 256 MiB of PCM).
constexpr DWORD kMaxExtensionSize = 64u * 1024u * 1024u;

#pragma pack(push, 1)
// The stored header of an XTND block; its records follow to the block's end.
struct EXTENSIONHEADER {
  DWORD tag;               // TAG_XTND
  DWORD length;            // the whole block
  DWORD flags;             // bit 0: records present
  WORD version;            // kExtensionVersion when written
  WORD scope;              // EXTENSION_SCOPE_NEXT or EXTENSION_SCOPE_SHOW
};
// One record: its identifier (four letters), the size of its data, the data,
// then zero bytes up to the next multiple of 4.
struct EXTENSIONRECORD {
  DWORD id;
  DWORD size;
};
#pragma pack(pop)
static_assert(sizeof(EXTENSIONHEADER) == kExtensionHeaderSize, "XTND header is 16 bytes");

// Record identifiers of version 1 (docs/format.md has their layouts).
constexpr DWORD EXT_TITLE = MakeTag('T', 'I', 'T', 'L');       // show: UTF-8 title
constexpr DWORD EXT_DESCRIPTION = MakeTag('D', 'E', 'S', 'C'); // show: UTF-8 description
constexpr DWORD EXT_SHUFFLE = MakeTag('S', 'H', 'U', 'F');     // show: u32 bit 0 shuffle
constexpr DWORD EXT_TRANSITION = MakeTag('T', 'R', 'A', 'N');  // IMAG: u32 arrival ms, u32 departure ms
constexpr DWORD EXT_FIT = MakeTag('F', 'I', 'T', ' ');         // IMAG: EXTFIT
constexpr DWORD EXT_EFFECTS = MakeTag('E', 'F', 'C', 'T');     // IMAG: u32 arrival, u32 departure (EXTEFFECT_)
constexpr DWORD EXT_MOTION = MakeTag('M', 'O', 'T', 'N');      // IMAG: EXTMOTION
constexpr DWORD EXT_JPEG = MakeTag('J', 'P', 'E', 'G');        // IMAG: the picture as a JPEG stream
// Made by the loader in place of an EXT_JPEG record, never stored (a stored
// one is dropped): where that record's stream lies in the show file, which
// the player reads when the block comes, so that the streams of a long show
// are not all held in memory.
constexpr DWORD EXT_JPEG_IN_FILE = MakeTag('J', 'P', 'G', 'F');  // IMAG: EXTFILEPLACE
constexpr DWORD EXT_TEXT = MakeTag('U', 'T', 'F', '8');        // TEXT: UTF-8 text
constexpr DWORD EXT_SCROLL = MakeTag('S', 'C', 'R', 'L');      // TEXT: u32 ms to cross the screen width
constexpr DWORD EXT_SOUND_STREAM = MakeTag('V', 'O', 'R', 'B'); // SOND, APPL: a compressed sound (sound/stream.h)

// Fits of EXT_FIT.
constexpr DWORD EXTFIT_NONE = 0, EXTFIT_CONTAIN = 1, EXTFIT_COVER = 2, EXTFIT_WIDTH = 3, EXTFIT_HEIGHT = 4;
// Effects of EXT_EFFECTS beyond the classic table (0: the classic field holds).
constexpr DWORD EXTEFFECT_CLASSIC = 0, EXTEFFECT_CROSSFADE = 1;
// Motions of EXT_MOTION.
constexpr DWORD EXTMOTION_NONE = 0, EXTMOTION_ZOOM_IN = 1, EXTMOTION_ZOOM_OUT = 2, EXTMOTION_PAN = 3;
constexpr LONG kExtensionUnit = 10000;       // fractions are stored in 1/10000

#pragma pack(push, 1)
// The picture was fitted to the header's designWidth x designHeight by this
// rule; the player fits it to the screen it plays on by the same rule.
struct EXTFIT {
  DWORD fit;               // EXTFIT_
  LONG focusX, focusY;     // 0 .. kExtensionUnit across the picture (cover's crop)
};
struct EXTRECT {
  LONG x, y, width, height;  // in kExtensionUnit of the stored picture's size
};
// Where a record's data lies in a file: its offset and size, and the file.
struct EXTFILEPLACE {
  DWORD offsetLow, offsetHigh;
  DWORD size;
  char path[269];          // NUL-terminated
};
struct EXTMOTION {
  DWORD motion;            // EXTMOTION_ (the kind that was chosen)
  DWORD margin;            // stored picture size per screen size, in 1/1000 (1250: 1.25x)
  EXTRECT from, to;        // the part of the picture shown at the start and at the end of the wait
};
#pragma pack(pop)

// 1 when 'size' bytes at 'records' are a whole sequence of records (each
// inside the bytes, padded to 4), else 0. An empty sequence is whole.
int CheckExtensionRecords(const BYTE *records, size_t size);

// The records of an XTND block read from 'block' (its whole stored bytes,
// 'size' of them): a new movable memory block with its records, and the
// scope in '*scope'; 0 when the block is damaged, of a newer version or has
// no records (the classic block then plays as it is).
HGLOBAL ExtensionFromBlock(const BYTE *block, size_t size, WORD *scope);

// Copies record 'id' of 'extension' (a block's extraData, may be 0) into
// 'out' (at most 'outSize' bytes; 'out' may be null to ask for the size).
// The record's stored size, or 0 when there is none.
DWORD GetExtensionRecord(HGLOBAL extension, DWORD id, void *out, DWORD outSize);

// The data of record 'id' of 'extension' (may be 0) where it lies: its
// address inside the locked memory block, its size in '*size'. The caller
// unlocks 'extension' (GlobalUnlock) when done with it. Null, with nothing
// left locked, when there is no such record.
const BYTE *LockExtensionRecord(HGLOBAL extension, DWORD id, DWORD *size);

// The same for the extension of 'block'.
DWORD GetBlockExtension(const BLOCK *block, DWORD id, void *out, DWORD outSize);

// The UTF-16 form of text record 'id' (UTF8, TITL, DESC) of 'block', for
// the wide-character calls: a new movable memory block ending in a NUL
// WCHAR, which the caller frees; 0 when there is no such record or no memory.
HGLOBAL GetBlockExtensionWide(const BLOCK *block, DWORD id);

// A record of exactly sizeof(T) bytes (or more: a newer writer may extend it);
// 1 when 'block' has one.
template <typename T>
int GetBlockExtensionRecord(const BLOCK *block, DWORD id, T *out) {
  return GetBlockExtension(block, id, out, sizeof(T)) >= sizeof(T);
}

// Appends one record to a growing byte buffer (C heap, '*records' may be null
// at first; '*size' and '*capacity' track it). 1, or 0 when memory runs out
// (the buffer is then as before).
int AppendExtensionRecord(BYTE **records, size_t *size, size_t *capacity, DWORD id, const void *data,
                          size_t dataSize);
