// Reading the registry's settings file. Its form, one line each:
//   ; comment            (also '#'; blank lines are ignored)
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Example]   a key (roots: HKEY_CURRENT_USER
//                        or HKCU, HKEY_LOCAL_MACHINE or HKLM, HKEY_CLASSES_ROOT
//                        or HKCR, HKEY_USERS or HKU)
//   "Name"="text"        REG_SZ; \" and \\ escape inside the quotes
//   "Name"=dword:1f      REG_DWORD, 1 to 8 hex digits
//   "Name"=hex:01,a0,ff  REG_BINARY, comma-separated bytes (may be empty)
//   @=...                the key's default (unnamed) value
// Whitespace around the parts and a trailing comment are allowed. A damaged
// line is skipped; after a damaged key line, values are skipped up to the
// next good key line. The file is UTF-8; texts are stored in Windows-1252.
#include "platform/posix/kernel/registry_file.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/posix/kernel/codepage.h"

namespace {

const char *SkipSpace(const char *p) {
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

// True when nothing but whitespace and perhaps a comment is left.
bool AtLineEnd(const char *p) {
  p = SkipSpace(p);
  return *p == '\0' || *p == ';' || *p == '#';
}

// Reads a quoted text at 'p' (which points at the opening quote) into 'out'
// and returns the position after the closing quote, null when unterminated.
const char *ParseQuoted(const char *p, std::string *out) {
  ++p;
  out->clear();
  while (*p && *p != '"') {
    if (*p == '\\' && (p[1] == '"' || p[1] == '\\')) ++p;
    *out += *p++;
  }
  return *p == '"' ? p + 1 : nullptr;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "dword:..." after the prefix: 1 to 8 hex digits.
bool ParseDword(const char *p, RegistryValue *value) {
  DWORD v = 0;
  int digits = 0;
  for (; HexDigit(*p) >= 0; ++p, ++digits) v = (v << 4) | DWORD(HexDigit(*p));
  if (digits == 0 || digits > 8 || !AtLineEnd(p)) return false;
  value->type = REG_DWORD;
  value->data = {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
  return true;
}

// "hex:..." after the prefix: bytes of 1 or 2 hex digits between commas.
bool ParseHex(const char *p, RegistryValue *value) {
  value->type = REG_BINARY;
  value->data.clear();
  p = SkipSpace(p);
  if (AtLineEnd(p)) return true;
  for (;;) {
    int hi = HexDigit(*p), lo = hi >= 0 ? HexDigit(p[1]) : -1;
    if (hi < 0) return false;
    value->data.push_back(BYTE(lo >= 0 ? hi * 16 + lo : hi));
    p = SkipSpace(p + (lo >= 0 ? 2 : 1));
    if (AtLineEnd(p)) return true;
    if (*p != ',') return false;
    p = SkipSpace(p + 1);
  }
}

// The value after '=': a quoted text, dword: or hex:.
bool ParseData(const char *p, RegistryValue *value) {
  p = SkipSpace(p);
  if (*p == '"') {
    std::string text;
    const char *end = ParseQuoted(p, &text);
    if (!end || !AtLineEnd(end)) return false;
    std::string stored = Utf8ToCodePage(text);
    value->type = REG_SZ;
    value->data.assign(stored.begin(), stored.end());
    value->data.push_back(0);
    return true;
  }
  if (std::strncmp(p, "dword:", 6) == 0) return ParseDword(p + 6, value);
  if (std::strncmp(p, "hex:", 4) == 0) return ParseHex(p + 4, value);
  return false;
}

// A value line: "Name"=data or @=data.
bool ParseValueLine(const char *p, std::string *name, RegistryValue *value) {
  if (*p == '@') {
    name->clear();
    ++p;
  } else if (*p == '"') {
    p = ParseQuoted(p, name);
    if (!p) return false;
  } else {
    return false;
  }
  p = SkipSpace(p);
  if (*p != '=') return false;
  return ParseData(p + 1, value);
}

// "[ROOT\A\B]" -> "hkey_...\a\b"; empty when damaged. A trailing '\' is
// allowed, empty components are not.
std::string ParseSection(const char *p) {
  const char *close = std::strrchr(p, ']');
  if (!close || !AtLineEnd(close + 1)) return "";
  std::string inner(p + 1, close);
  while (!inner.empty() && (inner.back() == ' ' || inner.back() == '\t')) inner.pop_back();
  size_t start = inner.find_first_not_of(" \t");
  if (start == std::string::npos) return "";
  inner = inner.substr(start);
  if (inner.size() > 1 && inner.back() == '\\') inner.pop_back();
  size_t slash = inner.find('\\');
  std::string root = CanonicalRootName(inner.substr(0, slash));
  if (root.empty()) return "";
  if (slash == std::string::npos) return root;
  std::string rest = inner.substr(slash + 1);
  if (rest.empty() || rest.front() == '\\' || rest.find("\\\\") != std::string::npos) return "";
  return root + "\\" + LowerCase(Utf8ToCodePage(rest));
}

void AddPathWithAncestors(RegistryContents *contents, const std::string &path) {
  for (size_t at = path.find('\\'); at != std::string::npos; at = path.find('\\', at + 1))
    contents->paths.insert(path.substr(0, at));
  contents->paths.insert(path);
}

}  // namespace

std::string LowerCase(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

std::string CanonicalRootName(const std::string &name) {
  std::string n = LowerCase(name);
  if (n == "hkey_current_user" || n == "hkcu") return "hkey_current_user";
  if (n == "hkey_local_machine" || n == "hklm") return "hkey_local_machine";
  if (n == "hkey_classes_root" || n == "hkcr") return "hkey_classes_root";
  if (n == "hkey_users" || n == "hku") return "hkey_users";
  return "";
}

// Decodes one UTF-8 sequence at a time; a byte that does not start a valid
// sequence (or a sequence for a surrogate or beyond U+10FFFF) passes through.
std::string Utf8ToCodePage(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = 0;
    size_t used = KvaUtf8Decode(text.data() + i, text.size() - i, &cp);
    if (used == 0) {
      out += text[i++];
      continue;
    }
    out += KvaCodePageByte(cp);
    i += used;
  }
  return out;
}

std::string RegistryFilePath() {
  const char *explicitPath = std::getenv("KVA_REGISTRY");
  if (explicitPath && *explicitPath) return explicitPath;
  const char *xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/kvasaver/registry.ini";
  std::string home;
  const char *env = std::getenv("HOME");
  if (env && *env) {
    home = env;
  } else {
    struct passwd pw, *found = nullptr;
    char buffer[16384];
    if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found) home = found->pw_dir;
  }
  return home + "/.config/kvasaver/registry.ini";
}

RegistryContents ParseRegistryText(const std::string &text) {
  RegistryContents contents;
  std::string section;  // empty: values are skipped
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find('\0') != std::string::npos) continue;
    const char *p = SkipSpace(line.c_str());
    if (AtLineEnd(p)) continue;
    if (*p == '[') {
      section = ParseSection(p);
      if (!section.empty()) {
        AddPathWithAncestors(&contents, section);
        contents.keys[section];
      }
      continue;
    }
    std::string name;
    RegistryValue value;
    if (!section.empty() && ParseValueLine(p, &name, &value))
      contents.keys[section][LowerCase(Utf8ToCodePage(name))] = value;
  }
  return contents;
}
