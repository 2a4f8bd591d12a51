// Palettes and the display depth: devicebits, the built-in palette tables,
// the nearest-colour search, and realising a palette table in a device context.
#include "imaging/palette.h"

#include <cstring>

#include "imaging/dib.h"

int devicebits = 24;

namespace {

const BYTE kTwoLevels[2] = {0, 255};
const BYTE kFourLevels[4] = {0, 85, 170, 255};
// The steps are 36 apart except the last, which is 255 instead of 7 x 36 = 252, so that the cubes
// reach full brightness.
const BYTE kEightLevels[8] = {0, 36, 72, 108, 144, 180, 216, 255};

// Each row is red, green, blue, the byte order of a palette table, because GetDefaultPalette
// copies the 48 bytes unconverted.
const BYTE kVgaColours[16][3] = {
    {0, 0, 0},     {128, 0, 0},   {0, 128, 0},   {128, 128, 0}, {0, 0, 128},   {128, 0, 128},
    {0, 128, 128}, {128, 128, 128}, {192, 192, 192}, {255, 0, 0}, {0, 255, 0},   {255, 255, 0},
    {0, 0, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
};

void SetEntry(BYTE *palette, int index, BYTE red, BYTE green, BYTE blue) {
  palette[3 * index + 0] = red;
  palette[3 * index + 1] = green;
  palette[3 * index + 2] = blue;
}

// A colour cube: entry r x (gn x bn) + g x bn + b holds r-levels[r],
// g-levels[g], b-levels[b].
void FillCube(BYTE *palette, const BYTE *rl, int rn, const BYTE *gl, int gn, const BYTE *bl, int bn) {
  // Blue varies fastest, so the 8 x 8 x 4 cube numbers its entries as CubeIndex does: levels r =
  // 7, g = 0, b = 1 (255, 0, 85) land at (7 x 8 + 0) x 4 + 1 = 225, and CubeIndex(255, 0, 85) is
  // 0xe0 | 0 | 1 = 225.
  for (int r = 0; r < rn; ++r)
    for (int g = 0; g < gn; ++g)
      for (int b = 0; b < bn; ++b) SetEntry(palette, (r * gn + g) * bn + b, rl[r], gl[g], bl[b]);
}

}  // namespace

int GetDefaultPalette(BYTE *palette, int *bits, int type) {
  if (palette) std::memset(palette, 0, kPaletteTableSize);
  int count = 256;
  int depth = 8;
  switch (UINT(type)) {
    case 0:
      count = 2, depth = 1;
      if (palette) SetEntry(palette, 1, 255, 255, 255);
      break;
    case 1:
      count = 16, depth = 4;
      if (palette) std::memcpy(palette, kVgaColours, sizeof kVgaColours);
      break;
    case 2:
      count = 32, depth = 5;
      if (palette) FillCube(palette, kFourLevels, 4, kFourLevels, 4, kTwoLevels, 2);
      break;
    case 3:
      count = 64, depth = 6;
      if (palette) FillCube(palette, kFourLevels, 4, kFourLevels, 4, kFourLevels, 4);
      break;
    case 4:
      count = 128, depth = 7;
      // The seventh bit goes to green: 4 x 8 x 4 = 128 entries.
      if (palette) FillCube(palette, kFourLevels, 4, kEightLevels, 8, kFourLevels, 4);
      break;
    // Types 5 and 7 come from the data resources "Palette216" and
    // "Palette256G" (768 bytes from byte 85); the player's module carries
    // neither, so their tables stay all black.
    case 5:
      count = 216;
      break;
    case 7:
      break;
    case 8:
      for (int i = 0; palette && i < 256; ++i) SetEntry(palette, i, BYTE(i), BYTE(i), BYTE(i));
      break;
    default:
      if (palette) FillCube(palette, kEightLevels, 8, kEightLevels, 8, kFourLevels, 4);
      break;
  }
  if (bits) *bits = depth;
  return count;
}

int FindPaletteColour(int red, int green, int blue, const BYTE *palette, int count) {
  if (count > 256) count = 256;
  // An exact match is looked for first, so the distances below are worked out only for colours the
  // table lacks.
  for (int i = 0; i < count; ++i) {
    const BYTE *e = palette + 3 * i;
    if (e[0] == red && e[1] == green && e[2] == blue) return i;
  }
  // The components are 0..255, so the largest distance is 9 x 255^2 = 585225
  // and the first entry always beats the starting value.
  int64_t best = 1000000;
  int bestIndex = 0;
  for (int i = 0; i < count && best != 0; ++i) {
    const BYTE *e = palette + 3 * i;
    int64_t dr = int64_t(red) - e[0], dg = int64_t(green) - e[1], db = int64_t(blue) - e[2];
    // Green differences weigh most and blue least: being 10 off costs 400 in green, 300 in red and
    // 200 in blue.
    int64_t distance = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
    if (distance < best) {
      best = distance;
      bestIndex = i;
    }
  }
  return bestIndex;
}

int GetDisplayBits() {
  HDC screen = GetDC(nullptr);
  WORD bits = WORD(GetDeviceCaps(screen, PLANES) * GetDeviceCaps(screen, BITSPIXEL));
  ReleaseDC(nullptr, screen);
  return bits <= 8 ? bits : 24;
}

int RealizeWindowPalette(HDC dc, PALSTATE *state, const BYTE *palette, int colours) {
  *state = PALSTATE{};
  // The record is already cleared here, so the later UnrealizeWindowPalette finds nothing to undo.
  if (colours > 256) return 1;
  // Rounding up makes the loop below read past 'colours': 20 colours become 256 entries, so
  // 'palette' must be the full 768 bytes. A count of 1 stays 1 and negative counts become 0.
  int count = colours > 16 ? 256 : (colours >= 2 ? 16 : (colours < 0 ? 0 : colours));
  // The 8 bytes of LOGPALETTE already include one entry, so this leaves room for one more than
  // 'count' and is large enough even when 'count' is 0.
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 4 * size_t(count) + 8);
  auto *logical = memory ? static_cast<LOGPALETTE *>(GlobalLock(memory)) : nullptr;
  if (!logical) {
    if (memory) GlobalFree(memory);
    return 0;
  }
  logical->palVersion = 0x300;
  logical->palNumEntries = WORD(count);
  PALETTEENTRY *entries = logical->palPalEntry;
  for (int i = 0; i < count; ++i) {
    PALETTEENTRY &e = entries[i];
    e.peRed = palette[3 * i], e.peGreen = palette[3 * i + 1], e.peBlue = palette[3 * i + 2];
    e.peFlags = 0;
  }
  // The block is recorded before CreatePalette is tried, so UnrealizeWindowPalette frees it even
  // if no palette results.
  state->logicalPalette = logical;
  state->logicalPaletteMemory = memory;
  state->palette = CreatePalette(logical);
  if (state->palette) {
    state->previousPalette = SelectPalette(dc, state->palette, FALSE);
    RealizePalette(dc);
  }
  return 1;
}

void UnrealizeWindowPalette(HDC dc, PALSTATE *state) {
  // The palette has to leave the device context before DeleteObject, because a GDI object should
  // not be deleted while it is selected.
  if (dc && state->previousPalette) SelectPalette(dc, state->previousPalette, FALSE);
  if (state->palette) DeleteObject(state->palette);
  state->palette = nullptr;
  state->previousPalette = nullptr;
  if (state->logicalPaletteMemory) {
    GlobalUnlock(state->logicalPaletteMemory);
    GlobalFree(state->logicalPaletteMemory);
  }
  state->logicalPalette = nullptr;
  state->logicalPaletteMemory = nullptr;
}
