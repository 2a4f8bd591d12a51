// The static colours of a 256-colour display's system palette (10 at each
// end), as 0x00RRGGBB.
#pragma once
#include <cstdint>

// Entries 0-9 and then 246-255 of the 8-bit system palette (also the stock
// DEFAULT_PALETTE, in this order).
inline constexpr uint32_t kGdiStaticColours[20] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0xC0DCC0, 0xA6CAF0, 0xFFFBF0, 0xA0A0A4, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
    0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

// Entries of the 8-bit system palette that the static colours occupy.
constexpr int kGdiStaticLow = 10;    // 0 .. 9
constexpr int kGdiStaticHigh = 246;  // 246 .. 255
