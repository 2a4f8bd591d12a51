// OpenModuleFile: GetModuleFileNameW and CreateFileW on Windows,
// GetModuleFileNameA and _lopen on our own platform (whose ANSI names are
// the file system's bytes).
#include "platform/module_file.h"

#if defined(_WIN32)

HFILE OpenModuleFile(HMODULE module) {
  static WCHAR name[32768];  // the longest name the system has
  DWORD length = GetModuleFileNameW(module, name, DWORD(sizeof name / sizeof name[0]));
  if (length == 0 || length >= sizeof name / sizeof name[0]) return HFILE_ERROR;
  HANDLE file = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return HFILE_ERROR;
  // An HFILE of the 32-bit system is the file's handle value (OpenFile's are
  // closed with CloseHandle), so the old-style calls take this one.
  return HFILE(reinterpret_cast<INT_PTR>(file));
}

#else

HFILE OpenModuleFile(HMODULE module) {
  char name[4096];
  DWORD length = GetModuleFileNameA(module, name, DWORD(sizeof name));
  if (length == 0 || length >= sizeof name) return HFILE_ERROR;
  return _lopen(name, OF_READ);
}

#endif
