// OpenModuleFile: GetModuleFileNameW and CreateFileW on Windows,
// GetModuleFileNameA and _lopen on our own platform (whose ANSI names are
// the file system's bytes).
#include "platform/module_file.h"

#include <vector>

#if defined(_WIN32)

// The module's wide name, in a buffer grown until the whole name fits
// (paths may be longer than MAX_PATH); empty when it cannot be had.
static std::vector<WCHAR> ModuleNameW(HMODULE module) {
  std::vector<WCHAR> name(MAX_PATH + 1);
  for (;;) {
    DWORD length = GetModuleFileNameW(module, name.data(), DWORD(name.size()));
    if (length == 0) return {};
    if (length < name.size() - 1) return name;
    if (name.size() >= 32768) return {};
    name.resize(name.size() * 2);
  }
}

HFILE OpenModuleFile(HMODULE module) {
  std::vector<WCHAR> name = ModuleNameW(module);
  if (name.empty()) return HFILE_ERROR;
  HANDLE file = CreateFileW(name.data(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return HFILE_ERROR;
  // An HFILE of the 32-bit system is the file's handle value (OpenFile's are
  // closed with CloseHandle), so the old-style calls take this one.
  return HFILE(reinterpret_cast<INT_PTR>(file));
}

#else

HFILE OpenModuleFile(HMODULE module) {
  std::vector<char> name(4096);
  DWORD length = GetModuleFileNameA(module, name.data(), DWORD(name.size()));
  if (length == 0 || length >= name.size()) return HFILE_ERROR;
  return _lopen(name.data(), OF_READ);
}

#endif
