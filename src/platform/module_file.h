// Opening the running executable's own file, by a name that can always be
// opened: on Windows its wide-character name, since the ANSI code page
// cannot name every file.
#pragma once
#include "platform/win32.h"

// Opens the file of 'module' (null: the executable) for reading, for the
// old-style file calls (_llseek, _lread, _lclose). HFILE_ERROR when its name
// cannot be had or the file cannot be opened.
HFILE OpenModuleFile(HMODULE module);
