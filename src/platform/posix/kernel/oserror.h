// The Win32 error code that stands for a POSIX errno value, for the kernel
// calls that report failures of the C library through SetLastError.
#pragma once
#include "platform/posix/api/types.h"

// The Win32 error for 'err' (an errno value); ERROR_ACCESS_DENIED stands for
// anything without a closer match.
DWORD Win32ErrorFromErrno(int err);

// SetLastError(Win32ErrorFromErrno(err)).
void SetLastErrorFromErrno(int err);
