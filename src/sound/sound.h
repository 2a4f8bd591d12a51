// Sound playback: at most one wave sound (wave-output device) or MIDI
// sequence (MCI "sequencer", from a temporary file) at a time, released when
// the device's completion notice reaches APPLETHandleMessage; and the sound
// built-ins of the applet language.
#pragma once
#include "applet/builtins.h"
#include "platform/win32.h"

// The current sound. The globals own the playing sound's copy, header and
// device until its completion notice.
extern HGLOBAL APPLETwavehandle;        // locked private copy of the wave data; 0 = none
extern PCMWAVEFORMAT *APPLETwaveformat; // start of that copy: the format record
extern BYTE *APPLETwavepointer;         // the samples: the copy's start + 16
extern HGLOBAL APPLETwaveheader;        // the WAVEHDR given to the device (locked)
extern WAVEHDR *APPLETpwaveheader;
extern HWAVEOUT APPLEThwaveout;         // the open wave device; 0 = none
extern MCIDEVICEID APPLETid;            // the playing sequence's device; APPLET_NOSEQUENCE = none
extern char APPLETtemppath[MAX_PATH];   // its temporary MIDI file; empty = none

constexpr MCIDEVICEID APPLET_NOSEQUENCE = MCIDEVICEID(-1);

// Size of the format record at the start of wave data.
constexpr DWORD APPLET_WAVEFORMATSIZE = 16;

// Starts the sound 'data' (not modified: wave data are copied, MIDI data
// written to a temporary file) of kind 'kind' (TAG_WAVE or TAG_MIDI) after
// stopping the current one; 'window' receives the completion notices.
// 1 when playback has started, also for another kind (nothing is played);
// 0 on failure, with no device open, no memory held and no file left.
int APPLETPlaySound(HWND window, HGLOBAL data, DWORD kind);

// Starts sound 'number' (0: a sound block's own sound; else the applet
// block's sound object of that number) of a block whose records are
// 'extension' (its extraData, may be 0). A wave sound with a VORB record
// (sound/stream.h) plays its compressed form, decoded a piece at a time as
// it plays; when that record cannot be decoded, 'data' plays, the classic
// form that kvamake makes a moment of silence. Without a record: as
// APPLETPlaySound. The same results as APPLETPlaySound.
int APPLETPlayBlockSound(HWND window, HGLOBAL data, DWORD kind, HGLOBAL extension, DWORD number);

// Asks the current sound to stop; its resources are released when its
// notice arrives. 1.
int APPLETKillSound(HWND window);

// Offer of every message of the saver window: handles MM_WOM_DONE and
// MM_MCINOTIFY by closing the device they name and releasing what belongs
// to it (never what belongs to a later sound). Always 0.
LRESULT APPLETHandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Stops every sound and releases at once all that the current and the
// stopping sounds hold (devices, memory, temporary files), for when the
// window that would receive their notices goes away. 1.
int APPLETFreeSounds(HWND window);

// Nonzero while a sound is playing or stopping.
int APPLETIsSoundActive();

// The sound built-ins: beep, issoundplaying, killsound, playsound.
extern const APPLETFUNCTION appletSoundFunctions[];

// Joins the sound built-ins to the interpreter's table (APPLETAddFunctions).
// 1, or 0 when the table is full.
int APPLETAddSoundFunctions();
