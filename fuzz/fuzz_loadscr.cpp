// Fuzz harness of the show reader: the input, written to a temporary file,
// is loaded whole (into a block index) and header-only (LoadHeaderBlock);
// everything loaded is released again. The whole load runs both ways, on one
// thread with zlib alone and on worker threads with the whole-buffer
// inflater, and the two must leave the same result and the same blocks.
// Every compressed sound loaded is decoded as the player decodes it (and, on
// request, once more with its pages' checksums made right).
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
#include "sound/stream.h"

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

constexpr DWORD kMostFramesDecoded = 1u << 20;  // a bound on the time one input takes

// The frames the player's decoder makes of a VORB record's data (at most
// kMostFramesDecoded); 0 when it does not open.
DWORD DecodeRecord(const std::vector<BYTE> &record) {
  PCMWAVEFORMAT format;
  SOUNDSTREAM *stream = OpenSoundStream(record.data(), record.size(), &format);
  if (!stream) return 0;
  static BYTE piece[11025 * 4];
  DWORD frames = 0;
  for (DWORD got; frames < kMostFramesDecoded && (got = ReadSoundStream(stream, piece, 11025)) > 0;) frames += got;
  CloseSoundStream(stream);
  return frames;
}

// The record with the checksum of every whole page made right.
std::vector<BYTE> Resealed(std::vector<BYTE> record) {
  size_t at = sizeof(EXTSOUNDSTREAM);
  while (at + 27 <= record.size() && at + 27 + record[at + 26] <= record.size()) {
    size_t size = 27 + record[at + 26];
    for (size_t i = 0; i < record[at + 26]; ++i) size += record[at + 27 + i];
    if (size > record.size() - at) break;
    DWORD crc = OggPageChecksum(record.data() + at, size);
    std::memcpy(record.data() + at + 22, &crc, 4);
    at += size;
  }
  return record;
}

// Decodes every compressed sound of the block's records (sound block and
// applet objects alike) as the player does; with KVA_FUZZ_RESEAL set, also
// with its checksums made right, which takes damage past the page check to
// the decoder itself (stb_vorbis: its weaknesses show there, not in what
// the player decodes).
void DecodeSounds(std::vector<uint8_t> &out, HGLOBAL extension) {
  static const bool reseal = std::getenv("KVA_FUZZ_RESEAL") != nullptr;
  const BYTE *records = extension ? static_cast<const BYTE *>(GlobalLock(extension)) : nullptr;
  if (!records) return;
  size_t size = GlobalSize(extension);
  for (size_t at = 0; at + sizeof(EXTENSIONRECORD) <= size;) {
    EXTENSIONRECORD r;
    std::memcpy(&r, records + at, sizeof r);
    if (r.size > size - at - sizeof r) break;
    if (r.id == EXT_SOUND_STREAM) {
      std::vector<BYTE> record(records + at + sizeof r, records + at + sizeof r + r.size);
      out.push_back(uint8_t(DecodeRecord(record)));
      if (reseal) out.push_back(uint8_t(DecodeRecord(Resealed(record))));
    }
    at += sizeof r + ((size_t(r.size) + 3) & ~size_t(3));
  }
  GlobalUnlock(extension);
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
    DecodeSounds(out, b.extraData);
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
