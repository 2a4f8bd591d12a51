// Standard MIDI file reading: chunk walk, event walk with running status,
// the tempo map (meta event 0x51), the time of the last event, and the
// rewrite of SMPTE timing into quarter notes.
#include "platform/posix/winmm/smf.h"

#include <algorithm>
#include <vector>

namespace {

struct Reader {
  const uint8_t *p;
  const uint8_t *end;
};

bool Byte(Reader *r, uint8_t *out) {
  if (r->p >= r->end) return false;
  *out = *r->p++;
  return true;
}

uint32_t BigEndian(const uint8_t *p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

// A variable-length quantity of at most four bytes.
bool Vlq(Reader *r, uint32_t *out) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    uint8_t b;
    if (!Byte(r, &b)) return false;
    v = (v << 7) | (b & 0x7f);
    if (!(b & 0x80)) {
      *out = v;
      return true;
    }
  }
  return false;
}

bool Skip(Reader *r, uint32_t n) {
  if (uint64_t(r->end - r->p) < n) return false;
  r->p += n;
  return true;
}

struct TempoChange {
  uint64_t tick;
  uint32_t microsecondsPerQuarter;
  size_t at;  // where its three tempo bytes are, from the file's start
};

// A file's walk: its header fields, the tempo events of all its tracks and
// where its first track chunk begins.
struct SmfWalk {
  uint32_t division = 0;
  uint64_t lastTick = 0;
  std::vector<TempoChange> tempi;
  size_t firstTrack = 0;
};

// Walks one track's events; its last tick and tempo changes are collected
// ('start' is the file's first byte).
bool ReadTrack(Reader r, const uint8_t *start, uint64_t *lastTick, std::vector<TempoChange> *tempi) {
  uint64_t tick = 0;
  uint8_t status = 0;
  while (r.p < r.end) {
    uint32_t delta;
    uint8_t b;
    if (!Vlq(&r, &delta) || !Byte(&r, &b)) return false;
    tick += delta;
    if (b == 0xFF) {
      uint8_t type;
      uint32_t length;
      if (!Byte(&r, &type) || !Vlq(&r, &length) || uint64_t(r.end - r.p) < length) return false;
      if (type == 0x51 && length == 3) tempi->push_back({tick, BigEndian(r.p, 3), size_t(r.p - start)});
      r.p += length;
      *lastTick = std::max(*lastTick, tick);
      if (type == 0x2F) return true;
      continue;
    }
    if (b == 0xF0 || b == 0xF7) {
      uint32_t length;
      if (!Vlq(&r, &length) || !Skip(&r, length)) return false;
    } else {
      uint32_t data = 0;
      if (b & 0x80) {
        status = b;
      } else {
        if (!status) return false;  // running status without a status
        data = 1;                   // 'b' was the first data byte
      }
      if (status >= 0xF0) return false;
      uint32_t need = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
      if (!Skip(&r, need - data)) return false;
    }
    *lastTick = std::max(*lastTick, tick);
  }
  return true;  // a track may lack its end-of-track event
}

// Microseconds of 'ticks' with quarter-note division 'division' and the
// tempo map 'tempi' (sorted; 120 beats a minute until the first change).
uint64_t TicksToMicroseconds(uint64_t ticks, uint32_t division, const std::vector<TempoChange> &tempi) {
  uint64_t total = 0, from = 0;
  uint32_t tempo = 500000;
  for (const TempoChange &t : tempi) {
    if (t.tick >= ticks) break;
    total += (t.tick - from) * tempo / division;
    from = t.tick;
    tempo = t.microsecondsPerQuarter;
  }
  return total + (ticks - from) * tempo / division;
}

// Checks the whole file and walks every track; false when it is not a
// well-formed standard MIDI file.
bool WalkSmf(const uint8_t *data, size_t size, SmfWalk *walk) {
  if (size < 14 || BigEndian(data, 4) != 0x4D546864) return false;
  uint32_t headerLength = BigEndian(data + 4, 4);
  if (headerLength < 6 || headerLength > size - 8) return false;
  uint32_t tracks = BigEndian(data + 10, 2);
  walk->division = BigEndian(data + 12, 2);
  if (walk->division == 0 || tracks == 0) return false;
  Reader r{data + 8 + headerLength, data + size};
  for (uint32_t found = 0; found < tracks;) {
    if (r.end - r.p < 8) return false;
    uint32_t length = BigEndian(r.p + 4, 4);
    bool isTrack = BigEndian(r.p, 4) == 0x4D54726B;  // "MTrk"; other chunks are skipped
    if (isTrack && found == 0) walk->firstTrack = size_t(r.p - data);
    r.p += 8;
    if (uint64_t(r.end - r.p) < length) return false;
    if (isTrack && !ReadTrack({r.p, r.p + length}, data, &walk->lastTick, &walk->tempi)) return false;
    r.p += length;
    found += isTrack ? 1 : 0;
  }
  return true;
}

// The quarter-note form of an SMPTE division: its division and tempo, with
// which a tick lasts exactly as long as an SMPTE tick. False when the
// division is not SMPTE or has no frames or ticks.
bool QuarterNoteTiming(uint32_t division, uint32_t *quarterDivision, uint32_t *tempo) {
  if (!(division & 0x8000)) return false;
  uint32_t fps = uint32_t(-int8_t(division >> 8));
  uint32_t perFrame = division & 0xff;
  if (fps == 0 || perFrame == 0) return false;
  // 29 stands for 30 drop-frame, 30000 / 1001 frames a second: 30 ticks of
  // a frame's division at a quarter of 1.001 s.
  *quarterDivision = (fps == 29 ? 30 : fps) * perFrame;
  *tempo = fps == 29 ? 1001000 : 1000000;
  return true;
}

}  // namespace

bool SmfLength(const uint8_t *data, size_t size, uint64_t *microseconds) {
  SmfWalk walk;
  if (!WalkSmf(data, size, &walk)) return false;
  uint32_t division = walk.division, tempo = 0;
  if (division & 0x8000) {
    // SMPTE time: one constant tempo, whatever tempo events say.
    if (!QuarterNoteTiming(walk.division, &division, &tempo)) return false;
    *microseconds = walk.lastTick * tempo / division;
    return true;
  }
  std::stable_sort(walk.tempi.begin(), walk.tempi.end(),
                   [](const TempoChange &a, const TempoChange &b) { return a.tick < b.tick; });
  *microseconds = TicksToMicroseconds(walk.lastTick, division, walk.tempi);
  return true;
}

bool SmfUseQuarterNotes(std::vector<uint8_t> *file) {
  SmfWalk walk;
  uint32_t division, tempo;
  if (!WalkSmf(file->data(), file->size(), &walk) || !QuarterNoteTiming(walk.division, &division, &tempo)) return false;
  const uint8_t tempoBytes[3] = {uint8_t(tempo >> 16), uint8_t(tempo >> 8), uint8_t(tempo)};
  uint8_t *data = file->data();
  data[12] = uint8_t(division >> 8);
  data[13] = uint8_t(division);
  for (const TempoChange &t : walk.tempi) std::copy(tempoBytes, tempoBytes + 3, data + t.at);
  // The first track opens with the tempo at tick 0; its chunk grows by the
  // seven bytes of that event.
  size_t track = walk.firstTrack;
  uint32_t length = BigEndian(data + track + 4, 4) + 7;
  for (int i = 0; i < 4; ++i) data[track + 4 + size_t(i)] = uint8_t(length >> (24 - 8 * i));
  const uint8_t event[7] = {0x00, 0xFF, 0x51, 0x03, tempoBytes[0], tempoBytes[1], tempoBytes[2]};
  file->insert(file->begin() + ptrdiff_t(track + 8), event, event + 7);
  return true;
}
