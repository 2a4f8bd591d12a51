// The media control interface: mciSendCommandA with MCI_OPEN, MCI_PLAY,
// MCI_STOP and MCI_CLOSE for the "sequencer" device (standard MIDI files).
// A playing sequence is rendered by the synthesiser into an audio stream a
// little ahead of the clock; MM_MCINOTIFY reports the end, an abort or a
// superseded request to the window given with MCI_NOTIFY.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "platform/posix/api/mm.h"
#include "platform/posix/api/user.h"
#include "platform/posix/kernel/clock.h"
#include "platform/posix/kernel/handles.h"
#include "platform/posix/winmm/audio.h"
#include "platform/posix/winmm/smf.h"
#include "platform/posix/winmm/synth.h"
#include "platform/posix/winmm/winmm_internal.h"

namespace {

constexpr uint64_t kPumpMs = 50;     // how often rendering catches up
constexpr uint64_t kLeadMs = 200;    // how far ahead of the clock it renders
constexpr size_t kChunkFrames = 441; // 10 ms at 44.1 kHz

struct Sequencer {
  MCIDEVICEID id = 0;
  std::vector<uint8_t> midi;       // the file, read at open
  uint64_t frames = 0;             // its length in frames, up to its last event
  uint64_t framesRendered = 0;
  SynthPlayback *playback = nullptr;
  AudioStream *stream = nullptr;
  bool rendered = false;           // the sequence has been rendered to its end
  HWND notifyWindow = nullptr;     // where the pending play notice goes
  bool notifyPending = false;
  uint32_t alarm = 0;
};

struct MciState {
  std::map<MCIDEVICEID, Sequencer *> devices;
  MCIDEVICEID nextId = 1;
};

MciState &State() {
  static auto *state = new MciState;
  return *state;
}

Sequencer *DeviceOf(MCIDEVICEID id) {
  auto it = State().devices.find(id);
  return it == State().devices.end() ? nullptr : it->second;
}

HWND CallbackWindow(DWORD_PTR parms) {
  return parms ? reinterpret_cast<HWND>(reinterpret_cast<MCI_GENERIC_PARMS *>(parms)->dwCallback) : nullptr;
}

void PostNotice(HWND window, UINT reason, MCIDEVICEID id) {
  if (window) PostMessageA(window, MM_MCINOTIFY, WPARAM(reason), LPARAM(id));
}

// Sends the pending play notice, if any, with 'reason'.
void SettleNotice(Sequencer *d, UINT reason) {
  if (!d->notifyPending) return;
  d->notifyPending = false;
  PostNotice(d->notifyWindow, reason, d->id);
}

// Ends the playback of 'd' (nothing when it does not play).
void Halt(Sequencer *d) {
  if (d->alarm) KvaClockCancelAlarm(d->alarm);
  d->alarm = 0;
  if (d->playback) SynthStop(d->playback);
  d->playback = nullptr;
  if (d->stream) {
    AudioClear(d->stream);
    AudioClose(d->stream);
  }
  d->stream = nullptr;
  d->rendered = false;
  d->framesRendered = 0;
}

void Pump(void *arg);

void SetPump(Sequencer *d, uint64_t when) {
  d->alarm = KvaClockSetAlarm(when, Pump, reinterpret_cast<void *>(uintptr_t(d->id)));
}

// Renders until the stream holds kLeadMs beyond what has been played, or to
// the time of the sequence's last event; true once that has been rendered.
bool RenderAhead(Sequencer *d) {
  uint64_t lead = uint64_t(AudioBytesPerSecond({kSynthRate, 2, 16})) * kLeadMs / 1000;
  int16_t chunk[kChunkFrames * 2];
  while (AudioQueued(d->stream) - AudioPlayed(d->stream) < lead) {
    uint64_t left = d->frames - d->framesRendered;
    size_t frames = left < kChunkFrames ? size_t(left) : kChunkFrames;
    if (frames == 0 || !SynthRender(d->playback, chunk, frames)) return true;
    AudioQueue(d->stream, chunk, frames * 4);
    d->framesRendered += frames;
  }
  return false;
}

// The alarm of a playing sequence: render further, or, once all has been
// rendered and played, end the playback and report success.
void Pump(void *arg) {
  Sequencer *d = DeviceOf(MCIDEVICEID(reinterpret_cast<uintptr_t>(arg)));
  if (!d || !d->playback) return;
  d->alarm = 0;
  if (!d->rendered && RenderAhead(d)) d->rendered = true;
  if (d->rendered) {
    uint64_t end = AudioTimeOfOffset(d->stream, AudioQueued(d->stream));
    if (AudioPlayed(d->stream) >= AudioQueued(d->stream)) {
      Halt(d);
      SettleNotice(d, MCI_NOTIFY_SUCCESSFUL);
      return;
    }
    SetPump(d, end);
    return;
  }
  SetPump(d, KvaClockNow() + kPumpMs);
}

bool IsSequencerType(const char *type) {
  static const char kName[] = "sequencer";
  if (!type) return false;
  for (size_t i = 0; i <= sizeof kName - 1; ++i)
    if (std::tolower(static_cast<unsigned char>(type[i])) != kName[i]) return false;
  return true;
}

bool HasMidiExtension(const char *path) {
  const char *dot = std::strrchr(path, '.');
  if (!dot) return false;
  char ext[6] = {};
  for (size_t i = 0; i < 5 && dot[i + 1]; ++i) ext[i] = char(std::tolower(static_cast<unsigned char>(dot[i + 1])));
  return std::strcmp(ext, "mid") == 0 || std::strcmp(ext, "midi") == 0 || std::strcmp(ext, "rmi") == 0;
}

// Reads the whole file; false when it cannot be opened or read.
bool ReadFile(const char *path, std::vector<uint8_t> *out) {
  FILE *f = std::fopen(path, "rb");
  if (!f) return false;
  uint8_t buffer[8192];
  size_t n;
  bool ok = true;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out->insert(out->end(), buffer, buffer + n);
  if (std::ferror(f)) ok = false;
  std::fclose(f);
  return ok;
}

MCIDEVICEID NewId() {
  MciState &st = State();
  for (;;) {
    MCIDEVICEID id = st.nextId;
    st.nextId = st.nextId >= 0xFFFE ? 1 : st.nextId + 1;
    if (!DeviceOf(id)) return id;
  }
}

MCIERROR Open(DWORD_PTR flags, MCI_OPEN_PARMSA *parms) {
  if (!parms) return MCIERR_NULL_PARAMETER_BLOCK;
  if (flags & (MCI_OPEN_TYPE_ID | MCI_OPEN_ELEMENT_ID)) return MCIERR_UNSUPPORTED_FUNCTION;
  if (!(flags & MCI_OPEN_ELEMENT) || !parms->lpstrElementName) return MCIERR_MISSING_PARAMETER;
  if (flags & MCI_OPEN_TYPE) {
    if (!IsSequencerType(parms->lpstrDeviceType)) return MCIERR_INVALID_DEVICE_NAME;
  } else if (!HasMidiExtension(parms->lpstrElementName)) {
    return MCIERR_INVALID_DEVICE_NAME;
  }
  std::vector<uint8_t> midi;
  if (!ReadFile(parms->lpstrElementName, &midi)) return MCIERR_FILE_NOT_FOUND;
  uint64_t microseconds = 0;
  if (!SmfLength(midi.data(), midi.size(), &microseconds)) return MCIERR_INVALID_FILE;
  SmfUseQuarterNotes(&midi);  // the synthesiser plays quarter-note timing only
  if (!AudioDeviceAvailable() || !SynthAvailable()) return MCIERR_SEQ_NOMIDIPRESENT;
  if (!HandleAllocationAllowed()) return MCIERR_OUT_OF_MEMORY;
  auto *d = new Sequencer;
  d->id = NewId();
  d->midi.swap(midi);
  d->frames = (microseconds * kSynthRate + 999999) / 1000000;
  State().devices[d->id] = d;
  parms->wDeviceID = d->id;
  if (flags & MCI_NOTIFY) PostNotice(CallbackWindow(DWORD_PTR(parms)), MCI_NOTIFY_SUCCESSFUL, d->id);
  return 0;
}

// Starts the sequence from its beginning unless it is playing; another
// sequencer that plays is stopped first (its notice: aborted).
MCIERROR Play(Sequencer *d, DWORD_PTR flags, DWORD_PTR parms) {
  if (flags & (MCI_FROM | MCI_TO | MCI_WAIT)) return MCIERR_UNSUPPORTED_FUNCTION;
  if ((flags & MCI_NOTIFY) && !parms) return MCIERR_NULL_PARAMETER_BLOCK;
  bool starting = d->playback == nullptr;
  if (starting) {
    for (auto &entry : State().devices) {
      Sequencer *other = entry.second;
      if (other != d && other->playback) {
        Halt(other);
        SettleNotice(other, MCI_NOTIFY_ABORTED);
      }
    }
    d->playback = SynthStart(d->midi.data(), d->midi.size());
    if (!d->playback) return MCIERR_SEQ_NOMIDIPRESENT;
    d->stream = AudioOpen({kSynthRate, 2, 16});
    if (!d->stream) {
      Halt(d);
      return MCIERR_HARDWARE;
    }
  }
  if (flags & MCI_NOTIFY) {
    SettleNotice(d, MCI_NOTIFY_SUPERSEDED);
    d->notifyWindow = CallbackWindow(parms);
    d->notifyPending = true;
  }
  if (starting) Pump(reinterpret_cast<void *>(uintptr_t(d->id)));  // the first lead at once
  return 0;
}

// Stops (or, with 'close', stops and closes) one device; the pending play
// notice is aborted, the command's own notice follows it.
MCIERROR StopOrClose(Sequencer *d, DWORD_PTR flags, DWORD_PTR parms, bool close) {
  if ((flags & MCI_NOTIFY) && !parms) return MCIERR_NULL_PARAMETER_BLOCK;
  MCIDEVICEID id = d->id;
  Halt(d);
  SettleNotice(d, MCI_NOTIFY_ABORTED);
  if (close) {
    State().devices.erase(id);
    delete d;
  }
  if (flags & MCI_NOTIFY) PostNotice(CallbackWindow(parms), MCI_NOTIFY_SUCCESSFUL, id);
  return 0;
}

}  // namespace

MCIERROR mciSendCommandA(MCIDEVICEID mciId, UINT uMsg, DWORD_PTR dwParam1, DWORD_PTR dwParam2) {
  if (uMsg == MCI_OPEN) return Open(dwParam1, reinterpret_cast<MCI_OPEN_PARMSA *>(dwParam2));
  if (uMsg == MCI_CLOSE && mciId == MCI_ALL_DEVICE_ID) {
    while (!State().devices.empty()) StopOrClose(State().devices.begin()->second, 0, 0, true);
    return 0;
  }
  if (uMsg != MCI_PLAY && uMsg != MCI_STOP && uMsg != MCI_CLOSE) return MCIERR_UNRECOGNIZED_COMMAND;
  Sequencer *d = DeviceOf(mciId);
  if (!d) return MCIERR_INVALID_DEVICE_ID;
  if (uMsg == MCI_PLAY) return Play(d, dwParam1, dwParam2);
  return StopOrClose(d, dwParam1, dwParam2, uMsg == MCI_CLOSE);
}

size_t WinmmOpenSequencers() { return State().devices.size(); }

void WinmmResetSequencers() {
  MciState &st = State();
  while (!st.devices.empty()) {
    Sequencer *d = st.devices.begin()->second;
    Halt(d);
    st.devices.erase(st.devices.begin());
    delete d;
  }
  st.nextId = 1;
}
