// Reading standard MIDI files for the sequencer: the checks that make a
// file playable and its length in time (up to its last event).
#pragma once
#include <cstddef>
#include <cstdint>

// True when 'data' is a well-formed standard MIDI file (header chunk, then
// its tracks, every event complete); '*microseconds' is then the time of the
// last event of all tracks, following the file's tempo changes.
bool SmfLength(const uint8_t *data, size_t size, uint64_t *microseconds);
