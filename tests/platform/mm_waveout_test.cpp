// Wave output on the headless sink: buffers come back at the virtual time
// their last byte has played, reset returns them at once, the capture holds
// exactly what was played, and bad calls get Win32's error codes.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "mm_fixture.h"

namespace {

// Drives waveOut with patterned PCM buffers and compares return times, header flags and captured
// bytes with exact values. Pcm and Ramp make the format and data, Open and Write hand them to the
// device, and virtual time then moves by RunUntil or a direct clock advance. Done filters the
// message log, which fills only after RecordTimes has been called. Headers and data belong to the
// test and must stay in place until their buffer is done.
WAVEFORMATEX Pcm(DWORD rate, WORD channels, WORD bits) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = bits;
  f.nBlockAlign = WORD(channels * bits / 8);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  return f;
}

// Stepping by 7 runs through all 256 byte values before repeating, so lost, swapped or shifted
// bytes show up unless the shift is a multiple of 256.
std::string Ramp(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = char((i * 7) & 0xff);
  return s;
}

class WaveOutTest : public MmTest {
 protected:
  // Uses EXPECT because a gtest ASSERT cannot return from a function with a result; the caller
  // sees a null handle if the open left it unset.
  HWAVEOUT Open(const WAVEFORMATEX &f) {
    HWAVEOUT h = nullptr;
    EXPECT_EQ(waveOutOpen(&h, WAVE_MAPPER, &f, reinterpret_cast<DWORD_PTR>(window), 0, CALLBACK_WINDOW),
              MMSYSERR_NOERROR);
    return h;
  }
  // The header points into data instead of copying it, so the string must not be resized or
  // destroyed while queued. Preparing has to come before writing, or the write is refused as
  // unprepared.
  void Write(HWAVEOUT h, WAVEHDR *hdr, std::string &data) {
    *hdr = {};
    hdr->lpData = data.data();
    hdr->dwBufferLength = DWORD(data.size());
    ASSERT_EQ(waveOutPrepareHeader(h, hdr, sizeof *hdr), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(h, hdr, sizeof *hdr), MMSYSERR_NOERROR);
  }
  std::vector<Timed> Done() const {
    std::vector<Timed> out;
    for (const Timed &t : timed)
      if (t.message.message == MM_WOM_DONE) out.push_back(t);
    return out;
  }
};

// 8 kHz mono 8-bit: 2000 bytes are 250 ms; two buffers end at 250 and 750.
TEST_F(WaveOutTest, BuffersReturnWhenPlayedInOrder) {
  RecordTimes();
  EXPECT_EQ(waveOutGetNumDevs(), 1u);
  HWAVEOUT h = Open(Pcm(8000, 1, 8));
  ASSERT_NE(h, nullptr);
  std::string a = Ramp(2000), b = Ramp(4000);
  WAVEHDR ha, hb;
  Write(h, &ha, a);
  Write(h, &hb, b);
  EXPECT_TRUE(ha.dwFlags & WHDR_INQUEUE);
  // Virtual time has not moved yet, so both buffers are queued. The refused calls change nothing:
  // the same handle and headers are used again below.
  EXPECT_EQ(waveOutClose(h), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveOutUnprepareHeader(h, &ha, sizeof ha), WAVERR_STILLPLAYING);

  ASSERT_TRUE(RunUntil([&] { return Done().size() == 2; }));
  std::vector<Timed> done = Done();
  EXPECT_EQ(done[0].at, 250u);
  // The message carries the header's address, which tells the buffers apart.
  EXPECT_EQ(done[0].message.lParam, reinterpret_cast<LPARAM>(&ha));
  EXPECT_EQ(done[0].message.wParam, reinterpret_cast<WPARAM>(h));
  // The second buffer follows without a gap: 250 ms plus 4000 / 8000 s is 750 ms.
  EXPECT_EQ(done[1].at, 750u);
  EXPECT_EQ(done[1].message.lParam, reinterpret_cast<LPARAM>(&hb));
  EXPECT_EQ(ha.dwFlags & (WHDR_DONE | WHDR_INQUEUE), DWORD(WHDR_DONE));

  EXPECT_EQ(waveOutUnprepareHeader(h, &ha, sizeof ha), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutUnprepareHeader(h, &hb, sizeof hb), MMSYSERR_NOERROR);
  EXPECT_EQ(ha.dwFlags & WHDR_PREPARED, 0u);
  EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
  // The close notice is a window message and is counted only once it has been handled.
  Drain();
  EXPECT_EQ(Count(MM_WOM_OPEN), 1u);
  EXPECT_EQ(Count(MM_WOM_CLOSE), 1u);
  EXPECT_EQ(KvaTestOpenWaveDevices(), 0u);

  uint32_t rate;
  uint16_t channels, bits;
  std::string played;
  ASSERT_TRUE(KvaTestAudioTake(0, &rate, &channels, &bits, &played));
  EXPECT_EQ(rate, 8000u);
  EXPECT_EQ(channels, 1u);
  EXPECT_EQ(bits, 8u);
  EXPECT_EQ(played, a + b);
}

// A reset at 100 ms of a 16-bit stereo buffer: done at once, 100 ms kept.
TEST_F(WaveOutTest, ResetReturnsBuffersAndKeepsWhatPlayed) {
  RecordTimes();
  HWAVEOUT h = Open(Pcm(22050, 2, 16));
  std::string data = Ramp(22050 * 4);  // one second
  WAVEHDR hdr;
  Write(h, &hdr, data);
  KvaTestAdvanceClock(100);
  Drain();
  EXPECT_TRUE(Done().empty());
  EXPECT_EQ(waveOutReset(h), MMSYSERR_NOERROR);
  // The flags change within waveOutReset itself, so they are checked before any message is
  // handled.
  EXPECT_EQ(hdr.dwFlags & (WHDR_DONE | WHDR_INQUEUE), DWORD(WHDR_DONE));
  Drain();
  ASSERT_EQ(Done().size(), 1u);
  EXPECT_EQ(Done()[0].at, 100u);
  EXPECT_EQ(waveOutUnprepareHeader(h, &hdr, sizeof hdr), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
  // Without the reset the buffer would have ended at 1000 ms; running on shows that it is not
  // returned a second time.
  EXPECT_FALSE(RunUntil([&] { return Done().size() > 1; }));

  uint32_t rate;
  uint16_t channels, bits;
  std::string played;
  ASSERT_TRUE(KvaTestAudioTake(0, &rate, &channels, &bits, &played));
  // 100 ms at 22050 Hz are 2205 frames of 4 bytes, so 8820 bytes remain.
  EXPECT_EQ(played, data.substr(0, 2205 * 4));
}

// A buffer written after the sink ran dry plays from the time of writing.
TEST_F(WaveOutTest, WritingAfterAGapStartsAgainThen) {
  RecordTimes();
  HWAVEOUT h = Open(Pcm(8000, 1, 8));
  std::string a = Ramp(800), b = Ramp(800);
  WAVEHDR ha, hb;
  Write(h, &ha, a);
  KvaTestAdvanceClock(500);
  Write(h, &hb, b);
  ASSERT_TRUE(RunUntil([&] { return Done().size() == 2; }));
  EXPECT_EQ(Done()[0].at, 500u);  // due at 100, seen when the clock got there
  // 800 bytes last 100 ms, counted from the write at 500. Queued straight behind the first buffer
  // it would have ended at 200.
  EXPECT_EQ(Done()[1].at, 600u);
}

TEST_F(WaveOutTest, WavFileHoldsTheCapturedSamples) {
  HWAVEOUT h = Open(Pcm(11025, 1, 16));
  std::string data = Ramp(2205 * 2);
  WAVEHDR hdr;
  Write(h, &hdr, data);
  // Watches the header flag, as this test records no message times.
  ASSERT_TRUE(RunUntil([&] { return hdr.dwFlags & WHDR_DONE; }));
  std::string path = testing::TempDir() + "kva_mm_capture_" + std::to_string(getpid()) + ".wav";
  ASSERT_TRUE(KvaTestWriteAudioWav(0, path.c_str()));
  std::ifstream in(path, std::ios::binary);
  std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  // The 44 bytes are 12 of RIFF header, 24 of format chunk and 8 of data chunk header.
  ASSERT_EQ(file.size(), 44 + data.size());
  EXPECT_EQ(file.substr(0, 4), "RIFF");
  EXPECT_EQ(file.substr(8, 8), "WAVEfmt ");
  WAVEFORMATEX stored{};
  // The format fields start at byte 20. Only 16 bytes are compared, which leaves out cbSize, the
  // last member of WAVEFORMATEX.
  std::memcpy(&stored, file.data() + 20, 16);
  WAVEFORMATEX want = Pcm(11025, 1, 16);
  EXPECT_EQ(std::memcmp(&stored, &want, 16), 0);
  EXPECT_EQ(file.substr(36, 4), "data");
  EXPECT_EQ(file.substr(44), data);
  EXPECT_FALSE(KvaTestWriteAudioWav(5, path.c_str()));
}

TEST_F(WaveOutTest, BadCallsGetWin32Errors) {
  HWAVEOUT h = nullptr;
  DWORD_PTR cb = reinterpret_cast<DWORD_PTR>(window);
  struct FormatCase {
    WAVEFORMATEX f;
    MMRESULT expected;
  } formats[] = {
      {Pcm(8000, 3, 8), WAVERR_BADFORMAT},
      {Pcm(8000, 1, 12), WAVERR_BADFORMAT},
      {Pcm(50, 1, 8), WAVERR_BADFORMAT},
      {Pcm(44100, 2, 16), MMSYSERR_NOERROR},
  };
  formats[0].f.nBlockAlign = 3;
  for (const FormatCase &c : formats)
    EXPECT_EQ(waveOutOpen(nullptr, WAVE_MAPPER, &c.f, 0, 0, WAVE_FORMAT_QUERY), c.expected);
  WAVEFORMATEX misaligned = Pcm(8000, 2, 16);
  // Two 16-bit channels need 4 bytes a frame, so 2 contradicts the other fields.
  misaligned.nBlockAlign = 2;
  EXPECT_EQ(waveOutOpen(&h, WAVE_MAPPER, &misaligned, cb, 0, CALLBACK_WINDOW), WAVERR_BADFORMAT);
  WAVEFORMATEX notPcm = Pcm(8000, 1, 8);
  notPcm.wFormatTag = 2;
  EXPECT_EQ(waveOutOpen(&h, WAVE_MAPPER, &notPcm, cb, 0, CALLBACK_WINDOW), WAVERR_BADFORMAT);
  WAVEFORMATEX f = Pcm(8000, 1, 8);
  EXPECT_EQ(waveOutOpen(&h, 3, &f, cb, 0, CALLBACK_WINDOW), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(waveOutOpen(&h, WAVE_MAPPER, nullptr, cb, 0, CALLBACK_WINDOW), MMSYSERR_INVALPARAM);
  EXPECT_EQ(KvaTestOpenWaveDevices(), 0u);  // queries open nothing

  h = Open(f);
  WAVEHDR hdr{};
  char byte = 0;
  hdr.lpData = &byte;
  hdr.dwBufferLength = 1;
  // The header is zeroed and was never prepared.
  EXPECT_EQ(waveOutWrite(h, &hdr, sizeof hdr), WAVERR_UNPREPARED);
  // A size one byte short of the structure is refused.
  EXPECT_EQ(waveOutPrepareHeader(h, &hdr, sizeof hdr - 1), MMSYSERR_INVALPARAM);
  EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(h), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutReset(h), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutPrepareHeader(h, &hdr, sizeof hdr), MMSYSERR_INVALHANDLE);
}

TEST_F(WaveOutTest, WithoutADeviceOpenFailsWithNoDriver) {
  KvaTestSetAudio("none");
  EXPECT_EQ(waveOutGetNumDevs(), 0u);
  // Starts as a non-null value so that the null check below proves the failed open cleared it.
  HWAVEOUT h = reinterpret_cast<HWAVEOUT>(1);
  WAVEFORMATEX f = Pcm(8000, 1, 8);
  EXPECT_EQ(waveOutOpen(&h, WAVE_MAPPER, &f, reinterpret_cast<DWORD_PTR>(window), 0, CALLBACK_WINDOW),
            MMSYSERR_NODRIVER);
  EXPECT_EQ(h, nullptr);
  // Asking for device 0 by number gives a different error from asking for the mapper when no
  // device exists.
  EXPECT_EQ(waveOutOpen(&h, 0, &f, 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);
  Drain();
  EXPECT_EQ(Count(MM_WOM_OPEN), 0u);
}

TEST_F(WaveOutTest, RefusedAllocationFailsTheOpen) {
  WAVEFORMATEX f = Pcm(8000, 1, 8);
  HWAVEOUT h = nullptr;
  // Arms the very next allocation, which falls inside waveOutOpen; the failed open must leave no
  // device counted as open.
  KvaTestFailAllocation(1, false);
  EXPECT_EQ(waveOutOpen(&h, WAVE_MAPPER, &f, reinterpret_cast<DWORD_PTR>(window), 0, CALLBACK_WINDOW),
            MMSYSERR_NOMEM);
  KvaTestResetAllocationFaults();
  EXPECT_EQ(KvaTestOpenWaveDevices(), 0u);
}

}  // namespace
