// Sound import: sampled sound of any format libsndfile reads, and AAC (in
// MP4/M4A or ADTS, which libsndfile does not read) through FFmpeg's
// libraries, to the stored wave form (16-byte PCM format record then the
// samples), resampled with libsamplerate and mixed down where needed;
// standard MIDI files checked and kept as they are.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}
#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "import.h"

namespace kvamake {

namespace {

constexpr uint32_t kFormatPcm = 1, kFormatExtensible = 0xFFFE;
constexpr uint32_t kMinRate = 1000, kMaxRate = 768000;
constexpr uint32_t kStoredRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
constexpr uint32_t kUnknownSize = 0xFFFFFFFF;  // what streaming writers leave in a size field
constexpr sf_count_t kChunkFrames = 16384;

uint32_t Be32(const uint8_t *p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) | (p[2] << 8) | p[3];
}

Failure Bad(const Origin &at, const std::string &what) { return Failure(at.file, at.line, what); }

bool IsWav(const Bytes &f) { return f.size() >= 12 && memcmp(f.data(), "RIFF", 4) == 0 && memcmp(f.data() + 8, "WAVE", 4) == 0; }

struct WavFormat {
  uint32_t tag = 0, channels = 0, rate = 0, blockAlign = 0, bits = 0;
};

// Finds the fmt and data chunks of a RIFF WAVE file; a data chunk that
// declares more bytes than the file holds is a truncated file.
void WavChunks(const Bytes &f, WavFormat &fmt, size_t &dataAt, size_t &dataSize, const Origin &at) {
  auto fail = [&](const std::string &w) { return Bad(at, "bad WAV: " + w); };
  bool haveFmt = false, haveData = false;
  size_t pos = 12;
  while (pos + 8 <= f.size() && !(haveFmt && haveData)) {
    const uint8_t *c = f.data() + pos;
    size_t size = Get32(c + 4), body = pos + 8;
    size_t avail = f.size() - body;
    if (memcmp(c, "fmt ", 4) == 0) {
      if (size < 16 || size > avail) throw fail("format chunk too short");
      fmt.tag = Get16(c + 8);
      fmt.channels = Get16(c + 10);
      fmt.rate = Get32(c + 12);
      fmt.blockAlign = Get16(c + 20);
      fmt.bits = Get16(c + 22);
      if (fmt.tag == kFormatExtensible) {
        if (size < 40) throw fail("extensible format chunk too short");
        fmt.tag = Get16(c + 8 + 24);  // the first two bytes of the sub-format GUID
      }
      haveFmt = true;
    } else if (memcmp(c, "data", 4) == 0) {
      if (size > avail && size != kUnknownSize)
        throw fail("the file is truncated (its samples need " + std::to_string(size) + " bytes, " +
                   std::to_string(avail) + " are there)");
      dataAt = body;
      dataSize = std::min(size, avail);
      haveData = true;
    }
    if (size > avail) break;
    pos = body + size + (size & 1);
  }
  if (!haveFmt) throw fail("no format chunk");
  if (!haveData) throw fail("no data chunk");
}

void CheckRate(uint32_t rate, const Origin &at) {
  if (rate < kMinRate || rate > kMaxRate)
    throw Bad(at, "sample rate " + std::to_string(rate) + " out of range " + std::to_string(kMinRate) + ".." +
                      std::to_string(kMaxRate));
}

// The frames [first, end) of `cut` for a sound of `frames` frames at `rate`.
void CutFrames(const SoundCut &cut, uint32_t rate, uint64_t frames, uint64_t &first, uint64_t &end, const Origin &at) {
  first = static_cast<uint64_t>(std::llround(cut.start * rate));
  end = frames;
  if (cut.length > 0) end = std::min<uint64_t>(frames, first + static_cast<uint64_t>(std::llround(cut.length * rate)));
  if (first >= frames) {
    const Origin &where = cut.at.line ? cut.at : at;
    char text[96];
    snprintf(text, sizeof text, "the cut starts at %.3f s, after the end of the sound (%.3f s)", cut.start,
             static_cast<double>(frames) / rate);
    throw Bad(where, text);
  }
}

Sound WaveSound(uint32_t rate, uint32_t channels, uint32_t bits) {
  Sound s;
  memcpy(s.kind, "wave", 5);
  s.rate = rate;
  s.channels = channels;
  uint32_t align = channels * bits / 8;
  s.data.assign(16, 0);
  Put16(s.data, 0, kFormatPcm);
  Put16(s.data, 2, channels);
  Put32(s.data, 4, rate);
  Put32(s.data, 8, rate * align);
  Put16(s.data, 12, align);
  Put16(s.data, 14, bits);
  return s;
}

// A WAV whose samples the player plays as they are: 8- or 16-bit PCM, mono
// or stereo, at a stored rate. Its samples are kept (the cut ones).
bool KeptWav(const WavFormat &fmt) {
  return fmt.tag == kFormatPcm && (fmt.bits == 8 || fmt.bits == 16) && (fmt.channels == 1 || fmt.channels == 2) &&
         fmt.blockAlign == fmt.channels * fmt.bits / 8 && IsStoredWaveRate(fmt.rate);
}

Sound KeepWav(const Bytes &f, const WavFormat &fmt, size_t dataAt, size_t dataSize, const SoundCut &cut,
              const Origin &at) {
  uint64_t frames = dataSize / fmt.blockAlign;
  if (frames == 0) throw Bad(at, "bad WAV: no samples");
  uint64_t first = 0, end = frames;
  CutFrames(cut, fmt.rate, frames, first, end, at);
  Sound s = WaveSound(fmt.rate, fmt.channels, fmt.bits);
  const uint8_t *src = f.data() + dataAt;
  s.data.insert(s.data.end(), src + first * fmt.blockAlign, src + end * fmt.blockAlign);
  s.frames = end - first;
  return s;
}

// ---- libsndfile over a file held in memory ----

struct MemoryFile {
  const Bytes *bytes;
  sf_count_t pos = 0;
};

sf_count_t MemLength(void *user) { return static_cast<sf_count_t>(static_cast<MemoryFile *>(user)->bytes->size()); }
sf_count_t MemSeek(sf_count_t offset, int whence, void *user) {
  auto *m = static_cast<MemoryFile *>(user);
  sf_count_t size = MemLength(user);
  sf_count_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? size : 0;
  m->pos = std::clamp<sf_count_t>(base + offset, 0, size);
  return m->pos;
}
sf_count_t MemRead(void *out, sf_count_t count, void *user) {
  auto *m = static_cast<MemoryFile *>(user);
  sf_count_t n = std::clamp<sf_count_t>(MemLength(user) - m->pos, 0, count);
  memcpy(out, m->bytes->data() + m->pos, static_cast<size_t>(n));
  m->pos += n;
  return n;
}
sf_count_t MemWrite(const void *, sf_count_t, void *) { return 0; }
sf_count_t MemTell(void *user) { return static_cast<MemoryFile *>(user)->pos; }

bool IsFloatSource(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III:
      return true;
    default:
      return false;
  }
}

bool IsMpeg(int format) { return (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG; }

// MP3, Vorbis, Opus, FLAC and ALAC: sources a compressed stream stores best.
bool IsCompressedFormat(int format) {
  const int type = format & SF_FORMAT_TYPEMASK, sub = format & SF_FORMAT_SUBMASK;
  return type == SF_FORMAT_MPEG || type == SF_FORMAT_OGG || type == SF_FORMAT_FLAC || sub == SF_FORMAT_VORBIS ||
         sub == SF_FORMAT_OPUS || sub == SF_FORMAT_ALAC_16 || sub == SF_FORMAT_ALAC_20 || sub == SF_FORMAT_ALAC_24 ||
         sub == SF_FORMAT_ALAC_32;
}

// A decoder's view of a sampled sound: its rate and channels, the place of
// each channel (SF_CHANNEL_MAP_ values) and its frames as doubles in -1..1.
struct FrameSource {
  uint32_t rate = 0;
  int channels = 0;
  bool floatSource = true;  // lossy or floating-point samples: rounded, not cut, to 16 bits
  std::vector<int> places;
  virtual ~FrameSource() = default;
  // Up to `frames` interleaved frames into out; 0 at the end.
  virtual uint64_t Read(double *out, uint64_t frames) = 0;
  // After the last read: throws when the decoder met damage on the way.
  virtual void Finish(const Origin &) {}
};

// Channel places from libsndfile: the file's own map, otherwise the common
// orders: Vorbis and Opus (L C R Ls Rs LFE …), else WAV's (L R C LFE Ls Rs …).
std::vector<int> SndfilePlaces(SNDFILE *file, const SF_INFO &info) {
  const int n = info.channels;
  std::vector<int> map(static_cast<size_t>(n), SF_CHANNEL_MAP_INVALID);
  if (n <= 2 || sf_command(file, SFC_GET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(sizeof(int) * map.size())))
    return map;
  static const int wav[] = {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_LFE,
                            SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT, SF_CHANNEL_MAP_SIDE_LEFT,
                            SF_CHANNEL_MAP_SIDE_RIGHT};
  static const int vorbis[][8] = {
      {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_RIGHT},
      {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT},
      {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_REAR_LEFT,
       SF_CHANNEL_MAP_REAR_RIGHT},
      {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_REAR_LEFT,
       SF_CHANNEL_MAP_REAR_RIGHT, SF_CHANNEL_MAP_LFE},
  };
  int sub = info.format & SF_FORMAT_SUBMASK;
  bool vorbisOrder = (sub == SF_FORMAT_VORBIS || sub == SF_FORMAT_OPUS) && n <= 6;
  for (int i = 0; i < n; i++)
    map[static_cast<size_t>(i)] = vorbisOrder ? vorbis[n - 3][i] : i < 8 ? wav[i] : SF_CHANNEL_MAP_INVALID;
  return map;
}

// Weights of each source channel in the left and right outputs, by place.
std::vector<std::array<float, 2>> MixWeights(const std::vector<int> &places) {
  const size_t n = places.size();
  std::vector<std::array<float, 2>> w(n);
  if (n == 1) return {{1.0f, 0.0f}};
  if (n == 2) return {{1.0f, 0.0f}, {0.0f, 1.0f}};
  const float half = std::sqrt(0.5f);
  for (size_t i = 0; i < n; i++) {
    switch (places[i]) {
      case SF_CHANNEL_MAP_LEFT: case SF_CHANNEL_MAP_FRONT_LEFT: case SF_CHANNEL_MAP_REAR_LEFT:
      case SF_CHANNEL_MAP_SIDE_LEFT: case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER: case SF_CHANNEL_MAP_TOP_FRONT_LEFT:
      case SF_CHANNEL_MAP_TOP_REAR_LEFT:
        w[i] = {1.0f, 0.0f};
        break;
      case SF_CHANNEL_MAP_RIGHT: case SF_CHANNEL_MAP_FRONT_RIGHT: case SF_CHANNEL_MAP_REAR_RIGHT:
      case SF_CHANNEL_MAP_SIDE_RIGHT: case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER: case SF_CHANNEL_MAP_TOP_FRONT_RIGHT:
      case SF_CHANNEL_MAP_TOP_REAR_RIGHT:
        w[i] = {0.0f, 1.0f};
        break;
      case SF_CHANNEL_MAP_LFE:
        w[i] = {0.0f, 0.0f};
        break;
      case SF_CHANNEL_MAP_INVALID:  // an unknown place: alternately left and right
        w[i] = i % 2 ? std::array<float, 2>{0.0f, 1.0f} : std::array<float, 2>{1.0f, 0.0f};
        break;
      default:  // centre, mono and the other middle places: both sides
        w[i] = {half, half};
    }
  }
  // Scaled so that full-scale sources never clip.
  float sum[2] = {0, 0};
  for (auto &c : w) sum[0] += c[0], sum[1] += c[1];
  for (auto &c : w)
    for (int k = 0; k < 2; k++)
      if (sum[k] > 1) c[static_cast<size_t>(k)] /= sum[k];
  return w;
}

// A sample in -1..1 as 16 bits. Integer sources are cut to their top 16
// bits (exact for 16-bit sources); others are scaled and clipped.
int16_t To16(double v, bool truncate) {
  if (!(v == v)) return 0;  // NaN
  if (truncate) return static_cast<int16_t>(std::clamp(std::floor(v * 32768.0), -32768.0, 32767.0));
  v = std::clamp(v, -1.0, 1.0);
  return static_cast<int16_t>(std::lround(v * 32767.0));
}

void Append16(Sound &s, const float *samples, size_t count) {
  size_t at = s.data.size();
  s.data.resize(at + 2 * count);
  for (size_t i = 0; i < count; i++) Put16(s.data, at + 2 * i, static_cast<uint16_t>(To16(samples[i], false)));
}

struct Resampler {
  SRC_STATE *state = nullptr;
  ~Resampler() {
    if (state) src_delete(state);
  }
};

// `bytes`: what the declared length would store; 0 for a sound that declares
// no length and has passed the limit as it was decoded.
std::string StoredSizeRefusal(double bytes) {
  const std::string limit = std::to_string(kMaxMediaFile / 1048576) + " MiB";
  return (bytes > 0 ? "the sound would take " + std::to_string(static_cast<uint64_t>(bytes / 1048576)) +
                          " MiB stored, more than " + limit
                    : "the sound takes more than " + limit + " stored") +
         "; keep a part of it with duration_limit or trim";
}

// Decodes frames [first, end) through the mix-down and the rate converter
// (when the sound needs them) into s. Returns the source frames decoded.
// A sound of unknown length (end = UINT64_MAX) is refused as soon as what
// it stores passes the size limit.
uint64_t DecodeFrames(FrameSource &d, uint64_t first, uint64_t end, Sound &s, const Origin &at) {
  const int inCh = d.channels, outCh = static_cast<int>(s.channels);
  const bool direct = inCh == outCh && d.rate == s.rate;
  const bool truncate = direct && !d.floatSource;
  auto weights = MixWeights(d.places);
  Resampler resampler;
  if (!direct && d.rate != s.rate) {
    int err = 0;
    resampler.state = src_new(SRC_SINC_MEDIUM_QUALITY, outCh, &err);
    if (!resampler.state) throw Bad(at, std::string("cannot resample: ") + src_strerror(err));
  }
  const double ratio = static_cast<double>(s.rate) / d.rate;
  const bool bounded = end != UINT64_MAX;
  std::vector<double> raw(static_cast<size_t>(kChunkFrames * inCh));
  std::vector<float> mixed(static_cast<size_t>(kChunkFrames * outCh));
  std::vector<float> out(static_cast<size_t>((kChunkFrames * ratio + 64) * outCh));
  uint64_t pos = 0;
  bool ended = false;
  while (!ended) {
    if (!bounded && s.data.size() > kMaxMediaFile) throw Bad(at, StoredSizeRefusal(0));
    uint64_t got = pos < end ? d.Read(raw.data(), kChunkFrames) : 0;
    const uint64_t chunkStart = pos, chunkEnd = pos + got;
    pos = chunkEnd;
    ended = chunkEnd == chunkStart || chunkEnd >= end;
    // The frames of this chunk that lie in [first, end).
    const uint64_t from = std::clamp(first, chunkStart, chunkEnd), to = std::clamp(end, from, chunkEnd);
    const double *in = raw.data() + (from - chunkStart) * static_cast<uint64_t>(inCh);
    const size_t frames = static_cast<size_t>(to - from);
    if (direct) {
      size_t at16 = s.data.size();
      s.data.resize(at16 + 2 * frames * static_cast<size_t>(outCh));
      for (size_t i = 0; i < frames * static_cast<size_t>(outCh); i++)
        Put16(s.data, at16 + 2 * i, static_cast<uint16_t>(To16(in[i], truncate)));
      continue;
    }
    for (size_t f = 0; f < frames; f++) {
      for (int o = 0; o < outCh; o++) {
        double v = 0;
        for (int c = 0; c < inCh; c++)
          v += in[f * static_cast<size_t>(inCh) + static_cast<size_t>(c)] *
               (outCh == 1 ? 1.0 : weights[static_cast<size_t>(c)][static_cast<size_t>(o)]);
        mixed[f * static_cast<size_t>(outCh) + static_cast<size_t>(o)] = static_cast<float>(v);
      }
    }
    if (!resampler.state) {
      Append16(s, mixed.data(), frames * static_cast<size_t>(outCh));
      continue;
    }
    SRC_DATA job{};
    job.data_in = mixed.data();
    job.input_frames = static_cast<long>(frames);
    job.src_ratio = ratio;
    job.end_of_input = ended;
    do {
      job.data_out = out.data();
      job.output_frames = static_cast<long>(out.size() / static_cast<size_t>(outCh));
      int err = src_process(resampler.state, &job);
      if (err) throw Bad(at, std::string("cannot resample: ") + src_strerror(err));
      Append16(s, out.data(), static_cast<size_t>(job.output_frames_gen) * static_cast<size_t>(outCh));
      job.data_in += job.input_frames_used * outCh;
      job.input_frames -= job.input_frames_used;
    } while (job.input_frames > 0 || (ended && job.output_frames_gen > 0));
  }
  d.Finish(at);
  return pos;
}

// The stored sound of `src`: `declared` frames long (0: not known before it
// is decoded), of which a hundredth (`estimated`: a length that is only an
// estimate) and `slack` frames may be missing.
Sound DecodeSource(FrameSource &src, uint64_t declared, bool estimated, uint64_t slack, const SoundCut &cut,
                   const Origin &at) {
  if (src.channels < 1) throw Bad(at, "a sound without channels");
  CheckRate(src.rate, at);
  uint64_t first = 0, end = UINT64_MAX;
  if (declared) {
    CutFrames(cut, src.rate, declared, first, end, at);
  } else {
    first = static_cast<uint64_t>(std::llround(cut.start * src.rate));
    if (cut.length > 0) end = first + static_cast<uint64_t>(std::llround(cut.length * src.rate));
  }
  const uint32_t rate = StoredWaveRate(src.rate);
  const uint32_t channels = src.channels >= 2 ? 2 : 1;
  const double bytes =
      end == UINT64_MAX ? 0 : static_cast<double>(end - first) / src.rate * rate * channels * 2;
  if (bytes > static_cast<double>(kMaxMediaFile)) throw Bad(at, StoredSizeRefusal(bytes));
  Sound s = WaveSound(rate, channels, 16);
  s.data.reserve(16 + static_cast<size_t>(bytes) + 1024);
  uint64_t decoded = DecodeFrames(src, first, end, s, at);
  if (!declared) {
    uint64_t f0 = 0, f1 = 0;
    if (decoded == 0) throw Bad(at, "no samples");
    CutFrames(cut, src.rate, decoded, f0, f1, at);  // a cut that starts after the end
  } else if (decoded + (estimated ? end / 100 : 0) + slack < end) {
    // A shortfall is a damaged or cut-off file.
    throw Bad(at, "the sound file is truncated or damaged: " + std::to_string(decoded) + " of " +
                      std::to_string(declared) + " sample frames could be decoded");
  }
  s.frames = (s.data.size() - 16) / (2 * channels);
  if (s.frames == 0) throw Bad(at, "no samples");
  return s;
}

// ---- libsndfile ----

struct SndfileSource : FrameSource {
  SNDFILE *file = nullptr;
  SF_INFO info{};
  ~SndfileSource() override {
    if (file) sf_close(file);
  }
  uint64_t Read(double *out, uint64_t frames) override {
    sf_count_t got = sf_readf_double(file, out, static_cast<sf_count_t>(frames));
    return static_cast<uint64_t>(std::max<sf_count_t>(got, 0));
  }
  void Finish(const Origin &at) override {
    if (sf_error(file) != SF_ERR_NO_ERROR) throw Bad(at, std::string("damaged sound file: ") + sf_strerror(file));
  }
};

// The truncation libsndfile cannot see (it plays what there is of an AIFF;
// a WAV's chunks were checked before): a container that declares more bytes
// than the file holds.
void CheckContainer(const Bytes &f, const Origin &at) {
  if (f.size() < 12 || memcmp(f.data(), "FORM", 4) != 0) return;
  const uint64_t declared = 8ull + Be32(f.data() + 4);
  if (declared > f.size() && Be32(f.data() + 4) != kUnknownSize)
    throw Bad(at, "bad AIFF: the file is truncated (" + std::to_string(declared) + " bytes declared, " +
                      std::to_string(f.size()) + " are there)");
}

Sound DecodeSampled(const Bytes &f, const SoundCut &cut, const Origin &at) {
  CheckContainer(f, at);
  MemoryFile memory{&f};
  SF_VIRTUAL_IO io{MemLength, MemSeek, MemRead, MemWrite, MemTell};
  SndfileSource d;
  d.file = sf_open_virtual(&io, SFM_READ, &d.info, &memory);
  if (!d.file) {
    throw Bad(at, std::string(IsWav(f) ? "bad WAV: "
                                       : "not a WAV or standard MIDI file, nor an AIFF, FLAC, Ogg Vorbis, "
                                         "Opus, MP3 or AAC sound: ") +
                      sf_strerror(nullptr));
  }
  if (d.info.channels < 1) throw Bad(at, "a sound without channels");
  CheckRate(static_cast<uint32_t>(d.info.samplerate), at);
  sf_command(d.file, SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
  const uint64_t declared = d.info.frames > 0 && d.info.frames != SF_COUNT_MAX ? static_cast<uint64_t>(d.info.frames) : 0;
  if (declared == 0) throw Bad(at, "no samples");
  d.rate = static_cast<uint32_t>(d.info.samplerate);
  d.channels = d.info.channels;
  d.floatSource = IsFloatSource(d.info.format);
  d.places = SndfilePlaces(d.file, d.info);
  // An MP3 without a length header only has an estimate of its length, so a
  // little shortfall is allowed there.
  Sound s = DecodeSource(d, declared, IsMpeg(d.info.format), 0, cut, at);
  s.compressedSource = IsCompressedFormat(d.info.format);
  if ((d.info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS && !cut.Any() && d.info.channels <= 2 &&
      IsStoredWaveRate(static_cast<uint32_t>(d.info.samplerate)))
    s.vorbisSource = f;
  return s;
}

// ---- AAC through FFmpeg ----

// What the content says about a file libsndfile does not read: an MP4
// family container (M4A), or an ADTS stream (raw AAC, perhaps after an ID3
// tag).
enum class FfmpegKind { None, Mp4, Adts };

FfmpegKind FfmpegKindOf(const Bytes &f) {
  if (f.size() >= 12 && memcmp(f.data() + 4, "ftyp", 4) == 0) return FfmpegKind::Mp4;
  size_t at = 0;
  if (f.size() >= 10 && memcmp(f.data(), "ID3", 3) == 0)
    at = ((f[5] & 0x10) ? 20 : 10) +  // header, and the footer the flags announce
         ((f[6] & 0x7Fu) << 21 | (f[7] & 0x7Fu) << 14 | (f[8] & 0x7Fu) << 7 | (f[9] & 0x7Fu));
  // ADTS: twelve sync bits and layer 0 (MPEG audio layers are 1 to 3).
  if (at + 7 <= f.size() && f[at] == 0xFF && (f[at + 1] & 0xF6) == 0xF0) return FfmpegKind::Adts;
  return FfmpegKind::None;
}

// The truncation the top-level boxes of an MP4 show: a box that declares
// more bytes than the file holds (the sample index, written last, is then
// lost, or the samples are cut short).
void CheckBoxes(const Bytes &f, const Origin &at) {
  uint64_t pos = 0;
  while (pos + 8 <= f.size()) {
    uint64_t size = Be32(f.data() + pos), header = 8;
    if (size == 1) {
      if (pos + 16 > f.size()) break;
      size = static_cast<uint64_t>(Be32(f.data() + pos + 8)) << 32 | Be32(f.data() + pos + 12);
      header = 16;
    } else if (size == 0) {
      size = f.size() - pos;  // the last box runs to the end
    }
    if (size < header) throw Bad(at, "bad MP4/M4A sound: a box of " + std::to_string(size) + " bytes");
    if (size > f.size() - pos) {
      std::string name(f.begin() + static_cast<long>(pos) + 4, f.begin() + static_cast<long>(pos) + 8);
      if (!std::all_of(name.begin(), name.end(), [](char c) { return c >= ' ' && c <= '~'; })) name = "?";
      throw Bad(at, "bad MP4/M4A sound: the file is truncated (its '" + name + "' box needs " + std::to_string(size) +
                        " bytes, " + std::to_string(f.size() - pos) + " are there)");
    }
    pos += size;
  }
}

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

int AvRead(void *user, uint8_t *buf, int size) {
  sf_count_t n = MemRead(buf, size, user);
  return n > 0 ? static_cast<int>(n) : AVERROR_EOF;
}
int64_t AvSeek(void *user, int64_t offset, int whence) {
  if (whence & AVSEEK_SIZE) return MemLength(user);
  return MemSeek(offset, whence & ~AVSEEK_FORCE, user);
}

int PlaceOf(AVChannel c) {
  switch (c) {
    case AV_CHAN_FRONT_LEFT: case AV_CHAN_BACK_LEFT: case AV_CHAN_FRONT_LEFT_OF_CENTER: case AV_CHAN_SIDE_LEFT:
    case AV_CHAN_TOP_FRONT_LEFT: case AV_CHAN_TOP_BACK_LEFT: case AV_CHAN_STEREO_LEFT: case AV_CHAN_WIDE_LEFT:
    case AV_CHAN_SURROUND_DIRECT_LEFT: case AV_CHAN_TOP_SIDE_LEFT: case AV_CHAN_BOTTOM_FRONT_LEFT:
      return SF_CHANNEL_MAP_LEFT;
    case AV_CHAN_FRONT_RIGHT: case AV_CHAN_BACK_RIGHT: case AV_CHAN_FRONT_RIGHT_OF_CENTER: case AV_CHAN_SIDE_RIGHT:
    case AV_CHAN_TOP_FRONT_RIGHT: case AV_CHAN_TOP_BACK_RIGHT: case AV_CHAN_STEREO_RIGHT: case AV_CHAN_WIDE_RIGHT:
    case AV_CHAN_SURROUND_DIRECT_RIGHT: case AV_CHAN_TOP_SIDE_RIGHT: case AV_CHAN_BOTTOM_FRONT_RIGHT:
      return SF_CHANNEL_MAP_RIGHT;
    case AV_CHAN_LOW_FREQUENCY: case AV_CHAN_LOW_FREQUENCY_2:
      return SF_CHANNEL_MAP_LFE;
    case AV_CHAN_NONE: case AV_CHAN_UNUSED: case AV_CHAN_UNKNOWN:
      return SF_CHANNEL_MAP_INVALID;
    default:
      return SF_CHANNEL_MAP_CENTER;
  }
}

// Frames [from, from + n) of a decoded frame, interleaved into out as -1..1.
template <typename T>
void CopySamples(const AVFrame *f, bool planar, int from, int n, double scale, double offset, double *out) {
  const int channels = f->ch_layout.nb_channels;
  for (int c = 0; c < channels; c++) {
    const T *src = reinterpret_cast<const T *>(f->extended_data[planar ? c : 0]);
    const size_t step = planar ? 1 : static_cast<size_t>(channels);
    const T *p = src + (planar ? static_cast<size_t>(from) : static_cast<size_t>(from) * step + static_cast<size_t>(c));
    for (int i = 0; i < n; i++, p += step)
      out[static_cast<size_t>(i) * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
          (static_cast<double>(*p) - offset) * scale;
  }
}

void CopyFrames(const AVFrame *f, int from, int n, double *out) {
  const auto fmt = static_cast<AVSampleFormat>(f->format);
  const bool planar = av_sample_fmt_is_planar(fmt);
  switch (av_get_packed_sample_fmt(fmt)) {
    case AV_SAMPLE_FMT_U8: return CopySamples<uint8_t>(f, planar, from, n, 1 / 128.0, 128, out);
    case AV_SAMPLE_FMT_S16: return CopySamples<int16_t>(f, planar, from, n, 1 / 32768.0, 0, out);
    case AV_SAMPLE_FMT_S32: return CopySamples<int32_t>(f, planar, from, n, 1 / 2147483648.0, 0, out);
    case AV_SAMPLE_FMT_S64: return CopySamples<int64_t>(f, planar, from, n, 1 / 9223372036854775808.0, 0, out);
    case AV_SAMPLE_FMT_FLT: return CopySamples<float>(f, planar, from, n, 1, 0, out);
    case AV_SAMPLE_FMT_DBL: return CopySamples<double>(f, planar, from, n, 1, 0, out);
    default: std::fill(out, out + static_cast<size_t>(n) * static_cast<size_t>(f->ch_layout.nb_channels), 0.0);
  }
}

struct FfmpegSource : FrameSource {
  MemoryFile memory;
  const Origin &at;
  AVIOContext *io = nullptr;
  AVFormatContext *format = nullptr;
  AVCodecContext *codec = nullptr;
  AVPacket *packet = av_packet_alloc();
  AVFrame *frame = av_frame_alloc();
  int stream = -1, used = 0;  // frames of `frame` already handed out
  bool flushed = false, done = false;

  FfmpegSource(const Bytes &f, const Origin &where) : memory{&f}, at(where) {}
  ~FfmpegSource() override {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    if (io) av_freep(&io->buffer);
    avio_context_free(&io);
  }

  // The next decoded frame into `frame`; false at the end of the sound.
  bool Next() {
    for (;;) {
      int r = avcodec_receive_frame(codec, frame);
      if (r == 0) {
        if (frame->ch_layout.nb_channels != channels || static_cast<uint32_t>(frame->sample_rate) != rate ||
            frame->format != codec->sample_fmt)
          throw Bad(at, "damaged sound file: its channels, sample rate or sample kind change part way");
        return true;
      }
      if (r == AVERROR_EOF) return false;
      if (r != AVERROR(EAGAIN)) throw Bad(at, "damaged sound file: " + AvError(r));
      if (flushed) return false;
      r = av_read_frame(format, packet);
      if (r < 0) {  // the end, or a file cut short: what is missing shows in the count
        flushed = true;
        avcodec_send_packet(codec, nullptr);
        continue;
      }
      if (packet->stream_index == stream) r = avcodec_send_packet(codec, packet);
      av_packet_unref(packet);
      if (r < 0) throw Bad(at, "damaged sound file: " + AvError(r));
    }
  }

  uint64_t Read(double *out, uint64_t frames) override {
    uint64_t got = 0;
    while (got < frames && !done) {
      if (used >= frame->nb_samples) {
        av_frame_unref(frame);
        used = 0;
        if (!Next()) {
          done = true;
          break;
        }
        continue;
      }
      int n = static_cast<int>(std::min<uint64_t>(frames - got, static_cast<uint64_t>(frame->nb_samples - used)));
      CopyFrames(frame, used, n, out + got * static_cast<uint64_t>(channels));
      used += n;
      got += static_cast<uint64_t>(n);
    }
    return got;
  }
};

Sound DecodeFfmpeg(const Bytes &f, FfmpegKind kind, const SoundCut &cut, const Origin &at) {
  const char *what = kind == FfmpegKind::Mp4 ? "bad MP4/M4A sound: " : "bad AAC sound: ";
  if (kind == FfmpegKind::Mp4) CheckBoxes(f, at);
  av_log_set_level(AV_LOG_QUIET);  // what goes wrong is told in the error, with the file and line
  FfmpegSource d(f, at);
  if (!d.packet || !d.frame) throw Bad(at, "out of memory");
  const int bufferSize = 65536;
  auto *buffer = static_cast<unsigned char *>(av_malloc(bufferSize));
  if (!buffer) throw Bad(at, "out of memory");
  d.io = avio_alloc_context(buffer, bufferSize, 0, &d.memory, AvRead, nullptr, AvSeek);
  if (!d.io) {
    av_free(buffer);
    throw Bad(at, "out of memory");
  }
  d.format = avformat_alloc_context();
  if (!d.format) throw Bad(at, "out of memory");
  d.format->pb = d.io;
  d.format->flags |= AVFMT_FLAG_CUSTOM_IO;
  // The demuxer the content chose, never a guess of FFmpeg's own.
  const char *demuxerName = kind == FfmpegKind::Mp4 ? "mov" : "aac";
  const AVInputFormat *demuxer = av_find_input_format(demuxerName);
  if (!demuxer) throw Bad(at, std::string(what) + "this FFmpeg has no " + demuxerName + " demuxer");
  int r = avformat_open_input(&d.format, nullptr, demuxer, nullptr);
  if (r < 0) throw Bad(at, what + AvError(r));  // the context is freed on failure
  r = avformat_find_stream_info(d.format, nullptr);
  if (r < 0) throw Bad(at, what + AvError(r));
  const AVCodec *decoder = nullptr;
  d.stream = av_find_best_stream(d.format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
  if (d.stream < 0 || !decoder) throw Bad(at, std::string(what) + "no audio that can be decoded");
  const AVStream *st = d.format->streams[d.stream];
  d.codec = avcodec_alloc_context3(decoder);
  if (!d.codec) throw Bad(at, "out of memory");
  if ((r = avcodec_parameters_to_context(d.codec, st->codecpar)) < 0 || (r = avcodec_open2(d.codec, decoder, nullptr)) < 0)
    throw Bad(at, what + AvError(r));
  d.rate = static_cast<uint32_t>(std::max(d.codec->sample_rate, 0));
  d.channels = d.codec->ch_layout.nb_channels;
  const auto sampleFormat = av_get_packed_sample_fmt(d.codec->sample_fmt);
  if (sampleFormat != AV_SAMPLE_FMT_U8 && sampleFormat != AV_SAMPLE_FMT_S16 && sampleFormat != AV_SAMPLE_FMT_S32 &&
      sampleFormat != AV_SAMPLE_FMT_S64 && sampleFormat != AV_SAMPLE_FMT_FLT && sampleFormat != AV_SAMPLE_FMT_DBL)
    throw Bad(at, std::string(what) + "the decoder gives samples of an unknown kind");
  d.floatSource = sampleFormat == AV_SAMPLE_FMT_FLT || sampleFormat == AV_SAMPLE_FMT_DBL;
  AVChannelLayout layout{};
  if (d.codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
    av_channel_layout_default(&layout, d.channels);
  else
    av_channel_layout_copy(&layout, &d.codec->ch_layout);
  for (int c = 0; c < d.channels; c++) d.places.push_back(PlaceOf(av_channel_layout_channel_from_index(&layout, static_cast<unsigned>(c))));
  av_channel_layout_uninit(&layout);
  if (d.rate == 0 || d.channels < 1) throw Bad(at, std::string(what) + "no sample rate or channels");
  CheckRate(d.rate, at);
  // An MP4 track states its length; an ADTS stream's (and a fragmented
  // MP4's) is only an estimate from its bit rate, so it is counted as it is
  // decoded.
  uint64_t declared = 0;
  if (kind == FfmpegKind::Mp4 && st->duration > 0 && st->duration != AV_NOPTS_VALUE)
    declared = static_cast<uint64_t>(
        std::max<int64_t>(av_rescale_q(st->duration, st->time_base, AVRational{1, static_cast<int>(d.rate)}), 0));
  // AAC codes 1024 frames at a time: the last may be padding the track's
  // length leaves out.
  Sound s = DecodeSource(d, declared, false, 2048, cut, at);
  s.compressedSource = true;
  return s;
}

// A standard MIDI file: header chunk and every announced track in bounds.
Sound ImportMidi(const Bytes &f, const Origin &at) {
  auto fail = [&](const std::string &w) { return Bad(at, "bad MIDI file: " + w); };
  if (f.size() < 14 || Be32(f.data() + 4) < 6) throw fail("header chunk too short");
  uint32_t headerLength = Be32(f.data() + 4);
  if (headerLength > f.size() - 8) throw fail("header chunk runs past the end");
  uint32_t format = (f[8] << 8) | f[9], tracks = (f[10] << 8) | f[11], division = (f[12] << 8) | f[13];
  if (format > 2) throw fail("format " + std::to_string(format) + " is not 0, 1 or 2");
  if (tracks == 0 || (format == 0 && tracks != 1)) throw fail("wrong number of tracks");
  if (division == 0) throw fail("time division is 0");
  size_t pos = 8 + headerLength;
  uint32_t found = 0;
  while (found < tracks) {
    if (pos + 8 > f.size()) throw fail("only " + std::to_string(found) + " of " + std::to_string(tracks) + " tracks present");
    uint32_t size = Be32(f.data() + pos + 4);
    if (size > f.size() - pos - 8) throw fail("a chunk runs past the end");
    if (memcmp(f.data() + pos, "MTrk", 4) == 0) found++;
    pos += 8 + size;
  }
  Sound s;
  memcpy(s.kind, "midi", 5);
  s.data = f;
  return s;
}

}  // namespace

bool IsStoredWaveRate(uint32_t rate) {
  return std::find(std::begin(kStoredRates), std::end(kStoredRates), rate) != std::end(kStoredRates);
}

// Rates of the 11025 family go to 44100, of the 8000 family to 48000, any
// other to the nearer of the two.
uint32_t StoredWaveRate(uint32_t rate) {
  if (IsStoredWaveRate(rate)) return rate;
  if (rate % 11025 == 0) return 44100;
  if (rate % 8000 == 0 || 48000 % rate == 0) return 48000;
  return rate < 46050 ? 44100 : 48000;
}

Sound ImportSoundBytes(const Bytes &f, const Origin &at, const SoundCut &cut) {
  if (f.size() >= 4 && memcmp(f.data(), "MThd", 4) == 0) {
    if (cut.Any()) throw Bad(cut.at.line ? cut.at : at, "a MIDI sound cannot be cut (trim and duration_limit are for sampled sound)");
    return ImportMidi(f, at);
  }
  if (IsWav(f)) {
    WavFormat fmt;
    size_t dataAt = 0, dataSize = 0;
    WavChunks(f, fmt, dataAt, dataSize, at);
    CheckRate(fmt.rate, at);
    if (KeptWav(fmt)) return KeepWav(f, fmt, dataAt, dataSize, cut, at);
  }
  if (FfmpegKind kind = FfmpegKindOf(f); kind != FfmpegKind::None) return DecodeFfmpeg(f, kind, cut, at);
  return DecodeSampled(f, cut, at);
}

Sound ImportSound(const fs::path &file, const Origin &at, const SoundCut &cut) {
  Bytes bytes = ReadWholeFile(file, at);
  try {
    return ImportSoundBytes(bytes, at, cut);
  } catch (const Failure &f) {
    throw Failure(f.file, f.line, file.filename().string() + ": " + f.what());
  }
}

}  // namespace kvamake
