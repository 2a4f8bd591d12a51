// Standard MIDI file reading for the sequencer: the length up to the last
// event across tracks and tempo changes, the refusal of damaged files, and
// the rewrite of SMPTE timing into quarter notes.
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
      {"SMPTE ignores tempo events", Header(0, 1, 0xE728) + Chunk("MTrk", kFastTempo + std::string("\x87\x68\xC0\x05", 4) + kEnd),
       true, 1000000},
      {"SMPTE 29.97 fps, 100 ticks", Header(0, 1, 0xE364) + Chunk("MTrk", std::string("\xC6\x28\xC0\x05", 4) + kEnd),
       true, 3003000},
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

const uint8_t *Bytes(const std::string &s) { return reinterpret_cast<const uint8_t *>(s.data()); }

// SMPTE-timed files become quarter-note files of the same length whose
// tracks hold the same events; quarter-note files and damaged ones are
// left as they are.
TEST(SmfTest, SmpteTimingIsRewrittenIntoQuarterNotes) {
  const std::string notes = kFastTempo + kNote + std::string("\x8F\x00\x90\x40\x64\x60\x40\x00", 8) + kEnd;
  const struct {
    const char *what;
    std::string file;
    bool rewritten;
    int division;
    uint32_t tempo;
  } cases[] = {
      {"25 fps, 40 ticks", Header(0, 1, 0xE728) + Chunk("MTrk", notes), true, 1000, 1000000},
      {"30 fps, 80 ticks, two tracks", Header(1, 2, 0xE250) + Chunk("MTrk", kEnd) + Chunk("MTrk", notes), true,
       2400, 1000000},
      {"24 fps, 4 ticks", Header(0, 1, 0xE804) + Chunk("XFIH", "ab") + Chunk("MTrk", notes), true, 96, 1000000},
      {"29.97 fps, 100 ticks", Header(0, 1, 0xE364) + Chunk("MTrk", notes), true, 3000, 1001000},
      {"quarter notes", Header(0, 1, 480) + Chunk("MTrk", notes), false, 480, 250000},
      {"damaged", Header(0, 1, 0xE728) + Chunk("MTrk", notes).substr(0, 12), false, 0, 0},
      {"no ticks a frame", Header(0, 1, 0xE700) + Chunk("MTrk", notes), false, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> file(c.file.begin(), c.file.end());
    EXPECT_EQ(SmfUseQuarterNotes(&file), c.rewritten);
    if (!c.rewritten) {
      EXPECT_EQ(file, std::vector<uint8_t>(c.file.begin(), c.file.end()));
      continue;
    }
    uint64_t before = 0, after = 0;
    ASSERT_TRUE(SmfLength(Bytes(c.file), c.file.size(), &before));
    ASSERT_TRUE(SmfLength(file.data(), file.size(), &after));
    EXPECT_EQ(after, before);
    EXPECT_EQ(int(file[12]) << 8 | file[13], c.division);
    // The last track holds the notes after the old tempo event, which now
    // carries the new tempo; the first track opens with the new tempo.
    std::string text(file.begin(), file.end());
    const std::string tempo = {'\x00', '\xFF', '\x51', '\x03', char(c.tempo >> 16), char(c.tempo >> 8), char(c.tempo)};
    size_t first = text.find("MTrk");
    EXPECT_EQ(text.substr(first + 8, 7), tempo);
    size_t last = text.rfind("MTrk");
    std::string body = text.substr(last + 8);
    if (last == first) body = body.substr(7);
    EXPECT_EQ(body, tempo + notes.substr(7));
    uint32_t length = uint32_t(file[first + 4]) << 24 | uint32_t(file[first + 5]) << 16 |
                      uint32_t(file[first + 6]) << 8 | file[first + 7];
    EXPECT_EQ(first + 8 + length, last == first ? file.size() : last);
  }
}

}  // namespace
