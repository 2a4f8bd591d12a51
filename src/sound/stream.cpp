// Compressed sounds: the Ogg pages of a VORB record checked whole, then
// decoded a piece at a time by stb_vorbis out of one fixed block of memory.
#include "sound/stream.h"

#include <cstdlib>
#include <cstring>

#include "showfile/extension.h"

#define STB_VORBIS_NO_STDIO 1
#define STB_VORBIS_NO_PUSHDATA_API 1
#define STB_VORBIS_HEADER_ONLY 1
#include <stb_vorbis.h>

struct SOUNDSTREAM {
  stb_vorbis *decoder;
  HGLOBAL memory;   // the decoder's kSoundStreamMemory bytes, locked
  DWORD left;       // frames still to play
  int channels;
};

namespace {

constexpr size_t kPageHeader = 27;
constexpr BYTE kFirstPage = 0x02, kLastPage = 0x04;

DWORD Read32(const BYTE *p) { return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24; }

constexpr size_t kChecksumAt = 22;

}  // namespace

// Polynomial 0x04C11DB7, first bit highest, from 0.
DWORD OggPageChecksum(const BYTE *page, size_t size) {
  struct TABLE {
    DWORD entry[256];
  };
  static const TABLE table = [] {
    TABLE t;
    for (DWORD i = 0; i < 256; ++i) {
      DWORD r = i << 24;
      for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
      t.entry[i] = r;
    }
    return t;
  }();
  DWORD crc = 0;
  for (size_t i = 0; i < size; ++i) {
    BYTE b = (i >= kChecksumAt && i < kChecksumAt + 4) ? 0 : page[i];
    crc = (crc << 8) ^ table.entry[((crc >> 24) ^ b) & 0xFF];
  }
  return crc;
}

int CheckOggStream(const BYTE *data, size_t size) {
  size_t at = 0;
  DWORD serial = 0, sequence = 0;
  bool last = false;
  while (at < size) {
    if (last || size - at < kPageHeader) return 0;
    const BYTE *page = data + at;
    if (std::memcmp(page, "OggS", 4) != 0 || page[4] != 0) return 0;
    size_t segments = page[26];
    if (size - at - kPageHeader < segments) return 0;
    size_t body = 0;
    for (size_t i = 0; i < segments; ++i) body += page[kPageHeader + i];
    size_t whole = kPageHeader + segments + body;
    if (size - at < whole) return 0;
    bool first = at == 0;
    if (((page[5] & kFirstPage) != 0) != first) return 0;
    if (first) serial = Read32(page + 14);
    if (Read32(page + 14) != serial || Read32(page + 18) != sequence) return 0;
    if (OggPageChecksum(page, whole) != Read32(page + kChecksumAt)) return 0;
    last = (page[5] & kLastPage) != 0;
    sequence += 1;
    at += whole;
  }
  return last ? 1 : 0;
}

HGLOBAL FindSoundStream(HGLOBAL extension, DWORD number) {
  if (!extension) return nullptr;
  const BYTE *records = static_cast<const BYTE *>(GlobalLock(extension));
  if (!records) return nullptr;
  size_t size = GlobalSize(extension), at = 0;
  HGLOBAL found = nullptr;
  // The records were checked whole when the block was read.
  while (!found && at + sizeof(EXTENSIONRECORD) <= size) {
    EXTENSIONRECORD record;
    std::memcpy(&record, records + at, sizeof record);
    const BYTE *data = records + at + sizeof record;
    if (record.size > size - at - sizeof record) break;
    if (record.id == EXT_SOUND_STREAM && record.size >= sizeof(EXTSOUNDSTREAM) && Read32(data) == number) {
      found = GlobalAlloc(GMEM_MOVEABLE, record.size);
      void *copy = found ? GlobalLock(found) : nullptr;
      if (copy) {
        std::memcpy(copy, data, record.size);
        GlobalUnlock(found);
      } else if (found) {
        GlobalFree(found);
        found = nullptr;
        break;
      }
    }
    at += sizeof record + ((size_t(record.size) + 3) & ~size_t(3));
  }
  GlobalUnlock(extension);
  return found;
}

SOUNDSTREAM *OpenSoundStream(const BYTE *record, size_t size, PCMWAVEFORMAT *format) {
  if (!record || size <= sizeof(EXTSOUNDSTREAM) || size - sizeof(EXTSOUNDSTREAM) > 0x7FFFFFFF) return nullptr;
  EXTSOUNDSTREAM head;
  std::memcpy(&head, record, sizeof head);
  const BYTE *ogg = record + sizeof head;
  size_t oggSize = size - sizeof head;
  if (head.frames == 0 || !CheckOggStream(ogg, oggSize)) return nullptr;
  SOUNDSTREAM *s = static_cast<SOUNDSTREAM *>(std::calloc(1, sizeof(SOUNDSTREAM)));
  if (!s) return nullptr;
  s->memory = GlobalAlloc(GMEM_MOVEABLE, kSoundStreamMemory);
  char *memory = s->memory ? static_cast<char *>(GlobalLock(s->memory)) : nullptr;
  if (memory) {
    stb_vorbis_alloc alloc = {memory, int(kSoundStreamMemory)};
    int error = 0;
    s->decoder = stb_vorbis_open_memory(ogg, int(oggSize), &error, &alloc);
  }
  stb_vorbis_info info = {};
  if (s->decoder) info = stb_vorbis_get_info(s->decoder);
  if (!s->decoder || (info.channels != 1 && info.channels != 2) || info.sample_rate < 8000 ||
      info.sample_rate > 48000) {
    CloseSoundStream(s);
    return nullptr;
  }
  s->channels = info.channels;
  s->left = head.frames;
  format->wf.wFormatTag = WAVE_FORMAT_PCM;
  format->wf.nChannels = WORD(info.channels);
  format->wf.nSamplesPerSec = info.sample_rate;
  format->wf.nBlockAlign = WORD(2 * info.channels);
  format->wf.nAvgBytesPerSec = info.sample_rate * format->wf.nBlockAlign;
  format->wBitsPerSample = 16;
  return s;
}

DWORD ReadSoundStream(SOUNDSTREAM *s, BYTE *out, DWORD frames) {
  DWORD done = 0;
  if (frames > s->left) frames = s->left;
  while (done < frames) {
    short *at = reinterpret_cast<short *>(out) + size_t(done) * size_t(s->channels);
    int asked = int((frames - done) * DWORD(s->channels));
    int got = stb_vorbis_get_samples_short_interleaved(s->decoder, s->channels, at, asked);
    if (got <= 0) {
      s->left = 0;  // the stream ends (or cannot be decoded) before its declared frames
      break;
    }
    done += DWORD(got);
  }
  if (s->left) s->left -= done;
  return done;
}

void CloseSoundStream(SOUNDSTREAM *s) {
  if (!s) return;
  if (s->decoder) stb_vorbis_close(s->decoder);
  if (s->memory) {
    GlobalUnlock(s->memory);
    GlobalFree(s->memory);
  }
  std::free(s);
}
