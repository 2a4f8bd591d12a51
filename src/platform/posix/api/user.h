// user part of the POSIX Win32 subset (declarations are added as it grows).
#pragma once
#include "platform/posix/api/types.h"
