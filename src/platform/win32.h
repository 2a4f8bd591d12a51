// The one platform header of the subsystems: the Win32 API by its own names.
// On Windows it is the system's; elsewhere it is our own subset (platform/posix).
#pragma once

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <mmsystem.h>
#else
#include "platform/posix/api/types.h"
#include "platform/posix/api/kernel.h"
#include "platform/posix/api/registry.h"
#include "platform/posix/api/user.h"
#include "platform/posix/api/gdi.h"
#include "platform/posix/api/mm.h"
#include "platform/posix/api/text.h"
#endif

#include "platform/random.h"
