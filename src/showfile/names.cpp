// The user's and organisation's names from the registry, with fallbacks to
// the Windows drive's serial number and a fixed text (GetMachineName).
#include "showfile/names.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr DWORD kNameLength = 260;

// Reads the text value 'name' of 'key' into 'out' (kNameLength + 1 bytes);
// a missing or non-text value leaves 'out' as it was.
void ReadNameValue(HKEY key, LPCSTR name, char *out) {
  char value[kNameLength + 1];
  DWORD type = 0;
  DWORD length = kNameLength;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE *>(value), &length) !=
      ERROR_SUCCESS)
    return;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return;
  if (length >= kNameLength) length = kNameLength - 1;  // 260 bytes with the terminator
  value[length] = '\0';
  std::strcpy(out, value);
}

// Reads up to two values of a key of the local machine; nothing happens when
// the key does not open. A null value name is skipped.
void ReadMachineKey(LPCSTR path, LPCSTR ownerValue, char *owner, LPCSTR orgValue, char *organisation) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  if (ownerValue) ReadNameValue(key, ownerValue, owner);
  if (orgValue) ReadNameValue(key, orgValue, organisation);
  RegCloseKey(key);
}

}  // namespace

int GetMachineName(char *owner, char *organisation) {
  static const char kWindows[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
  static const char kWindowsNT[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  static const char kWinlogon[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
  owner[0] = '\0';
  organisation[0] = '\0';
  ReadMachineKey(kWindows, "RegisteredOwner", owner, "RegisteredOrganization", organisation);
  if (!owner[0] || !organisation[0])
    ReadMachineKey(kWindowsNT, "RegisteredOwner", owner, "RegisteredOrganization", organisation);
  if (!owner[0]) ReadMachineKey(kWinlogon, "DefaultUserName", owner, nullptr, nullptr);
  if (!owner[0]) ReadMachineKey(kWinlogon, "AltDefaultUserName", owner, nullptr, nullptr);
  char directory[MAX_PATH + 1];
  if (!owner[0] && GetWindowsDirectoryA(directory, MAX_PATH) > 0) {
    char root[8];
    std::sprintf(root, "%c:\\", directory[0]);
    DWORD serial = 0;  // an unreadable serial number is written as 0
    if (!GetVolumeInformationA(root, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0)) serial = 0;
    std::sprintf(owner, "User %lu", static_cast<unsigned long>(serial));
  }
  if (!owner[0]) std::strcpy(owner, "Unknown user");
  return owner[0] != '\0';
}
