// Translation of errno values into the Win32 error codes of GetLastError.
#include "platform/posix/kernel/oserror.h"

#include <cerrno>

#include "platform/posix/api/kernel.h"
#include "platform/posix/kernel/errors.h"

// Maps an errno value to a Win32 error through one switch without touching any state, so callers
// can pass the result on or store it with the setter below. Several errno values share one result,
// so the original errno cannot be recovered from it.
DWORD Win32ErrorFromErrno(int err) {
  switch (err) {
    case 0: return NO_ERROR;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    // Opening a directory for writing gives EISDIR, which Win32 reports as denied access.
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EBUSY:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    default: return ERROR_ACCESS_DENIED;
  }
}

// Passing 0 stores NO_ERROR, which wipes the calling thread's earlier error.
void SetLastErrorFromErrno(int err) { SetLastError(Win32ErrorFromErrno(err)); }
