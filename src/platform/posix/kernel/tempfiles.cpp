// The temporary directory and temporary file names: GetTempPathA and
// GetTempFileNameA. The directory is the process's private one (tempdir.h).
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/posix/api/kernel.h"
#include "platform/posix/kernel/errors.h"
#include "platform/posix/kernel/oserror.h"
#include "platform/posix/kernel/tempdir.h"

namespace {

constexpr char kDirPrefix[] = "kvasaver-";
// The file inside a private directory that its process keeps locked (flock)
// for as long as it lives; a directory whose lock can be taken is stale.
constexpr char kLockName[] = ".lock";
// The longest private directory GetTempFileNameA still takes: its name, the
// '/' GetTempPathA adds, and room for the 8.3 file name within MAX_PATH.
constexpr size_t kLongestDirectory = MAX_PATH - 14 - 1;

// The private directory made by this process ("" = none), the bases it was
// chosen from, and the descriptor holding its lock (-1 = none).
char privateDir[PATH_MAX] = "";
std::string privateBases;
int lockFd = -1;

// Whether 'value' is an absolute path (relative ones are ignored: they would
// put the directory wherever the process happens to be).
bool Absolute(const char *value) { return value && value[0] == '/'; }

// Where the private directory may go, in order: $XDG_RUNTIME_DIR when it is
// an absolute directory of ours that only we may enter, $TMPDIR when it is
// absolute, and /tmp.
std::vector<std::string> Bases() {
  std::vector<std::string> bases;
  const char *xdg = std::getenv("XDG_RUNTIME_DIR");
  struct stat st;
  if (Absolute(xdg) && stat(xdg, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
      (st.st_mode & 077) == 0)
    bases.push_back(xdg);
  const char *env = std::getenv("TMPDIR");
  if (Absolute(env)) bases.push_back(env);
  if (bases.empty() || bases.back() != "/tmp") bases.push_back("/tmp");
  return bases;
}

std::string Joined(const std::vector<std::string> &bases) {
  std::string all;
  for (const std::string &b : bases) all += b + '\n';
  return all;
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

// Whether 'name' has the form "kvasaver-<digits>-XXXXXX" of our directories.
bool IsPrivateName(const char *name) {
  if (std::strncmp(name, kDirPrefix, sizeof kDirPrefix - 1) != 0) return false;
  const char *p = name + sizeof kDirPrefix - 1;
  const char *digits = p;
  while (*p >= '0' && *p <= '9') ++p;
  return p != digits && *p == '-' && std::strlen(p + 1) == 6;
}

// Removes the directory 'name' of 'base' (open as 'baseFd') when it is a real
// directory of ours whose lock nobody holds. A directory without a lock file
// is left alone: it is being made, or its owner's life cannot be judged.
void RemoveIfStale(int baseFd, const char *name) {
  int fd = openat(baseFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  int lock = -1;
  if (fstat(fd, &st) == 0 && st.st_uid == geteuid())
    lock = openat(fd, kLockName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0) {
    if (lock >= 0) close(lock);
    close(fd);
    return;
  }
  // The lock is held until everything is gone, so a player that takes it
  // afterwards finds its lock file unlinked and starts again elsewhere.
  RemoveEntries(fd);
  unlinkat(baseFd, name, AT_REMOVEDIR);
  close(lock);
}

// Removes the stale private directories in 'base' (see RemoveIfStale); links
// and other users' entries are left alone.
void RemoveStaleDirectories(const std::string &base) {
  DIR *d = opendir(base.c_str());
  if (!d) return;
  while (dirent *e = readdir(d))
    if (IsPrivateName(e->d_name)) RemoveIfStale(dirfd(d), e->d_name);
  closedir(d);
}

void RemoveAtExit() { KvaRemovePrivateTempDirectory(); }

// Creates and locks the lock file of the directory just made in privateDir;
// false when a stale-directory sweep took it first (the directory is then
// gone or going).
bool LockPrivateDirectory() {
  std::string path = std::string(privateDir) + '/' + kLockName;
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat st;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || fstat(fd, &st) != 0 || st.st_nlink == 0) {
    close(fd);
    return false;
  }
  lockFd = fd;
  return true;
}

// Makes and locks the private directory under 'base'; false when it cannot,
// or when the directory would be too long for the temporary file names.
bool MakePrivateDirectory(const std::string &base) {
  std::string pattern = base;
  if (pattern.empty() || pattern.back() != '/') pattern += '/';
  pattern += kDirPrefix + std::to_string(getpid()) + "-XXXXXX";
  if (pattern.size() > kLongestDirectory || pattern.size() >= sizeof privateDir) return false;
  RemoveStaleDirectories(base);
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::memcpy(privateDir, pattern.c_str(), pattern.size() + 1);
    if (!mkdtemp(privateDir)) break;
    if (LockPrivateDirectory()) {
      static bool guarded = false;
      if (!guarded) guarded = std::atexit(RemoveAtExit) == 0;
      return true;
    }
    int fd = open(privateDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) RemoveEntries(fd);
    rmdir(privateDir);
  }
  privateDir[0] = '\0';
  return false;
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
  for (const std::string &base : Bases()) RemoveStaleDirectories(base);
}

const char *KvaPrivateTempDirectory() {
  std::vector<std::string> bases = Bases();
  std::string key = Joined(bases);
  if (privateDir[0] && key == privateBases) return privateDir;
  KvaRemovePrivateTempDirectory();  // the environment changed: start afresh
  // A base that does not exist, refuses us or is too long gives way to the next.
  for (const std::string &base : bases) {
    if (!MakePrivateDirectory(base)) continue;
    privateBases = key;
    return privateDir;
  }
  return nullptr;
}

void KvaRemovePrivateTempDirectory() {
  if (!privateDir[0]) return;
  int fd = open(privateDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) RemoveEntries(fd);
  rmdir(privateDir);
  if (lockFd >= 0) close(lockFd);  // released only once the directory is gone
  lockFd = -1;
  privateDir[0] = '\0';
  privateBases.clear();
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
