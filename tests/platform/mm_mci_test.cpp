// The MCI sequencer over the synthesiser and the headless sink: a one-note
// file plays, sounds and reports success at its end; stop and close abort
// the pending notice; a superseding play or another sequencer replaces it;
// missing files, SoundFonts and devices fail with MCI errors.
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "mm_fixture.h"

namespace {

// Plays small MIDI files through mciSendCommandA and checks the notices, the timing and the
// captured sound. Each test gets its own one-note file; Open turns it into a device id, Send
// issues commands for that id, and notices arrive as window messages that Notices reads back in
// order. Nothing moves until a test advances virtual time, directly or through RunUntil, so the
// expected times and byte counts are exact. Tests that play need a SoundFont and skip without one.
class MciTest : public MmTest {
 protected:
  void SetUp() override {
    MmTest::SetUp();
    // The process id keeps parallel test processes apart, the counter keeps tests within one
    // process apart.
    path = testing::TempDir() + "kva_mci_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + ".mid";
    WriteFile(path, OneNoteMidi());
  }
  void TearDown() override {
    std::remove(path.c_str());
    MmTest::TearDown();
  }
  static void WriteFile(const std::string &p, const std::string &bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }
  // The block starts zeroed and its device id is copied out whatever the result, so after a failed
  // open *id holds only what the call left there.
  MCIERROR Open(const char *file, const char *type, MCIDEVICEID *id) {
    MCI_OPEN_PARMSA open{};
    open.lpstrDeviceType = type;
    open.lpstrElementName = file;
    MCIERROR e = mciSendCommandA(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT, reinterpret_cast<DWORD_PTR>(&open));
    *id = open.wDeviceID;
    return e;
  }
  // The play block serves for stop and close as well, because MCI parameter blocks begin with
  // dwCallback. The window is named in every call, but a notice is asked for only when flags holds
  // MCI_NOTIFY.
  MCIERROR Send(MCIDEVICEID id, UINT command, DWORD flags) {
    MCI_PLAY_PARMS parms{};
    parms.dwCallback = reinterpret_cast<DWORD_PTR>(window);
    return mciSendCommandA(id, command, flags, reinterpret_cast<DWORD_PTR>(&parms));
  }
  // The notices seen so far as (reason, device) pairs.
  std::vector<std::pair<WPARAM, LPARAM>> Notices() const {
    std::vector<std::pair<WPARAM, LPARAM>> out;
    for (const Seen &s : Only(MM_MCINOTIFY)) out.push_back({s.wParam, s.lParam});
    return out;
  }
  using Notice = std::pair<WPARAM, LPARAM>;

  std::string path;
  static inline int counter = 0;
};

// Takes the loudest 16-bit sample of either channel. Bytes are joined low byte first, so 18 FC
// becomes 0xFC18, or -1000, and counts as 1000. An odd last byte is ignored and an empty string
// gives 0.
int16_t Peak(const std::string &bytes) {
  int peak = 0;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    int v = int16_t(uint16_t(uint8_t(bytes[i])) | uint16_t(uint8_t(bytes[i + 1]) << 8));
    peak = std::max(peak, std::abs(v));
  }
  return int16_t(peak);
}

TEST_F(MciTest, OneNotePlaysAndReportsSuccessAtItsEnd) {
  if (KvaTestSoundFontPath().empty()) GTEST_SKIP() << "no General MIDI SoundFont installed";
  RecordTimes();
  MCIDEVICEID id = 0;
  ASSERT_EQ(Open(path.c_str(), "Sequencer", &id), 0u);
  EXPECT_NE(id, 0u);
  ASSERT_EQ(Send(id, MCI_PLAY, MCI_NOTIFY), 0u);
  ASSERT_TRUE(RunUntil([&] { return !Notices().empty(); }));
  EXPECT_EQ(Notices(), (std::vector<Notice>{{MCI_NOTIFY_SUCCESSFUL, LPARAM(id)}}));
  // The note's half second, up to the time of the file's last event.
  uint64_t at = timed.back().at;
  // 480 ticks at 960 a second make 500 ms. The last recorded message is the notice itself, since
  // RunUntil stops once it has been handled.
  EXPECT_EQ(at, 500u);
  uint32_t rate;
  uint16_t channels, bits;
  std::string played;
  ASSERT_TRUE(KvaTestAudioTake(0, &rate, &channels, &bits, &played));
  EXPECT_EQ(rate, 44100u);
  EXPECT_EQ(channels, 2u);
  EXPECT_EQ(bits, 16u);
  // 500 ms are 22050 frames of 4 bytes, 88200 in all. Multiplying before dividing by 1000 keeps
  // the 100 frames a second that 44100 / 1000 would round away per 1000 ms.
  EXPECT_EQ(played.size(), size_t(at) * 44100 / 1000 * 4);
  EXPECT_GT(Peak(played), 1000);
  EXPECT_EQ(Send(id, MCI_CLOSE, MCI_WAIT), 0u);
  // The id is dead once closed, so a later command is refused rather than reopening the file.
  EXPECT_EQ(Send(id, MCI_PLAY, 0), MCIERR_INVALID_DEVICE_ID);
  EXPECT_EQ(KvaTestOpenSequencers(), 0u);
}

// A file timed in SMPTE frames (25 a second, 40 ticks each: 1000 ticks a
// second) plays its two notes where they stand: one in its first second,
// one in its fourth, silence between, the end after four seconds.
TEST_F(MciTest, SmpteTimedFilePlaysAtItsFrameRate) {
  if (KvaTestSoundFontPath().empty()) GTEST_SKIP() << "no General MIDI SoundFont installed";
  // Delta times are base-128 digits with the high bit set on all but the last: 87 68 is 7 * 128 +
  // 104 = 1000 and 8F 50 is 15 * 128 + 80 = 2000. The length of 26 must be given, as the text
  // begins with a zero byte and would otherwise be empty.
  std::string track("\x00\xC0\x00"                  // program 0
                    "\x00\x90\x3C\x64\x87\x68\x80\x3C\x40"  // C for 1000 ticks
                    "\x8F\x50\x90\x40\x64\x87\x68\x80\x40\x40"  // 2000 later, E for 1000
                    "\x00\xFF\x2F\x00", 26);
  // In the last two bytes, E7 is -25 as a signed byte, which marks SMPTE timing at 25 frames, and
  // 28 is 40 ticks a frame.
  std::string file("MThd\x00\x00\x00\x06\x00\x00\x00\x01\xE7\x28", 14);
  file += "MTrk";
  for (int shift = 24; shift >= 0; shift -= 8) file += char((track.size() >> shift) & 0xff);
  WriteFile(path, file + track);
  RecordTimes();
  MCIDEVICEID id = 0;
  ASSERT_EQ(Open(path.c_str(), "sequencer", &id), 0u);
  ASSERT_EQ(Send(id, MCI_PLAY, MCI_NOTIFY), 0u);
  ASSERT_TRUE(RunUntil([&] { return !Notices().empty(); }));
  EXPECT_EQ(Notices(), (std::vector<Notice>{{MCI_NOTIFY_SUCCESSFUL, LPARAM(id)}}));
  EXPECT_EQ(timed.back().at, 4000u);
  uint32_t rate;
  uint16_t channels, bits;
  std::string played;
  ASSERT_TRUE(KvaTestAudioTake(0, &rate, &channels, &bits, &played));
  ASSERT_EQ(played.size(), size_t(4 * 44100 * 4));
  // Cuts out a span given in seconds. Times are rounded to whole frames before the factor of 4, so
  // a slice cannot begin in the middle of a sample: 2.5 s starts at frame 110250, byte 441000.
  auto second = [&](double from, double to) {
    return Peak(played.substr(size_t(from * 44100) * 4, size_t((to - from) * 44100) * 4));
  };
  EXPECT_GT(second(0, 1), 1000);
  // The span begins 1.5 s after the first note's end, leaving its release time to fade, and stops
  // 50 ms short of the second note.
  EXPECT_LT(second(2.5, 2.95), 100) << "nothing sounds between the notes";
  EXPECT_GT(second(3.0, 3.2), 1000) << "the second note starts at three seconds";
  EXPECT_EQ(Send(id, MCI_CLOSE, MCI_WAIT), 0u);
}

TEST_F(MciTest, StopAbortsThePlayNoticeAndReportsItself) {
  if (KvaTestSoundFontPath().empty()) GTEST_SKIP() << "no General MIDI SoundFont installed";
  MCIDEVICEID id = 0;
  ASSERT_EQ(Open(path.c_str(), "sequencer", &id), 0u);
  ASSERT_EQ(Send(id, MCI_PLAY, MCI_NOTIFY), 0u);
  // Stops well inside the 500 ms note, so the play's notice is still pending.
  KvaTestAdvanceClock(100);
  Drain();
  ASSERT_EQ(Send(id, MCI_STOP, MCI_NOTIFY | MCI_WAIT), 0u);
  Drain();
  EXPECT_EQ(Notices(), (std::vector<Notice>{{MCI_NOTIFY_ABORTED, LPARAM(id)}, {MCI_NOTIFY_SUCCESSFUL, LPARAM(id)}}));
  // Runs past the time the note would have ended; false means that no third notice came from the
  // aborted play.
  EXPECT_FALSE(RunUntil([&] { return Notices().size() > 2; }, 2000));
  uint32_t rate;
  uint16_t channels, bits;
  std::string played;
  ASSERT_TRUE(KvaTestAudioTake(0, &rate, &channels, &bits, &played));
  EXPECT_EQ(played.size(), 4410u * 4);  // what had played by the stop
  EXPECT_EQ(Send(id, MCI_CLOSE, MCI_WAIT), 0u);
}

TEST_F(MciTest, LaterRequestsReplaceThePendingNotice) {
  if (KvaTestSoundFontPath().empty()) GTEST_SKIP() << "no General MIDI SoundFont installed";
  MCIDEVICEID first = 0, second = 0;
  ASSERT_EQ(Open(path.c_str(), "sequencer", &first), 0u);
  ASSERT_EQ(Open(path.c_str(), "sequencer", &second), 0u);
  EXPECT_NE(first, second);
  ASSERT_EQ(Send(first, MCI_PLAY, MCI_NOTIFY), 0u);
  ASSERT_EQ(Send(first, MCI_PLAY, MCI_NOTIFY), 0u);   // supersedes the first request
  ASSERT_EQ(Send(second, MCI_PLAY, MCI_NOTIFY), 0u);  // aborts the first device
  // Three plays give three notices: two are settled by the later requests and the last by the
  // second device reaching its end.
  ASSERT_TRUE(RunUntil([&] { return Notices().size() == 3; }));
  EXPECT_EQ(Notices(), (std::vector<Notice>{{MCI_NOTIFY_SUPERSEDED, LPARAM(first)},
                                            {MCI_NOTIFY_ABORTED, LPARAM(first)},
                                            {MCI_NOTIFY_SUCCESSFUL, LPARAM(second)}}));
  // Closing a device with a pending notice aborts it.
  ASSERT_EQ(Send(first, MCI_PLAY, MCI_NOTIFY), 0u);
  ASSERT_EQ(Send(first, MCI_CLOSE, MCI_WAIT), 0u);
  Drain();
  EXPECT_EQ(Notices().back(), Notice(MCI_NOTIFY_ABORTED, LPARAM(first)));
  // The second device is still open here; closing by MCI_ALL_DEVICE_ID needs no parameter block.
  EXPECT_EQ(mciSendCommandA(MCI_ALL_DEVICE_ID, MCI_CLOSE, MCI_WAIT, 0), 0u);
  EXPECT_EQ(KvaTestOpenSequencers(), 0u);
}

TEST_F(MciTest, BadOpensFailWithMciErrors) {
  std::string text = path + ".txt";
  WriteFile(text, "not a MIDI file at all");
  struct Case {
    const char *file;
    const char *type;
    MCIERROR expected;
  } cases[] = {
      {"/nonexistent/dir/x.mid", "sequencer", MCIERR_FILE_NOT_FOUND},
      {text.c_str(), "sequencer", MCIERR_INVALID_FILE},
      {path.c_str(), "waveaudio", MCIERR_INVALID_DEVICE_NAME},
      {path.c_str(), "sequencerx", MCIERR_INVALID_DEVICE_NAME},
  };
  // The last case guards against matching the type by its prefix.
  for (const Case &c : cases) {
    MCIDEVICEID id = 0;
    EXPECT_EQ(Open(c.file, c.type, &id), c.expected) << c.file << " " << c.type;
  }
  std::remove(text.c_str());
  EXPECT_EQ(mciSendCommandA(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT, 0), MCIERR_NULL_PARAMETER_BLOCK);
  EXPECT_EQ(mciSendCommandA(77, MCI_STOP, 0, 0), MCIERR_INVALID_DEVICE_ID);
  // No device is open at this point, so this result shows that the command is checked before the
  // device id.
  EXPECT_EQ(mciSendCommandA(1, 0x0801, 0, 0), MCIERR_UNRECOGNIZED_COMMAND);
  EXPECT_EQ(KvaTestOpenSequencers(), 0u);
}

TEST_F(MciTest, MissingSoundFontOrDeviceMeansNoMidi) {
  MCIDEVICEID id = 0;
  KvaTestSetSoundFont("/nonexistent/none.sf2");
  EXPECT_EQ(KvaTestSoundFontPath(), "");
  EXPECT_EQ(Open(path.c_str(), "sequencer", &id), MCIERR_SEQ_NOMIDIPRESENT);
  // This file exists, so the open has to fail on its contents, not on its absence.
  KvaTestSetSoundFont(path.c_str());  // a MIDI file is no SoundFont
  EXPECT_EQ(Open(path.c_str(), "sequencer", &id), MCIERR_SEQ_NOMIDIPRESENT);
  // Lifts the font override first, so that where a SoundFont is installed only the missing audio
  // device can cause the next failure.
  KvaTestSetSoundFont(nullptr);
  KvaTestSetAudio("none");
  EXPECT_EQ(Open(path.c_str(), "sequencer", &id), MCIERR_SEQ_NOMIDIPRESENT);
  EXPECT_EQ(KvaTestOpenSequencers(), 0u);
}

}  // namespace
