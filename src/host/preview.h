// The preview window inside the display-settings dialog.
#pragma once
#include "platform/win32.h"

// Window procedure of the preview child window; lpCreateParams of its
// creation is the loaded header BLOCK, or null.
LRESULT CALLBACK PreviewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
