// Test fixture: a parent window with the hidden block index (list box 10),
// as the saver window has it, plus a BLOCKSET record.
#pragma once
#include <gtest/gtest.h>

#include <cstring>

#include "platform/win32.h"
#include "showfile/blocks.h"

inline LRESULT CALLBACK IndexParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

struct IndexWindow {
  HWND parent = nullptr;
  HWND list = nullptr;
  BLOCKSET *set = nullptr;

  IndexWindow() {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = IndexParentProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "KvaShowfileTestParent";
    RegisterClassA(&wc);  // fails harmlessly when already registered
    parent = CreateWindowExA(0, "KvaShowfileTestParent", "test", WS_POPUP, 0, 0, 100, 100, nullptr,
                             nullptr, wc.hInstance, nullptr);
    list = CreateWindowExA(0, "LISTBOX", "", WS_CHILD, 0, 0, 10, 10, parent,
                           reinterpret_cast<HMENU>(static_cast<uintptr_t>(BLOCK_INDEX_ID)), wc.hInstance,
                           nullptr);
    set = new BLOCKSET;
    std::memset(set, 0, sizeof *set);
  }
  ~IndexWindow() {
    FreeBlocks(parent, set);
    delete set;
    if (parent) DestroyWindow(parent);
  }
  LONG Count() const { return LONG(SendMessageA(list, LB_GETCOUNT, 0, 0)); }
};
