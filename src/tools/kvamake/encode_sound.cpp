// Compressed storage of sampled sound: the stored 16-bit PCM encoded as Ogg
// Vorbis at quality 5 with libvorbisenc, in the VORB record that the player
// decodes as it plays (sound/stream.h), and the moment of silence that
// stands in for it as the block's classic form.
#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "extension.h"
#include "import.h"
#include "showfile/extension.h"
#include "sound/stream.h"

namespace kvamake {

namespace {

constexpr float kQuality = 0.5f;           // libvorbisenc's scale: quality 5 of 10
constexpr long kChunkFrames = 4096;
constexpr int kSerial = 0x4B564131;        // fixed, so that the same sound makes the same saver

struct VorbisEncoder {
  vorbis_info info;
  vorbis_comment comment;
  vorbis_dsp_state dsp;
  vorbis_block block;
  ogg_stream_state ogg;
  bool dspReady = false, oggReady = false;
  VorbisEncoder() {
    vorbis_info_init(&info);
    vorbis_comment_init(&comment);
  }
  ~VorbisEncoder() {
    if (oggReady) ogg_stream_clear(&ogg);
    if (dspReady) {
      vorbis_block_clear(&block);
      vorbis_dsp_clear(&dsp);
    }
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
  }
};

void AppendPage(Bytes &out, const ogg_page &page) {
  out.insert(out.end(), page.header, page.header + page.header_len);
  out.insert(out.end(), page.body, page.body + page.body_len);
}

// Everything the encoder has ready, as pages (all of them when `flush`).
void Drain(VorbisEncoder &e, Bytes &out) {
  ogg_packet packet;
  ogg_page page;
  while (vorbis_analysis_blockout(&e.dsp, &e.block) == 1) {
    vorbis_analysis(&e.block, nullptr);
    vorbis_bitrate_addblock(&e.block);
    while (vorbis_bitrate_flushpacket(&e.dsp, &packet)) {
      ogg_stream_packetin(&e.ogg, &packet);
      while (ogg_stream_pageout(&e.ogg, &page)) AppendPage(out, page);
    }
  }
}

}  // namespace

bool StoresCompressed(const Sound &s, SoundStore store, bool classic) {
  if (classic || store == SoundStore::Pcm || s.rate == 0) return false;
  if (store == SoundStore::Vorbis) return true;
  return s.compressedSource && static_cast<double>(s.frames) >= kShortestCompressedSound * s.rate;
}

Bytes EncodeVorbis(const Sound &s, const Origin &at) {
  if (s.rate == 0 || s.channels < 1 || s.channels > 2 || s.data.size() < 16 || Get16(s.data.data() + 14) != 16)
    throw Failure(at.file, at.line, "only 16-bit sampled sound can be stored compressed");
  VorbisEncoder e;
  if (vorbis_encode_init_vbr(&e.info, static_cast<long>(s.channels), static_cast<long>(s.rate), kQuality) != 0)
    throw Failure(at.file, at.line, "the Vorbis encoder does not take " + std::to_string(s.rate) + " Hz");
  vorbis_analysis_init(&e.dsp, &e.info);
  vorbis_block_init(&e.dsp, &e.block);
  e.dspReady = true;
  ogg_stream_init(&e.ogg, kSerial);
  e.oggReady = true;
  Bytes out;
  ogg_packet id, comments, codebooks;
  vorbis_analysis_headerout(&e.dsp, &e.comment, &id, &comments, &codebooks);
  ogg_stream_packetin(&e.ogg, &id);
  ogg_stream_packetin(&e.ogg, &comments);
  ogg_stream_packetin(&e.ogg, &codebooks);
  ogg_page page;
  while (ogg_stream_flush(&e.ogg, &page)) AppendPage(out, page);  // the audio starts on a page of its own
  const uint8_t *samples = s.data.data() + 16;
  const uint64_t channels = s.channels;
  for (uint64_t done = 0; done < s.frames;) {
    long n = static_cast<long>(std::min<uint64_t>(kChunkFrames, s.frames - done));
    float **buffer = vorbis_analysis_buffer(&e.dsp, static_cast<int>(n));
    for (long i = 0; i < n; i++)
      for (uint64_t c = 0; c < channels; c++) {
        size_t at16 = static_cast<size_t>(((done + static_cast<uint64_t>(i)) * channels + c) * 2);
        buffer[c][i] = static_cast<float>(static_cast<int16_t>(Get16(samples + at16))) / 32768.0f;
      }
    vorbis_analysis_wrote(&e.dsp, static_cast<int>(n));
    Drain(e, out);
    done += static_cast<uint64_t>(n);
  }
  vorbis_analysis_wrote(&e.dsp, 0);
  Drain(e, out);
  while (ogg_stream_flush(&e.ogg, &page)) AppendPage(out, page);
  return out;
}

// Whether the player's decoder plays `s` from `ogg`: its rate, channels and
// at least its frames.
bool PlaysAs(const Sound &s, const Bytes &ogg) {
  EXTSOUNDSTREAM head = {0, static_cast<DWORD>(s.frames)};
  Bytes record(sizeof head);
  memcpy(record.data(), &head, sizeof head);
  record.insert(record.end(), ogg.begin(), ogg.end());
  PCMWAVEFORMAT format;
  SOUNDSTREAM *stream = OpenSoundStream(record.data(), record.size(), &format);
  if (!stream) return false;
  std::vector<BYTE> piece(size_t(4096) * format.wf.nBlockAlign);
  uint64_t frames = 0;
  for (DWORD got; (got = ReadSoundStream(stream, piece.data(), 4096)) > 0;) frames += got;
  CloseSoundStream(stream);
  // More frames than the sound's are cut off by the record's count.
  return format.wf.nSamplesPerSec == s.rate && format.wf.nChannels == s.channels && frames >= s.frames;
}

Bytes CompressedStream(const Sound &s, const Origin &at) {
  if (!s.vorbisSource.empty() && PlaysAs(s, s.vorbisSource)) return s.vorbisSource;
  return EncodeVorbis(s, at);
}

Bytes SoundStreamRecord(const Sound &s, uint32_t number, const Bytes &ogg) {
  EXTSOUNDSTREAM head = {number, static_cast<DWORD>(s.frames)};
  Bytes data(sizeof head);
  memcpy(data.data(), &head, sizeof head);
  data.insert(data.end(), ogg.begin(), ogg.end());
  Bytes records;
  AddExtensionRecord(records, EXT_SOUND_STREAM, data.data(), data.size());
  return records;
}

Bytes SilentStandIn(const Sound &s) {
  Bytes wave(16 + 2 * size_t(s.channels), 0);          // the format record and one frame of silence
  std::copy(s.data.begin(), s.data.begin() + 16, wave.begin());
  return wave;
}

}  // namespace kvamake
