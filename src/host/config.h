// The configuration dialog: the show's title and description.
#pragma once
#include "platform/win32.h"

// Dialog procedure of dialog 2003; lParam of WM_INITDIALOG is the header BLOCK.
INT_PTR CALLBACK ScreenSaverConfigureDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

struct BLOCK;
// Whether the header holds its title or description in other scripts (TITL,
// DESC): the dialog is then made for the wide-character calls, which show them.
bool HasUnicodeTexts(const BLOCK *header);

// Moves 'window' so that it is centred on the screen, keeping its size.
void CentreWindow(HWND window);
