// Fixture of the multimedia tests: the window manager fixture with the
// headless audio sink, capture on, and a loop that lets virtual time run to
// each alarm until a condition holds.
#pragma once
#include <cstring>
#include <functional>
#include <string>

#include "platform/posix/kernel/clock.h"
#include "user_fixture.h"

class MmTest : public UserTest {
 protected:
  void SetUp() override {
    UserTest::SetUp();
    KvaTestResetAudio();
    KvaTestSetAudio("headless");
    KvaTestCaptureAudio(true);
    window = Popup();
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override {
    KvaTestResetAudio();
    KvaTestCaptureAudio(false);
    KvaTestSetAudio(nullptr);
    KvaTestSetSoundFont(nullptr);
    UserTest::TearDown();
  }

  // Handles messages and moves virtual time from alarm to alarm until
  // 'done' holds or nothing is left to wait for; false in that case.
  bool RunUntil(const std::function<bool()> &done, uint64_t limitMs = 60000) {
    uint64_t limit = KvaTestNow() + limitMs;
    for (;;) {
      Drain();
      if (done()) return true;
      uint64_t next = KvaClockNextAlarm();
      if (next == UINT64_MAX || next > limit) return false;
      if (next > KvaTestNow()) KvaTestAdvanceClock(next - KvaTestNow());
    }
  }

  // The messages of one kind with the virtual time each was handled at.
  struct Timed {
    Seen message;
    uint64_t at;
  };
  std::vector<Timed> timed;
  void RecordTimes() {
    hook = [this](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
      timed.push_back({Seen{w, m, wp, lp}, KvaTestNow()});
      return -2;
    };
  }
  size_t Count(UINT message) const { return Only(message).size(); }

  HWND window = nullptr;
};

// A standard MIDI file of one note: format 0, 480 ticks a quarter at the
// default 120 beats a minute, so the note lasts 'ticks' / 960 seconds.
inline std::string OneNoteMidi(unsigned ticks = 480) {
  std::string track;
  track += std::string("\x00\xC0\x00", 3);            // program 0
  track += std::string("\x00\x90\x3C\x64", 4);        // note on, middle C
  track += char(0x80 | ((ticks >> 7) & 0x7f));        // delta (two bytes)
  track += char(ticks & 0x7f);
  track += std::string("\x80\x3C\x40", 3);            // note off
  track += std::string("\x00\xFF\x2F\x00", 4);        // end of track
  std::string file("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x01\xE0", 14);
  file += "MTrk";
  for (int shift = 24; shift >= 0; shift -= 8) file += char((track.size() >> shift) & 0xff);
  return file + track;
}
