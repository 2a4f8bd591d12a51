// The user's and organisation's names of this machine.
#pragma once
#include "platform/win32.h"

// Fills 'owner' and 'organisation' (caller buffers of at least 261 bytes,
// at most 260 bytes written to each, terminator included) from the registry;
// the owner falls back to "User <drive serial>" and then "Unknown user", the
// organisation may stay empty. 1 when 'owner' is not empty (always).
int GetMachineName(char *owner, char *organisation);
