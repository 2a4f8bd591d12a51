// The temporary directory and temporary file names: GetTempPathA and
// GetTempFileNameA. The directory is the process's private one (tempdir.h).
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/posix/api/kernel.h"
#include "platform/posix/kernel/errors.h"
#include "platform/posix/kernel/oserror.h"
#include "platform/posix/kernel/tempdir.h"

namespace {

constexpr char kDirPrefix[] = "kvasaver-";

// The private directory made by this process ("" = none) and the base that
// was asked for when it was made.
char privateDir[PATH_MAX] = "";
std::string privateBase;

// Where the private directory goes: $XDG_RUNTIME_DIR when it is a directory
// of ours that only we may enter, else $TMPDIR (set, not empty), else /tmp.
std::string PreferredBase() {
  const char *xdg = std::getenv("XDG_RUNTIME_DIR");
  struct stat st;
  if (xdg && *xdg && stat(xdg, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
      (st.st_mode & 077) == 0)
    return xdg;
  const char *env = std::getenv("TMPDIR");
  return (env && *env) ? env : "/tmp";
}

// Removes the entries of the directory open as 'fd' (closed here) that are
// not directories; links are removed, never followed.
void RemoveEntries(int fd) {
  DIR *d = fdopendir(fd);
  if (!d) {
    close(fd);
    return;
  }
  while (dirent *e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    unlinkat(dirfd(d), e->d_name, 0);
  }
  closedir(d);
}

// The owner's process id in "kvasaver-<pid>-XXXXXX", or 0 when the name is
// not one of ours.
pid_t OwnerOf(const char *name) {
  if (std::strncmp(name, kDirPrefix, sizeof kDirPrefix - 1) != 0) return 0;
  const char *p = name + sizeof kDirPrefix - 1;
  char *end = nullptr;
  long pid = std::strtol(p, &end, 10);
  if (end == p || *end != '-' || std::strlen(end + 1) != 6 || pid <= 0) return 0;
  return pid_t(pid);
}

// Removes the private directories in 'base' that we own and whose process is
// gone; links and other users' entries are left alone.
void RemoveStaleDirectories(const std::string &base) {
  DIR *d = opendir(base.c_str());
  if (!d) return;
  while (dirent *e = readdir(d)) {
    pid_t owner = OwnerOf(e->d_name);
    if (owner == 0 || owner == getpid()) continue;
    if (kill(owner, 0) == 0 || errno != ESRCH) continue;
    int fd = openat(dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid()) {
      close(fd);
      continue;
    }
    RemoveEntries(fd);
    unlinkat(dirfd(d), e->d_name, AT_REMOVEDIR);
  }
  closedir(d);
}

void RemoveAtExit() { KvaRemovePrivateTempDirectory(); }

// Makes the private directory under 'base'; false when it cannot.
bool MakePrivateDirectory(const std::string &base) {
  std::string pattern = base;
  if (pattern.empty() || pattern.back() != '/') pattern += '/';
  pattern += kDirPrefix + std::to_string(getpid()) + "-XXXXXX";
  if (pattern.size() >= sizeof privateDir) return false;
  RemoveStaleDirectories(base);
  std::memcpy(privateDir, pattern.c_str(), pattern.size() + 1);
  if (!mkdtemp(privateDir)) {
    privateDir[0] = '\0';
    return false;
  }
  static bool guarded = false;
  if (!guarded) guarded = std::atexit(RemoveAtExit) == 0;
  return true;
}

// Where the next search for a free temporary name starts; the process id and
// the clock keep two processes from walking the same numbers.
UINT NextCandidate() {
  static std::atomic<UINT> next{UINT(getpid()) * 7919u + UINT(std::time(nullptr))};
  UINT n = next.fetch_add(1) & 0xffff;
  return n == 0 ? NextCandidate() : n;
}

// "<dir>/<up to three prefix characters><hex>.TMP"; 'dir' may already end in
// a separator.
std::string TempName(const char *dir, const char *prefix, UINT unique) {
  std::string name = dir;
  if (!name.empty() && name.back() != '/' && name.back() != '\\') name += '/';
  if (prefix) name.append(prefix, strnlen(prefix, 3));
  char hex[16];
  std::snprintf(hex, sizeof hex, "%X.TMP", unique & 0xffff);
  return name + hex;
}

}  // namespace

void KvaRemoveStaleTempDirectories() {
  std::string base = PreferredBase();
  RemoveStaleDirectories(base);
  if (base != "/tmp") RemoveStaleDirectories("/tmp");  // where a missing base sends us
}

const char *KvaPrivateTempDirectory() {
  std::string base = PreferredBase();
  if (privateDir[0] && base == privateBase) return privateDir;
  KvaRemovePrivateTempDirectory();  // the environment changed: start afresh
  // A base that does not exist or refuses us falls back to /tmp.
  if (!MakePrivateDirectory(base) && (base == "/tmp" || !MakePrivateDirectory("/tmp"))) return nullptr;
  privateBase = base;
  return privateDir;
}

void KvaRemovePrivateTempDirectory() {
  if (!privateDir[0]) return;
  int fd = open(privateDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) RemoveEntries(fd);
  rmdir(privateDir);
  privateDir[0] = '\0';
  privateBase.clear();
}

// Copies the temporary directory (the private one), with its trailing '/',
// into the buffer. Returns its length without the NUL, or, when it does not
// fit, the size needed including the NUL (the buffer is then left alone); 0
// when no directory can be made.
DWORD GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer) {
  const char *made = KvaPrivateTempDirectory();
  if (!made) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  std::string dir = made;
  dir += '/';
  if (!lpBuffer || nBufferLength <= dir.size()) return static_cast<DWORD>(dir.size() + 1);
  std::memcpy(lpBuffer, dir.c_str(), dir.size() + 1);
  return static_cast<DWORD>(dir.size());
}

// Forms a temporary file name in 'lpPathName' into 'lpTempFileName' (at least
// MAX_PATH bytes). With 'uUnique' 0 the file is also created, empty and new
// (O_EXCL, trying further numbers while names are taken); the number used is
// returned. Otherwise only the name is formed from the low 16 bits of
// 'uUnique', which is returned. 0 means failure (see GetLastError).
UINT GetTempFileNameA(LPCSTR lpPathName, LPCSTR lpPrefixString, UINT uUnique, LPSTR lpTempFileName) {
  if (!lpPathName || !lpTempFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (std::strlen(lpPathName) > MAX_PATH - 14) {
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return 0;
  }
  if (uUnique != 0) {
    std::string name = TempName(lpPathName, lpPrefixString, uUnique);
    std::memcpy(lpTempFileName, name.c_str(), name.size() + 1);
    return uUnique;
  }
  for (int attempt = 0; attempt < 0xffff; ++attempt) {
    UINT n = NextCandidate();
    std::string name = TempName(lpPathName, lpPrefixString, n);
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
      std::memcpy(lpTempFileName, name.c_str(), name.size() + 1);
      return n;
    }
    if (errno == EEXIST || errno == EINTR) continue;
    SetLastError((errno == ENOENT || errno == ENOTDIR) ? DWORD(ERROR_DIRECTORY)
                                                       : Win32ErrorFromErrno(errno));
    return 0;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}
