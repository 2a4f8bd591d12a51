// The window manager's, clock's and display's part of the test API.
#include "platform/posix/user/testing_user.h"

#include "platform/posix/display/display.h"
#include "platform/posix/kernel/clock.h"
#include "platform/posix/user/input.h"
#include "platform/posix/user/user_internal.h"

void KvaTestSetDisplay(int width, int height, int depth, const char *backend) {
  KvaDisplayConfigure(width, height, depth, backend);
  UserSetPrimaryMonitor(0, 0);
}

void KvaTestSetPrimaryMonitor(int width, int height) { UserSetPrimaryMonitor(width, height); }

void KvaTestSetVirtualClock(bool on) { KvaClockSetVirtual(on); }
uint64_t KvaTestNow() { return KvaClockNow(); }
// A jump over several periods yields one WM_TIMER, not one per period: a 10 ms timer due at 10,
// taken at 35, is next due at 40.
void KvaTestAdvanceClock(uint64_t ms) { KvaClockAdvance(ms); }
void KvaTestSetEpoch(int64_t secondsSince1970) { KvaClockSetEpoch(secondsSince1970); }

void KvaTestMouse(UINT message, int x, int y) { UserInputMouse(message, x, y); }
void KvaTestKey(UINT vk, bool down) { UserInputKey(vk, down); }
// Makes no clock advance between the two halves, so a test that needs a held key calls KvaTestKey
// twice instead.
void KvaTestKeyPress(UINT vk) {
  UserInputKey(vk, true);
  UserInputKey(vk, false);
}

void KvaTestChar(uint32_t codePoint) { UserInputChar(codePoint); }
void KvaTestSetCharactersComposed(bool on) { UserSetCharactersComposed(on); }

void KvaTestCloseRequest() { UserInputCloseRequest(); }

int64_t KvaTestScreenPixel(int x, int y) { return KvaScreenPixel(x, y); }
bool KvaTestSaveScreenPng(const char *path) { return KvaScreenWritePng(path); }
void KvaTestPresent() { KvaDisplayFlush(); }
uint64_t KvaTestFramesPresented() { return KvaDisplayFrames(); }

// Counts even when no bell sounds, since MessageBeep increments before it checks for a terminal.
unsigned KvaTestBeeps() { return UserBeepCount(); }
bool KvaTestScreenSaverRunning() { return UserScreenSaverRunning(); }

void KvaTestResetWindowManager() {
  UserResetWindows();
  UserResetQueue();
  UserResetInput();
  // Leaves the saver's active flag and timeout as SystemParametersInfoA last set them, so a test
  // that changes those must restore them itself.
  UserResetSystem();
}
