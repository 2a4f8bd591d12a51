// Sound import: sampled sound of any format libsndfile reads to the stored
// wave form (16-byte PCM format record then the samples), resampled with
// libsamplerate and mixed down where needed; standard MIDI files checked and
// kept as they are.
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

// Weights of each source channel in the left and right outputs. With a
// channel map from the file its positions decide; otherwise the common
// orders: Vorbis and Opus (L C R Ls Rs LFE …), else WAV's (L R C LFE Ls Rs …).
std::vector<std::array<float, 2>> MixWeights(SNDFILE *file, const SF_INFO &info) {
  const int n = info.channels;
  std::vector<std::array<float, 2>> w(static_cast<size_t>(n));
  if (n == 1) return {{1.0f, 0.0f}};
  if (n == 2) return {{1.0f, 0.0f}, {0.0f, 1.0f}};
  std::vector<int> map(static_cast<size_t>(n), SF_CHANNEL_MAP_INVALID);
  if (!sf_command(file, SFC_GET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(sizeof(int) * map.size()))) {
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
  }
  const float half = std::sqrt(0.5f);
  for (int i = 0; i < n; i++) {
    switch (map[static_cast<size_t>(i)]) {
      case SF_CHANNEL_MAP_LEFT: case SF_CHANNEL_MAP_FRONT_LEFT: case SF_CHANNEL_MAP_REAR_LEFT:
      case SF_CHANNEL_MAP_SIDE_LEFT: case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER: case SF_CHANNEL_MAP_TOP_FRONT_LEFT:
      case SF_CHANNEL_MAP_TOP_REAR_LEFT:
        w[static_cast<size_t>(i)] = {1.0f, 0.0f};
        break;
      case SF_CHANNEL_MAP_RIGHT: case SF_CHANNEL_MAP_FRONT_RIGHT: case SF_CHANNEL_MAP_REAR_RIGHT:
      case SF_CHANNEL_MAP_SIDE_RIGHT: case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER: case SF_CHANNEL_MAP_TOP_FRONT_RIGHT:
      case SF_CHANNEL_MAP_TOP_REAR_RIGHT:
        w[static_cast<size_t>(i)] = {0.0f, 1.0f};
        break;
      case SF_CHANNEL_MAP_LFE:
        w[static_cast<size_t>(i)] = {0.0f, 0.0f};
        break;
      case SF_CHANNEL_MAP_INVALID:  // an unknown place: alternately left and right
        w[static_cast<size_t>(i)] = i % 2 ? std::array<float, 2>{0.0f, 1.0f} : std::array<float, 2>{1.0f, 0.0f};
        break;
      default:  // centre, mono and the other middle places: both sides
        w[static_cast<size_t>(i)] = {half, half};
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

// What one decoding keeps: the open file, the frames to keep and the state of
// the rate converter.
struct Decoding {
  SNDFILE *file = nullptr;
  SF_INFO info{};
  SRC_STATE *resampler = nullptr;
  ~Decoding() {
    if (resampler) src_delete(resampler);
    if (file) sf_close(file);
  }
};

void Append16(Sound &s, const float *samples, size_t count) {
  size_t at = s.data.size();
  s.data.resize(at + 2 * count);
  for (size_t i = 0; i < count; i++) Put16(s.data, at + 2 * i, static_cast<uint16_t>(To16(samples[i], false)));
}

// Decodes frames [first, end) through the mix-down and the rate converter
// (when the sound needs them) into s. Returns the source frames decoded.
uint64_t DecodeFrames(Decoding &d, uint64_t first, uint64_t end, Sound &s, const Origin &at) {
  const int inCh = d.info.channels, outCh = static_cast<int>(s.channels);
  const bool direct = inCh == outCh && static_cast<uint32_t>(d.info.samplerate) == s.rate;
  const bool truncate = direct && !IsFloatSource(d.info.format);
  auto weights = MixWeights(d.file, d.info);
  if (!direct && static_cast<uint32_t>(d.info.samplerate) != s.rate) {
    int err = 0;
    d.resampler = src_new(SRC_SINC_MEDIUM_QUALITY, outCh, &err);
    if (!d.resampler) throw Bad(at, std::string("cannot resample: ") + src_strerror(err));
  }
  const double ratio = static_cast<double>(s.rate) / d.info.samplerate;
  std::vector<double> raw(static_cast<size_t>(kChunkFrames * inCh));
  std::vector<float> mixed(static_cast<size_t>(kChunkFrames * outCh));
  std::vector<float> out(static_cast<size_t>((kChunkFrames * ratio + 64) * outCh));
  uint64_t pos = 0;
  bool ended = false;
  while (!ended) {
    sf_count_t got = pos < end ? sf_readf_double(d.file, raw.data(), kChunkFrames) : 0;
    const uint64_t chunkStart = pos, chunkEnd = pos + static_cast<uint64_t>(std::max<sf_count_t>(got, 0));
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
    if (!d.resampler) {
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
      int err = src_process(d.resampler, &job);
      if (err) throw Bad(at, std::string("cannot resample: ") + src_strerror(err));
      Append16(s, out.data(), static_cast<size_t>(job.output_frames_gen) * static_cast<size_t>(outCh));
      job.data_in += job.input_frames_used * outCh;
      job.input_frames -= job.input_frames_used;
    } while (job.input_frames > 0 || (ended && job.output_frames_gen > 0));
  }
  return pos;
}

// The truncation libsndfile cannot see (it plays what there is of a WAV or
// AIFF): a container that declares more bytes than the file holds.
void CheckContainer(const Bytes &f, const Origin &at) {
  if (f.size() < 12) return;
  uint64_t declared = 0;
  if (memcmp(f.data(), "RIFF", 4) == 0 && memcmp(f.data() + 8, "WAVE", 4) == 0) {
    WavFormat fmt;
    size_t dataAt = 0, dataSize = 0;
    WavChunks(f, fmt, dataAt, dataSize, at);
    return;
  }
  if (memcmp(f.data(), "FORM", 4) == 0) declared = 8ull + Be32(f.data() + 4);
  if (declared > f.size() && Be32(f.data() + 4) != kUnknownSize)
    throw Bad(at, "bad AIFF: the file is truncated (" + std::to_string(declared) + " bytes declared, " +
                      std::to_string(f.size()) + " are there)");
}

Sound DecodeSampled(const Bytes &f, const SoundCut &cut, const Origin &at) {
  CheckContainer(f, at);
  MemoryFile memory{&f};
  SF_VIRTUAL_IO io{MemLength, MemSeek, MemRead, MemWrite, MemTell};
  Decoding d;
  d.file = sf_open_virtual(&io, SFM_READ, &d.info, &memory);
  if (!d.file) {
    bool wav = f.size() >= 12 && memcmp(f.data(), "RIFF", 4) == 0 && memcmp(f.data() + 8, "WAVE", 4) == 0;
    throw Bad(at, std::string(wav ? "bad WAV: " : "not a WAV or standard MIDI file, nor an AIFF, FLAC, Ogg Vorbis, "
                                                  "Opus or MP3 sound: ") + sf_strerror(nullptr));
  }
  if (d.info.channels < 1) throw Bad(at, "a sound without channels");
  CheckRate(static_cast<uint32_t>(d.info.samplerate), at);
  sf_command(d.file, SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
  const uint64_t declared = d.info.frames > 0 && d.info.frames != SF_COUNT_MAX ? static_cast<uint64_t>(d.info.frames) : 0;
  if (declared == 0) throw Bad(at, "no samples");
  uint64_t first = 0, end = declared;
  CutFrames(cut, static_cast<uint32_t>(d.info.samplerate), declared, first, end, at);
  const uint32_t rate = StoredWaveRate(static_cast<uint32_t>(d.info.samplerate));
  const uint32_t channels = d.info.channels >= 2 ? 2 : 1;
  const double bytes = static_cast<double>(end - first) / d.info.samplerate * rate * channels * 2;
  if (bytes > static_cast<double>(kMaxMediaFile))
    throw Bad(at, "the sound would take " + std::to_string(static_cast<uint64_t>(bytes / 1048576)) +
                      " MiB stored, more than " + std::to_string(kMaxMediaFile / 1048576) +
                      " MiB; keep a part of it with duration_limit or trim");
  Sound s = WaveSound(rate, channels, 16);
  s.data.reserve(16 + static_cast<size_t>(bytes) + 1024);
  uint64_t decoded = DecodeFrames(d, first, end, s, at);
  // A shortfall is a damaged or cut-off file; an MP3 without a length
  // header only has an estimate of its length, so a little is allowed there.
  uint64_t wanted = end, allowance = IsMpeg(d.info.format) ? wanted / 100 : 0;
  if (sf_error(d.file) != SF_ERR_NO_ERROR)
    throw Bad(at, std::string("damaged sound file: ") + sf_strerror(d.file));
  if (decoded + allowance < wanted)
    throw Bad(at, "the sound file is truncated or damaged: " + std::to_string(decoded) + " of " +
                      std::to_string(declared) + " sample frames could be decoded");
  s.frames = (s.data.size() - 16) / (2 * channels);
  if (s.frames == 0) throw Bad(at, "no samples");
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
  if (f.size() >= 12 && memcmp(f.data(), "RIFF", 4) == 0 && memcmp(f.data() + 8, "WAVE", 4) == 0) {
    WavFormat fmt;
    size_t dataAt = 0, dataSize = 0;
    WavChunks(f, fmt, dataAt, dataSize, at);
    CheckRate(fmt.rate, at);
    if (KeptWav(fmt)) return KeepWav(f, fmt, dataAt, dataSize, cut, at);
  }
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
