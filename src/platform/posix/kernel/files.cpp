// The old-style file calls: _lopen, _lcreat, _llseek, _lread, _lwrite, _lclose
// and DeleteFileA. An HFILE is a handle of the one handle table (kind HK_FILE)
// that owns an OS file descriptor, so a closed HFILE is refused, never reused.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/api/kernel.h"
#include "platform/posix/kernel/errors.h"
#include "platform/posix/kernel/handles.h"
#include "platform/posix/kernel/oserror.h"

namespace {

struct OpenFile {
  int fd;
};

// The descriptor behind a live HFILE, -1 (with ERROR_INVALID_HANDLE) for
// anything else.
int DescriptorOf(HFILE hFile) {
  auto *file = static_cast<OpenFile *>(HandleGet(static_cast<uint32_t>(hFile), HK_FILE));
  if (!file) {
    SetLastError(ERROR_INVALID_HANDLE);
    return -1;
  }
  return file->fd;
}

// Wraps an open descriptor into an HFILE; closes it when no handle can be had.
HFILE WrapDescriptor(int fd) {
  auto *file = new OpenFile{fd};
  uint32_t value = HandleCreate(HK_FILE, file, false);
  if (value == 0) {
    delete file;
    close(fd);
    SetLastError(ERROR_TOO_MANY_OPEN_FILES);
    return HFILE_ERROR;
  }
  return static_cast<HFILE>(value);
}

// Opens 'path' with 'flags'; directories are refused as Win32 refuses them.
HFILE OpenPath(LPCSTR path, int flags, mode_t mode) {
  if (!path || !*path) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return HFILE_ERROR;
  }
  int fd = open(path, flags | O_CLOEXEC | O_NOCTTY, mode);
  if (fd < 0) {
    SetLastErrorFromErrno(errno);
    return HFILE_ERROR;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return HFILE_ERROR;
  }
  return WrapDescriptor(fd);
}

}  // namespace

// Opens an existing file for reading (OF_READ), writing (OF_WRITE) or both
// (OF_READWRITE), positioned at its start; the OF_SHARE_* bits are accepted
// and have no effect, since POSIX files are not locked against each other.
HFILE _lopen(LPCSTR lpPathName, int iReadWrite) {
  int flags;
  switch (iReadWrite & 0x3) {
    case OF_READ: flags = O_RDONLY; break;
    case OF_WRITE: flags = O_WRONLY; break;
    case OF_READWRITE: flags = O_RDWR; break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return HFILE_ERROR;
  }
  return OpenPath(lpPathName, flags, 0);
}

// Creates 'lpPathName' as a new empty file open for reading and writing. A
// file already there is replaced, never written through: its name is removed
// and a new file is made exclusively without following links, so a planted
// symbolic or hard link leaves its target untouched (and a name another user
// owns in a sticky directory makes the call fail). The new file is private
// to the user (0600; 0400 with attribute bit 0, read-only for later opens);
// the hidden and system bits have no POSIX meaning and are ignored.
HFILE _lcreat(LPCSTR lpPathName, int iAttribute) {
  mode_t mode = (iAttribute & 1) ? 0400 : 0600;
  constexpr int kCreate = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
  HFILE file = OpenPath(lpPathName, kCreate, mode);
  struct stat st;
  if (file == HFILE_ERROR && lpPathName && *lpPathName && lstat(lpPathName, &st) == 0 && !S_ISDIR(st.st_mode)) {
    if (unlink(lpPathName) != 0) {
      SetLastErrorFromErrno(errno);
      return HFILE_ERROR;
    }
    file = OpenPath(lpPathName, kCreate, mode);
  }
  return file;
}

// Moves the file pointer and returns its new position. A position before the
// start, or one beyond what a LONG can hold, fails and leaves it unchanged.
LONG _llseek(HFILE hFile, LONG lOffset, int iOrigin) {
  int fd = DescriptorOf(hFile);
  if (fd < 0) return HFILE_ERROR;
  off_t base;
  switch (iOrigin) {
    case FILE_BEGIN: base = 0; break;
    case FILE_CURRENT: base = lseek(fd, 0, SEEK_CUR); break;
    case FILE_END: {
      struct stat st;
      base = fstat(fd, &st) == 0 ? st.st_size : -1;  // lseek(SEEK_END) would move the pointer
      break;
    }
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return HFILE_ERROR;
  }
  if (base < 0) {
    SetLastErrorFromErrno(errno);
    return HFILE_ERROR;
  }
  off_t target = base + lOffset;
  if (target < 0 || target > 0x7fffffff) {
    SetLastError(target < 0 ? ERROR_NEGATIVE_SEEK : ERROR_INVALID_PARAMETER);
    return HFILE_ERROR;
  }
  if (lseek(fd, target, SEEK_SET) < 0) {
    SetLastErrorFromErrno(errno);
    return HFILE_ERROR;
  }
  return static_cast<LONG>(target);
}

// Reads up to 'uBytes' bytes; fewer only at the end of the file. Returns the
// count, or HFILE_ERROR (as UINT) when the handle or the read fails.
UINT _lread(HFILE hFile, LPVOID lpBuffer, UINT uBytes) {
  int fd = DescriptorOf(hFile);
  if (fd < 0) return static_cast<UINT>(HFILE_ERROR);
  if (uBytes > 0x7fffffff) uBytes = 0x7fffffff;  // keep the count apart from HFILE_ERROR
  auto *out = static_cast<unsigned char *>(lpBuffer);
  UINT done = 0;
  while (done < uBytes) {
    ssize_t n = read(fd, out + done, uBytes - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SetLastErrorFromErrno(errno);
      return static_cast<UINT>(HFILE_ERROR);
    }
    if (n == 0) break;
    done += static_cast<UINT>(n);
  }
  return done;
}

// Writes all 'uBytes' bytes at the file pointer; returns the count, or
// HFILE_ERROR (as UINT) when the handle is bad or not everything was written.
UINT _lwrite(HFILE hFile, LPCSTR lpBuffer, UINT uBytes) {
  int fd = DescriptorOf(hFile);
  if (fd < 0) return static_cast<UINT>(HFILE_ERROR);
  if (uBytes > 0x7fffffff) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return static_cast<UINT>(HFILE_ERROR);
  }
  UINT done = 0;
  while (done < uBytes) {
    ssize_t n = write(fd, lpBuffer + done, uBytes - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      SetLastErrorFromErrno(n < 0 ? errno : ENOSPC);
      return static_cast<UINT>(HFILE_ERROR);
    }
    done += static_cast<UINT>(n);
  }
  return done;
}

// Closes the file; 0 on success, HFILE_ERROR for a handle that is not open.
HFILE _lclose(HFILE hFile) {
  auto *file = static_cast<OpenFile *>(HandleRelease(static_cast<uint32_t>(hFile), HK_FILE));
  if (!file) {
    SetLastError(ERROR_INVALID_HANDLE);
    return HFILE_ERROR;
  }
  int rc = close(file->fd);
  delete file;
  if (rc != 0 && errno != EINTR) {
    SetLastErrorFromErrno(errno);
    return HFILE_ERROR;
  }
  return 0;
}

// Removes a file (never a directory: that is ERROR_ACCESS_DENIED).
BOOL DeleteFileA(LPCSTR lpFileName) {
  if (!lpFileName || !*lpFileName) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  if (unlink(lpFileName) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}
