// Sound playback on the headless sink in virtual time: wave sounds end at
// their length, stopped sounds are released by their own notice, MIDI goes
// through a temporary file that is gone afterwards, and failed starts leave
// nothing behind.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/posix/kernel/clock.h"
#include "platform/posix/testing.h"
#include "sound/sound_posix.h"

namespace {

using SoundPlaybackTest = SoundPosixTest;

TEST_F(SoundPlaybackTest, WavePlaysForItsLengthThenIsReleased) {
  std::string samples = Ramp(4000);  // 500 ms at 8 kHz
  HGLOBAL data = Keep(Memory(WaveData(8000, 1, 8, samples)));
  size_t memory = KvaTestLiveHandles(HK_MEMORY);
  ASSERT_EQ(APPLETPlaySound(window, data, TAG_WAVE), 1);
  EXPECT_NE(APPLETwavehandle, nullptr);
  EXPECT_NE(APPLEThwaveout, nullptr);
  EXPECT_EQ(APPLETwavepointer, reinterpret_cast<BYTE *>(APPLETwaveformat) + 16);
  EXPECT_EQ(APPLETpwaveheader->dwBufferLength, 4000u);
  ASSERT_TRUE(RunUntil([] { return !APPLETIsSoundActive(); }));
  EXPECT_EQ(KvaTestNow(), 500u);
  EXPECT_EQ(APPLEThwaveout, nullptr);
  EXPECT_EQ(APPLETwaveheader, nullptr);
  EXPECT_EQ(KvaTestOpenWaveDevices(), 0u);
  EXPECT_EQ(KvaTestLiveHandles(HK_MEMORY), memory);
  EXPECT_EQ(Played(0), samples);
}

TEST_F(SoundPlaybackTest, KilledWaveStopsAtOnceAndIsReleasedByItsNotice) {
  std::string samples = Ramp(16000);
  HGLOBAL data = Keep(Memory(WaveData(8000, 2, 8, samples)));  // one second
  size_t memory = KvaTestLiveHandles(HK_MEMORY);
  ASSERT_EQ(APPLETPlaySound(window, data, TAG_WAVE), 1);
  KvaTestAdvanceClock(120);
  Pump();
  EXPECT_EQ(APPLETKillSound(window), 1);
  EXPECT_TRUE(APPLETIsSoundActive());  // stopping until the notice arrives
  Pump();
  EXPECT_FALSE(APPLETIsSoundActive());
  EXPECT_EQ(KvaTestNow(), 120u);
  EXPECT_EQ(KvaTestOpenWaveDevices(), 0u);
  EXPECT_EQ(KvaTestLiveHandles(HK_MEMORY), memory);
  EXPECT_EQ(Played(0), samples.substr(0, 1920));
}

// A new sound starts before the old one's notice: the notice releases only
// the old sound's device, copy and file.
TEST_F(SoundPlaybackTest, ReplacedSoundsAreReleasedApart) {
  HGLOBAL first = Keep(Memory(WaveData(8000, 1, 8, Ramp(8000))));
  HGLOBAL second = Keep(Memory(WaveData(8000, 1, 8, Ramp(2400))));
  size_t memory = KvaTestLiveHandles(HK_MEMORY);
  ASSERT_EQ(APPLETPlaySound(window, first, TAG_WAVE), 1);
  ASSERT_EQ(APPLETPlaySound(window, second, TAG_WAVE), 1);
  HWAVEOUT playing = APPLEThwaveout;
  EXPECT_EQ(KvaTestOpenWaveDevices(), 2u);
  Pump();
  EXPECT_EQ(KvaTestOpenWaveDevices(), 1u);
  EXPECT_EQ(APPLEThwaveout, playing);
  ASSERT_TRUE(RunUntil([] { return !APPLETIsSoundActive(); }));
  EXPECT_EQ(KvaTestNow(), 300u);
  EXPECT_EQ(KvaTestLiveHandles(HK_MEMORY), memory);
  EXPECT_EQ(Played(0), "");  // the first was stopped before any time passed
  EXPECT_EQ(Played(1), Ramp(2400));
}

TEST_F(SoundPlaybackTest, MidiPlaysFromATemporaryFileThatIsGoneAfterwards) {
  if (KvaTestSoundFontPath().empty()) GTEST_SKIP() << "no General MIDI SoundFont installed";
  std::string midi = OneNoteMidi();
  HGLOBAL data = Keep(Memory(midi));
  ASSERT_EQ(APPLETPlaySound(window, data, TAG_MIDI), 1);
  EXPECT_NE(APPLETid, APPLET_NOSEQUENCE);
  std::string path = APPLETtemppath;
  // In the player's private directory under $TMPDIR, which only we may enter.
  std::filesystem::path dir = std::filesystem::path(path).parent_path();
  EXPECT_EQ(dir.parent_path(), std::filesystem::path(scratch));
  EXPECT_EQ(dir.filename().string().rfind("kvasaver-", 0), 0u) << dir;
  EXPECT_EQ(std::filesystem::status(dir).permissions(), std::filesystem::perms::owner_all);
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), midi);
  in.close();
  ASSERT_TRUE(RunUntil([] { return !APPLETIsSoundActive(); }));
  EXPECT_EQ(KvaTestNow(), 500u);
  EXPECT_EQ(APPLETtemppath[0], '\0');
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(KvaTestOpenSequencers(), 0u);
  EXPECT_EQ(Played(0).size(), 22050u * 4);
}

// Where the temporary directory is missing, the sequence still goes to a
// private directory (under /tmp), never to the current directory: a link
// planted there under the old fallback name, pointing at a file of the
// user's, is left alone and so is that file.
TEST_F(SoundPlaybackTest, MidiNeverWritesThroughTheCurrentDirectory) {
  if (KvaTestSoundFontPath().empty()) GTEST_SKIP() << "no General MIDI SoundFont installed";
  std::filesystem::path cwd = std::filesystem::path(scratch) / "cwd", victim = std::filesystem::path(scratch) / "victim";
  std::filesystem::create_directory(cwd);
  std::ofstream(victim) << "precious";
  std::filesystem::create_symlink(victim, cwd / "TEMP$$$.$$$");
  std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::current_path(cwd);
  setenv("TMPDIR", (std::filesystem::path(scratch) / "no" / "such").c_str(), 1);
  HGLOBAL data = Keep(Memory(OneNoteMidi()));
  int started = APPLETPlaySound(window, data, TAG_MIDI);
  std::string path = APPLETtemppath;
  std::filesystem::current_path(was);
  ASSERT_EQ(started, 1);
  EXPECT_EQ(path.rfind("/tmp/kvasaver-", 0), 0u) << path;
  ASSERT_TRUE(RunUntil([] { return !APPLETIsSoundActive(); }));
  EXPECT_FALSE(std::filesystem::exists(path));
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
  EXPECT_TRUE(std::filesystem::is_symlink(cwd / "TEMP$$$.$$$"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(cwd), {}), 1);
}

TEST_F(SoundPlaybackTest, WaveReplacingMidiClosesTheSequenceByItsNotice) {
  if (KvaTestSoundFontPath().empty()) GTEST_SKIP() << "no General MIDI SoundFont installed";
  HGLOBAL midi = Keep(Memory(OneNoteMidi(4800)));  // five seconds
  HGLOBAL wave = Keep(Memory(WaveData(8000, 1, 8, Ramp(800))));
  ASSERT_EQ(APPLETPlaySound(window, midi, TAG_MIDI), 1);
  std::string path = APPLETtemppath;
  KvaTestAdvanceClock(100);
  Pump();
  ASSERT_EQ(APPLETPlaySound(window, wave, TAG_WAVE), 1);
  EXPECT_EQ(APPLETid, APPLET_NOSEQUENCE);
  EXPECT_TRUE(std::filesystem::exists(path));  // until the sequence's notice
  Pump();
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(KvaTestOpenSequencers(), 0u);
  EXPECT_NE(APPLETwavehandle, nullptr);
  ASSERT_TRUE(RunUntil([] { return !APPLETIsSoundActive(); }));
  EXPECT_EQ(KvaTestNow(), 200u);
  EXPECT_TRUE(ScratchIsEmpty());
}

struct FailureCase {
  const char *what;
  const char *audio;      // the output
  const char *soundFont;  // null: the one installed
  std::string data;
  DWORD kind;
};

TEST_F(SoundPlaybackTest, FailedStartsLeaveNothingBehind) {
  const FailureCase cases[] = {
      {"no wave device", "none", nullptr, WaveData(8000, 1, 8, Ramp(100)), TAG_WAVE},
      {"no samples", "headless", nullptr, WaveData(8000, 1, 8, ""), TAG_WAVE},
      {"shorter than its format", "headless", nullptr, std::string(10, '\1'), TAG_WAVE},
      {"unplayable format", "headless", nullptr, WaveData(8000, 5, 8, Ramp(100)), TAG_WAVE},
      {"no SoundFont", "headless", "/nonexistent/gm.sf2", OneNoteMidi(), TAG_MIDI},
      {"no MIDI output", "none", nullptr, OneNoteMidi(), TAG_MIDI},
      {"not a MIDI file", "headless", nullptr, "MThd but nothing else", TAG_MIDI},
  };
  for (const FailureCase &c : cases) {
    SCOPED_TRACE(c.what);
    KvaTestSetAudio(c.audio);
    KvaTestSetSoundFont(c.soundFont);
    HGLOBAL data = Memory(c.data);
    size_t memory = KvaTestLiveHandles(HK_MEMORY);
    EXPECT_EQ(APPLETPlaySound(window, data, c.kind), 0);
    EXPECT_FALSE(APPLETIsSoundActive());
    EXPECT_EQ(APPLETtemppath[0], '\0');
    EXPECT_EQ(KvaTestLiveHandles(HK_MEMORY), memory);
    EXPECT_EQ(KvaTestOpenWaveDevices() + KvaTestOpenSequencers(), 0u);
    EXPECT_TRUE(ScratchIsEmpty());
    GlobalFree(data);
  }
}

TEST_F(SoundPlaybackTest, FreeSoundsReleasesPlayingAndStoppingSoundsAtOnce) {
  if (KvaTestSoundFontPath().empty()) GTEST_SKIP() << "no General MIDI SoundFont installed";
  HGLOBAL midi = Keep(Memory(OneNoteMidi()));
  HGLOBAL wave = Keep(Memory(WaveData(8000, 1, 8, Ramp(8000))));
  size_t memory = KvaTestLiveHandles(HK_MEMORY);
  ASSERT_EQ(APPLETPlaySound(window, midi, TAG_MIDI), 1);
  ASSERT_EQ(APPLETPlaySound(window, wave, TAG_WAVE), 1);  // the sequence is stopping
  EXPECT_EQ(APPLETFreeSounds(window), 1);
  EXPECT_FALSE(APPLETIsSoundActive());
  EXPECT_EQ(KvaTestOpenWaveDevices() + KvaTestOpenSequencers(), 0u);
  EXPECT_EQ(KvaTestLiveHandles(HK_MEMORY), memory);
  EXPECT_TRUE(ScratchIsEmpty());
  Pump();  // the late notices find nothing to release
  EXPECT_EQ(KvaTestLiveHandles(HK_MEMORY), memory);
}

TEST_F(SoundPlaybackTest, ScriptPlaysAndAsksAfterItsSound) {
  AddObject(true, 4, TAG_WAVE, WaveData(8000, 1, 8, Ramp(1600)));
  unsigned beeps = KvaTestBeeps();
  EXPECT_EQ(RunScript("beep()\nbeep(48)\ndeclareint(@p)\n@p=playsound(4)\n@p=add(@p,issoundplaying())"), -1);
  EXPECT_EQ(Int("p"), 2);
  EXPECT_EQ(KvaTestBeeps(), beeps + 2);
  ASSERT_TRUE(RunUntil([] { return !APPLETIsSoundActive(); }));
  EXPECT_EQ(KvaTestNow(), 200u);
  EXPECT_EQ(RunScript("declareint(@p,5)\n@p=issoundplaying()"), -1);
  EXPECT_EQ(Int("p"), 0);
  // A bad beep type still beeps; too many arguments do not.
  EXPECT_EQ(RunScript("beep(\"x\")"), APPLET_EVALUE);
  EXPECT_EQ(RunScript("beep(1,2)"), APPLET_EARGCOUNT);
  EXPECT_EQ(KvaTestBeeps(), beeps + 3);
  // killsound stops what playsound started.
  EXPECT_EQ(RunScript("playsound(4)\nkillsound()"), -1);
  EXPECT_TRUE(APPLETIsSoundActive());
  Pump();
  EXPECT_FALSE(APPLETIsSoundActive());
  EXPECT_EQ(Played(1), "");
}

}  // namespace
