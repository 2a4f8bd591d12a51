// The display service behind the virtual screen: backend selection, dirty
// rectangles and presenting, and input polling for the message loop.
#pragma once
#include <cstdint>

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
};

extern const KvaDisplayBackend kvaHeadlessBackend;
extern const KvaDisplayBackend kvaSdlBackend;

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
