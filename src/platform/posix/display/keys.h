// Virtual keys of SDL's keys and of the X keysyms SDL does not know. Every
// key gets one: a key without a virtual key of its own gets kKvaVkUnassigned,
// as Win32 reports such keys.
#pragma once
#include <cstdint>

#include "platform/posix/api/user.h"

constexpr UINT kKvaVkUnassigned = 0xFF;

// The virtual key of an SDL key: a letter by what the layout puts on it (so
// Z and Y follow a German layout), and so are plus, comma, minus and period
// (a German '+' is VK_OEM_PLUS), an ASCII punctuation character on a
// letter's place by the US key that types it, anything else by its position
// (SDL_Scancode). Shift, Ctrl and Alt are told left from right (VK_LSHIFT ...
// VK_RMENU); AltGr is the right Alt.
UINT KvaVirtualKeyOfSdlKey(int32_t keycode, int scancode);

// Whether the key of this X keysym is AltGr (the layout's third level):
// Windows reports it as the right Alt with a left Ctrl.
bool KvaKeyIsAltGr(unsigned long keysym);

// The virtual key of an X keysym, for a key SDL reported no key event for.
UINT KvaVirtualKeyOfKeysym(unsigned long keysym);
