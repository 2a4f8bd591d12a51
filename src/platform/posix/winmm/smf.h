// Reading standard MIDI files for the sequencer: the checks that make a
// file playable, its length in time (up to its last event), and the rewrite
// of SMPTE-timed files into quarter-note timing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// True when 'data' is a well-formed standard MIDI file (header chunk, then
// its tracks, every event complete); '*microseconds' is then the time of the
// last event of all tracks, following the file's tempo changes.
bool SmfLength(const uint8_t *data, size_t size, uint64_t *microseconds);

// When 'file' is a well-formed standard MIDI file timed in SMPTE frames
// (negative frames-a-second byte, ticks a frame), rewrites it in place to
// the same events at the same times in quarter-note timing: the division
// becomes frames a second x ticks a frame, every tempo event gets the one
// tempo that makes a quarter note last a second (1.001 s at 29.97 frames a
// second, the drop-frame rate of the byte -29), and the first track starts
// with such an event. Delta times are unchanged. False, the file untouched,
// for any other file.
bool SmfUseQuarterNotes(std::vector<uint8_t> *file);
