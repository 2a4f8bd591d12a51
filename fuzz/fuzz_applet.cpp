// Fuzzes the interpreter: the input is a script (its first byte picks the
// stack size), started and run for a bounded number of lines, then released.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "applet/builtins.h"
#include "showfile/blocks.h"

namespace {

constexpr size_t kMaxScript = 64 * 1024;
constexpr int kMaxLines = 4000;

// Input ends every wait at once, so 'sleep' costs nothing.
int AlwaysInput(HWND) { return 1; }

HWND MakeWindow() {
  setenv("KVA_DISPLAY", "headless", 0);
  WNDCLASSA wc = {};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "KvaAppletFuzz";
  RegisterClassA(&wc);
  APPLETSetAbortCheck(AlwaysInput);
  return CreateWindowExA(0, "KvaAppletFuzz", "fuzz", WS_POPUP, 0, 0, 16, 16, nullptr, nullptr,
                         GetModuleHandleA(nullptr), nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static HWND window = MakeWindow();
  if (size < 1 || size > kMaxScript) return 0;
  int32_t stackSize = int32_t(data[0]) * 64;  // up to twice the least capacity
  BLOCK block{};
  block.data = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size - 1);
  if (!block.data) return 0;
  if (size > 1) {
    std::memcpy(GlobalLock(block.data), data + 1, size - 1);  // no NUL needed
    GlobalUnlock(block.data);
  }
  APPLET applet{};
  if (APPLETInitApplet(&applet, window, &block, 0, stackSize, nullptr, 0, nullptr, 0)) {
    for (int i = 0; i < kMaxLines && APPLETProcessLine(&applet, window) == 0; ++i) {
    }
    APPLETError(&applet);
  }
  APPLETFreeApplet(&applet);
  GlobalFree(block.data);
  return 0;
}
