// Compressed sounds: the VORB record of a sound block or an applet block
// holds an Ogg Vorbis stream, checked whole and then decoded in pieces to
// 16-bit PCM, never the whole sound at once; docs/format.md has the layout.
#pragma once
#include <cstddef>

#include "platform/win32.h"

#pragma pack(push, 1)
// The start of a VORB record; the Ogg Vorbis stream follows to its end.
struct EXTSOUNDSTREAM {
  DWORD number;  // 0: the sound block's own sound; else the applet's sound object of that number
  DWORD frames;  // sample frames the sound plays (the stream may decode a few more)
};
#pragma pack(pop)

// What the decoder may hold at once: its tables and working memory come from
// one block of this size, whatever the stream declares.
constexpr DWORD kSoundStreamMemory = 640u * 1024u;

struct SOUNDSTREAM;

// The checksum of an Ogg page of 'size' bytes (its own checksum field
// counted as zero), as its header stores it.
DWORD OggPageChecksum(const BYTE *page, size_t size);

// 1 when the 'size' bytes at 'data' are whole Ogg pages of one logical
// stream, from its first page to its last, each with its checksum right.
int CheckOggStream(const BYTE *data, size_t size);

// The VORB record of sound 'number' among the records 'extension' (a
// block's extraData, may be 0) holds: a new movable memory block with the
// record's data, or 0 when there is none (or no memory).
HGLOBAL FindSoundStream(HGLOBAL extension, DWORD number);

// A decoder over a VORB record's data ('size' bytes at 'record', which must
// stay in place until CloseSoundStream), its output format in '*format'
// (16-bit PCM, 1 or 2 channels at 8000 to 48000 Hz). Null when the record is
// damaged (short, a stream that fails CheckOggStream, no frames, a setup the
// decoder cannot take within kSoundStreamMemory) or memory runs out.
SOUNDSTREAM *OpenSoundStream(const BYTE *record, size_t size, PCMWAVEFORMAT *format);

// Decodes up to 'frames' frames into 'out' (room for that many); the frames
// written, 0 at the end of the sound (its declared frames played, or the end
// of what the stream decodes, whichever comes first).
DWORD ReadSoundStream(SOUNDSTREAM *stream, BYTE *out, DWORD frames);

void CloseSoundStream(SOUNDSTREAM *stream);
