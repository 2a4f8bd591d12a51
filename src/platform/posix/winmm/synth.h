// The MIDI synthesiser behind the MCI "sequencer": FluidSynth with a General
// MIDI SoundFont, rendering a standard MIDI file into 44.1 kHz 16-bit stereo.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

constexpr uint32_t kSynthRate = 44100;

// The SoundFont the synthesiser uses: the one set by SynthSetSoundFont, else
// $KVA_SOUNDFONT, else FluidSynth's default, else the usual General MIDI
// places. Empty when none of them is a SoundFont.
std::string SynthSoundFontPath();

// Sets the SoundFont to use (null: search again). Takes effect on the next
// start once no sequence plays.
void SynthSetSoundFont(const char *path);

// True when a SoundFont can be loaded (loads it on the first call).
bool SynthAvailable();

struct SynthPlayback;

// Starts playing the MIDI file in 'data' from its beginning. At most one
// playback exists: null while another one plays, and when the synthesiser
// or the SoundFont is missing or the data are not a MIDI file.
SynthPlayback *SynthStart(const uint8_t *data, size_t size);

// Renders the next 'frames' stereo frames into 'out' (2 * frames samples).
// Returns false, rendering nothing, once the sequence has ended.
bool SynthRender(SynthPlayback *p, int16_t *out, size_t frames);

// Ends a playback and silences the synthesiser.
void SynthStop(SynthPlayback *p);
