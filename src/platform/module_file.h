// Opening the running executable's own file, by a name that can always be
// opened: on Windows its wide-character name, since the ANSI code page
// cannot name every file.
#pragma once
#include "platform/win32.h"

// Opens the file of 'module' (null: the executable) for reading, for the
// old-style file calls (_llseek, _lread, _lclose). HFILE_ERROR when its name
// cannot be had or the file cannot be opened. A 32-bit process on 64-bit
// Windows opens the file its name says, even in System32 (which the system
// would otherwise redirect to SysWOW64).
HFILE OpenModuleFile(HMODULE module);
