// The audio output of the multimedia calls: PCM streams on SDL audio (queued,
// no callback thread) or on the headless sink, which plays nothing and counts
// bytes as consumed at the stream's byte rate in clock time. Used from the
// thread of the message loop only.
#include "platform/posix/winmm/audio.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/posix/kernel/clock.h"

struct AudioStream {
  AudioFormat format;
  uint32_t bytesPerSecond;
  uint64_t queued = 0;
  // Headless: 'playedAtMark' bytes had been played at clock time 'markTime',
  // and playing has gone on without a gap since.
  uint64_t markTime = 0;
  uint64_t playedAtMark = 0;
  SDL_AudioDeviceID device = 0;
  long take = -1;      // index of its capture take, -1 when not captured
  uint32_t takeGeneration = 0;
};

namespace {

enum Backend { kDefault, kSdl, kHeadless, kNone };

struct Take {
  AudioFormat format;
  std::vector<uint8_t> bytes;
  uint64_t start = 0;  // clock time at which its first byte played
};

struct AudioState {
  Backend chosen = kDefault;
  bool sdlTried = false;
  bool sdlReady = false;
  bool capture = false;
  std::vector<Take> takes;
  uint32_t generation = 1;  // changes when the takes are cleared
};

AudioState &State() {
  static AudioState *state = new AudioState;
  return *state;
}

Backend FromName(const char *name) {
  if (!name) return kDefault;
  if (std::strcmp(name, "sdl") == 0) return kSdl;
  if (std::strcmp(name, "headless") == 0) return kHeadless;
  if (std::strcmp(name, "none") == 0) return kNone;
  return kDefault;
}

// The backend in effect: the chosen one, else KVA_AUDIO, else the headless
// sink under the virtual clock (real audio cannot follow it) and SDL otherwise.
Backend Current() {
  AudioState &st = State();
  if (st.chosen != kDefault) return st.chosen;
  Backend env = FromName(std::getenv("KVA_AUDIO"));
  if (env != kDefault) return env;
  return KvaClockIsVirtual() ? kHeadless : kSdl;
}

bool SdlReady() {
  AudioState &st = State();
  if (!st.sdlTried) {
    st.sdlTried = true;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // signals are the platform's (kernel/ending.cpp)
    st.sdlReady = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  }
  return st.sdlReady;
}

bool OpenSdl(AudioStream *s) {
  if (!SdlReady()) return false;
  SDL_AudioSpec want{};
  want.freq = int(s->format.rate);
  want.format = s->format.bits == 8 ? AUDIO_U8 : AUDIO_S16LSB;
  want.channels = Uint8(s->format.channels);
  want.samples = 1024;
  want.callback = nullptr;  // queued audio
  SDL_AudioSpec got{};
  s->device = SDL_OpenAudioDevice(nullptr, 0, &want, &got, 0);
  if (s->device == 0) return false;
  SDL_PauseAudioDevice(s->device, 0);
  return true;
}

// Headless: bytes played by now, given an unbroken run since the mark.
uint64_t SinkPlayed(const AudioStream *s) {
  uint64_t now = KvaClockNow();
  uint64_t elapsed = now > s->markTime ? now - s->markTime : 0;
  uint64_t played = s->playedAtMark + elapsed * s->bytesPerSecond / 1000;
  return played < s->queued ? played : s->queued;
}

// The capture take of a stream, null when it has none (any more).
std::vector<uint8_t> *TakeOf(AudioStream *s) {
  AudioState &st = State();
  if (s->take < 0 || s->takeGeneration != st.generation) return nullptr;
  return &st.takes[size_t(s->take)].bytes;
}

// Keeps the capture take of a stream no longer than 'size' bytes.
void TrimTake(AudioStream *s, uint64_t size) {
  std::vector<uint8_t> *take = TakeOf(s);
  if (!take) return;
  std::vector<uint8_t> &bytes = *take;
  uint32_t align = uint32_t(s->format.channels) * (s->format.bits / 8u);
  size -= size % align;
  if (bytes.size() > size) bytes.resize(size_t(size));
}

}  // namespace

const char *AudioBackendName() {
  switch (Current()) {
    case kSdl:
      return "sdl";
    case kHeadless:
      return "headless";
    default:
      return "none";
  }
}

void AudioSelectBackend(const char *name) { State().chosen = FromName(name); }

bool AudioDeviceAvailable() {
  switch (Current()) {
    case kHeadless:
      return true;
    case kSdl:
      return SdlReady() && SDL_GetNumAudioDevices(0) != 0;
    default:
      return false;
  }
}

uint32_t AudioBytesPerSecond(const AudioFormat &format) {
  return format.rate * format.channels * (format.bits / 8u);
}

AudioStream *AudioOpen(const AudioFormat &format) {
  Backend backend = Current();
  if (backend == kNone) return nullptr;
  auto *s = new AudioStream;
  s->format = format;
  s->bytesPerSecond = AudioBytesPerSecond(format);
  s->markTime = KvaClockNow();
  if (backend == kSdl && !OpenSdl(s)) {
    delete s;
    return nullptr;
  }
  AudioState &st = State();
  if (st.capture) {
    st.takes.push_back(Take{format, {}});
    s->take = long(st.takes.size() - 1);
    s->takeGeneration = st.generation;
  }
  return s;
}

void AudioQueue(AudioStream *s, const void *data, size_t size) {
  if (size == 0) return;
  if (s->device) {
    SDL_QueueAudio(s->device, data, Uint32(size));
  } else if (SinkPlayed(s) >= s->queued) {
    // The sink had run dry: playing starts again now.
    s->markTime = KvaClockNow();
    s->playedAtMark = s->queued;
  }
  if (s->queued == 0 && TakeOf(s)) State().takes[size_t(s->take)].start = AudioTimeOfOffset(s, 0);
  s->queued += size;
  if (std::vector<uint8_t> *take = TakeOf(s)) {
    const auto *p = static_cast<const uint8_t *>(data);
    take->insert(take->end(), p, p + size);
  }
}

uint64_t AudioQueued(AudioStream *s) { return s->queued; }

uint64_t AudioPlayed(AudioStream *s) {
  if (!s->device) return SinkPlayed(s);
  uint64_t waiting = SDL_GetQueuedAudioSize(s->device);
  return waiting < s->queued ? s->queued - waiting : 0;
}

// Headless: exact, from the mark (the inverse of SinkPlayed, rounded up).
// SDL: an estimate from what is still waiting; callers check again then.
uint64_t AudioTimeOfOffset(AudioStream *s, uint64_t offset) {
  uint64_t bps = s->bytesPerSecond ? s->bytesPerSecond : 1;
  if (!s->device) {
    if (offset <= s->playedAtMark) return s->markTime;
    return s->markTime + ((offset - s->playedAtMark) * 1000 + bps - 1) / bps;
  }
  uint64_t played = AudioPlayed(s);
  uint64_t now = KvaClockNow();
  if (offset <= played) return now;
  return now + ((offset - played) * 1000 + bps - 1) / bps;
}

void AudioClear(AudioStream *s) {
  uint64_t played = AudioPlayed(s);
  if (s->device) SDL_ClearQueuedAudio(s->device);
  s->queued = played;
  s->playedAtMark = played;
  s->markTime = KvaClockNow();
  TrimTake(s, played);
}

void AudioClose(AudioStream *s) {
  if (!s) return;
  TrimTake(s, AudioPlayed(s));
  if (s->device) SDL_CloseAudioDevice(s->device);
  delete s;
}

void AudioSetCapture(bool on) { State().capture = on; }

size_t AudioTakeCount() { return State().takes.size(); }

bool AudioTake(size_t index, AudioFormat *format, const uint8_t **data, size_t *size) {
  AudioState &st = State();
  if (index >= st.takes.size()) return false;
  *format = st.takes[index].format;
  *data = st.takes[index].bytes.data();
  *size = st.takes[index].bytes.size();
  return true;
}

bool AudioTakeStart(size_t index, uint64_t *start) {
  AudioState &st = State();
  if (index >= st.takes.size()) return false;
  *start = st.takes[index].start;
  return true;
}

void AudioClearTakes() {
  State().takes.clear();
  ++State().generation;
}
