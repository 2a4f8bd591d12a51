// Sound import: WAV files to the stored wave form (16-byte PCM format record
// then the samples; 8- and 16-bit PCM kept, other depths and float made
// 16-bit), standard MIDI files checked and kept as they are.
#include <cmath>
#include <cstring>

#include "import.h"

namespace kvamake {

namespace {

constexpr uint32_t kFormatPcm = 1, kFormatFloat = 3, kFormatExtensible = 0xFFFE;

uint32_t Be32(const uint8_t *p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) | (p[2] << 8) | p[3];
}

struct WavFormat {
  uint32_t tag = 0, channels = 0, rate = 0, blockAlign = 0, bits = 0;
};

// Finds the fmt and data chunks of a RIFF WAVE file.
void WavChunks(const Bytes &f, WavFormat &fmt, size_t &dataAt, size_t &dataSize, const Origin &at) {
  auto fail = [&](const std::string &w) { return Failure(at.file, at.line, "bad WAV: " + w); };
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
      dataAt = body;
      dataSize = std::min(size, avail);  // a truncated last chunk keeps what is there
      haveData = true;
    }
    if (size > avail) break;
    pos = body + size + (size & 1);
  }
  if (!haveFmt) throw fail("no format chunk");
  if (!haveData) throw fail("no data chunk");
}

// One sample of `container` bytes as a 16-bit value.
int16_t To16(const uint8_t *s, uint32_t container, bool isFloat) {
  if (isFloat) {
    double v;
    if (container == 4) {
      float x;
      memcpy(&x, s, 4);
      v = x;
    } else {
      memcpy(&v, s, 8);
    }
    if (!(v == v)) v = 0;  // NaN
    v = std::max(-1.0, std::min(1.0, v));
    return static_cast<int16_t>(std::lround(v * 32767.0));
  }
  return static_cast<int16_t>(s[container - 2] | (s[container - 1] << 8));  // the top 16 bits
}

Sound ImportWav(const Bytes &f, const Origin &at) {
  auto fail = [&](const std::string &w) { return Failure(at.file, at.line, "bad WAV: " + w); };
  WavFormat fmt;
  size_t dataAt = 0, dataSize = 0;
  WavChunks(f, fmt, dataAt, dataSize, at);
  if (fmt.tag != kFormatPcm && fmt.tag != kFormatFloat) throw fail("only PCM and float samples can be stored");
  if (fmt.channels < 1 || fmt.channels > 2) throw fail("only mono and stereo sounds can be stored");
  if (fmt.rate < 1000 || fmt.rate > 192000) throw fail("sample rate " + std::to_string(fmt.rate) + " out of range 1000..192000");
  uint32_t container = fmt.blockAlign / fmt.channels;
  bool isFloat = fmt.tag == kFormatFloat;
  if (fmt.blockAlign != container * fmt.channels || (isFloat ? container != 4 && container != 8 : container < 1 || container > 4) ||
      fmt.bits == 0 || fmt.bits > 8 * container)
    throw fail("inconsistent sample size");
  size_t frames = dataSize / fmt.blockAlign;
  if (frames == 0) throw fail("no samples");
  bool keep = !isFloat && (container == 1 || (container == 2 && fmt.bits > 8));
  uint32_t outBits = keep ? 8 * container : 16;
  uint32_t outAlign = fmt.channels * outBits / 8;
  Sound s;
  memcpy(s.kind, "wave", 5);
  s.data.assign(16, 0);
  Put16(s.data, 0, kFormatPcm);
  Put16(s.data, 2, fmt.channels);
  Put32(s.data, 4, fmt.rate);
  Put32(s.data, 8, fmt.rate * outAlign);
  Put16(s.data, 12, outAlign);
  Put16(s.data, 14, outBits);
  const uint8_t *src = f.data() + dataAt;
  if (keep) {
    s.data.insert(s.data.end(), src, src + frames * fmt.blockAlign);
    return s;
  }
  size_t samples = frames * fmt.channels;
  s.data.resize(16 + 2 * samples);
  for (size_t i = 0; i < samples; i++) {
    int16_t v = container == 1 ? static_cast<int16_t>((src[i] - 128) << 8) : To16(src + i * container, container, isFloat);
    Put16(s.data, 16 + 2 * i, static_cast<uint16_t>(v));
  }
  return s;
}

// A standard MIDI file: header chunk and every announced track in bounds.
Sound ImportMidi(const Bytes &f, const Origin &at) {
  auto fail = [&](const std::string &w) { return Failure(at.file, at.line, "bad MIDI file: " + w); };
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

Sound ImportSoundBytes(const Bytes &f, const Origin &at) {
  if (f.size() >= 12 && memcmp(f.data(), "RIFF", 4) == 0 && memcmp(f.data() + 8, "WAVE", 4) == 0) return ImportWav(f, at);
  if (f.size() >= 4 && memcmp(f.data(), "MThd", 4) == 0) return ImportMidi(f, at);
  throw Failure(at.file, at.line, "not a WAV or standard MIDI file");
}

Sound ImportSound(const fs::path &file, const Origin &at) { return ImportSoundBytes(ReadWholeFile(file, at), at); }

}  // namespace kvamake
