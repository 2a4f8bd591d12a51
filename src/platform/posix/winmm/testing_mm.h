// Test API of the multimedia layer (included by platform/posix/testing.h):
// the audio output in use, the SoundFont, open devices, and the capture of
// what the output played, as takes that can be written as WAV files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The output: "headless" (a sink that consumes samples in clock time),
// "sdl", or "none" (no device: opens fail with MMSYSERR_NODRIVER and
// MCIERR_SEQ_NOMIDIPRESENT). Null restores the default (KVA_AUDIO, else
// headless under the virtual clock, else SDL).
void KvaTestSetAudio(const char *backend);

// The SoundFont of the sequencer (a path that is no SoundFont makes it
// missing); null searches again. The path found, empty when there is none.
void KvaTestSetSoundFont(const char *path);
std::string KvaTestSoundFontPath();

// Open wave-output and sequencer devices.
size_t KvaTestOpenWaveDevices();
size_t KvaTestOpenSequencers();

// Closes every device without notices and forgets the captured takes.
void KvaTestResetAudio();

// Capture: with it on, each stream opened from now on becomes one take that
// holds exactly the bytes the output has played (a stream stopped early
// keeps what it had played by then).
void KvaTestCaptureAudio(bool on);
size_t KvaTestAudioTakes();
// Take 'index': its format and bytes; false when there is no such take.
bool KvaTestAudioTake(size_t index, uint32_t *rate, uint16_t *channels, uint16_t *bits, std::string *bytes);
// Writes take 'index' as a PCM WAV file; false when there is no such take or
// the file cannot be written.
bool KvaTestWriteAudioWav(size_t index, const char *path);

// The finest timer period the process holds through timeBeginPeriod (one not
// yet given back with timeEndPeriod), 0 when it holds none.
unsigned KvaTestFinestTimerPeriod();
