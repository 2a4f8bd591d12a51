// Multimedia part of the POSIX Win32 subset: wave output with completion
// notices (waveOut*), the media control interface's "sequencer" device
// (mciSendCommandA) and the timer resolution calls (timeBeginPeriod), with
// their records, flags, messages and error codes.
#pragma once
#include "platform/posix/api/types.h"

// This is a plain UINT, so the compiler will not notice a result code mixed up with a count such
// as that of waveOutGetNumDevs.
typedef UINT MMRESULT;
typedef DWORD MCIERROR;
typedef UINT MCIDEVICEID;

KVA_DECLARE_HANDLE(HWAVEOUT);
typedef HWAVEOUT *LPHWAVEOUT;

// Results of the waveOut calls.
#define MMSYSERR_NOERROR 0
#define MMSYSERR_ERROR 1
#define MMSYSERR_BADDEVICEID 2
#define MMSYSERR_NOTENABLED 3
#define MMSYSERR_ALLOCATED 4
#define MMSYSERR_INVALHANDLE 5
#define MMSYSERR_NODRIVER 6
#define MMSYSERR_NOMEM 7
#define MMSYSERR_NOTSUPPORTED 8
#define MMSYSERR_INVALFLAG 10
#define MMSYSERR_INVALPARAM 11
// Starts above the general MMSYSERR codes, which end at 11 here, so a single MMRESULT can carry
// either kind without ambiguity.
#define WAVERR_BASE 32
#define WAVERR_BADFORMAT (WAVERR_BASE + 0)
#define WAVERR_STILLPLAYING (WAVERR_BASE + 1)
#define WAVERR_UNPREPARED (WAVERR_BASE + 2)

// Multimedia messages posted to a callback window.
#define MM_MCINOTIFY 0x3B9
#define MM_WOM_OPEN 0x3BB
#define MM_WOM_CLOSE 0x3BC
#define MM_WOM_DONE 0x3BD

// waveOutOpen: the device, what to do, and how completion is reported.
#define WAVE_MAPPER ((UINT)-1)
#define WAVE_FORMAT_QUERY 0x0001
#define WAVE_ALLOWSYNC 0x0002
// The callback kind is a number in bits 16 to 18, so mask and compare. CALLBACK_EVENT (5) shares a
// bit with CALLBACK_WINDOW (1), and CALLBACK_FUNCTION (3) is both CALLBACK_WINDOW and
// CALLBACK_TASK.
#define CALLBACK_TYPEMASK 0x00070000
#define CALLBACK_NULL 0x00000000
#define CALLBACK_WINDOW 0x00010000
#define CALLBACK_TASK 0x00020000
#define CALLBACK_FUNCTION 0x00030000
#define CALLBACK_EVENT 0x00050000

#define WAVE_FORMAT_PCM 1

#pragma pack(push, 1)
// Byte packing matters here: with natural alignment the trailing WORD would be padded and the size
// would be 16, not 14, which would also move wBitsPerSample in PCMWAVEFORMAT.
struct WAVEFORMAT {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  // For PCM this is nSamplesPerSec * nBlockAlign. At 22050 Hz, 16-bit stereo has a block of 2 * 16
  // / 8 = 4 bytes, giving 88200.
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
};
// Its 16 bytes have the same layout as the start of WAVEFORMATEX. It has no cbSize, so reading
// that field through a cast pointer would run past the end.
struct PCMWAVEFORMAT {
  WAVEFORMAT wf;
  WORD wBitsPerSample;
};
struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  // Counts extra format bytes that follow this structure; it does not include the 18 bytes of the
  // structure itself.
  WORD cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMAT) == 14, "WAVEFORMAT is 14 bytes");
static_assert(sizeof(PCMWAVEFORMAT) == 16, "PCMWAVEFORMAT is 16 bytes");
static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX is 18 bytes");
typedef WAVEFORMAT *LPWAVEFORMAT;
typedef PCMWAVEFORMAT *LPPCMWAVEFORMAT;
typedef WAVEFORMATEX *LPWAVEFORMATEX;
typedef const WAVEFORMATEX *LPCWAVEFORMATEX;

// One buffer given to the device (32 bytes on a 32-bit target).
struct WAVEHDR {
  LPSTR lpData;
  // A length in bytes, not samples.
  DWORD dwBufferLength;
  DWORD dwBytesRecorded;
  DWORD_PTR dwUser;
  // Holds the WHDR_ bits, which both the caller and the device side change. Set or clear single
  // bits rather than overwriting the field.
  DWORD dwFlags;
  DWORD dwLoops;
  WAVEHDR *lpNext;
  // Three pointer-wide members besides lpData widen on a 64-bit target, where the record takes 48
  // bytes. Pass sizeof(WAVEHDR) as cbwh, not a literal 32.
  DWORD_PTR reserved;
};
typedef WAVEHDR *LPWAVEHDR, *PWAVEHDR;

// The states are independent bits: a finished buffer that is still prepared has both this and
// WHDR_PREPARED, 0x3, so test with & and not ==.
#define WHDR_DONE 0x00000001
#define WHDR_PREPARED 0x00000002
#define WHDR_BEGINLOOP 0x00000004
#define WHDR_ENDLOOP 0x00000008
#define WHDR_INQUEUE 0x00000010

UINT waveOutGetNumDevs(void);
MMRESULT waveOutOpen(LPHWAVEOUT phwo, UINT uDeviceID, LPCWAVEFORMATEX pwfx, DWORD_PTR dwCallback,
                     DWORD_PTR dwInstance, DWORD fdwOpen);
MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh);
MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh);
MMRESULT waveOutWrite(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh);
MMRESULT waveOutReset(HWAVEOUT hwo);
MMRESULT waveOutClose(HWAVEOUT hwo);

// The multimedia timer's resolution: a process asks for a period in
// milliseconds (within the device's range) and gives the same one back.
#define TIMERR_NOERROR 0
#define TIMERR_BASE 96
#define TIMERR_NOCANDO (TIMERR_BASE + 1)

struct TIMECAPS {
  UINT wPeriodMin;
  UINT wPeriodMax;
};
typedef TIMECAPS *LPTIMECAPS;

MMRESULT timeGetDevCaps(LPTIMECAPS ptc, UINT cbtc);
MMRESULT timeBeginPeriod(UINT uPeriod);
MMRESULT timeEndPeriod(UINT uPeriod);

// The media control interface: commands, their flags and parameter records.
#define MCI_OPEN 0x0803
#define MCI_CLOSE 0x0804
#define MCI_PLAY 0x0806
#define MCI_STOP 0x0808

#define MCI_NOTIFY 0x00000001
#define MCI_WAIT 0x00000002
#define MCI_FROM 0x00000004
#define MCI_TO 0x00000008
#define MCI_OPEN_SHAREABLE 0x00000100
#define MCI_OPEN_ELEMENT 0x00000200
#define MCI_OPEN_ALIAS 0x00000400
#define MCI_OPEN_ELEMENT_ID 0x00000800
#define MCI_OPEN_TYPE_ID 0x00001000
#define MCI_OPEN_TYPE 0x00002000

#define MCI_ALL_DEVICE_ID ((MCIDEVICEID)-1)

// wParam of MM_MCINOTIFY (lParam: the device identifier).
#define MCI_NOTIFY_SUCCESSFUL 0x0001
#define MCI_NOTIFY_SUPERSEDED 0x0002
#define MCI_NOTIFY_ABORTED 0x0004
#define MCI_NOTIFY_FAILURE 0x0008

// The open and play records also begin with dwCallback, so code handling MCI_NOTIFY can read the
// window from the same place in each.
struct MCI_GENERIC_PARMS {
  DWORD_PTR dwCallback;
};
struct MCI_OPEN_PARMSA {
  DWORD_PTR dwCallback;
  // An output of MCI_OPEN: later commands pass this number as mciId.
  MCIDEVICEID wDeviceID;
  LPCSTR lpstrDeviceType;
  LPCSTR lpstrElementName;
  LPCSTR lpstrAlias;
};
struct MCI_PLAY_PARMS {
  DWORD_PTR dwCallback;
  // Meaningful only when MCI_FROM is among the flags, as dwTo is with MCI_TO. Zero is a valid
  // position, so the value alone cannot show whether it was given.
  DWORD dwFrom;
  DWORD dwTo;
};
typedef MCI_GENERIC_PARMS *LPMCI_GENERIC_PARMS;
typedef MCI_OPEN_PARMSA *LPMCI_OPEN_PARMSA;
typedef MCI_PLAY_PARMS *LPMCI_PLAY_PARMS;

// Results of mciSendCommandA (0 = success).
#define MCIERR_BASE 256
#define MCIERR_INVALID_DEVICE_ID (MCIERR_BASE + 1)
#define MCIERR_UNRECOGNIZED_COMMAND (MCIERR_BASE + 5)
#define MCIERR_HARDWARE (MCIERR_BASE + 6)
#define MCIERR_INVALID_DEVICE_NAME (MCIERR_BASE + 7)
#define MCIERR_OUT_OF_MEMORY (MCIERR_BASE + 8)
#define MCIERR_MISSING_PARAMETER (MCIERR_BASE + 17)
#define MCIERR_UNSUPPORTED_FUNCTION (MCIERR_BASE + 18)
#define MCIERR_FILE_NOT_FOUND (MCIERR_BASE + 19)
#define MCIERR_FLAGS_NOT_COMPATIBLE (MCIERR_BASE + 28)
#define MCIERR_INVALID_FILE (MCIERR_BASE + 40)
#define MCIERR_NULL_PARAMETER_BLOCK (MCIERR_BASE + 41)
// Sequencer errors form a block of their own: 256 + 80 = 336, so MCIERR_SEQ_NOMIDIPRESENT is 343.
#define MCIERR_SEQ_BASE (MCIERR_BASE + 80)
#define MCIERR_SEQ_NOMIDIPRESENT (MCIERR_SEQ_BASE + 7)

// dwParam1 carries the MCI_ flags and dwParam2 the address of the record that suits uMsg. Both are
// integers, so the compiler cannot check that the record matches the command.
MCIERROR mciSendCommandA(MCIDEVICEID mciId, UINT uMsg, DWORD_PTR dwParam1, DWORD_PTR dwParam2);
