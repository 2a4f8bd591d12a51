// The display service behind the virtual screen: backend selection, dirty
// rectangles and presenting, and input polling for the message loop.
#pragma once
#include <cstdint>
#include <string>

#include "platform/posix/display/screen.h"

// A backend shows the virtual screen somewhere and delivers input as window
// messages (through the window manager's input entry points).
struct KvaDisplayBackend {
  const char *name;
  // Opens the output for a screen of the given size; 'fullScreen' asks for
  // the whole desktop (the size is then the desktop's, written back).
  bool (*open)(int *width, int *height, bool fullScreen);
  // Shows the changed rectangles of the screen (exclusive right/bottom).
  void (*present)(const KvaScreen *screen, const RECT *rects, int count);
  // Delivers pending input events.
  void (*poll)();
  void (*close)();
  // How often the message loop must poll for input while it waits (ms, 0 = never).
  int pollIntervalMs;
  // The output's refresh rate in Hz (null or 0: unknown, taken as 60).
  int (*refreshHz)();
  // Pixels for a 24-bit screen of this size that the output reads where they
  // lie (zeroed, 'width' words a row), or null (null function: never). They
  // stay the backend's, valid until it closes.
  uint32_t *(*sharedPixels)(int width, int height);
};

extern const KvaDisplayBackend kvaHeadlessBackend;
extern const KvaDisplayBackend kvaSdlBackend;
extern const KvaDisplayBackend kvaX11Backend;

// Where the screen is shown, chosen by the process entry before first use.
// Default: a window of another program when $XSCREENSAVER_WINDOW names one,
// else full screen without a chosen size and a window with one. Window: a
// window of our own (the chosen size, else 640x480). FullScreen: the whole
// desktop. Foreign: the X window 'window'. Root: the X root window. The
// headless backend, when chosen, shows nothing whatever is asked here.
enum KvaOutput { kvaOutputDefault, kvaOutputWindow, kvaOutputFullScreen, kvaOutputForeign, kvaOutputRoot };
void KvaDisplayChooseOutput(KvaOutput output, uint64_t window);

// An X window id as xscreensaver passes it: decimal, or hexadecimal after
// 0x; false for anything else (0 included).
bool KvaParseWindowId(const char *text, uint64_t *id);

// A screen size as WxH (or WXH), each 1 to 16384; false for anything else.
bool KvaParseScreenSize(const char *text, int *w, int *h);

// How long the X display may take to answer before it counts as unreachable.
constexpr int KvaDisplayAnswerMs = 5000;

// Whether the desktop display answers within KvaDisplayAnswerMs; 'why' says
// what is wrong when it does not. True for Wayland without X.
bool KvaDisplayAnswers(std::string *why);

// The X11 backend's pieces: its target (0: the root window), and the
// connection opened within a time limit (null with 'why' set on failure).
struct _XDisplay;
void KvaX11SetTarget(uint64_t window);
_XDisplay *KvaX11OpenDisplay(int withinMs, std::string *why);

// The lock (saving with the screen-saver password on). The process entry
// asks for it before the display opens; the SDL backend takes it on X. Held:
// nothing else on the display gets the keyboard or pointer, until the
// password is given (KvaDisplayReleaseLock). Failed: it was asked for and
// could not be had (said on stderr), so no password protects the saver.
// KvaDisplayReleaseLock gives it up and forgets the request and a failure.
enum KvaLockState { kvaLockNone, kvaLockHeld, kvaLockFailed };
void KvaDisplayRequestLock();
bool KvaDisplayLockRequested();
KvaLockState KvaDisplayLockState();
void KvaDisplayReleaseLock();

// The backend's output changed size (the host program resized our window):
// the screen is re-made at the new size, keeping what fits, and top-level
// windows that covered the whole screen are sized to cover it again.
void KvaDisplayResize(int width, int height);

// Real-clock milliseconds at which the next present may be made, when
// changes wait for one (UINT64_MAX when nothing waits).
uint64_t KvaDisplayNextPresentDue();

// The message loop's calls: Pump on every look at the queue (polls input at
// the backend's rate, presents when a busy loop has not idled for a while),
// Idle when the queue has nothing (presents what changed, polls input).
void KvaDisplayPump();
void KvaDisplayIdle();
int KvaDisplayPollIntervalMs();

// The chosen backend's name ("headless" or "sdl"); opens the screen if needed.
const char *KvaDisplayBackendName();

// Choice before first use (the test API): 0 or null keeps the environment's
// or default value. With the screen already made, it is re-made at once
// (the backend reopened, the pixel buffers moved).
void KvaDisplayConfigure(int width, int height, int depth, const char *backend);

// Presents every pending change now.
void KvaDisplayFlush();

// Writes the screen as an 8-bit RGB PNG file (palette depths through the
// system palette). FALSE when the file cannot be written.
bool KvaScreenWritePng(const char *path);

// The screen pixel at (x, y) as 0x00RRGGBB (palette depths: the system
// palette's colour of the index), or -1 outside the screen.
int64_t KvaScreenPixel(int x, int y);

// Frames presented so far (headless counts them too).
uint64_t KvaDisplayFrames();
