// The audio output under waveOut* and the MCI sequencer: PCM streams on SDL
// audio, or on the headless sink that consumes samples in clock time (real
// or virtual), with an optional capture of what was played.
#pragma once
#include <cstddef>
#include <cstdint>

struct AudioFormat {
  uint32_t rate;       // samples per second
  uint16_t channels;   // 1 or 2
  uint16_t bits;       // 8 (unsigned) or 16 (signed little-endian)
};

struct AudioStream;

// Which output is in use: "sdl", "headless" or "none" (no device). Chosen by
// KVA_AUDIO; by default the headless sink under the virtual clock, else SDL.
const char *AudioBackendName();
void AudioSelectBackend(const char *name);  // null: the default again

// True when a stream could be opened now (for waveOutGetNumDevs and the
// sequencer's open).
bool AudioDeviceAvailable();

// A new stream of 'format', or null when there is no device.
AudioStream *AudioOpen(const AudioFormat &format);

// Appends 'size' bytes to be played after everything queued before.
void AudioQueue(AudioStream *s, const void *data, size_t size);

// Bytes queued since the open, and bytes of them already played.
uint64_t AudioQueued(AudioStream *s);
uint64_t AudioPlayed(AudioStream *s);

// The clock time (KvaClockNow milliseconds) by which byte 'offset' of the
// stream will have been played, as far as can be told now.
uint64_t AudioTimeOfOffset(AudioStream *s, uint64_t offset);

// Drops what has not been played yet.
void AudioClear(AudioStream *s);

void AudioClose(AudioStream *s);

uint32_t AudioBytesPerSecond(const AudioFormat &format);

// Capture (test API): when on, every stream's played bytes are kept as one
// take in order of opening.
void AudioSetCapture(bool on);
size_t AudioTakeCount();
bool AudioTake(size_t index, AudioFormat *format, const uint8_t **data, size_t *size);
// The clock time at which take 'index' began to play; false when there is no such take.
bool AudioTakeStart(size_t index, uint64_t *start);
void AudioClearTakes();
