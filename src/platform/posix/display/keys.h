// Virtual keys of SDL's keys and of the X keysyms SDL does not know. Every
// key gets one: a key without a virtual key of its own gets kKvaVkUnassigned,
// as Win32 reports such keys.
#pragma once
#include <cstdint>

#include "platform/posix/api/user.h"

constexpr UINT kKvaVkUnassigned = 0xFF;

// The virtual key of an SDL key: a letter by what the layout puts on it (so
// Z and Y follow a German layout), an ASCII punctuation character by the US
// key that types it, anything else by its position (SDL_Scancode).
UINT KvaVirtualKeyOfSdlKey(int32_t keycode, int scancode);

// The virtual key of an X keysym, for a key SDL reported no key event for.
UINT KvaVirtualKeyOfKeysym(unsigned long keysym);
