// Standard MIDI file reading for the sequencer: the length up to the last
// event across tracks and tempo changes, and the refusal of damaged files.
#include <gtest/gtest.h>

#include <string>

#include "platform/posix/winmm/smf.h"

namespace {

std::string Chunk(const char *tag, const std::string &body) {
  std::string out(tag, 4);
  for (int shift = 24; shift >= 0; shift -= 8) out += char((body.size() >> shift) & 0xff);
  return out + body;
}

std::string Header(int format, int tracks, int division) {
  std::string h;
  for (int v : {format, tracks, division}) h += {char((v >> 8) & 0xff), char(v & 0xff)};
  return Chunk("MThd", h);
}

const std::string kEnd("\x00\xFF\x2F\x00", 4);
// Note on, then (running status) the same note off 480 ticks later.
const std::string kNote("\x00\x90\x3C\x64\x83\x60\x3C\x00", 8);
// Tempo 250000 us a quarter (240 beats a minute) at tick 0.
const std::string kFastTempo("\x00\xFF\x51\x03\x03\xD0\x90", 7);

struct LengthCase {
  const char *what;
  std::string file;
  bool ok;
  uint64_t microseconds;
};

TEST(SmfTest, LengthFollowsTracksAndTempo) {
  const LengthCase cases[] = {
      {"one note", Header(0, 1, 480) + Chunk("MTrk", kNote + kEnd), true, 500000},
      {"faster tempo", Header(0, 1, 480) + Chunk("MTrk", kFastTempo + kNote + kEnd), true, 250000},
      {"longest track wins", Header(1, 2, 480) + Chunk("MTrk", kFastTempo + kEnd) +
                                 Chunk("MTrk", kNote + std::string("\x83\x60\xFF\x2F\x00", 5)), true, 500000},
      {"foreign chunk skipped", Header(0, 1, 96) + Chunk("XFIH", "abc") +
                                    Chunk("MTrk", std::string("\x60\xC0\x05", 3) + kEnd), true, 500000},
      {"SMPTE 25 fps, 40 ticks", Header(0, 1, 0xE728) + Chunk("MTrk", std::string("\x87\x68\xC0\x05", 4) + kEnd),
       true, 1000000},
      {"not MIDI", "RIFF0000RMIDdata....", false, 0},
      {"missing track", Header(0, 2, 480) + Chunk("MTrk", kEnd), false, 0},
      {"track past the end", Header(0, 1, 480) + Chunk("MTrk", kNote).substr(0, 12), false, 0},
      {"cut event", Header(0, 1, 480) + Chunk("MTrk", std::string("\x00\x90\x3C", 3)), false, 0},
      {"running status first", Header(0, 1, 480) + Chunk("MTrk", std::string("\x00\x3C\x40", 3) + kEnd), false, 0},
      {"meta longer than track", Header(0, 1, 480) + Chunk("MTrk", std::string("\x00\xFF\x01\x7F", 4)), false, 0},
      {"huge header length", std::string("MThd\xFF\xFF\xFF\xF0\x00\x00\x00\x01\x01\xE0", 14), false, 0},
      {"zero division", Header(0, 1, 0) + Chunk("MTrk", kEnd), false, 0},
  };
  for (const LengthCase &c : cases) {
    uint64_t us = 12345;
    bool ok = SmfLength(reinterpret_cast<const uint8_t *>(c.file.data()), c.file.size(), &us);
    EXPECT_EQ(ok, c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(us, c.microseconds) << c.what;
    }
  }
}

}  // namespace
