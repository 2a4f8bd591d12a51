// Starting, stopping and releasing sounds: wave data through the wave
// mapper with CALLBACK_WINDOW, compressed sounds decoded a piece at a time
// into buffers that take turns at the same device, MIDI data through a
// temporary file and the MCI "sequencer". A stopped sound keeps its
// resources, remembered per device, until the notices of its own device
// have returned all its buffers.
#include <cstdio>
#include <cstring>

#include "showfile/format.h"
#include "showfile/objects.h"
#include "sound/sound.h"
#include "sound/stream.h"

HGLOBAL APPLETwavehandle = 0;
PCMWAVEFORMAT *APPLETwaveformat = nullptr;
BYTE *APPLETwavepointer = nullptr;
HGLOBAL APPLETwaveheader = 0;
WAVEHDR *APPLETpwaveheader = nullptr;
HWAVEOUT APPLEThwaveout = 0;
MCIDEVICEID APPLETid = APPLET_NOSEQUENCE;
char APPLETtemppath[MAX_PATH] = "";

namespace {

// Eight quarter-second buffers: two seconds queued ahead, so that a window
// thread busy for a moment leaves no gap, a quarter second decoded at a time.
constexpr int kStreamBuffers = 8;

// A compressed sound playing: its decoder and the buffers that take turns at
// the device, each decoded again when the device returns it. It lives at
// the start of the sound's header block (APPLETwaveheader), the buffers'
// samples after it; APPLETwavehandle holds the sound's VORB record.
struct STREAMPLAY {
  WAVEHDR headers[kStreamBuffers];
  PCMWAVEFORMAT format;
  SOUNDSTREAM *decoder;
  DWORD bufferFrames;  // frames each buffer holds: a quarter of a second
  DWORD lengths[kStreamBuffers];  // bytes decoded into each buffer
  int queued;          // buffers the device holds
  int stopping;        // asked to stop: returned buffers are not refilled
};
constexpr size_t kStreamPlaySize = (sizeof(STREAMPLAY) + 15) & ~size_t(15);

STREAMPLAY *currentStream = nullptr;  // the current sound's, or null for PCM and MIDI

// A sound that was replaced while stopping: what its notice must release.
struct RETIREDSOUND {
  HWAVEOUT device;    // 0 = no wave part
  HGLOBAL copy;
  HGLOBAL header;
  WAVEHDR *pheader;
  STREAMPLAY *stream; // null = not a compressed sound
  MCIDEVICEID id;     // APPLET_NOSEQUENCE = no MIDI part
  char path[MAX_PATH];
};

constexpr int kMaxRetired = 16;
RETIREDSOUND retired[kMaxRetired];
int retiredCount = 0;

// Unlocks (when locked) and frees a memory block.
void FreeLocked(HGLOBAL memory) {
  if (!memory) return;
  GlobalUnlock(memory);
  GlobalFree(memory);
}

// Unprepares those of the 'count' headers at 'headers' that are prepared.
void UnprepareBuffers(HWAVEOUT device, WAVEHDR *headers, int count) {
  for (int i = 0; i < count; ++i) {
    if (headers[i].dwFlags & WHDR_PREPARED) waveOutUnprepareHeader(device, &headers[i], sizeof(WAVEHDR));
  }
}

// Closes a wave device whose buffers have all been returned, then frees its
// copy and header (with a compressed sound's decoder, which lives there).
void ReleaseWave(HWAVEOUT device, HGLOBAL copy, HGLOBAL header, WAVEHDR *pheader, STREAMPLAY *stream) {
  if (device) {
    if (pheader) UnprepareBuffers(device, pheader, stream ? kStreamBuffers : 1);
    waveOutClose(device);
  }
  if (stream) CloseSoundStream(stream->decoder);
  FreeLocked(copy);
  FreeLocked(header);
}

void ReleaseSequence(MCIDEVICEID id, const char *path) {
  if (id != APPLET_NOSEQUENCE) mciSendCommandA(id, MCI_CLOSE, MCI_WAIT, 0);
  if (path[0]) std::remove(path);
}

void ReleaseRetired(int index) {
  RETIREDSOUND *r = &retired[index];
  ReleaseWave(r->device, r->copy, r->header, r->pheader, r->stream);
  ReleaseSequence(r->id, r->path);
  retired[index] = retired[--retiredCount];
}

// The state of no sound (the globals only; nothing is released).
void ResetGlobals() {
  APPLETwavehandle = 0;
  APPLETwaveformat = nullptr;
  APPLETwavepointer = nullptr;
  APPLETwaveheader = 0;
  APPLETpwaveheader = nullptr;
  APPLEThwaveout = 0;
  APPLETid = APPLET_NOSEQUENCE;
  APPLETtemppath[0] = '\0';
  currentStream = nullptr;
}

// Moves the current sound (asked to stop already) to the retired table; when
// the table is full its oldest entry, stopped long ago, is released now.
void RetireCurrent() {
  if (!APPLETwavehandle && !APPLETwaveheader && APPLETid == APPLET_NOSEQUENCE && !APPLETtemppath[0]) return;
  if (retiredCount == kMaxRetired) ReleaseRetired(0);
  RETIREDSOUND *r = &retired[retiredCount++];
  r->device = APPLEThwaveout;
  r->copy = APPLETwavehandle;
  r->header = APPLETwaveheader;
  r->pheader = APPLETpwaveheader;
  r->stream = currentStream;
  r->id = APPLETid;
  std::strcpy(r->path, APPLETtemppath);
  ResetGlobals();
}

// Clean-up after a failed start: closes a decoder, frees the copy and the
// header, deletes the temporary file and forgets the sequence.
void CleanUpFailedStart() {
  if (currentStream) CloseSoundStream(currentStream->decoder);
  FreeLocked(APPLETwavehandle);
  FreeLocked(APPLETwaveheader);
  if (APPLETtemppath[0]) std::remove(APPLETtemppath);
  ResetGlobals();
}

// Makes the locked private copy of the wave data and the locked header
// record; the number of sample bytes, or 0 (all released) on failure.
DWORD MakeWaveCopy(HGLOBAL data) {
  APPLETwavehandle = DuplicateObject(data);
  if (!APPLETwavehandle) return 0;
  APPLETwaveformat = static_cast<PCMWAVEFORMAT *>(GlobalLock(APPLETwavehandle));
  DWORD size = DWORD(GlobalSize(APPLETwavehandle));
  // A block no longer than its format record has no samples to play.
  if (!APPLETwaveformat || size <= APPLET_WAVEFORMATSIZE) {
    CleanUpFailedStart();
    return 0;
  }
  APPLETwavepointer = reinterpret_cast<BYTE *>(APPLETwaveformat) + APPLET_WAVEFORMATSIZE;
  APPLETwaveheader = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE | GMEM_ZEROINIT, sizeof(WAVEHDR));
  if (APPLETwaveheader) APPLETpwaveheader = static_cast<WAVEHDR *>(GlobalLock(APPLETwaveheader));
  if (!APPLETpwaveheader) {
    CleanUpFailedStart();
    return 0;
  }
  return size - APPLET_WAVEFORMATSIZE;
}

// Plays the wave copy through the wave mapper; the copy and the header stay
// locked until the device returns the buffer.
int StartWave(HWND window, HGLOBAL data) {
  DWORD length = MakeWaveCopy(data);
  if (length == 0) return 0;
  if (waveOutOpen(&APPLEThwaveout, WAVE_MAPPER, reinterpret_cast<LPCWAVEFORMATEX>(APPLETwaveformat),
                  reinterpret_cast<DWORD_PTR>(window), 0, CALLBACK_WINDOW) != MMSYSERR_NOERROR) {
    CleanUpFailedStart();
    return 0;
  }
  APPLETpwaveheader->lpData = reinterpret_cast<LPSTR>(APPLETwavepointer);
  APPLETpwaveheader->dwBufferLength = length;
  APPLETpwaveheader->dwFlags = 0;
  APPLETpwaveheader->dwLoops = 0;
  if (waveOutPrepareHeader(APPLEThwaveout, APPLETpwaveheader, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
    waveOutClose(APPLEThwaveout);
    CleanUpFailedStart();
    return 0;
  }
  if (waveOutWrite(APPLEThwaveout, APPLETpwaveheader, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
    waveOutUnprepareHeader(APPLEThwaveout, APPLETpwaveheader, sizeof(WAVEHDR));
    waveOutClose(APPLEThwaveout);
    CleanUpFailedStart();
    return 0;
  }
  return 1;
}

BYTE *StreamSamples(STREAMPLAY *play, int buffer) {
  return reinterpret_cast<BYTE *>(play) + kStreamPlaySize +
         size_t(buffer) * play->bufferFrames * play->format.wf.nBlockAlign;
}

// Decodes the next piece of the sound into buffer 'buffer'; the frames
// decoded (its length), 0 when the sound has no more.
DWORD DecodeStreamBuffer(STREAMPLAY *play, int buffer) {
  DWORD frames = ReadSoundStream(play->decoder, StreamSamples(play, buffer), play->bufferFrames);
  play->lengths[buffer] = frames * play->format.wf.nBlockAlign;
  return frames;
}

// Gives decoded buffer 'buffer' to the device; 0 when it refuses it.
int WriteStreamBuffer(HWAVEOUT device, STREAMPLAY *play, int buffer) {
  WAVEHDR *header = &play->headers[buffer];
  header->dwBufferLength = play->lengths[buffer];
  header->dwFlags &= WHDR_PREPARED;
  if (waveOutWrite(device, header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) return 0;
  play->queued += 1;
  return 1;
}

// Decodes the next piece of the sound into buffer 'buffer' and gives it to
// the device. 0 when the sound has no more, is stopping, or the device
// refuses the buffer.
int QueueStreamBuffer(HWAVEOUT device, STREAMPLAY *play, int buffer) {
  if (play->stopping || DecodeStreamBuffer(play, buffer) == 0) return 0;
  return WriteStreamBuffer(device, play, buffer);
}

// The header block of a compressed sound: its STREAMPLAY with the decoder
// and the room of its buffers; locked into the globals (0 on failure, the
// decoder then closed).
int MakeStreamPlay(SOUNDSTREAM *decoder, const PCMWAVEFORMAT &format) {
  DWORD bufferFrames = format.wf.nSamplesPerSec / 4;
  size_t size = kStreamPlaySize + size_t(kStreamBuffers) * bufferFrames * format.wf.nBlockAlign;
  APPLETwaveheader = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE | GMEM_ZEROINIT, size);
  STREAMPLAY *play = APPLETwaveheader ? static_cast<STREAMPLAY *>(GlobalLock(APPLETwaveheader)) : nullptr;
  if (!play) {
    CloseSoundStream(decoder);
    return 0;
  }
  play->format = format;
  play->decoder = decoder;
  play->bufferFrames = bufferFrames;
  currentStream = play;
  APPLETpwaveheader = &play->headers[0];
  APPLETwaveformat = &play->format;
  APPLETwavepointer = StreamSamples(play, 0);
  return 1;
}

// Prepares every buffer of 'play' for the device; 0 when it refuses one.
int PrepareStreamBuffers(HWAVEOUT device, STREAMPLAY *play) {
  for (int i = 0; i < kStreamBuffers; ++i) {
    play->headers[i].lpData = reinterpret_cast<LPSTR>(StreamSamples(play, i));
    play->headers[i].dwBufferLength = play->bufferFrames * play->format.wf.nBlockAlign;
    if (waveOutPrepareHeader(device, &play->headers[i], sizeof(WAVEHDR)) != MMSYSERR_NOERROR) return 0;
  }
  return 1;
}

// Plays the VORB record 'record' (taken over: freed with the sound) in
// pieces. 1 started, 0 failed (everything released), -1 when the record
// cannot be decoded or decodes to nothing (released; the block's classic
// form is to play).
int StartStream(HWND window, HGLOBAL record) {
  APPLETwavehandle = record;
  const BYTE *data = static_cast<const BYTE *>(GlobalLock(record));
  PCMWAVEFORMAT format;
  SOUNDSTREAM *decoder = data ? OpenSoundStream(data, GlobalSize(record), &format) : nullptr;
  if (!decoder) {
    CleanUpFailedStart();
    return -1;
  }
  if (!MakeStreamPlay(decoder, format)) {
    CleanUpFailedStart();
    return 0;
  }
  STREAMPLAY *play = currentStream;
  if (DecodeStreamBuffer(play, 0) == 0) {  // a stream that decodes to nothing
    CleanUpFailedStart();
    return -1;
  }
  if (waveOutOpen(&APPLEThwaveout, WAVE_MAPPER, reinterpret_cast<LPCWAVEFORMATEX>(&play->format),
                  reinterpret_cast<DWORD_PTR>(window), 0, CALLBACK_WINDOW) != MMSYSERR_NOERROR) {
    APPLEThwaveout = 0;
    CleanUpFailedStart();
    return 0;
  }
  if (!PrepareStreamBuffers(APPLEThwaveout, play) || !WriteStreamBuffer(APPLEThwaveout, play, 0)) {
    waveOutReset(APPLEThwaveout);
    UnprepareBuffers(APPLEThwaveout, play->headers, kStreamBuffers);
    waveOutClose(APPLEThwaveout);
    APPLEThwaveout = 0;
    CleanUpFailedStart();
    return 0;
  }
  for (int i = 1; i < kStreamBuffers; ++i) QueueStreamBuffer(APPLEThwaveout, play, i);
  return 1;
}

// A buffer of compressed sound 'play' came back: refilled unless the sound
// is over or stopping. 1 while the device still holds some of its buffers.
int StreamBufferBack(HWAVEOUT device, STREAMPLAY *play, const WAVEHDR *header) {
  if (play->queued > 0) play->queued -= 1;
  for (int i = 0; i < kStreamBuffers; ++i) {
    if (header == &play->headers[i]) QueueStreamBuffer(device, play, i);
  }
  return play->queued > 0;
}

#if defined(_WIN32)
// Without a temporary directory the sequence goes to the current directory,
// in a file made new for it (another file of that name is never truncated:
// the next name is tried).
bool MakeFallbackTempFile() {
  for (int n = 0; n < 100; ++n) {
    char name[MAX_PATH];
    if (n == 0) {
      std::strcpy(name, "TEMP$$$.$$$");
    } else {
      std::snprintf(name, sizeof name, "TEMP$$$%d.$$$", n);
    }
    HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      std::strcpy(APPLETtemppath, name);
      return true;
    }
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) return false;
  }
  return false;
}
#endif

// A new, empty file of our own for the sequence, its path in APPLETtemppath.
bool MakeMidiTempFile() {
  char directory[MAX_PATH];
  DWORD length = GetTempPathA(MAX_PATH, directory);
  if (length != 0 && length < MAX_PATH && GetTempFileNameA(directory, "MIDI", 0, APPLETtemppath)) return true;
  APPLETtemppath[0] = '\0';
#if defined(_WIN32)
  return MakeFallbackTempFile();
#else
  return false;  // never the current directory
#endif
}

int StartMidi(HWND window, HGLOBAL data) {
  if (!MakeMidiTempFile() || !WriteObject(window, APPLETtemppath, data)) {
    CleanUpFailedStart();
    return 0;
  }
  MCI_OPEN_PARMSA open;
  std::memset(&open, 0, sizeof open);
  open.lpstrDeviceType = "sequencer";
  open.lpstrElementName = APPLETtemppath;
  if (mciSendCommandA(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT, reinterpret_cast<DWORD_PTR>(&open)) != 0) {
    CleanUpFailedStart();
    return 0;
  }
  APPLETid = open.wDeviceID;
  MCI_PLAY_PARMS play;
  std::memset(&play, 0, sizeof play);
  play.dwCallback = reinterpret_cast<DWORD_PTR>(window);
  if (mciSendCommandA(APPLETid, MCI_PLAY, MCI_NOTIFY, reinterpret_cast<DWORD_PTR>(&play)) != 0) {
    mciSendCommandA(APPLETid, MCI_CLOSE, MCI_WAIT, 0);
    APPLETid = APPLET_NOSEQUENCE;
    CleanUpFailedStart();
    return 0;
  }
  return 1;
}

void WaveDone(HWAVEOUT device, const WAVEHDR *header) {
  if (device && device == APPLEThwaveout) {
    if (currentStream && StreamBufferBack(device, currentStream, header)) return;
    ReleaseWave(APPLEThwaveout, APPLETwavehandle, APPLETwaveheader, APPLETpwaveheader, currentStream);
    APPLEThwaveout = 0;
    APPLETwavehandle = 0;
    APPLETwaveformat = nullptr;
    APPLETwavepointer = nullptr;
    APPLETwaveheader = 0;
    APPLETpwaveheader = nullptr;
    currentStream = nullptr;
    return;
  }
  for (int i = 0; i < retiredCount; ++i) {
    if (device && retired[i].device == device) {
      if (retired[i].stream && StreamBufferBack(device, retired[i].stream, header)) return;
      ReleaseWave(retired[i].device, retired[i].copy, retired[i].header, retired[i].pheader, retired[i].stream);
      retired[i].device = 0;
      retired[i].copy = retired[i].header = 0;
      retired[i].pheader = nullptr;
      retired[i].stream = nullptr;
      if (retired[i].id == APPLET_NOSEQUENCE && !retired[i].path[0]) ReleaseRetired(i);
      return;
    }
  }
}

// Sequences are told apart by the low 16 bits that the notice carries.
bool SameSequence(MCIDEVICEID id, WORD noticed) { return id != APPLET_NOSEQUENCE && LOWORD(id) == noticed; }

void SequenceDone(WORD id) {
  if (SameSequence(APPLETid, id)) {
    ReleaseSequence(APPLETid, APPLETtemppath);
    APPLETid = APPLET_NOSEQUENCE;
    APPLETtemppath[0] = '\0';
    return;
  }
  for (int i = 0; i < retiredCount; ++i) {
    if (SameSequence(retired[i].id, id)) {
      retired[i].device = 0;  // a sequence has no wave part
      ReleaseRetired(i);
      return;
    }
  }
}

}  // namespace

int APPLETKillSound(HWND window) {
  if (currentStream) currentStream->stopping = 1;
  if (APPLETwavehandle && APPLEThwaveout) waveOutReset(APPLEThwaveout);
  if (APPLETid != APPLET_NOSEQUENCE) {
    MCI_GENERIC_PARMS stop;
    stop.dwCallback = reinterpret_cast<DWORD_PTR>(window);
    mciSendCommandA(APPLETid, MCI_STOP, MCI_NOTIFY | MCI_WAIT, reinterpret_cast<DWORD_PTR>(&stop));
  }
  return 1;
}

int APPLETPlaySound(HWND window, HGLOBAL data, DWORD kind) {
  APPLETKillSound(window);
  RetireCurrent();
  if (kind == TAG_WAVE) return StartWave(window, data);
  if (kind == TAG_MIDI) return StartMidi(window, data);
  return 1;
}

int APPLETPlayBlockSound(HWND window, HGLOBAL data, DWORD kind, HGLOBAL extension, DWORD number) {
  HGLOBAL record = kind == TAG_WAVE ? FindSoundStream(extension, number) : nullptr;
  if (!record) return APPLETPlaySound(window, data, kind);
  APPLETKillSound(window);
  RetireCurrent();
  int started = StartStream(window, record);
  return started >= 0 ? started : StartWave(window, data);
}

LRESULT APPLETHandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  (void)window;
  if (message == MM_WOM_DONE) WaveDone(reinterpret_cast<HWAVEOUT>(wParam), reinterpret_cast<const WAVEHDR *>(lParam));
  if (message == MM_MCINOTIFY) SequenceDone(LOWORD(lParam));
  return 0;
}

int APPLETIsSoundActive() { return APPLETwavehandle != 0 || APPLETid != APPLET_NOSEQUENCE; }

int APPLETFreeSounds(HWND window) {
  APPLETKillSound(window);
  RetireCurrent();
  while (retiredCount > 0) ReleaseRetired(retiredCount - 1);
  return 1;
}
