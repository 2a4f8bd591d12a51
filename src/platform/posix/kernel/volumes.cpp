// The Windows directory and volumes: GetWindowsDirectoryA and
// GetVolumeInformationA. POSIX has neither drives nor a Windows directory, so
// the layer emulates one drive: the Windows directory is "C:\WINDOWS", and
// volume "C:\" is the root file system. Its serial number is folded from
// /etc/machine-id (stable for the installation), else from the root file
// system's statvfs f_fsid; it has no volume label.
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/posix/api/kernel.h"
#include "platform/posix/kernel/errors.h"
#include "platform/posix/kernel/oserror.h"

namespace {

constexpr char kWindowsDirectory[] = "C:\\WINDOWS";

// The 128-bit machine id XOR-folded into 32 bits; false when the file is
// missing or does not hold 32 hex digits.
bool SerialFromMachineId(DWORD *serial) {
  std::FILE *f = std::fopen("/etc/machine-id", "r");
  if (!f) return false;
  char text[64] = {};
  size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  if (n < 32) return false;
  DWORD folded = 0;
  for (int word = 0; word < 4; ++word) {
    DWORD v = 0;
    for (int i = 0; i < 8; ++i) {
      char c = text[word * 8 + i];
      int digit = (c >= '0' && c <= '9') ? c - '0'
                  : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                  : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
      if (digit < 0) return false;
      v = (v << 4) | DWORD(digit);
    }
    folded ^= v;
  }
  *serial = folded;
  return true;
}

// True for the one emulated root: "C:\" or "C:/" in either case, "\" or "/"
// (the root of the current drive), and null (the same).
bool IsEmulatedRoot(LPCSTR root) {
  if (!root) return true;
  if ((root[0] == '\\' || root[0] == '/') && root[1] == '\0') return true;
  return (root[0] == 'C' || root[0] == 'c') && root[1] == ':' &&
         (root[2] == '\\' || root[2] == '/') && root[3] == '\0';
}

// The type of the file system mounted on "/" from /proc/self/mounts (the last
// mount of "/" is the visible one); empty when it cannot be read.
std::string RootFileSystemType() {
  std::string type;
  std::FILE *f = std::fopen("/proc/self/mounts", "r");
  if (!f) return type;
  char line[1024];
  while (std::fgets(line, sizeof line, f)) {
    char device[256], mountPoint[256], fsType[64];
    if (std::sscanf(line, "%255s %255s %63s", device, mountPoint, fsType) == 3 &&
        std::strcmp(mountPoint, "/") == 0)
      type = fsType;
  }
  std::fclose(f);
  return type;
}

// Copies 'text' into an optional buffer of 'size' bytes; false when it is
// given and too small.
bool CopyOptional(const std::string &text, LPSTR out, DWORD size) {
  if (!out) return true;
  if (text.size() >= size) return false;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

}  // namespace

// Copies "C:\WINDOWS" into the buffer: its length without the NUL, or the
// size needed including the NUL when it does not fit (nothing is copied).
UINT GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize) {
  UINT length = sizeof kWindowsDirectory - 1;
  if (!lpBuffer || uSize <= length) return length + 1;
  std::memcpy(lpBuffer, kWindowsDirectory, length + 1);
  return length;
}

// Describes the emulated volume "C:\" (see the file header): an empty label,
// the serial number, the root file system's longest name component, the
// flags of a case-sensitive, case-preserving file system and the type from
// the mount table. Any other root fails with ERROR_PATH_NOT_FOUND ("C:" without
// the separator with ERROR_INVALID_NAME); a name buffer that is too small
// with ERROR_INSUFFICIENT_BUFFER. Every out-parameter may be null.
BOOL GetVolumeInformationA(LPCSTR lpRootPathName, LPSTR lpVolumeNameBuffer, DWORD nVolumeNameSize,
                           LPDWORD lpVolumeSerialNumber, LPDWORD lpMaximumComponentLength,
                           LPDWORD lpFileSystemFlags, LPSTR lpFileSystemNameBuffer,
                           DWORD nFileSystemNameSize) {
  if (!IsEmulatedRoot(lpRootPathName)) {
    bool bareDrive = lpRootPathName[0] && lpRootPathName[1] == ':' && lpRootPathName[2] == '\0';
    SetLastError(bareDrive ? ERROR_INVALID_NAME : ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  struct statvfs vfs;
  if (statvfs("/", &vfs) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  if (!CopyOptional("", lpVolumeNameBuffer, nVolumeNameSize) ||
      !CopyOptional(RootFileSystemType(), lpFileSystemNameBuffer, nFileSystemNameSize)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  if (lpVolumeSerialNumber) {
    DWORD serial;
    uint64_t fsid = vfs.f_fsid;
    if (!SerialFromMachineId(&serial)) serial = DWORD(fsid) ^ DWORD(fsid >> 32);
    *lpVolumeSerialNumber = serial;
  }
  if (lpMaximumComponentLength) *lpMaximumComponentLength = DWORD(vfs.f_namemax);
  if (lpFileSystemFlags) *lpFileSystemFlags = FILE_CASE_SENSITIVE_SEARCH | FILE_CASE_PRESERVED_NAMES;
  return TRUE;
}
