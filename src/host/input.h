// Input handling of the saver window: the default message handling that ends
// the saver on input, the password question, and the abort check.
#pragma once
#include "platform/win32.h"

// Everything the saver window does not handle itself ends here.
LRESULT CALLBACK DefScreenSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Nonzero when the saver may end: no password is set, or it was given.
int VerifyPassword(HWND window);

// Looks for input that arrived during long work. 1 when there was some (an
// end request has then been posted to 'window'), else 0.
int CheckForAbort(HWND window);

// Removes every pending mouse and keyboard message of 'window'.
void RemovePendingInput(HWND window);

// Forgets the cursor anchors and the password state (start of a new saver).
void ResetInputState();
