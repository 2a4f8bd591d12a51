// Logical palettes and the system palette: CreatePalette, RealizePalette,
// GetPaletteEntries, GetSystemPaletteEntries, GetNearestPaletteIndex
// (SelectPalette lives with the other selections in objects.cpp).
#include <cstring>

#include "platform/posix/api/kernel.h"
#include "platform/posix/display/screen.h"
#include "platform/posix/gdi/gdi_internal.h"
#include "platform/posix/gdi/palette_data.h"

namespace {

uint32_t EntryRgb(const PALETTEENTRY &e) { return uint32_t(e.peRed) << 16 | uint32_t(e.peGreen) << 8 | e.peBlue; }

bool IsStaticSlot(int i) { return i < kGdiStaticLow || i >= kGdiStaticHigh; }

// A foreground realisation on a 256-colour display: the 20 static entries
// stay; each logical entry takes an exact match among them or among the
// entries placed so far (unless PC_NOCOLLAPSE or PC_RESERVED asks for its
// own slot), else the next free slot of 10 .. 245, else the nearest entry.
// PC_EXPLICIT entries name a system index in their low word.
void RealizeForeground(GdiPalette *pal, uint32_t *system) {
  bool placed[256] = {};
  for (int i = 0; i < 256; ++i) placed[i] = IsStaticSlot(i);
  int next = kGdiStaticLow;
  for (size_t i = 0; i < pal->entries.size(); ++i) {
    const PALETTEENTRY &e = pal->entries[i];
    uint32_t rgb = EntryRgb(e);
    int slot = -1;
    if (e.peFlags & PC_EXPLICIT) {
      slot = (e.peRed | e.peGreen << 8) & 0xFF;
    } else if (!(e.peFlags & (PC_NOCOLLAPSE | PC_RESERVED))) {
      for (int k = 0; k < 256 && slot < 0; ++k) {
        if (placed[k] && system[k] == rgb) slot = k;
      }
    }
    if (slot < 0 && next < kGdiStaticHigh) {
      slot = next++;
      system[slot] = rgb;
      placed[slot] = true;
    }
    if (slot < 0) {
      uint32_t candidates[256];
      int map[256], n = 0;
      for (int k = 0; k < 256; ++k) {
        if (placed[k]) {
          candidates[n] = system[k];
          map[n++] = k;
        }
      }
      slot = map[GdiNearestIndex(candidates, n, RGB(e.peRed, e.peGreen, e.peBlue))];
    }
    pal->systemIndex[i] = uint8_t(slot);
  }
}

// The last foreground realisation: its inputs (the logical entries and the
// system palette before) decide its outputs completely, and the player
// realises the same palette on every animation tick, so a repeat is answered
// from here instead of searching again.
struct RealizeMemo {
  std::vector<PALETTEENTRY> entries;
  uint32_t before[256];
  uint32_t after[256];
  std::vector<uint8_t> systemIndex;
  bool valid = false;
};

bool SameEntries(const std::vector<PALETTEENTRY> &a, const std::vector<PALETTEENTRY> &b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(PALETTEENTRY)) == 0;
}

void RealizeForegroundMemo(GdiPalette *pal, uint32_t *system) {
  static RealizeMemo memo;
  if (memo.valid && SameEntries(memo.entries, pal->entries) &&
      std::memcmp(memo.before, system, sizeof memo.before) == 0) {
    std::memcpy(system, memo.after, sizeof memo.after);
    pal->systemIndex = memo.systemIndex;
    return;
  }
  std::memcpy(memo.before, system, sizeof memo.before);
  RealizeForeground(pal, system);
  memo.entries = pal->entries;
  std::memcpy(memo.after, system, sizeof memo.after);
  memo.systemIndex = pal->systemIndex;
  memo.valid = true;
}

}  // namespace

HPALETTE CreatePalette(const LOGPALETTE *plpal) {
  if (!plpal || plpal->palVersion != 0x300 || plpal->palNumEntries == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto *pal = new GdiPalette;
  pal->entries.assign(plpal->palPalEntry, plpal->palPalEntry + plpal->palNumEntries);
  uint32_t value = HandleCreate(HK_PALETTE, pal, true);
  if (!value) {
    delete pal;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return HandleFromValue<HPALETTE>(value);
}

// On a 256-colour display a foreground palette sets the system palette (and
// every pixel on screen shows its index's new colour); a background one, and
// every palette on 16-colour and monochrome displays whose palettes are
// fixed, maps its entries to the nearest system colours. On a true-colour
// display the palette is bookkeeping only. The number of entries mapped.
UINT RealizePalette(HDC hdc) {
  GdiDC *dc = GdiGetDC(hdc);
  if (!dc) return GDI_ERROR;
  GdiPalette *pal = GdiGetPalette(dc->state.palette);
  if (!pal) return GDI_ERROR;
  KvaScreen *screen = KvaScreenGet();
  pal->systemIndex.assign(pal->entries.size(), 0);
  int size = GdiSystemPaletteSize();
  if (size == 0) return UINT(pal->entries.size());
  if (screen->depth == 8 && !dc->state.paletteBackground && !pal->head.stock) {
    uint32_t before[256];
    std::memcpy(before, screen->systemPalette, sizeof before);
    RealizeForegroundMemo(pal, screen->systemPalette);
    if (std::memcmp(before, screen->systemPalette, sizeof before) != 0) {
      KvaScreenMarkDirty(0, 0, screen->width, screen->height);
    }
    return UINT(pal->entries.size());
  }
  for (size_t i = 0; i < pal->entries.size(); ++i) {
    const PALETTEENTRY &e = pal->entries[i];
    pal->systemIndex[i] = uint8_t(GdiNearestIndex(screen->systemPalette, size, RGB(e.peRed, e.peGreen, e.peBlue)));
  }
  return UINT(pal->entries.size());
}

UINT GetPaletteEntries(HPALETTE hpal, UINT iStart, UINT cEntries, LPPALETTEENTRY pPalEntries) {
  GdiPalette *pal = GdiGetPalette(HandleValue(hpal));
  if (!pal) return 0;
  UINT size = UINT(pal->entries.size());
  if (!pPalEntries) return size;
  if (iStart >= size) return 0;
  UINT n = cEntries < size - iStart ? cEntries : size - iStart;
  std::memcpy(pPalEntries, pal->entries.data() + iStart, n * sizeof(PALETTEENTRY));
  return n;
}

UINT GetSystemPaletteEntries(HDC hdc, UINT iStart, UINT cEntries, LPPALETTEENTRY pPalEntries) {
  if (!GdiGetDC(hdc)) return 0;
  UINT size = UINT(GdiSystemPaletteSize());
  if (size == 0) return 0;
  if (!pPalEntries) return size;
  const uint32_t *system = KvaScreenGet()->systemPalette;
  UINT n = 0;
  for (UINT i = iStart; i < size && n < cEntries; ++i, ++n) {
    uint32_t c = system[i];
    pPalEntries[n] = PALETTEENTRY{BYTE(c >> 16), BYTE(c >> 8), BYTE(c), 0};
  }
  return n;
}

UINT GetNearestPaletteIndex(HPALETTE h, COLORREF color) {
  GdiPalette *pal = GdiGetPalette(HandleValue(h));
  if (!pal || pal->entries.empty()) return CLR_INVALID;
  std::vector<uint32_t> rgb(pal->entries.size());
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = EntryRgb(pal->entries[i]);
  return UINT(GdiNearestIndex(rgb.data(), int(rgb.size()), color & 0xFFFFFF));
}
