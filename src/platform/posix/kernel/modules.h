// Built-in modules of the POSIX layer: what LoadLibraryA can load. Other
// parts of the layer register a module under its file name with its exports.
#pragma once
#include <cstddef>

#include "platform/posix/api/types.h"

struct KvaModuleExport {
  const char *name;  // as GetProcAddress is asked for it (case-sensitive)
  FARPROC proc;      // the function, cast to FARPROC
};

// Makes 'name' ("PASSWORD.CPL"; a name without extension means ".DLL")
// loadable with 'count' exports; ordinal i + 1 is exports[i]. The array must
// outlive the process (a static table). Registering a name again replaces
// its exports. Names are compared without regard to case.
void KvaRegisterModule(const char *name, const KvaModuleExport *exports, size_t count);

// Makes GetModuleFileNameA answer 'path' for the executable instead of the
// process's own file (null or "" goes back to that). For tools that run the
// player in-process on a saver file: the player reads its show from there.
void KvaSetModuleFileName(const char *path);
