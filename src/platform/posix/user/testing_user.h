// Test API of the window manager, the clock and the display (included by
// platform/posix/testing.h). Tests use it; subsystems never do.
#pragma once
#include <cstdint>

#include "platform/posix/api/user.h"

// Display: size, depth (1, 4, 8, 24) and backend ("headless" or "sdl"),
// chosen before the screen is first used; 0 or null keeps the default
// (environment, else 640x480, 24, headless in tests). Called later, it
// re-makes the screen and reopens the backend (GDI objects must not keep
// pixel pointers of the old screen).
void KvaTestSetDisplay(int width, int height, int depth, const char *backend);

// Two monitors on the screen: the primary one of 'width' x 'height' at its
// top left, a second one in the rest (the screen is the virtual screen of
// both, so the second lies to the right of the primary or below it). 0, 0:
// one monitor, the whole screen (as KvaTestSetDisplay leaves it).
void KvaTestSetPrimaryMonitor(int width, int height);

// Virtual clock on (restarting at 0 ms) or off; reading and advancing it.
// The calendar epoch that virtual time 0 stands for (seconds since 1970).
void KvaTestSetVirtualClock(bool on);
uint64_t KvaTestNow();
void KvaTestAdvanceClock(uint64_t ms);
void KvaTestSetEpoch(int64_t secondsSince1970);

// Input, as the display backend delivers it: a mouse message (WM_MOUSEMOVE,
// WM_LBUTTONDOWN, ...) at a screen point, a key (VK_ code) down or up, and a
// full key press (down then up).
void KvaTestMouse(UINT message, int x, int y);
void KvaTestKey(UINT vk, bool down);
void KvaTestKeyPress(UINT vk);
// A character as an input method composes it (WM_UNICHAR to the focus), and
// whether keys' characters come that way (TranslateMessage then makes only
// the control characters), as on the SDL display; off after the reset.
void KvaTestChar(uint32_t codePoint);
void KvaTestSetCharactersComposed(bool on);
// A close request from outside, as the display delivers the window
// manager's close of its window.
void KvaTestCloseRequest();

// The screen: a pixel as 0x00RRGGBB (-1 outside), saving as PNG (true on
// success), presenting what changed now, and the number of frames presented.
int64_t KvaTestScreenPixel(int x, int y);
bool KvaTestSaveScreenPng(const char *path);
void KvaTestPresent();
uint64_t KvaTestFramesPresented();

// MessageBeep calls so far; whether SPI_SCREENSAVERRUNNING is set.
unsigned KvaTestBeeps();
bool KvaTestScreenSaverRunning();

// Destroys every window and registered class, empties the calling thread's
// message queue (timers, quit flag) and resets cursor, key and system states.
// List box items count as allocations for the fault injector.
void KvaTestResetWindowManager();

// ---------------------------------------------------------------------------
// Dialogs and message boxes (dialog_modal.cpp, msgbox.cpp, password.cpp).
//
// The headless rule: on the headless display a modal dialog or message box
// runs only while messages are ready (input injected from the shown hook
// below, say); once the queue has nothing more it is ended with its default
// command (a message box with its default button, dialog 2003 with "Done",
// the password dialog with OK), which the message box record shows as
// 'automatic'. So a headless run never waits in a box.

// The last message box: caption, text, style, owner, answer, whether it was
// answered automatically (scripted, or by the headless rule), and how many
// boxes there were since the reset.
struct KvaTestMessageBoxInfo {
  char caption[256];
  char text[1024];
  UINT style;
  HWND owner;
  int answer;
  bool automatic;
  unsigned count;
};
// False when no box was asked for since the reset.
bool KvaTestLastMessageBox(KvaTestMessageBoxInfo *info);
// The next message box (first in, first out if called again) is not shown:
// it is recorded and MessageBoxA returns 'answer' at once.
void KvaTestAnswerNextMessageBox(int answer);
// Forgets the record and the scripted answers.
void KvaTestResetMessageBoxes();

// 'fn(dialog, arg)' runs each time a modal dialog or message box has been
// shown, before its loop takes a message: the place to inject the input
// that answers it (KvaTestKeyPress, KvaTestMouse). Null: no hook.
void KvaTestOnModalShown(void (*fn)(HWND dialog, void *arg), void *arg);

// The password module's checker (PASSWORD.CPL, VerifyScreenSavePwd):
// 'checker(user, password)' answers nonzero for the right password in place
// of PAM; null puts PAM back. KvaTestPamCheck runs the PAM check itself with
// a chosen service (null: the module's own choice).
void KvaTestSetPasswordChecker(int (*checker)(const char *user, const char *password));
int KvaTestPamCheck(const char *service, const char *user, const char *password);
