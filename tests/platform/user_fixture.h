// A small fixture for window manager tests: virtual time, a registered
// window class whose procedure records messages, and a reset afterwards.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "platform/posix/display/screen.h"
#include "platform/posix/testing.h"
#include "platform/win32.h"

struct Seen {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

class UserTest : public testing::Test {
 public:
  static inline UserTest *current = nullptr;
  std::vector<Seen> seen;
  // Called for every message before DefWindowProcA; a value other than -2
  // is returned instead of the default handling.
  std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)> hook;

 protected:
  void SetUp() override {
    current = this;
    KvaTestSetVirtualClock(true);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = "UserTestClass";
    wc.hbrBackground = brush;
    ASSERT_NE(RegisterClassA(&wc), 0);
  }
  void TearDown() override {
    KvaTestResetWindowManager();
    KvaTestSetVirtualClock(false);
    current = nullptr;
  }

  HWND Popup(DWORD style = WS_POPUP, LPVOID param = nullptr, int x = 0, int y = 0, int w = 100, int h = 100) {
    return CreateWindowExA(0, "UserTestClass", "t", style, x, y, w, h, nullptr, nullptr, nullptr, param);
  }
  HWND Child(HWND parent, int id, DWORD style = WS_CHILD) {
    return CreateWindowExA(0, "UserTestClass", "c", style, 0, 0, 10, 10, parent,
                           reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr, nullptr);
  }
  // The messages seen of one kind, in order.
  std::vector<Seen> Only(UINT message) const {
    std::vector<Seen> out;
    for (const Seen &s : seen)
      if (s.message == message) out.push_back(s);
    return out;
  }
  // Takes everything that PeekMessageA hands out now (dispatching it).
  std::vector<MSG> Drain(HWND filter = nullptr, UINT first = 0, UINT last = 0) {
    std::vector<MSG> out;
    MSG m;
    while (out.size() < 1000 && PeekMessageA(&m, filter, first, last, PM_REMOVE)) {
      out.push_back(m);
      if (m.message != WM_QUIT) DispatchMessageA(&m);
    }
    return out;
  }

  HBRUSH brush = nullptr;

 private:
  static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (current) {
      current->seen.push_back(Seen{w, m, wp, lp});
      if (current->hook) {
        LRESULT r = current->hook(w, m, wp, lp);
        if (r != -2) return r;
      }
    }
    return DefWindowProcA(w, m, wp, lp);
  }
};
