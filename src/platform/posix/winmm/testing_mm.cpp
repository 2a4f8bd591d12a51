// The test API of the multimedia layer: output choice, SoundFont, device
// counts, reset, and the capture of played audio with a WAV writer.
#include "platform/posix/winmm/testing_mm.h"

#include <cstdio>

#include "platform/posix/winmm/audio.h"
#include "platform/posix/winmm/synth.h"
#include "platform/posix/winmm/winmm_internal.h"

namespace {

// Forwards the test calls to the audio output, the synthesiser and the device tables, and turns a
// captured take into a WAV file. A take's bytes are copied out first, then laid behind a header
// built in memory, and the whole file is written in one go. PutLE stores the header's numbers low
// byte first whatever the host's byte order.
void PutLE(std::string *out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(char((v >> (8 * i)) & 0xff));
}

}  // namespace

void KvaTestSetAudio(const char *backend) { AudioSelectBackend(backend); }

void KvaTestSetSoundFont(const char *path) { SynthSetSoundFont(path); }
std::string KvaTestSoundFontPath() { return SynthSoundFontPath(); }

size_t KvaTestOpenWaveDevices() { return WinmmOpenWaveDevices(); }
size_t KvaTestOpenSequencers() { return WinmmOpenSequencers(); }

void KvaTestResetAudio() {
  WinmmResetWaveDevices();
  WinmmResetSequencers();
  AudioClearTakes();
}

void KvaTestCaptureAudio(bool on) { AudioSetCapture(on); }
size_t KvaTestAudioTakes() { return AudioTakeCount(); }

bool KvaTestAudioTake(size_t index, uint32_t *rate, uint16_t *channels, uint16_t *bits, std::string *bytes) {
  AudioFormat format{};
  const uint8_t *data = nullptr;
  size_t size = 0;
  if (!AudioTake(index, &format, &data, &size)) return false;
  *rate = format.rate;
  *channels = format.channels;
  *bits = format.bits;
  // The copy leaves the caller independent of the capture's own storage; the outputs are written
  // only once the take is found.
  bytes->assign(reinterpret_cast<const char *>(data), size);
  return true;
}

// RIFF "WAVE" with a 16-byte "fmt " chunk and one "data" chunk.
bool KvaTestWriteAudioWav(size_t index, const char *path) {
  uint32_t rate;
  uint16_t channels, bits;
  std::string data;
  if (!KvaTestAudioTake(index, &rate, &channels, &bits, &data)) return false;
  uint32_t align = uint32_t(channels) * (bits / 8u);
  std::string file = "RIFF";
  // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
  // for the data chunk's header make 36, so 1000 sample bytes give 1036.
  PutLE(&file, uint32_t(36 + data.size()), 4);
  file += "WAVEfmt ";
  PutLE(&file, 16, 4);
  PutLE(&file, 1, 2);
  PutLE(&file, channels, 2);
  PutLE(&file, rate, 4);
  PutLE(&file, rate * align, 4);
  PutLE(&file, align, 2);
  PutLE(&file, bits, 2);
  file += "data";
  PutLE(&file, uint32_t(data.size()), 4);
  file += data;
  FILE *f = std::fopen(path, "wb");
  if (!f) return false;
  bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
  // Closing flushes what is still buffered, so a write error may show only here.
  if (std::fclose(f) != 0) ok = false;
  return ok;
}
