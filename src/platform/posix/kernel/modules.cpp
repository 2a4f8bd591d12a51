// Modules and libraries: GetModuleFileNameA, GetModuleHandleA, LoadLibraryA,
// GetProcAddress, FreeLibrary. The executable is one module; the others are
// the built-in modules registered through KvaRegisterModule.
#include "platform/posix/kernel/modules.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/posix/api/kernel.h"
#include "platform/posix/kernel/errors.h"
#include "platform/posix/kernel/handles.h"
#include "platform/posix/kernel/oserror.h"

namespace {

struct Module {
  std::string name;  // canonical: upper case, with extension
  const KvaModuleExport *exports;
  size_t count;
  uint32_t handle;   // 0 while not loaded
  unsigned references;
};

struct ModuleTable {
  std::mutex lock;
  std::vector<Module *> modules;  // registered modules, never removed
  uint32_t self = 0;              // the executable's handle, made on first use
  std::string selfPath;           // KvaSetModuleFileName's path; empty: /proc/self/exe
};

ModuleTable &Table() {
  static ModuleTable *table = new ModuleTable;  // lives for the whole process
  return *table;
}

// "c:\x\password.cpl" -> "PASSWORD.CPL", "mpr" -> "MPR.DLL", "mpr." -> "MPR":
// the last path component in upper case, ".DLL" added when it has no
// extension, and a trailing '.' standing for "no extension".
std::string CanonicalName(const char *name) {
  const char *base = name;
  for (const char *p = name; *p; ++p)
    if (*p == '/' || *p == '\\' || *p == ':') base = p + 1;
  std::string s;
  for (const char *p = base; *p; ++p) {
    char c = *p;
    s += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
  }
  if (!s.empty() && s.back() == '.') {
    s.pop_back();
  } else if (s.find('.') == std::string::npos) {
    s += ".DLL";
  }
  return s;
}

Module *FindByName(ModuleTable &t, const std::string &canonical) {
  for (Module *m : t.modules)
    if (m->name == canonical) return m;
  return nullptr;
}

// The loaded module behind 'h', null for anything else (the executable too).
Module *FindByHandle(ModuleTable &t, HMODULE h) {
  uint32_t value = HandleValue(h);
  if (value == 0 || HandleKindOf(value) != HK_MODULE) return nullptr;
  for (Module *m : t.modules)
    if (m->handle == value) return m;
  return nullptr;
}

uint32_t SelfHandle(ModuleTable &t) {
  if (t.self == 0) t.self = HandleCreate(HK_MODULE, &t, false);
  return t.self;
}

// Copies 'text' into a 'size'-byte buffer the way GetModuleFileNameA does:
// the length on success; when it does not fit, as much as fits before a NUL,
// the result 'size' and ERROR_INSUFFICIENT_BUFFER.
DWORD CopyName(const std::string &text, LPSTR out, DWORD size) {
  if (size == 0 || !out) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (text.size() < size) {
    std::memcpy(out, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
  }
  std::memcpy(out, text.data(), size - 1);
  out[size - 1] = '\0';
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return size;
}

}  // namespace

void KvaRegisterModule(const char *name, const KvaModuleExport *exports, size_t count) {
  ModuleTable &t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  std::string canonical = CanonicalName(name);
  Module *m = FindByName(t, canonical);
  if (!m) {
    m = new Module{canonical, nullptr, 0, 0, 0};
    t.modules.push_back(m);
  }
  m->exports = exports;
  m->count = count;
}

void KvaSetModuleFileName(const char *path) {
  ModuleTable &t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  t.selfPath = path ? path : "";
}

// The executable's path (KvaSetModuleFileName's, else /proc/self/exe) for
// null or the executable's handle, the registered name for a loaded
// built-in module.
DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
  ModuleTable &t = Table();
  std::string name;
  {
    std::lock_guard<std::mutex> guard(t.lock);
    if (hModule && HandleValue(hModule) != SelfHandle(t)) {
      Module *m = FindByHandle(t, hModule);
      if (!m) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
      }
      name = m->name;
    } else {
      name = t.selfPath;
    }
  }
  if (name.empty()) {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path);
    if (n < 0 || n == ssize_t(sizeof path)) {
      SetLastErrorFromErrno(n < 0 ? errno : ENAMETOOLONG);
      return 0;
    }
    name.assign(path, size_t(n));
  }
  return CopyName(name, lpFilename, nSize);
}

// Null: the executable's instance handle (a live HK_MODULE handle that is
// never freed). A name: the handle of that built-in module if it is loaded,
// without adding a reference; else null with ERROR_MOD_NOT_FOUND.
HMODULE GetModuleHandleA(LPCSTR lpModuleName) {
  ModuleTable &t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  if (!lpModuleName) return HandleFromValue<HMODULE>(SelfHandle(t));
  Module *m = FindByName(t, CanonicalName(lpModuleName));
  if (!m || m->handle == 0) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return HandleFromValue<HMODULE>(m->handle);
}

// Loads a built-in module, or adds a reference to it when it is loaded; every
// successful call needs one FreeLibrary.
HMODULE LoadLibraryA(LPCSTR lpLibFileName) {
  if (!lpLibFileName || !*lpLibFileName) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  ModuleTable &t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  Module *m = FindByName(t, CanonicalName(lpLibFileName));
  if (!m) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  if (m->handle == 0) {
    m->handle = HandleCreate(HK_MODULE, m, false);
    if (m->handle == 0) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
  }
  ++m->references;
  return HandleFromValue<HMODULE>(m->handle);
}

// An export by name (case-sensitive) or by ordinal (a value below 0x10000,
// 1 for the first export). The executable exports nothing.
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  ModuleTable &t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  if (!hModule || HandleValue(hModule) == SelfHandle(t)) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  Module *m = FindByHandle(t, hModule);
  if (!m) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  uintptr_t ordinal = reinterpret_cast<uintptr_t>(lpProcName);
  for (size_t i = 0; i < m->count; ++i) {
    const KvaModuleExport &e = m->exports[i];
    bool match = IS_INTRESOURCE(lpProcName) ? (ordinal == i + 1)
                                            : (e.name && std::strcmp(e.name, lpProcName) == 0);
    if (match) return e.proc;
  }
  SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}

// Drops one reference; the last one unloads the module, and its handle
// becomes stale. The executable's handle is accepted and stays valid.
BOOL FreeLibrary(HMODULE hLibModule) {
  ModuleTable &t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  if (hLibModule && HandleValue(hLibModule) == t.self) return TRUE;
  Module *m = FindByHandle(t, hLibModule);
  if (!m) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  if (--m->references == 0) {
    HandleRelease(m->handle, HK_MODULE);
    m->handle = 0;
  }
  return TRUE;
}
