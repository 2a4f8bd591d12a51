// Palettes and the display depth: the built-in palette tables, the nearest
// palette entry to a colour, and selecting a table into a device context.
#pragma once
#include "platform/win32.h"

// The display's depth as GetDisplayBits reports it (1..8, or 24 for deeper
// displays); 24 until start-up sets it. 8 or less means a palette display.
extern int devicebits;

// The player's default palette: the 3-3-2 colour cube of 256 entries.
constexpr int kDefaultPaletteType = 6;

// The display depth: planes x bits per pixel of the screen, or 24 when that
// is above 8 (15-, 16- and 32-bit displays report 24).
int GetDisplayBits();

// Fills 'palette' (768 bytes; may be null) with the built-in palette 'type'
// after zeroing it, stores its bit count in 'bits' (may be null) and returns
// its number of colours. Types: 0 black and white, 1 the 16 VGA colours,
// 2..4 small cubes, 5 and 7 from the module's data resources "Palette216" and
// "Palette256G" (black when missing), 8 a grey ramp, 6 and every other value
// (negative ones too) the 3-3-2 cube.
int GetDefaultPalette(BYTE *palette, int *bits, int type);

// The index of the entry of 'palette' among the first 'count' (at most 256)
// that equals (red, green, blue), or else the nearest by the distance
// 3 dr^2 + 4 dg^2 + 2 db^2, the lowest index among equals; 0 when count <= 0.
int FindPaletteColour(int red, int green, int blue, const BYTE *palette, int count);

// What a drawing routine keeps between RealizeWindowPalette and
// UnrealizeWindowPalette: the logical palette made for the drawing, the one
// it displaced in the device context, and the memory it was made from (the
// record owns all three). A local of one drawing routine.
struct PALSTATE {
  HPALETTE palette;
  HPALETTE previousPalette;
  LOGPALETTE *logicalPalette;
  HGLOBAL logicalPaletteMemory;  // the block behind logicalPalette
};

// Makes a logical palette of the first 'colours' entries of 'palette' (a
// 768-byte table; 2..16 colours are rounded up to 16, 17..256 to 256) and
// selects and realises it in 'dc' as a foreground palette, recording all in
// 'state'. More than 256 colours selects nothing and returns 1; 0 when the
// memory for the logical palette is lacking (nothing selected). Either way
// the caller later calls UnrealizeWindowPalette.
int RealizeWindowPalette(HDC dc, PALSTATE *state, const BYTE *palette, int colours);

// Selects the displaced palette back into 'dc' (when 'dc' is given), deletes
// the logical palette and frees its memory; 'state' is cleared. Harmless on
// a record that RealizeWindowPalette left cleared.
void UnrealizeWindowPalette(HDC dc, PALSTATE *state);
