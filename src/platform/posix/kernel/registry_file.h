// The settings file behind the registry: where it lives, and its parsed form.
#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/posix/api/registry.h"

struct RegistryValue {
  DWORD type;
  std::vector<BYTE> data;  // REG_SZ data include their NUL
};

// Key paths and value names are kept in lower case ("hkey_local_machine\\software"),
// so that lookups ignore case as Win32 does.
struct RegistryContents {
  std::map<std::string, std::map<std::string, RegistryValue>> keys;  // key -> values
  std::set<std::string> paths;  // every key that exists: sections and their ancestors
};

// $KVA_REGISTRY, else $XDG_CONFIG_HOME/kvasaver/registry.ini, else
// ~/.config/kvasaver/registry.ini.
std::string RegistryFilePath();

// Parses the text of a settings file. Lines that cannot be understood are
// skipped; nothing in 'text' can make this fail.
RegistryContents ParseRegistryText(const std::string &text);

// The canonical (lower-case) form of a root key name, "hkey_local_machine"
// for "HKEY_LOCAL_MACHINE" or "HKLM"; empty for anything else.
std::string CanonicalRootName(const std::string &name);

// ASCII lower case.
std::string LowerCase(std::string s);

// UTF-8 text in the system's 8-bit code page (Windows-1252). Characters it
// lacks become '?'; bytes that are not UTF-8 are kept as they are.
std::string Utf8ToCodePage(const std::string &text);
