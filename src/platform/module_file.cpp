// OpenModuleFile: GetModuleFileNameW and CreateFileW on Windows (with WOW64's
// file system redirection off around the open), GetModuleFileNameA and
// _lopen on our own platform (whose ANSI names are the file system's bytes).
#include "platform/module_file.h"

#if defined(_WIN32)

namespace {

typedef BOOL(WINAPI *REDIRECTIONOFF)(PVOID *oldValue);
typedef BOOL(WINAPI *REDIRECTIONBACK)(PVOID oldValue);

// The WOW64 calls that turn the file system redirection of a 32-bit process
// on 64-bit Windows off and back on, looked up at run time: systems before
// them lack them, and 32-bit Windows has them only to refuse.
FARPROC Wow64Call(const char *name) {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  return kernel ? GetProcAddress(kernel, name) : nullptr;
}

// Opens 'name' for reading with the calling thread's file system
// redirection off while it opens: a 32-bit saver that Windows starts as
// C:\Windows\System32\NAME.scr would otherwise be sent to SysWOW64, where
// its file is not. Nothing else of the thread runs unredirected.
HANDLE OpenUnredirected(const WCHAR *name) {
  auto off = reinterpret_cast<REDIRECTIONOFF>(reinterpret_cast<void *>(Wow64Call("Wow64DisableWow64FsRedirection")));
  auto back = reinterpret_cast<REDIRECTIONBACK>(reinterpret_cast<void *>(Wow64Call("Wow64RevertWow64FsRedirection")));
  PVOID old = nullptr;
  BOOL turnedOff = off && back && off(&old);
  HANDLE file = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (turnedOff) back(old);
  return file;
}

}  // namespace

HFILE OpenModuleFile(HMODULE module) {
  static WCHAR name[32768];  // the longest name the system has
  DWORD length = GetModuleFileNameW(module, name, DWORD(sizeof name / sizeof name[0]));
  if (length == 0 || length >= sizeof name / sizeof name[0]) return HFILE_ERROR;
  HANDLE file = OpenUnredirected(name);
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
