// The temporary directory and temporary file names: GetTempPathA and
// GetTempFileNameA. The directory is $TMPDIR (when set and not empty) or /tmp.
#include <fcntl.h>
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

namespace {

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

// Copies the temporary directory, with its trailing '/', into the buffer.
// Returns its length without the NUL, or, when it does not fit, the size
// needed including the NUL (the buffer is then left alone).
DWORD GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer) {
  const char *env = std::getenv("TMPDIR");
  std::string dir = (env && *env) ? env : "/tmp";
  if (dir.back() != '/') dir += '/';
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
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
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
