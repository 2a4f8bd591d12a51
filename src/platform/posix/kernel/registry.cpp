// The registry: RegOpenKeyA, RegOpenKeyExA, RegQueryValueExA, RegCloseKey,
// answered from the settings file (registry_file.cpp), which is read again
// whenever it has changed. The local machine's "RegisteredOwner" under the
// Windows and Windows NT "CurrentVersion" keys, when the file lacks it, is
// the account's full name (GECOS up to the first comma), else its login name.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/posix/api/kernel.h"
#include "platform/posix/api/registry.h"
#include "platform/posix/kernel/handles.h"
#include "platform/posix/kernel/registry_file.h"

namespace {

// The largest settings file that is read; a bigger one counts as empty.
constexpr long kLargestFile = 16 << 20;

const char kOwnerKeys[2][64] = {"hkey_local_machine\\software\\microsoft\\windows\\currentversion",
                                "hkey_local_machine\\software\\microsoft\\windows nt\\currentversion"};

struct OpenKey {
  std::string path;  // canonical, lower case
};

struct Registry {
  std::mutex lock;
  std::string file;  // what 'contents' was read from, with its identity
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = -1;
  struct timespec modified = {};
  struct timespec readAt = {};  // when 'file' was read
  RegistryContents contents;
};

Registry &TheRegistry() {
  static Registry *registry = new Registry;  // lives for the whole process
  return *registry;
}

std::string ReadWholeFile(const std::string &path) {
  std::string text;
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return text;
  char buffer[8192];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() < size_t(kLargestFile))
    text.append(buffer, n);
  std::fclose(f);
  return text.size() < size_t(kLargestFile) ? text : std::string();
}

// True when a file changed 'modified' could still be changed again without
// its time stamp moving: less than a second (a generous clock tick) before
// it was read. Such a file is read again each time.
bool ChangeMayBeHidden(const struct timespec &modified, const struct timespec &readAt) {
  long long gapNs = (readAt.tv_sec - modified.tv_sec) * 1000000000LL + (readAt.tv_nsec - modified.tv_nsec);
  return gapNs < 1000000000LL;
}

// Brings the parsed contents up to date with the file: read again when its
// path, identity, size or modification time changed, or when it was modified
// so shortly before the last read that a later change might not show.
// Caller holds the lock.
void Refresh(Registry &r) {
  std::string path = RegistryFilePath();
  struct stat st;
  bool exists = stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  if (!exists) {
    std::memset(&st, 0, sizeof st);
    st.st_size = -1;
  }
  if (path == r.file && st.st_dev == r.device && st.st_ino == r.inode && st.st_size == r.size &&
      st.st_mtim.tv_sec == r.modified.tv_sec && st.st_mtim.tv_nsec == r.modified.tv_nsec &&
      !(exists && ChangeMayBeHidden(r.modified, r.readAt)))
    return;
  r.file = path;
  r.device = st.st_dev;
  r.inode = st.st_ino;
  r.size = st.st_size;
  r.modified = st.st_mtim;
  clock_gettime(CLOCK_REALTIME, &r.readAt);
  r.contents = exists ? ParseRegistryText(ReadWholeFile(path)) : RegistryContents();
}

bool IsOwnerKey(const std::string &path) {
  return path == kOwnerKeys[0] || path == kOwnerKeys[1];
}

// True when 'path' is a key: a root, a key of the file or an ancestor of
// one, or one of the keys that carry the registered owner (and theirs).
bool KeyExists(const Registry &r, const std::string &path) {
  if (r.contents.paths.count(path) || path.find('\\') == std::string::npos) return true;
  for (const char *owner : kOwnerKeys) {
    size_t n = path.size();
    if (std::strncmp(owner, path.c_str(), n) == 0 && (owner[n] == '\0' || owner[n] == '\\')) return true;
  }
  return false;
}

// The canonical path of an open or predefined key, empty for a bad handle.
std::string PathOf(HKEY key) {
  uint32_t value = HandleValue(key);
  switch (value) {
    case 0x80000000u: return "hkey_classes_root";
    case 0x80000001u: return "hkey_current_user";
    case 0x80000002u: return "hkey_local_machine";
    case 0x80000003u: return "hkey_users";
    default: break;
  }
  auto *open = static_cast<OpenKey *>(HandleGet(value, HK_KEY));
  return open ? open->path : std::string();
}

// Appends 'sub' to 'base'; false for a path with a leading separator or an
// empty component (one trailing '\' is allowed).
bool JoinPath(const std::string &base, const char *sub, std::string *out) {
  std::string rest = sub ? sub : "";
  if (!rest.empty() && rest.back() == '\\') rest.pop_back();
  *out = base;
  if (rest.empty()) return sub == nullptr || sub[0] != '\\';
  if (rest.front() == '\\' || rest.find("\\\\") != std::string::npos) return false;
  out->push_back('\\');
  out->append(LowerCase(rest));
  return true;
}

// The account's full name (GECOS up to the first comma) or, if that is
// empty, its login name; false when the account cannot be found.
bool AccountOwnerName(std::string *name) {
  struct passwd pw, *found = nullptr;
  std::string buffer(16384, '\0');
  if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) != 0 || !found) return false;
  std::string gecos = found->pw_gecos ? found->pw_gecos : "";
  gecos = gecos.substr(0, gecos.find(','));
  *name = Utf8ToCodePage(gecos.empty() ? std::string(found->pw_name ? found->pw_name : "") : gecos);
  return !name->empty();
}

// Finds value 'name' of key 'path' into 'out': from the file, else the
// registered owner's fallback. ERROR_SUCCESS, ERROR_FILE_NOT_FOUND or
// ERROR_KEY_DELETED (the key has left the file since it was opened).
LONG LookUpValue(const Registry &r, const std::string &path, const std::string &name, RegistryValue *out) {
  if (!KeyExists(r, path)) return ERROR_KEY_DELETED;
  auto key = r.contents.keys.find(path);
  if (key != r.contents.keys.end()) {
    auto value = key->second.find(name);
    if (value != key->second.end()) {
      *out = value->second;
      return ERROR_SUCCESS;
    }
  }
  std::string owner;
  if (IsOwnerKey(path) && name == "registeredowner" && AccountOwnerName(&owner)) {
    out->type = REG_SZ;
    out->data.assign(owner.begin(), owner.end());
    out->data.push_back(0);
    return ERROR_SUCCESS;
  }
  return ERROR_FILE_NOT_FOUND;
}

// Opens 'sub' under 'key' into a new handle. With 'sameForEmpty', an empty
// or null 'sub' hands back 'key' itself (RegOpenKeyA); otherwise a new handle
// to the same key is made.
LONG OpenSubKey(HKEY key, LPCSTR sub, bool sameForEmpty, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::string base = PathOf(key);
  if (base.empty()) return ERROR_INVALID_HANDLE;
  if (sameForEmpty && (!sub || !*sub)) {
    *result = key;
    return ERROR_SUCCESS;
  }
  std::string path;
  if (!JoinPath(base, sub, &path)) return ERROR_BAD_PATHNAME;
  Registry &r = TheRegistry();
  {
    std::lock_guard<std::mutex> guard(r.lock);
    Refresh(r);
    if (!KeyExists(r, path)) return ERROR_FILE_NOT_FOUND;
  }
  auto *open = new OpenKey{path};
  uint32_t value = HandleCreate(HK_KEY, open, false);
  if (value == 0) {
    delete open;
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  *result = HandleFromValue<HKEY>(value);
  return ERROR_SUCCESS;
}

}  // namespace

LONG RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
  return OpenSubKey(hKey, lpSubKey, true, phkResult);
}

// Every access right is granted: the settings file is read-only to the
// layer, so the rights asked for change nothing; 'ulOptions' is ignored.
LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
  return OpenSubKey(hKey, lpSubKey, false, phkResult);
}

// Reads value 'lpValueName' (null or "" for the default value): its type
// into *lpType, its size into *lpcbData and, when 'lpData' is given, the
// data. A buffer that is too small gets nothing, ERROR_MORE_DATA and the size
// needed; a null 'lpData' asks for the size only.
LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData) {
  if (lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
  std::string path = PathOf(hKey);
  if (path.empty()) return ERROR_INVALID_HANDLE;
  std::string name = LowerCase(lpValueName ? lpValueName : "");
  RegistryValue value;
  Registry &r = TheRegistry();
  {
    std::lock_guard<std::mutex> guard(r.lock);
    Refresh(r);
    LONG status = LookUpValue(r, path, name, &value);
    if (status != ERROR_SUCCESS) return status;
  }
  if (lpType) *lpType = value.type;
  if (!lpcbData) return ERROR_SUCCESS;
  DWORD needed = static_cast<DWORD>(value.data.size());
  DWORD room = *lpcbData;
  *lpcbData = needed;
  if (!lpData) return ERROR_SUCCESS;
  if (room < needed) return ERROR_MORE_DATA;
  if (needed > 0) std::memcpy(lpData, value.data.data(), needed);
  return ERROR_SUCCESS;
}

// Closes a key opened by RegOpenKey(Ex)A; the predefined keys need no closing.
LONG RegCloseKey(HKEY hKey) {
  uint32_t value = HandleValue(hKey);
  if (value >= 0x80000000u && value <= 0x80000003u) return ERROR_SUCCESS;
  auto *open = static_cast<OpenKey *>(HandleRelease(value, HK_KEY));
  if (!open) return ERROR_INVALID_HANDLE;
  delete open;
  return ERROR_SUCCESS;
}
