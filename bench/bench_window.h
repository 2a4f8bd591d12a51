// The headless window an applet benchmark runs its script in.
#pragma once

#include <cstdlib>

#include "platform/win32.h"

// Registers 'className' and makes a popup window of it, width x height, on
// the headless display (unless KVA_DISPLAY names another); shown when
// 'visible' (drawing benchmarks draw on the screen).
inline HWND MakeBenchWindow(const char *className, int width, int height, bool visible) {
  setenv("KVA_DISPLAY", "headless", 0);
  WNDCLASSA wc = {};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = className;
  RegisterClassA(&wc);
  return CreateWindowExA(0, className, "bench", WS_POPUP | (visible ? WS_VISIBLE : 0), 0, 0, width, height, nullptr,
                         nullptr, GetModuleHandleA(nullptr), nullptr);
}
