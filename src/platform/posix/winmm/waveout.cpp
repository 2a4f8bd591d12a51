// Wave output: waveOutGetNumDevs, waveOutOpen, waveOutPrepareHeader,
// waveOutWrite, waveOutReset, waveOutUnprepareHeader, waveOutClose. One
// device (the wave mapper, id 0) over the audio output; buffers play in
// order and each is returned (WHDR_DONE, MM_WOM_DONE) at the clock time its
// last byte has been played, found by an alarm of the clock service.
#include <deque>
#include <map>

#include "platform/posix/api/mm.h"
#include "platform/posix/api/user.h"
#include "platform/posix/kernel/clock.h"
#include "platform/posix/kernel/handles.h"
#include "platform/posix/winmm/audio.h"
#include "platform/posix/winmm/winmm_internal.h"

namespace {

// Plays the buffers of open wave devices and hands each back once the output has passed its end.
// waveOutWrite passes the bytes to the device's stream and queues the header with its end offset;
// one alarm per device, set for the front of the queue, leads to WaveAlarm, which returns what has
// been played and sets the next alarm. waveOutReset returns everything at once instead. All calls
// find their device through one shared table keyed by handle value. A header must be prepared
// before it is written, and the queue must be empty before the device closes.
struct QueuedBuffer {
  WAVEHDR *header;
  uint64_t endOffset;  // stream offset just after its last byte
};

// The queue is in playing order, so its end offsets never decrease and only the front needs an
// alarm. An alarm of 0 means none is pending.
struct WaveOut {
  uint32_t handle = 0;
  AudioStream *stream = nullptr;
  DWORD callbackType = CALLBACK_NULL;
  DWORD_PTR callback = 0;
  DWORD_PTR instance = 0;
  std::deque<QueuedBuffer> queue;
  uint32_t alarm = 0;
};

std::map<uint32_t, WaveOut *> &Devices() {
  static auto *devices = new std::map<uint32_t, WaveOut *>;
  return *devices;
}

// Looking the handle up, rather than turning it into a pointer, makes a closed or unknown handle
// give null.
WaveOut *DeviceOf(HWAVEOUT hwo) {
  auto it = Devices().find(HandleValue(hwo));
  return it == Devices().end() ? nullptr : it->second;
}

HWAVEOUT HandleOf(const WaveOut *w) { return HandleFromValue<HWAVEOUT>(w->handle); }

// Reports 'message' as the open asked: posted to the callback window, or a
// call of the callback function (device, message, instance, param, 0).
void Notify(WaveOut *w, UINT message, DWORD_PTR param) {
  if (w->callbackType == CALLBACK_WINDOW) {
    PostMessageA(reinterpret_cast<HWND>(w->callback), message, reinterpret_cast<WPARAM>(HandleOf(w)),
                 LPARAM(param));
  } else if (w->callbackType == CALLBACK_FUNCTION && w->callback) {
    auto fn = reinterpret_cast<void (*)(HWAVEOUT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR)>(w->callback);
    fn(HandleOf(w), message, w->instance, param, 0);
  }
}

void ReturnBuffer(WaveOut *w, WAVEHDR *header) {
  // The flags change before the notice, so a callback already sees the header as done and may
  // write it again.
  header->dwFlags = (header->dwFlags & ~DWORD(WHDR_INQUEUE)) | WHDR_DONE;
  Notify(w, MM_WOM_DONE, reinterpret_cast<DWORD_PTR>(header));
}

void Schedule(WaveOut *w);

// The alarm: returns every buffer that has been played, then waits for the next.
void WaveAlarm(void *arg) {
  // The alarm carries the handle value, not the pointer, so one that fires for a device no longer
  // in the table does nothing.
  auto value = uint32_t(reinterpret_cast<uintptr_t>(arg));
  auto it = Devices().find(value);
  if (it == Devices().end()) return;
  WaveOut *w = it->second;
  // This alarm has fired; forgetting its id keeps Schedule from cancelling it.
  w->alarm = 0;
  uint64_t played = AudioPlayed(w->stream);
  // With buffers of 1000 and 500 bytes the end offsets are 1000 and 1500; at 1200 bytes played
  // only the first is returned. Each is popped before its notice, so a callback that writes finds
  // the queue without it.
  while (!w->queue.empty() && w->queue.front().endOffset <= played) {
    WAVEHDR *header = w->queue.front().header;
    w->queue.pop_front();
    ReturnBuffer(w, header);
  }
  Schedule(w);
}

// Sets the alarm for the first buffer still queued (none when empty).
void Schedule(WaveOut *w) {
  if (w->alarm) KvaClockCancelAlarm(w->alarm);
  w->alarm = 0;
  if (w->queue.empty()) return;
  uint64_t when = AudioTimeOfOffset(w->stream, w->queue.front().endOffset);
  w->alarm = KvaClockSetAlarm(when, WaveAlarm, reinterpret_cast<void *>(uintptr_t(w->handle)));
}

// A PCM format the output takes: 1 or 2 channels of 8 or 16 bits, a
// consistent block alignment and a sensible rate.
bool FormatSupported(const WAVEFORMATEX *f) {
  if (f->wFormatTag != WAVE_FORMAT_PCM) return false;
  if (f->nChannels < 1 || f->nChannels > 2) return false;
  if (f->wBitsPerSample != 8 && f->wBitsPerSample != 16) return false;
  // 16-bit stereo, for example, needs a block alignment of 2 * 2 = 4 bytes.
  if (f->nBlockAlign != f->nChannels * (f->wBitsPerSample / 8)) return false;
  return f->nSamplesPerSec >= 100 && f->nSamplesPerSec <= 192000;
}

}  // namespace

UINT waveOutGetNumDevs(void) { return AudioDeviceAvailable() ? 1 : 0; }

MMRESULT waveOutOpen(LPHWAVEOUT phwo, UINT uDeviceID, LPCWAVEFORMATEX pwfx, DWORD_PTR dwCallback,
                     DWORD_PTR dwInstance, DWORD fdwOpen) {
  // A query only checks the device and format: it opens nothing, and 'phwo' may be null.
  bool query = (fdwOpen & WAVE_FORMAT_QUERY) != 0;
  if (phwo && !query) *phwo = nullptr;
  if (!pwfx || (!phwo && !query)) return MMSYSERR_INVALPARAM;
  DWORD type = fdwOpen & CALLBACK_TYPEMASK;
  if (type != CALLBACK_NULL && type != CALLBACK_WINDOW && type != CALLBACK_FUNCTION)
    return MMSYSERR_NOTSUPPORTED;
  bool available = AudioDeviceAvailable();
  // Without an output, device 0 is a bad id, while the mapper passes this test and gets
  // MMSYSERR_NODRIVER below.
  if (uDeviceID != WAVE_MAPPER && (uDeviceID != 0 || !available)) return MMSYSERR_BADDEVICEID;
  if (!available) return MMSYSERR_NODRIVER;
  if (!FormatSupported(pwfx)) return WAVERR_BADFORMAT;
  if (query) return MMSYSERR_NOERROR;

  auto *w = new WaveOut;
  w->handle = HandleCreate(HK_OTHER, w);
  if (!w->handle) {
    delete w;
    return MMSYSERR_NOMEM;
  }
  w->stream = AudioOpen({pwfx->nSamplesPerSec, pwfx->nChannels, pwfx->wBitsPerSample});
  if (!w->stream) {
    HandleRelease(w->handle, HK_OTHER);
    delete w;
    return MMSYSERR_NODRIVER;
  }
  w->callbackType = type;
  w->callback = dwCallback;
  w->instance = dwInstance;
  // The device is entered in the table and its handle stored before the open notice, so a callback
  // can already use it.
  Devices()[w->handle] = w;
  *phwo = HandleOf(w);
  Notify(w, MM_WOM_OPEN, 0);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh) {
  if (!DeviceOf(hwo)) return MMSYSERR_INVALHANDLE;
  if (!pwh || cbwh < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  if (pwh->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  pwh->dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh) {
  if (!DeviceOf(hwo)) return MMSYSERR_INVALHANDLE;
  if (!pwh || cbwh < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  if (pwh->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  pwh->dwFlags &= ~DWORD(WHDR_PREPARED);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutWrite(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh) {
  WaveOut *w = DeviceOf(hwo);
  if (!w) return MMSYSERR_INVALHANDLE;
  if (!pwh || cbwh < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  if (!(pwh->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  if (pwh->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  if (!pwh->lpData && pwh->dwBufferLength) return MMSYSERR_INVALPARAM;
  // Clearing WHDR_DONE lets a header be written again after it was returned; ReturnBuffer sets it
  // anew.
  pwh->dwFlags = (pwh->dwFlags & ~DWORD(WHDR_DONE)) | WHDR_INQUEUE;
  AudioQueue(w->stream, pwh->lpData, pwh->dwBufferLength);
  // The offset is read after queueing so that it includes this buffer. An empty buffer gets the
  // same offset as the one before it and is returned along with it.
  w->queue.push_back({pwh, AudioQueued(w->stream)});
  // With earlier buffers queued, the front is unchanged and its alarm stands; WaveAlarm comes to
  // this one in turn.
  if (w->queue.size() == 1) Schedule(w);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutReset(HWAVEOUT hwo) {
  WaveOut *w = DeviceOf(hwo);
  if (!w) return MMSYSERR_INVALHANDLE;
  AudioClear(w->stream);
  std::deque<QueuedBuffer> returned;
  // The buffers are moved aside first, so one that a callback writes again joins the fresh queue
  // and not the loop below. With the queue empty, Schedule only cancels the alarm.
  returned.swap(w->queue);
  Schedule(w);
  for (const QueuedBuffer &b : returned) ReturnBuffer(w, b.header);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT hwo) {
  WaveOut *w = DeviceOf(hwo);
  if (!w) return MMSYSERR_INVALHANDLE;
  if (!w->queue.empty()) return WAVERR_STILLPLAYING;
  // The close notice goes out while the handle is still valid. No alarm needs cancelling, since an
  // empty queue has none pending.
  Notify(w, MM_WOM_CLOSE, 0);
  Devices().erase(w->handle);
  AudioClose(w->stream);
  HandleRelease(w->handle, HK_OTHER);
  delete w;
  return MMSYSERR_NOERROR;
}

size_t WinmmOpenWaveDevices() { return Devices().size(); }

void WinmmResetWaveDevices() {
  while (!Devices().empty()) {
    WaveOut *w = Devices().begin()->second;
    // Buffers may still be queued here, unlike in waveOutClose, so an alarm can be pending.
    if (w->alarm) KvaClockCancelAlarm(w->alarm);
    Devices().erase(Devices().begin());
    AudioClose(w->stream);
    HandleRelease(w->handle, HK_OTHER);
    delete w;
  }
}
