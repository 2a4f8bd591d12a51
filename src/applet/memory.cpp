// The applet's memory budget: the one count of what a running applet holds,
// and the owned blocks that are counted against it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "applet/applet.h"

namespace {

// Every owned block carries its size in front of it, so that releasing it
// gives back exactly what was counted. 16 bytes keep the block aligned for
// anything the applet stores in it.
constexpr size_t kBlockPrefix = 16;
static_assert(kBlockPrefix >= sizeof(uint64_t) && kBlockPrefix % alignof(std::max_align_t) == 0,
              "the prefix keeps blocks aligned");

}  // namespace

uint64_t APPLETMemoryBudget(int32_t width, int32_t height) {
  uint64_t w = width > 0 ? uint64_t(width) : 0, h = height > 0 ? uint64_t(height) : 0;
  uint64_t screen = 4 * w * h * 4;  // four screens of 32-bit pixels
  return screen > APPLET_MINBUDGET ? screen : APPLET_MINBUDGET;
}

bool APPLETCharge(APPLET *applet, uint64_t bytes) {
  if (bytes > applet->memoryBudget || applet->memoryUsed > applet->memoryBudget - bytes) return false;
  applet->memoryUsed += bytes;
  return true;
}

void APPLETRefund(APPLET *applet, uint64_t bytes) {
  applet->memoryUsed = bytes < applet->memoryUsed ? applet->memoryUsed - bytes : 0;
}

void *APPLETAllocate(APPLET *applet, size_t bytes, bool zeroed) {
  if (bytes > SIZE_MAX - kBlockPrefix) return nullptr;
  uint64_t whole = uint64_t(bytes) + kBlockPrefix;
  if (!APPLETCharge(applet, whole)) return nullptr;
  auto *block = static_cast<unsigned char *>(zeroed ? std::calloc(1, size_t(whole)) : std::malloc(size_t(whole)));
  if (!block) {
    APPLETRefund(applet, whole);
    return nullptr;
  }
  std::memcpy(block, &whole, sizeof whole);
  return block + kBlockPrefix;
}

void APPLETRelease(APPLET *applet, void *p) {
  if (!p) return;
  unsigned char *block = static_cast<unsigned char *>(p) - kBlockPrefix;
  uint64_t whole;
  std::memcpy(&whole, block, sizeof whole);
  APPLETRefund(applet, whole);
  std::free(block);
}

uint64_t APPLETBitmapBytes(HBITMAP bitmap) {
  BITMAP description;
  if (!bitmap || GetObjectA(bitmap, sizeof description, &description) != int(sizeof description)) return 0;
  int64_t stride = description.bmWidthBytes, rows = description.bmHeight;
  return stride > 0 && rows > 0 ? uint64_t(stride) * uint64_t(rows) : 0;
}
