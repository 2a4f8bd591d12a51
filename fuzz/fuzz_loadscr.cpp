// Fuzz harness of the show reader: the input, written to a temporary file,
// is loaded whole (LoadScrFile into a block index) and header-only
// (LoadHeaderBlock); everything loaded is released again.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win32.h"
#include "showfile/container.h"

namespace {

LRESULT CALLBACK ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

// The saver window and its block index, made once per process.
struct TARGET {
  HWND parent;
  HWND list;
  std::string path;
};

TARGET *MakeTarget() {
  static TARGET target;
  WNDCLASSA wc = {};
  wc.lpfnWndProc = ParentProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "KvaFuzzLoadScr";
  RegisterClassA(&wc);
  target.parent = CreateWindowExA(0, "KvaFuzzLoadScr", "fuzz", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr,
                                  wc.hInstance, nullptr);
  target.list = CreateWindowExA(0, "LISTBOX", "", WS_CHILD, 0, 0, 8, 8, target.parent,
                                reinterpret_cast<HMENU>(static_cast<uintptr_t>(BLOCK_INDEX_ID)), wc.hInstance,
                                nullptr);
  const char *dir = std::getenv("TMPDIR");
  target.path = std::string(dir ? dir : "/tmp") + "/kva-fuzz-loadscr-" + std::to_string(getpid()) + ".scr";
  return &target;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static TARGET *target = MakeTarget();
  if (!target->list) return 0;
  FILE *file = std::fopen(target->path.c_str(), "wb");
  if (!file) return 0;
  if (size) std::fwrite(data, 1, size, file);
  std::fclose(file);

  static BLOCKSET set;
  LoadScrFile(target->list, &set, target->path.c_str());
  FreeBlocks(target->parent, &set);

  BLOCK head;
  if (LoadHeaderBlock(nullptr, &head, target->path.c_str(), nullptr)) DestroyBlock(&head);
  return 0;
}
