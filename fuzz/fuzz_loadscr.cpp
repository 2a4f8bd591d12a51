// Fuzz harness of the show reader: the input, written to a temporary file,
// is loaded whole (into a block index) and header-only (LoadHeaderBlock);
// everything loaded is released again. The whole load runs both ways, on one
// thread with zlib alone and on worker threads with the whole-buffer
// inflater, and the two must leave the same result and the same blocks.
// Picture blocks' JPEG streams are decoded as the player decodes them.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <vector>

#include "platform/win32.h"
#include "imaging/dib.h"
#include "imaging/jpeg.h"
#include "showfile/compress.h"
#include "showfile/container.h"
#include "showfile/extension.h"
#include "showfile/objects.h"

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

void AddBytes(std::vector<uint8_t> &out, HGLOBAL memory) {
  size_t size = GlobalSize(memory);
  const uint8_t *p = memory ? static_cast<const uint8_t *>(GlobalLock(memory)) : nullptr;
  out.push_back(uint8_t(size));
  if (p) out.insert(out.end(), p, p + size);
  if (p) GlobalUnlock(memory);
}

// A picture block's JPEG stream decoded as the player decodes it when the
// block comes (to the size of its stand-in), and the decoded bytes.
void DecodeJpegRecord(std::vector<uint8_t> &out, const BLOCK *b) {
  LONG w = 0, h = 0;
  HGLOBAL stream = ReadBlockJpeg(b);
  const BYTE *p = stream ? static_cast<const BYTE *>(GlobalLock(stream)) : nullptr;
  if (!p) return;
  HGLOBAL picture = GetBitmapDimensions(b->data, &w, &h, nullptr, nullptr) ? DecodeJpegDib(p, GlobalSize(stream), w, h) : nullptr;
  GlobalUnlock(stream);
  GlobalFree(stream);
  AddBytes(out, picture);
  if (picture) GlobalFree(picture);
}

// The load's result, then every block's type and memory blocks' bytes.
std::vector<uint8_t> LoadAndDescribe(TARGET *target, const LOADOPTIONS *options) {
  static BLOCKSET set;
  std::vector<uint8_t> out;
  out.push_back(uint8_t(LoadScrFileWithOptions(target->list, &set, target->path.c_str(), options)));
  LONG count = LONG(SendMessageA(target->list, LB_GETCOUNT, 0, 0));
  for (LONG i = 0; i < count; ++i) {
    BLOCK b;
    if (!GetBlock(target->list, i, &b)) continue;
    out.push_back(uint8_t(b.blockType));
    AddBytes(out, b.data);
    AddBytes(out, b.extraData);
    // Every record a player reads, as it reads them.
    for (DWORD id : {EXT_TITLE, EXT_DESCRIPTION, EXT_SHUFFLE, EXT_TRANSITION, EXT_FIT, EXT_EFFECTS, EXT_MOTION,
                     EXT_TEXT, EXT_SCROLL, EXT_JPEG, EXT_JPEG_IN_FILE}) {
      EXTMOTION record;  // the largest fixed record
      out.push_back(uint8_t(GetBlockExtension(&b, id, &record, sizeof record)));
    }
    if (b.blockType == TAG_IMAG) DecodeJpegRecord(out, &b);
    for (DWORD k = 0; k < b.pictureObjectCount; ++k) {
      APPLETOBJECT o;
      AddBytes(out, GetAppletObject(b.pictureObjects, int(k), &o));
    }
  }
  FreeBlocks(target->parent, &set);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static TARGET *target = MakeTarget();
  if (!target->list) return 0;
  FILE *file = std::fopen(target->path.c_str(), "wb");
  if (!file) return 0;
  if (size) std::fwrite(data, 1, size, file);
  std::fclose(file);

  const LOADOPTIONS serial = {1, EXPAND_STREAMING}, parallel = {4, 0};
  if (LoadAndDescribe(target, &serial) != LoadAndDescribe(target, &parallel)) std::abort();

  BLOCK head;
  if (LoadHeaderBlock(nullptr, &head, target->path.c_str(), nullptr)) DestroyBlock(&head);
  return 0;
}
