// Sounds of every format libsndfile writes, and AAC (M4A and ADTS) and
// Apple Lossless made by the ffmpeg command, made here at test time, through
// the importer: the stored rate, channels and length, the pitch and level
// that survive decoding and resampling, the mix-down of surround sound, the
// parts kept by trim and duration_limit, and damaged files through build.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "fixtures.h"
#include "import.h"

using namespace kvamake;
using fixtures::Kvamake;
using fixtures::TempDir;

namespace {

const Origin kAt{"show.toml", 7};

using fixtures::WriteSound;

// `wav` encoded by the ffmpeg command with `args` as `out`.
Bytes Encode(const fs::path &wav, const fs::path &out, const std::string &args) {
  std::string command = "ffmpeg -v error -y -i '" + wav.string() + "' " + args + " '" + out.string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return fs::exists(out) ? fixtures::Read(out) : Bytes{};
}

uint32_t Be32(const uint8_t *p) { return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
void Put32Be(Bytes &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Where `what` first occurs in b (the end when it does not).
size_t Find(const Bytes &b, const std::string &what) {
  auto at = std::search(b.begin(), b.end(), what.begin(), what.end());
  EXPECT_NE(at, b.end()) << what;
  return static_cast<size_t>(at - b.begin());
}

double Sine(int frame, int rate, double hz, double level) { return level * std::sin(2 * M_PI * hz * frame / rate); }

// Stored 16-bit samples of channel `c` as -1..1.
std::vector<double> Channel(const Sound &s, uint32_t c) {
  std::vector<double> v;
  for (size_t at = 16 + 2 * c; at + 1 < s.data.size(); at += 2 * s.channels)
    v.push_back(static_cast<int16_t>(Get16(s.data.data() + at)) / 32768.0);
  return v;
}

// Rising zero crossings per second over the middle of the sound (the ends
// carry codec start-up and fade).
double Frequency(const std::vector<double> &v, uint32_t rate) {
  size_t from = v.size() / 5, to = v.size() - v.size() / 5;
  int rising = 0;
  for (size_t i = from + 1; i < to; i++) rising += v[i - 1] < 0 && v[i] >= 0;
  return rising * static_cast<double>(rate) / static_cast<double>(to - from);
}

double Peak(const std::vector<double> &v) {
  double p = 0;
  for (size_t i = v.size() / 5; i < v.size() - v.size() / 5; i++) p = std::max(p, std::fabs(v[i]));
  return p;
}

TEST(SoundFormats, StoredRateChannelsLengthPitchAndLevel) {
  TempDir dir;
  struct Case {
    const char *name;
    int format, channels, rate;
    uint32_t storedRate, storedChannels;
    bool exactLength;  // lossless at the same rate: every frame, no more
    const char *ffmpeg = nullptr;  // written as WAV, then encoded by ffmpeg with these options
  } cases[] = {
      {"a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 44100, 2, true},
      {"b.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 48000, 48000, 1, true},
      {"c.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 96000, 48000, 2, false},
      {"d.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 12000, 48000, 1, false},
      {"e.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW, 1, 8000, 8000, 1, true},
      {"f.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, 22050, 22050, 1, true},
      {"g.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2, 88200, 44100, 2, false},
      {"h.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 6, 44100, 44100, 2, true},
      {"i.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 44100, 44100, 2, false},
      {"j.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 1, 48000, 48000, 1, false},
      {"k.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, 44100, 44100, 2, false},
      {"l.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 1, 24000, 48000, 1, false},
      {"m.m4a", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 44100, 2, false, "-c:a aac -b:a 128k"},
      {"n.m4a", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 6, 48000, 48000, 2, false, "-c:a aac -b:a 256k"},
      {"o.aac", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, 44100, 1, false, "-c:a aac -f adts"},
      {"r.aac", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 44100, 2, false,
       "-c:a aac -f adts -write_id3v2 1 -metadata title=Song"},  // an ID3 tag before the stream
      {"s.m4a", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 44100, 2, false,
       "-c:a aac -movflags frag_keyframe+empty_moov"},  // fragmented: no length up front
      {"q.m4a", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 24000, 48000, 1, false, "-c:a aac"},
      {"p.m4a", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 22050, 22050, 2, true, "-c:a alac"},
  };
  const double seconds = 0.5, hz = 441, level = 0.5;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const int frames = static_cast<int>(seconds * c.rate);
    const fs::path written = c.ffmpeg ? dir / (std::string(c.name) + ".wav") : dir / c.name;
    Bytes file = WriteSound(written, c.format, c.channels, c.rate, frames,
                            [&](int i, int) { return Sine(i, c.rate, hz, level); });
    if (c.ffmpeg) file = Encode(written, dir / c.name, c.ffmpeg);
    Sound s = ImportSoundBytes(file, kAt);
    EXPECT_STREQ(s.kind, "wave");
    ASSERT_GE(s.data.size(), 16u);
    EXPECT_EQ(Get16(s.data.data()), 1u);  // PCM
    EXPECT_EQ(Get16(s.data.data() + 2), c.storedChannels);
    EXPECT_EQ(Get32(s.data.data() + 4), c.storedRate);
    EXPECT_EQ(Get32(s.data.data() + 8), c.storedRate * c.storedChannels * 2);
    EXPECT_EQ(Get16(s.data.data() + 14), 16u);
    EXPECT_EQ(s.rate, c.storedRate);
    EXPECT_EQ(s.channels, c.storedChannels);
    EXPECT_EQ(s.data.size(), 16 + s.frames * 2 * c.storedChannels);
    const double expected = seconds * c.storedRate;
    if (c.exactLength)
      EXPECT_EQ(s.frames, static_cast<uint64_t>(expected));
    else
      EXPECT_NEAR(static_cast<double>(s.frames), expected, 0.02 * expected + 1200);  // codec padding
    for (uint32_t ch = 0; ch < c.storedChannels; ch++) {
      std::vector<double> v = Channel(s, ch);
      EXPECT_NEAR(Frequency(v, s.rate), hz, 4) << "channel " << ch;
      // Six equal channels mix down to the same level (the LFE left out).
      EXPECT_NEAR(Peak(v), level, 0.03) << "channel " << ch;
    }
  }
}

// The kept form: a 16-bit WAV at a stored rate keeps its bytes.
TEST(SoundFormats, PlayableWavKeepsItsSamples) {
  Bytes samples;
  for (int i = 0; i < 100; i++) fixtures::Le16(samples, static_cast<uint32_t>(i * 300 - 15000));
  Sound s = ImportSoundBytes(fixtures::Wav(1, 2, 32000, 16, samples), kAt);
  EXPECT_EQ(Bytes(s.data.begin() + 16, s.data.end()), samples);
  EXPECT_EQ(s.frames, 50u);
}

// Surround: only left and right places reach their side, centre reaches
// both, the LFE reaches neither.
TEST(SoundFormats, SurroundMixesDownByPlace) {
  TempDir dir;
  // WAV order: L R C LFE Ls Rs. Frames 0..99 carry one channel each in turn.
  Bytes file = WriteSound(dir / "s.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 6, 44100, 600,
                          [](int i, int c) { return i / 100 == c ? 0.8 : 0.0; });
  Sound s = ImportSoundBytes(file, kAt);
  ASSERT_EQ(s.channels, 2u);
  ASSERT_EQ(s.frames, 600u);
  std::vector<double> left = Channel(s, 0), right = Channel(s, 1);
  const struct {
    int channel;
    bool toLeft, toRight;
  } places[] = {{0, true, false}, {1, false, true}, {2, true, true}, {3, false, false}, {4, true, false}, {5, false, true}};
  for (auto &p : places) {
    SCOPED_TRACE(p.channel);
    size_t at = static_cast<size_t>(p.channel * 100 + 50);
    EXPECT_EQ(left[at] > 0.1, p.toLeft) << left[at];
    EXPECT_EQ(right[at] > 0.1, p.toRight) << right[at];
    EXPECT_LE(std::max(left[at], right[at]), 0.8);
  }
}

TEST(SoundCuts, TrimAndDurationLimitKeepTheirPart) {
  TempDir dir;
  // A ramp: sample i holds i / 65536, so the first kept sample tells where
  // the cut began.
  auto ramp = [](int i, int) { return i / 65536.0; };
  Bytes wav = WriteSound(dir / "r.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, 16000, ramp);
  Bytes flac = WriteSound(dir / "r.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 8000, 16000, ramp);
  Bytes wide = WriteSound(dir / "r96.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 96000, 96000, ramp);
  Bytes adts = Encode(dir / "r.wav", dir / "r.aac", "-c:a aac -f adts");  // its length known only when decoded
  struct Case {
    const char *name;
    const Bytes &file;
    SoundCut cut;
    uint64_t frames;
    int firstSample;  // -1: not checked
  } cases[] = {
      {"wav trim", wav, {0.25, 0.5, {}}, 4000, 2000},
      {"wav limit", wav, {0, 0.3, {}}, 2400, 0},
      {"wav limit past the end", wav, {0, 60, {}}, 16000, 0},
      {"flac trim to the end", flac, {1.5, 10, {}}, 4000, 12000},
      {"resampled limit", wide, {0, 0.5, {}}, 24000, -1},
      {"adts trim", adts, {0.5, 1.0, {}}, 8000, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Sound s = ImportSoundBytes(c.file, kAt, c.cut);
    EXPECT_NEAR(static_cast<double>(s.frames), static_cast<double>(c.frames), c.firstSample < 0 ? 64 : 0);
    if (c.firstSample >= 0) {
      EXPECT_EQ(static_cast<int16_t>(Get16(s.data.data() + 16)), c.firstSample / 2);
    }
  }
  const Origin cutAt{"show.toml", 12};
  try {
    ImportSoundBytes(wav, kAt, SoundCut{3, 1, cutAt});
    ADD_FAILURE() << "a cut after the end was accepted";
  } catch (const Failure &f) {
    EXPECT_EQ(f.line, 12);
    EXPECT_NE(std::string(f.what()).find("after the end of the sound (2.000 s)"), std::string::npos) << f.what();
  }
  EXPECT_THROW(ImportSoundBytes(fixtures::Midi(), kAt, SoundCut{0, 1, cutAt}), Failure);
}

// A FLAC or an M4A that declares more sound than may be stored is refused
// before it is decoded, with a word on the cut keys; cut short, the same file
// is decoded and found to hold less than it declares.
TEST(SoundCuts, HugeDeclaredLengthIsRefusedUnlessCut) {
  TempDir dir;
  Bytes flac = WriteSound(dir / "a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 48000, 4800,
                          [](int i, int) { return Sine(i, 48000, 440, 0.3); });
  // STREAMINFO follows "fLaC" and its 4-byte block header; the 36-bit total
  // of sample frames ends the 8 bytes at offset 18.
  ASSERT_EQ(std::string(flac.begin(), flac.begin() + 4), "fLaC");
  uint64_t packed = 0;
  for (int i = 0; i < 8; i++) packed = packed << 8 | flac[static_cast<size_t>(18 + i)];
  EXPECT_EQ(packed & 0xFFFFFFFFFull, 4800u);
  packed = (packed & ~0xFFFFFFFFFull) | 48000ull * 3600;  // an hour: 659 MiB stored
  for (int i = 7; i >= 0; i--, packed >>= 8) flac[static_cast<size_t>(18 + i)] = static_cast<uint8_t>(packed);
  // An M4A track's length is the smaller of its media header's duration and
  // the sum of its sample durations: both are made an hour long.
  WriteSound(dir / "b.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 8820,
             [](int i, int) { return Sine(i, 44100, 440, 0.3); });
  Bytes m4a = Encode(dir / "b.wav", dir / "b.m4a", "-c:a aac -use_editlist 0");
  const size_t mdhd = Find(m4a, "mdhd"), stts = Find(m4a, "stts");
  ASSERT_LT(std::max(mdhd + 24, stts + 12), m4a.size());
  ASSERT_EQ(m4a[mdhd + 4], 0);  // version 0: 32-bit times
  ASSERT_EQ(Be32(m4a.data() + mdhd + 16), 44100u);  // the time scale
  Put32Be(m4a, mdhd + 20, 44100u * 3600);
  for (uint32_t i = 0, n = Be32(m4a.data() + stts + 8); i < n && stts + 20 + 8 * i <= m4a.size(); i++)
    Put32Be(m4a, stts + 16 + 8 * i, Be32(m4a.data() + stts + 16 + 8 * i) * 20000);
  const struct {
    const char *name;
    const Bytes &file;
    SoundCut cut;
    const char *words;
  } cases[] = {
      {"FLAC", flac, {}, "would take 659 MiB stored, more than 256 MiB; keep a part of it with duration_limit or trim"},
      {"FLAC cut", flac, {0, 10, {}}, "truncated or damaged: 4800 of"},
      {"M4A", m4a, {}, "would take 605 MiB stored, more than 256 MiB; keep a part of it with duration_limit or trim"},
      {"M4A cut", m4a, {0, 10, {}}, " of 158760000 sample frames could be decoded"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ImportSoundBytes(c.file, kAt, c.cut);
      ADD_FAILURE() << "accepted";
    } catch (const Failure &f) {
      EXPECT_NE(std::string(f.what()).find(c.words), std::string::npos) << f.what();
      EXPECT_EQ(f.line, 7);
    }
  }
}

// An ADTS stream declares no length: one silent frame said over and over,
// 1490 s of stereo, is refused as soon as what it decodes to passes the limit.
TEST(SoundCuts, EndlessStreamIsRefusedAsItDecodes) {
  TempDir dir;
  WriteSound(dir / "c.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 48000, 48000, [](int, int) { return 0.0; });
  Bytes quiet = Encode(dir / "c.wav", dir / "c.aac", "-c:a aac -b:a 16k -f adts"), adts;
  size_t frame = 0;
  for (int i = 0; i < 10 && frame + 7 <= quiet.size(); i++)
    frame += (quiet[frame + 3] & 3u) << 11 | quiet[frame + 4] << 3 | quiet[frame + 5] >> 5;
  ASSERT_LT(frame + 7, quiet.size());
  ASSERT_EQ(quiet[frame], 0xFF);
  const size_t frameSize = (quiet[frame + 3] & 3u) << 11 | quiet[frame + 4] << 3 | quiet[frame + 5] >> 5;
  ASSERT_LE(frame + frameSize, quiet.size());
  for (int i = 0; i < 70000; i++) adts.insert(adts.end(), quiet.begin() + static_cast<long>(frame),
                                              quiet.begin() + static_cast<long>(frame + frameSize));
  try {
    ImportSoundBytes(adts, kAt);
    ADD_FAILURE() << "accepted";
  } catch (const Failure &f) {
    EXPECT_NE(std::string(f.what()).find("takes more than 256 MiB stored; keep a part of it with duration_limit or trim"),
              std::string::npos)
        << f.what();
  }
  EXPECT_EQ(ImportSoundBytes(adts, kAt, SoundCut{0, 2, {}}).frames, 96000u);
}

// Bad sounds through build: the sound's file and manifest line in the
// message, and no saver written.
TEST(SoundBuild, ReportsStoredSizesAndRefusesDamagedFiles) {
  TempDir dir;
  setenv("SOURCE_DATE_EPOCH", "946684800", 1);
  fs::path player = dir / "player.bin";
  fixtures::WriteText(player, "pretend player image");
  Bytes flac = WriteSound(dir / "song.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, 44100,
                          [](int i, int) { return Sine(i, 44100, 300, 0.3); });
  Bytes mp3 = WriteSound(dir / "song.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, 44100, 88200,
                         [](int i, int) { return Sine(i, 44100, 300, 0.3); });
  Bytes aiff = WriteSound(dir / "song.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, 22050, 22050,
                          [](int i, int) { return Sine(i, 22050, 300, 0.3); });
  WriteSound(dir / "song.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 44100,
             [](int i, int) { return Sine(i, 44100, 300, 0.3); });
  Bytes m4a = Encode(dir / "song.wav", dir / "song.m4a", "-c:a aac");
  Bytes faststart = Encode(dir / "song.wav", dir / "front.m4a", "-c:a aac -movflags +faststart");
  // Cut in half, an M4A loses its index (written last), one made for
  // streaming (index first) half its samples.
  fixtures::Write(dir / "cut.m4a", Bytes(m4a.begin(), m4a.begin() + static_cast<long>(m4a.size() / 2)));
  fixtures::Write(dir / "cutfront.m4a",
                  Bytes(faststart.begin(), faststart.begin() + static_cast<long>(faststart.size() / 2)));
  // Damaged: samples the decoder cannot take, in the middle of the data.
  Bytes damaged = faststart;
  const size_t mdat = Find(damaged, "mdat");
  ASSERT_LT(mdat + 4000, damaged.size());
  std::fill(damaged.begin() + static_cast<long>(mdat + 1000), damaged.begin() + static_cast<long>(mdat + 4000), 0x55);
  fixtures::Write(dir / "damaged.m4a", damaged);
  fixtures::Write(dir / "cut.flac", Bytes(flac.begin(), flac.begin() + static_cast<long>(flac.size() / 2)));
  fixtures::Write(dir / "cut.mp3", Bytes(mp3.begin(), mp3.begin() + static_cast<long>(mp3.size() / 2)));
  fixtures::Write(dir / "cut.aiff", Bytes(aiff.begin(), aiff.begin() + static_cast<long>(aiff.size() / 2)));
  fixtures::Write(dir / "cut.wav", fixtures::Wav(1, 1, 8000, 16, Bytes(400, 1)));
  Bytes cutWav = fixtures::Read(dir / "cut.wav");
  cutWav.resize(cutWav.size() - 100);
  fixtures::Write(dir / "cut.wav", cutWav);
  fixtures::WriteText(dir / "notes.mp3", "these are the words of the song, not its sound\n");
  fixtures::WriteText(dir / "a.kva", "end()\n");
  auto build = [&](const std::string &sound, const std::string &cut) {
    fixtures::WriteText(dir / "show.toml", "title = \"x\"\n\n[[block]]\nkind = \"sound\"\nfile = \"" + sound +
                                               "\"\n" + cut + "\n\n[[block]]\nkind = \"applet\"\nscript = "
                                               "\"a.kva\"\nsounds = { 3 = { file = \"song.aiff\", trim = [0.25, 0.75] } }\n");
    fs::remove(dir / "out");
    return Kvamake({"build", (dir / "show.toml").string(), "-o", (dir / "out").string(), "--player", player.string()});
  };
  fixtures::Result ok = build("song.flac", "duration_limit = 0.5");
  ASSERT_EQ(ok.code, 0) << ok.err;
  EXPECT_NE(ok.err.find("kvamake: block 1: sound song.flac: 16-bit 44100 Hz stereo, 0.50 s, 0.1 MB"), std::string::npos)
      << ok.err;
  EXPECT_NE(ok.err.find("kvamake: block 2: applet sound 3 song.aiff: 16-bit 22050 Hz mono, 0.50 s, 0.0 MB"),
            std::string::npos)
      << ok.err;
  EXPECT_TRUE(fs::exists(dir / "out"));
  // The stored form is final: extracted and built again, the saver is the same.
  ASSERT_EQ(Kvamake({"extract", (dir / "out").string(), "-o", (dir / "taken").string()}).code, 0);
  fixtures::Result again = Kvamake({"build", (dir / "taken" / "show.toml").string(), "-o", (dir / "again").string(),
                                    "--player", player.string()});
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(fixtures::Read(dir / "again"), fixtures::Read(dir / "out"));
  EXPECT_EQ(build("song.mp3", "trim = [0.5, 1.5]").code, 0);
  fixtures::Result aac = build("song.m4a", "trim = [0.25, 0.75]");
  ASSERT_EQ(aac.code, 0) << aac.err;
  EXPECT_NE(aac.err.find("kvamake: block 1: sound song.m4a: 16-bit 44100 Hz stereo, 0.50 s, 0.1 MB"), std::string::npos)
      << aac.err;
  const struct {
    const char *file, *words;
  } bad[] = {{"notes.mp3", "not a WAV or standard MIDI file"}, {"cut.flac", "truncated"}, {"cut.mp3", "truncated"},
             {"cut.aiff", "truncated"},       {"cut.wav", "truncated"},        {"cut.m4a", "truncated"},
             {"cutfront.m4a", "truncated"},   {"damaged.m4a", "damaged sound file"}};
  for (const auto &b : bad) {
    SCOPED_TRACE(b.file);
    fixtures::Result r = build(b.file, "");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err.rfind("kvamake: " + (dir / "show.toml").string() + ":5: " + b.file + ": ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(b.words), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out"));
  }
}

}  // namespace
