// The window manager's entry points for input and its small global states,
// used by the display backends and the test API.
#pragma once
#include "platform/posix/api/user.h"

// A mouse message (WM_MOUSEMOVE, WM_LBUTTONDOWN, ...) at a screen point.
void UserInputMouse(UINT message, int x, int y);
// A key (virtual-key code) going down or up. A left or right Shift, Ctrl
// or Alt (VK_LSHIFT ... VK_RMENU) comes as its side-neutral key with its
// scan code (the right Ctrl and Alt extended), and both keys' states follow.
void UserInputKey(UINT vk, bool down);
// A character composed by the display's input method (dead keys, compose,
// the keyboard layout), as a Unicode code point.
void UserInputChar(uint32_t codePoint);
// Whether the display reports the characters of keys through UserInputChar
// (TranslateMessage then makes only the control characters); off by default
// and after UserResetInput.
void UserSetCharactersComposed(bool on);
// A close request from outside (the window manager closing the display's
// window): WM_SYSCOMMAND with SC_CLOSE posted to the foreground window, or
// the end of the message loop when there is none.
void UserInputCloseRequest();
// Bookkeeping when a message leaves the queue (message.cpp calls it).
void UserNoteMessageTaken(const MSG &m);

// The screen went from oldWidth x oldHeight to width x height: every
// top-level window that covered the old screen is sized to the new one.
void UserFitScreenWindows(int oldWidth, int oldHeight, int width, int height);

// States of system.cpp for the test API and the display.
unsigned UserBeepCount();
bool UserCursorShown();
bool UserScreenSaverRunning();

// Resets between tests.
void UserResetInput();
void UserResetSystem();
void UserResetQueue();
