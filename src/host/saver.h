// The saver window procedure and its show sequencer.
#pragma once
#include "platform/win32.h"

// The next-block signal: WM_TIMER with this identifier.
constexpr UINT_PTR NEXT_BLOCK_ID = static_cast<UINT_PTR>(-2);

constexpr UINT_PTR ANIMATION_TIMER = 1;
constexpr UINT_PTR SECONDS_TIMER = 2;
constexpr UINT_PTR DURATION_TIMER = 4;

struct APPLET;

// Observer for tools that run the player to examine an applet (kvamake
// check): called when the running applet has finished, APPLETProcessLine
// having returned 'result' (nonzero), before the sequencer moves on and
// frees it. Null in the player.
typedef void (*APPLETFINISHEDPROC)(HWND window, const APPLET *applet, int result);
extern APPLETFINISHEDPROC appletfinishedhook;

// Window procedure of the full-screen saver window. Its BLOCKSET record is
// the window's user data (GWL_USERDATA).
LRESULT CALLBACK ScreenSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
