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

namespace {

// The description of 'font' as the table keys it; false when it has none.
bool DescribeFont(HFONT font, APPLETFONTUSE *use) {
  LOGFONTA description;
  if (!font || GetObjectA(font, sizeof description, &description) != int(sizeof description)) return false;
  *use = APPLETFONTUSE{};
  for (int i = 0; i < LF_FACESIZE - 1 && description.lfFaceName[i] != '\0'; ++i) {
    char c = description.lfFaceName[i];
    use->face[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
  }
  use->height = description.lfHeight;
  use->weight = description.lfWeight >= FW_SEMIBOLD;
  use->italic = description.lfItalic != 0;
  return true;
}

// The table entry of the description, or null.
APPLETFONTUSE *FindUse(APPLET *applet, const APPLETFONTUSE &key) {
  for (int32_t i = 0; i < applet->fontUseCount; ++i) {
    APPLETFONTUSE &u = applet->fontUses[i];
    if (u.height == key.height && u.weight == key.weight && u.italic == key.italic &&
        std::memcmp(u.face, key.face, sizeof u.face) == 0)
      return &u;
  }
  return nullptr;
}

// Room for one more description (the table doubles, counted); false when
// the budget or the heap refuses.
bool GrowUses(APPLET *applet) {
  if (applet->fontUseCount < applet->fontUseCapacity) return true;
  int32_t grown = applet->fontUseCapacity < 4 ? 4 : applet->fontUseCapacity * 2;
  uint64_t more = uint64_t(grown - applet->fontUseCapacity) * sizeof(APPLETFONTUSE);
  if (!APPLETCharge(applet, more)) return false;
  auto *uses = static_cast<APPLETFONTUSE *>(std::realloc(applet->fontUses, size_t(grown) * sizeof(APPLETFONTUSE)));
  if (!uses) {
    APPLETRefund(applet, more);
    return false;
  }
  applet->fontUses = uses;
  applet->fontUseCapacity = grown;
  return true;
}

}  // namespace

uint64_t APPLETFontBytes(int32_t height) {
  // Heights beyond the largest rendered count as the largest.
  uint64_t h = height < 0 ? uint64_t(-int64_t(height)) : uint64_t(height);
  if (h < 16) h = 16;
  if (h > 1024) h = 1024;
  const uint64_t glyph = (2 * h / 8 + 1) * h;  // a glyph twice as wide as high, one bit a pixel
  const uint64_t kept = 256 * glyph < (uint64_t(512) << 10) ? 256 * glyph : uint64_t(512) << 10;
  return (uint64_t(64) << 10) + kept + glyph;
}

bool APPLETHoldFont(APPLET *applet, HFONT font) {
  APPLETFONTUSE key;
  if (!DescribeFont(font, &key)) return true;  // nothing the platform renders
  if (APPLETFONTUSE *use = FindUse(applet, key)) {
    ++use->objects;
    return true;
  }
  uint64_t bytes = APPLETFontBytes(key.height);
  if (!GrowUses(applet) || !APPLETCharge(applet, bytes)) return false;
  key.objects = 1;
  key.bytes = uint32_t(bytes);
  applet->fontUses[applet->fontUseCount++] = key;
  return true;
}

void APPLETDropFont(APPLET *applet, HFONT font) {
  if (!font) return;
  APPLETFONTUSE key;
  APPLETFONTUSE *use = DescribeFont(font, &key) ? FindUse(applet, key) : nullptr;
  DeleteObject(font);
  if (!use || --use->objects > 0) return;
  APPLETRefund(applet, use->bytes);
  *use = applet->fontUses[--applet->fontUseCount];
}

void APPLETReleaseFontTable(APPLET *applet) {
  for (int32_t i = 0; i < applet->fontUseCount; ++i) APPLETRefund(applet, applet->fontUses[i].bytes);
  APPLETRefund(applet, uint64_t(applet->fontUseCapacity) * sizeof(APPLETFONTUSE));
  std::free(applet->fontUses);
  applet->fontUses = nullptr;
  applet->fontUseCount = applet->fontUseCapacity = 0;
}
