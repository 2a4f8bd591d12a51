// Compressed music, from the source file to the wave output: sounds made here
// (libsndfile), imported and stored as build stores them, then played by the
// player's own sound code on the headless sink in virtual time: the timing
// of a click, sample-exact cuts, the samples the sink gets, the memory a
// playing song holds, damaged streams, and how build, info and extract
// store, describe and give back each kind of source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "extension.h"
#include "fixtures.h"
#include "import.h"
#include "platform/posix/kernel/clock.h"
#include "platform/posix/winmm/audio.h"
#include "showfile/extension.h"
#include "sound/sound_posix.h"
#include "sound/stream.h"

using namespace kvamake;
using fixtures::Kvamake;
using fixtures::TempDir;
using fixtures::WriteSound;

namespace {

const Origin kAt{"show.toml", 3};
constexpr int kRate = 44100;
constexpr int kClickFrame = 10 * kRate;  // 10.000 s

// A quiet tone with one full-scale click at kClickFrame, `seconds` long.
double ToneWithClick(int frame) {
  if (frame == kClickFrame) return 0.95;
  return 0.1 * std::sin(2 * M_PI * 220.0 * frame / kRate);
}

// `file` imported and stored as build stores a compressed sound: the
// sound, and its records (the VORB record of sound `number`).
struct Stored {
  Sound sound;
  Bytes records;
};

Stored StoreCompressed(const fs::path &file, const SoundCut &cut = {}, uint32_t number = 0) {
  Sound s = ImportSound(file, kAt, cut);
  Bytes records = SoundStreamRecord(s, number, CompressedStream(s, kAt));
  return {s, records};
}

// The data of the VORB record in `records` (one record, as SoundStreamRecord makes it).
Bytes RecordData(const Bytes &records) { return Bytes(records.begin() + 8, records.begin() + 8 + Get32(records.data() + 4)); }

// Left channel samples of 16-bit stereo bytes.
std::vector<int16_t> Left(const std::string &bytes) {
  std::vector<int16_t> left(bytes.size() / 4);
  for (size_t i = 0; i < left.size(); i++) std::memcpy(&left[i], bytes.data() + 4 * i, 2);
  return left;
}

size_t Loudest(const std::vector<int16_t> &v) {
  return static_cast<size_t>(std::max_element(v.begin(), v.end(), [](int16_t a, int16_t b) {
                               return std::abs(int(a)) < std::abs(int(b));
                             }) - v.begin());
}

class Music : public SoundPosixTest {
 protected:
  static void SetUpTestSuite() {
    source = new TempDir;
    WriteSound(*source / "click.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, kRate, 12 * kRate,
               [](int i, int) { return ToneWithClick(i); });
  }
  static void TearDownTestSuite() {
    delete source;
    source = nullptr;
  }

  // Plays sound `number` of a block with `records` (its classic form the
  // stand-in of `s`) to its end; the clock time it started at.
  uint64_t PlayToTheEnd(const Sound &s, const Bytes &records, DWORD number = 0) {
    HGLOBAL extension = Keep(Memory(std::string(records.begin(), records.end())));
    Bytes standIn = SilentStandIn(s);
    HGLOBAL data = Keep(Memory(std::string(standIn.begin(), standIn.end())));
    uint64_t start = KvaTestNow();
    EXPECT_EQ(APPLETPlayBlockSound(window, data, TAG_WAVE, extension, number), 1);
    EXPECT_TRUE(RunUntil([] { return !APPLETIsSoundActive(); }));
    EXPECT_EQ(KvaTestOpenWaveDevices(), 0u);
    return start;
  }

  static TempDir *source;
};
TempDir *Music::source = nullptr;

TEST_F(Music, AClickIsHeardWhenTheSourceHasItAndTheSoundKeepsItsLength) {
  Stored s = StoreCompressed(*source / "click.flac");
  ASSERT_TRUE(StoresCompressed(s.sound, SoundStore::Default, false));
  uint64_t start = PlayToTheEnd(s.sound, s.records);
  ASSERT_EQ(KvaTestAudioTakes(), 1u);
  uint64_t takeStart = 0;
  ASSERT_TRUE(AudioTakeStart(0, &takeStart));
  EXPECT_EQ(takeStart, start);
  std::vector<int16_t> left = Left(Played(0));
  EXPECT_EQ(left.size(), size_t(12 * kRate));
  // 5 ms either way.
  EXPECT_NEAR(double(Loudest(left)), double(kClickFrame), 0.005 * kRate);
}

TEST_F(Music, TrimAndDurationLimitStaySampleExact) {
  const struct {
    SoundCut cut;
    size_t frames;
    double clickAt;  // seconds into the cut sound; < 0: cut away
  } cases[] = {
      {{2.5, 8.5, {}}, size_t(8.5 * kRate), 7.5},
      {{0, 7.3, {}}, size_t(7.3 * kRate), -1},
      {{9.25, 0, {}}, size_t(2.75 * kRate), 0.75},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.cut.start);
    KvaTestResetAudio();
    Stored s = StoreCompressed(*source / "click.flac", c.cut);
    EXPECT_EQ(s.sound.frames, c.frames);
    PlayToTheEnd(s.sound, s.records);
    std::vector<int16_t> left = Left(Played(0));
    EXPECT_EQ(left.size(), c.frames);
    size_t loudest = Loudest(left);
    if (c.clickAt >= 0) EXPECT_NEAR(double(loudest), c.clickAt * kRate, 0.005 * kRate);
    else EXPECT_LT(std::abs(int(left[loudest])), 8000);
  }
}

// What the sink played is what the decoder makes of the record, frame for
// frame (no piece lost, doubled or reordered between the buffers), while the
// player holds the compressed record and eight quarter-second buffers, never
// the song as PCM.
TEST_F(Music, TheSinkGetsTheDecodersSamplesFromAFewBuffers) {
  Stored s = StoreCompressed(*source / "click.flac");
  Bytes record = RecordData(s.records);
  PCMWAVEFORMAT format;
  SOUNDSTREAM *stream = OpenSoundStream(record.data(), record.size(), &format);
  ASSERT_NE(stream, nullptr);
  std::string decoded;
  std::vector<BYTE> piece(1000 * 4);
  for (DWORD got; (got = ReadSoundStream(stream, piece.data(), 1000)) > 0;)
    decoded.append(reinterpret_cast<const char *>(piece.data()), got * 4);
  CloseSoundStream(stream);
  EXPECT_EQ(format.wf.nSamplesPerSec, DWORD(kRate));
  EXPECT_EQ(format.wf.nChannels, 2);

  HGLOBAL extension = Keep(Memory(std::string(s.records.begin(), s.records.end())));
  Bytes standIn = SilentStandIn(s.sound);
  ASSERT_EQ(APPLETPlayBlockSound(window, Keep(Memory(std::string(standIn.begin(), standIn.end()))), TAG_WAVE,
                                 extension, 0),
            1);
  const size_t pcm = size_t(12) * kRate * 4;
  EXPECT_LT(GlobalSize(APPLETwavehandle), pcm / 5);  // the compressed record
  EXPECT_LE(GlobalSize(APPLETwaveheader), size_t(8) * kRate / 4 * 4 + 4096);
  ASSERT_TRUE(RunUntil([] { return !APPLETIsSoundActive(); }));
  EXPECT_TRUE(Played(0) == decoded) << Played(0).size() << " bytes played, " << decoded.size() << " decoded";
}

TEST_F(Music, AStoppedOrReplacedSongReleasesEverything) {
  Stored s = StoreCompressed(*source / "click.flac");
  HGLOBAL extension = Keep(Memory(std::string(s.records.begin(), s.records.end())));
  Bytes standIn = SilentStandIn(s.sound);
  HGLOBAL data = Keep(Memory(std::string(standIn.begin(), standIn.end())));
  auto playFor = [&](uint64_t ms) {
    uint64_t until = KvaTestNow() + ms;
    ASSERT_EQ(APPLETPlayBlockSound(window, data, TAG_WAVE, extension, 0), 1);
    ASSERT_TRUE(RunUntil([&] { return KvaTestNow() >= until; }));
  };
  playFor(1000);
  // Replaced by another song, then by a wave sound, then stopped.
  playFor(500);
  ASSERT_EQ(APPLETPlaySound(window, Keep(Memory(WaveData(8000, 1, 8, std::string(8000, '\x80')))), TAG_WAVE), 1);
  APPLETKillSound(window);
  ASSERT_TRUE(RunUntil([] { return !APPLETIsSoundActive() && KvaTestOpenWaveDevices() == 0; }));
  ASSERT_EQ(KvaTestAudioTakes(), 3u);
  EXPECT_NEAR(double(Played(0).size()) / (4 * kRate), 1.0, 0.01);
  EXPECT_NEAR(double(Played(1).size()) / (4 * kRate), 0.5, 0.01);
}

// An applet's sound object plays its compressed form through playsound.
TEST_F(Music, AnAppletSoundObjectPlaysCompressed) {
  Stored s = StoreCompressed(*source / "click.flac", {9.5, 1.0, {}}, 7);
  Bytes standIn = SilentStandIn(s.sound);
  AddObject(true, 7, TAG_WAVE, std::string(standIn.begin(), standIn.end()));
  BLOCK applet = {};
  applet.blockType = TAG_APPL;
  applet.data = Keep(Memory(std::string("playsound(7)\nend()\n") + '\0'));
  applet.extraData = Keep(Memory(std::string(s.records.begin(), s.records.end())));
  APPLET running;
  ASSERT_EQ(APPLETInitApplet(&running, window, &applet, 0, 0, 0, 0, soundObjects, soundCount), 1);
  int result = 0;
  for (int i = 0; i < 10 && result == 0; ++i) result = APPLETProcessLine(&running, window);
  EXPECT_EQ(result, -1);
  APPLETFreeApplet(&running);
  ASSERT_TRUE(RunUntil([] { return !APPLETIsSoundActive(); }));
  std::vector<int16_t> left = Left(Played(0));
  EXPECT_EQ(left.size(), size_t(kRate));
  EXPECT_NEAR(double(Loudest(left)), 0.5 * kRate, 0.005 * kRate);
}

// Whichever allocation of a song's start is refused, the start fails leaving
// nothing behind, or plays (the song, or its stand-in when the decoder got
// no memory) and is then released.
TEST_F(Music, ASongStartSurvivesEveryRefusedAllocation) {
  Stored s = StoreCompressed(*source / "click.flac", {0, 1.0, {}});
  HGLOBAL extension = Keep(Memory(std::string(s.records.begin(), s.records.end())));
  Bytes standIn = SilentStandIn(s.sound);
  HGLOBAL data = Keep(Memory(std::string(standIn.begin(), standIn.end())));
  uint64_t n = 1;
  for (; n < 100; ++n) {
    SCOPED_TRACE(n);
    KvaTestResetAudio();
    size_t memory = KvaTestLiveHandles(HK_MEMORY);
    KvaTestFailAllocation(n, false);
    int started = APPLETPlayBlockSound(window, data, TAG_WAVE, extension, 0);
    bool refused = KvaTestAllocationFailures() > 0;
    KvaTestResetAllocationFaults();
    if (started) EXPECT_TRUE(RunUntil([] { return !APPLETIsSoundActive(); }));
    else EXPECT_FALSE(APPLETIsSoundActive());
    Pump();
    EXPECT_EQ(KvaTestLiveHandles(HK_MEMORY), memory);
    EXPECT_EQ(KvaTestOpenWaveDevices(), 0u);
    if (!refused) {
      EXPECT_EQ(Played(0).size(), size_t(kRate) * 4);  // the whole song
      break;
    }
  }
  EXPECT_GE(n, 4u);  // the record's copy, the decoder's memory, the buffers, the device
}

// Every damage to a stored stream: the sound plays its classic stand-in (a
// moment of silence) or at most the frames the stream holds, and leaves
// nothing behind.
struct DAMAGE {
  const char *name;
  void (*damage)(Bytes &record);  // the VORB record's data
  bool standIn;                   // the classic form plays
};

void PrintTo(const DAMAGE &d, std::ostream *out) { *out << d.name; }

void SetFrames(Bytes &r, uint32_t frames) { std::memcpy(r.data() + 4, &frames, 4); }
size_t PageAt(const Bytes &r, int n) {  // offset of Ogg page n in the record
  size_t at = sizeof(EXTSOUNDSTREAM);
  for (int i = 0; i < n; i++) {
    size_t body = 0;
    for (size_t k = 0; k < r[at + 26]; k++) body += r[at + 27 + k];
    at += 27 + r[at + 26] + body;
  }
  return at;
}
int PageCount(const Bytes &r) {
  int n = 0;
  while (PageAt(r, n) < r.size()) n++;
  return n;
}
size_t PageSize(const Bytes &r, int n) { return PageAt(r, n + 1) - PageAt(r, n); }
// Changes every `step`-th byte of the body of page n (its header and segment
// table kept) with `change`, then gives the page the checksum of its bytes,
// so that the damage reaches the decoder.
void GarbleBody(Bytes &r, int n, size_t step, BYTE (*change)(BYTE)) {
  size_t at = PageAt(r, n), size = PageSize(r, n);
  for (size_t i = 27 + r[at + 26]; i < size; i += step) r[at + i] = change(r[at + i]);
  std::memset(r.data() + at + 22, 0, 4);
  DWORD crc = OggPageChecksum(r.data() + at, size);
  std::memcpy(r.data() + at + 22, &crc, 4);
}

const DAMAGE kDamages[] = {
    {"CutShort", [](Bytes &r) { r.resize(r.size() / 2); }, true},
    {"CutInTheHeaders", [](Bytes &r) { r.resize(sizeof(EXTSOUNDSTREAM) + 40); }, true},
    {"OnlyTheRecordsHead", [](Bytes &r) { r.resize(sizeof(EXTSOUNDSTREAM)); }, true},
    {"BitFlipInTheSetup", [](Bytes &r) { r[PageAt(r, 1) + 200] ^= 0x10; }, true},
    {"BitFlipInTheMusic", [](Bytes &r) { r[r.size() * 3 / 5] ^= 0x01; }, true},
    {"NotOgg", [](Bytes &r) { std::fill(r.begin() + sizeof(EXTSOUNDSTREAM), r.end(), 0x5A); }, true},
    {"NoFrames", [](Bytes &r) { SetFrames(r, 0); }, true},
    {"PageLengthLies", [](Bytes &r) { r[PageAt(r, 2) + 27] = 0xFF; }, true},
    {"TrailingBytes", [](Bytes &r) { r.insert(r.end(), {'O', 'g', 'g'}); }, true},
    {"FramesLie", [](Bytes &r) { SetFrames(r, 0xFFFFFFFFu); }, false},
    {"SetupGarbledUnderARightChecksum",
     [](Bytes &r) { GarbleBody(r, 1, 3, [](BYTE b) { return BYTE(b ^ 0xA5); }); },
     false},
    {"HeadersOnlyUnderRightChecksums",  // whole, but no sound in it
     [](Bytes &r) {
       r.resize(PageAt(r, 2));
       r[PageAt(r, 1) + 5] |= 0x04;  // the setup's page ends the stream
       GarbleBody(r, 1, 1 << 20, [](BYTE b) { return b; });
     },
     true},
    {"MusicZeroedUnderRightChecksums",
     [](Bytes &r) {
       for (int n = 2; n < PageCount(r); n++) GarbleBody(r, n, 1, [](BYTE) { return BYTE(0); });
     },
     false},
    {"SetupCutUnderARightChecksum", [](Bytes &r) { GarbleBody(r, 1, 1, [](BYTE) { return BYTE(0); }); }, false},
    {"MusicGarbledUnderRightChecksums",
     [](Bytes &r) {
       for (int n = 2; n < PageCount(r); n++) GarbleBody(r, n, 7, [](BYTE b) { return BYTE(b * 31 + 7); });
     },
     false},
};

class DamagedSong : public Music, public testing::WithParamInterface<DAMAGE> {};

TEST_P(DamagedSong, PlaysSilenceOrWhatTheStreamHoldsAndLeavesNothing) {
  Stored s = StoreCompressed(*source / "click.flac", {0, 3.0, {}});
  Bytes data = RecordData(s.records);
  GetParam().damage(data);
  Bytes records;
  AddExtensionRecord(records, EXT_SOUND_STREAM, data.data(), data.size());
  PlayToTheEnd(s.sound, records);
  ASSERT_EQ(KvaTestAudioTakes(), 1u);
  std::string played = Played(0);
  if (GetParam().standIn) {
    EXPECT_EQ(played, std::string(4, '\0'));
  } else {
    EXPECT_LE(played.size(), size_t(3 * kRate + 8192) * 4);  // what three seconds of stream decode to
  }
}

INSTANTIATE_TEST_SUITE_P(AllDamages, DamagedSong, testing::ValuesIn(kDamages),
                         [](const testing::TestParamInfo<DAMAGE> &p) { return std::string(p.param.name); });

// Every rate and channel count a sound is stored at encodes to a stream the
// player's decoder sets up within its memory and decodes to the sound's
// frames, the same ones the sound holds give or take the codec's loss.
TEST(MusicStreams, EveryStoredFormatDecodesWithinTheDecodersMemory) {
  for (uint32_t rate : {8000u, 11025u, 16000u, 22050u, 32000u, 44100u, 48000u}) {
    for (uint32_t channels : {1u, 2u}) {
      SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(channels) + " channels");
      Sound s;
      std::memcpy(s.kind, "wave", 5);
      s.rate = rate, s.channels = channels, s.frames = rate;
      PCMWAVEFORMAT f = {{WAVE_FORMAT_PCM, WORD(channels), rate, rate * 2 * channels, WORD(2 * channels)}, 16};
      s.data.resize(16 + size_t(rate) * 2 * channels);
      std::memcpy(s.data.data(), &f, sizeof f);
      for (size_t i = 0; i < size_t(rate) * channels; i++) {
        auto v = int16_t(6000 * std::sin(2 * M_PI * 300.0 * double(i / channels) / rate) + (i * 7919 % 2000) - 1000);
        std::memcpy(s.data.data() + 16 + 2 * i, &v, 2);
      }
      Bytes record = RecordData(SoundStreamRecord(s, 0, EncodeVorbis(s, kAt)));
      PCMWAVEFORMAT format;
      SOUNDSTREAM *stream = OpenSoundStream(record.data(), record.size(), &format);
      ASSERT_NE(stream, nullptr);
      EXPECT_EQ(format.wf.nSamplesPerSec, rate);
      EXPECT_EQ(format.wf.nChannels, channels);
      std::vector<BYTE> out(size_t(rate) * 2 * channels);
      DWORD frames = 0;
      for (DWORD got; (got = ReadSoundStream(stream, out.data() + size_t(frames) * 2 * channels, rate - frames)) > 0;)
        frames += got;
      CloseSoundStream(stream);
      EXPECT_EQ(frames, rate);
      double error = 0, level = 0;
      for (size_t i = 0; i < size_t(rate) * channels; i++) {
        int16_t a, b;
        std::memcpy(&a, s.data.data() + 16 + 2 * i, 2);
        std::memcpy(&b, out.data() + 2 * i, 2);
        error += double(a - b) * double(a - b), level += double(a) * double(a);
      }
      EXPECT_GT(10 * std::log10(level / error), 15.0);  // dB: the same sound, not noise or a shifted copy
    }
  }
}

// A saver's song block, played by the show sequencer under render --video:
// the click is in the video's sound track at 10.000 s (5 ms either way).
TEST(MusicRender, ASongBlockIsHeardOnTimeInTheVideo) {
  if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg command";
  TempDir dir;
  setenv("SOURCE_DATE_EPOCH", "946684800", 1);
  fixtures::WriteText(dir / "player.bin", "pretend player image");
  WriteSound(dir / "click.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, kRate, 12 * kRate,
             [](int i, int) { return ToneWithClick(i); });
  fixtures::WriteText(dir / "show.toml", "title = \"m\"\n\n[[block]]\nkind = \"sound\"\nfile = \"click.flac\"\nhold = true\n");
  fixtures::Result built = Kvamake({"build", (dir / "show.toml").string(), "-o", (dir / "show.kvasaver").string(),
                                    "--player", (dir / "player.bin").string()});
  ASSERT_EQ(built.code, 0) << built.err;
  fixtures::Result video = Kvamake({"render", (dir / "show.kvasaver").string(), "--video", (dir / "v.mp4").string(),
                                    "--size", "64x48", "--until", "11"});
  ASSERT_EQ(video.code, 0) << video.err;
  std::string command = "ffmpeg -v error -i '" + (dir / "v.mp4").string() + "' -vn -ac 2 -ar 44100 -f s16le '" +
                        (dir / "track.raw").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  Bytes raw = fixtures::Read(dir / "track.raw");
  std::vector<int16_t> left = Left(std::string(raw.begin(), raw.end()));
  ASSERT_GT(left.size(), size_t(kClickFrame));
  EXPECT_NEAR(double(Loudest(left)), double(kClickFrame), 0.005 * kRate);
}

// ---- build, info and extract ----

struct Built {
  int code;
  std::string err, info;
};

Built BuildAndDescribe(const TempDir &dir, const std::string &blocks, bool classic) {
  fixtures::WriteText(dir / "show.toml", "title = \"m\"\n\n" + blocks);
  fs::remove(dir / "out");
  std::vector<std::string> args = {"build", (dir / "show.toml").string(), "-o", (dir / "out").string(), "--player",
                                   (dir / "player.bin").string()};
  if (classic) args.push_back("--classic");
  fixtures::Result built = Kvamake(args);
  Built b{built.code, built.err, ""};
  if (built.code == 0) b.info = Kvamake({"info", "--json", (dir / "out").string()}).out;
  return b;
}

TEST(MusicBuild, EachSourceIsStoredAsItsKindAsksAndInfoSaysSo) {
  TempDir dir;
  setenv("SOURCE_DATE_EPOCH", "946684800", 1);
  fixtures::WriteText(dir / "player.bin", "pretend player image");
  auto tone = [](int i, int) { return 0.2 * std::sin(2 * M_PI * 330.0 * i / kRate); };
  WriteSound(dir / "six.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, kRate, 6 * kRate, tone);
  WriteSound(dir / "three.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, kRate, 3 * kRate, tone);
  WriteSound(dir / "six.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, kRate, 6 * kRate, tone);
  WriteSound(dir / "six.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 22050, 6 * 22050, tone);
  WriteSound(dir / "six.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, kRate, 6 * kRate, tone);
  fixtures::Write(dir / "tune.mid", fixtures::Midi());
  fixtures::WriteText(dir / "a.kva", "end()\n");
  const struct {
    const char *sound;
    bool classic;
    const char *storage;  // null: the build is refused
  } cases[] = {
      {"file = \"six.flac\"", false, "vorbis"},
      {"file = \"six.mp3\"", false, "vorbis"},
      {"file = \"six.ogg\"", false, "vorbis"},
      {"file = \"three.flac\"", false, "pcm"},   // under 5 s
      {"file = \"six.wav\"", false, "pcm"},
      {"file = \"tune.mid\"", false, "midi"},
      {"file = \"six.flac\"\nstore = \"pcm\"", false, "pcm"},
      {"file = \"six.wav\"\nstore = \"vorbis\"", false, "vorbis"},
      {"file = \"three.flac\"\nstore = \"vorbis\"", false, "vorbis"},
      {"file = \"six.flac\"", true, "pcm"},
      {"file = \"six.flac\"\nstore = \"vorbis\"", true, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.sound) + (c.classic ? " --classic" : ""));
    Built b = BuildAndDescribe(dir, "[[block]]\nkind = \"sound\"\n" + std::string(c.sound) + "\n", c.classic);
    if (!c.storage) {
      EXPECT_EQ(b.code, 1);
      EXPECT_NE(b.err.find("'store' needs a show extension"), std::string::npos) << b.err;
      continue;
    }
    ASSERT_EQ(b.code, 0) << b.err;
    EXPECT_NE(b.info.find("\"storage\": \"" + std::string(c.storage) + "\""), std::string::npos) << b.info;
    if (std::string(c.storage) == "vorbis") {
      EXPECT_NE(b.info.find("\"streamSize\": "), std::string::npos);
      // The stand-in: the format record and one frame (mono or stereo).
      EXPECT_TRUE(b.info.find("\"dataSize\": 20") != std::string::npos ||
                  b.info.find("\"dataSize\": 18") != std::string::npos);
      EXPECT_NE(b.err.find("stored as Ogg Vorbis"), std::string::npos) << b.err;
    }
  }
  // An applet's sounds, each by its own source.
  Built applet = BuildAndDescribe(dir,
                                  "[[block]]\nkind = \"applet\"\nscript = \"a.kva\"\n"
                                  "sounds = { 2 = \"six.mp3\", 3 = \"six.wav\", 4 = { file = \"six.flac\", store = \"pcm\" } }\n",
                                  false);
  ASSERT_EQ(applet.code, 0) << applet.err;
  EXPECT_NE(applet.info.find("\"number\": 2, \"soundKind\": \"wave\", \"dataSize\": 20, \"storage\": \"vorbis\""),
            std::string::npos)
      << applet.info;
  EXPECT_NE(applet.info.find("\"number\": 3, \"soundKind\": \"wave\", \"dataSize\": 1058416, \"storage\": \"pcm\""),
            std::string::npos)
      << applet.info;
  EXPECT_NE(applet.info.find("\"number\": 4, \"soundKind\": \"wave\", \"dataSize\": 1058416, \"storage\": \"pcm\""),
            std::string::npos)
      << applet.info;
}

// extract writes each compressed sound as the Ogg file it is stored as, and
// the saver built again from what it wrote is the same.
TEST(MusicBuild, ExtractWritesTheOggStreamsAndBuildsTheSameSaverAgain) {
  TempDir dir;
  setenv("SOURCE_DATE_EPOCH", "946684800", 1);
  fixtures::WriteText(dir / "player.bin", "pretend player image");
  WriteSound(dir / "song.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, kRate, 7 * kRate,
             [](int i, int c) { return 0.2 * std::sin(2 * M_PI * (c ? 440.0 : 330.0) * i / kRate); });
  fixtures::WriteText(dir / "a.kva", "end()\n");
  Built b = BuildAndDescribe(dir,
                             "[[block]]\nkind = \"sound\"\nfile = \"song.flac\"\ntrim = [1, 6.5]\n\n"
                             "[[block]]\nkind = \"applet\"\nscript = \"a.kva\"\nsounds = { 5 = \"song.flac\" }\n",
                             false);
  ASSERT_EQ(b.code, 0) << b.err;
  ASSERT_EQ(Kvamake({"extract", (dir / "out").string(), "-o", (dir / "taken").string()}).code, 0);
  std::string manifest;
  {
    Bytes m = fixtures::Read(dir / "taken" / "show.toml");
    manifest.assign(m.begin(), m.end());
  }
  EXPECT_NE(manifest.find("file = \"block-01.ogg\"\nhold = false\nstore = \"vorbis\""), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("5 = { file = \"block-02-sound-5.ogg\", store = \"vorbis\" }"), std::string::npos) << manifest;
  Bytes ogg = fixtures::Read(dir / "taken" / "block-01.ogg");
  ASSERT_GT(ogg.size(), 4u);
  EXPECT_EQ(std::string(ogg.begin(), ogg.begin() + 4), "OggS");
  EXPECT_EQ(CheckOggStream(ogg.data(), ogg.size()), 1);
  fixtures::Result again = Kvamake({"build", (dir / "taken" / "show.toml").string(), "-o", (dir / "again").string(),
                                    "--player", (dir / "player.bin").string()});
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(fixtures::Read(dir / "again"), fixtures::Read(dir / "out"));
}

}  // namespace
