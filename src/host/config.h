// The configuration dialog: the show's title and description.
#pragma once
#include "platform/win32.h"

// Dialog procedure of dialog 2003; lParam of WM_INITDIALOG is the header BLOCK.
INT_PTR CALLBACK ScreenSaverConfigureDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Moves 'window' so that it is centred on the screen, keeping its size.
void CentreWindow(HWND window);
