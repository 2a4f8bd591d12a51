// The registry over its settings file: RegOpenKeyA, RegOpenKeyExA,
// RegQueryValueExA, RegCloseKey, the file's syntax and the owner fallback.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "platform/posix/testing.h"
#include "platform/win32.h"
#include "platform/kernel_test_dir.h"

namespace {

// Checks the registry functions against a settings file that the tests write themselves. The
// fixture points KVA_REGISTRY into its scratch directory, Write replaces the file, and Read does
// one open, query and close and hands back status, type and raw bytes. Tests that need a handle to
// live across several steps call the Reg functions directly. The variable belongs to the whole
// process, so it is set after the scratch directory exists and removed before that goes.
// AccountName works out independently what the owner fallback should return.
const char kWindowsKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
const char kNtKey[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// SetUp only chooses the file's path. The file does not exist until a test calls Write.
class Registry : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    file_ = Path("registry.ini");
    // The final 1 overwrites an inherited value, so a developer's own settings file is not read by
    // accident.
    setenv("KVA_REGISTRY", file_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("KVA_REGISTRY");
    ScratchDir::TearDown();
  }
  // The temporary stream is closed at the end of the statement, so the text is in the file before
  // the next registry call. Truncation makes each call replace the whole content.
  void Write(const std::string &text) { std::ofstream(file_, std::ios::binary | std::ios::trunc) << text; }

  // Opens 'path' of 'root', reads 'name' into a 260-byte buffer; the status.
  LONG Read(HKEY root, const char *path, const char *name, DWORD *type, std::string *data) {
    HKEY key;
    LONG status = RegOpenKeyExA(root, path, 0, KEY_READ, &key);
    // A missing key and a missing value both come back as ERROR_FILE_NOT_FOUND, so callers cannot
    // tell them apart. On failure here type and data keep their old contents.
    if (status != ERROR_SUCCESS) return status;
    BYTE buffer[260];
    DWORD size = sizeof buffer;
    status = RegQueryValueExA(key, name, nullptr, type, buffer, &size);
    // The size includes a string's terminating NUL, which is why the expected texts in the tests
    // end in an explicit \0.
    if (status == ERROR_SUCCESS) data->assign(reinterpret_cast<char *>(buffer), size);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    return status;
  }

  std::string file_;
};

// The owner fallback as the account database gives it.
std::string AccountName() {
  struct passwd *pw = getpwuid(getuid());
  if (!pw) return "";
  std::string gecos = pw->pw_gecos ? pw->pw_gecos : "";
  // The full name ends at the first comma: "Ann Example,Room 1" gives "Ann Example". Without a
  // comma find returns npos and the whole text stays.
  gecos = gecos.substr(0, gecos.find(','));
  return gecos.empty() ? pw->pw_name : gecos;
}

}  // namespace

TEST_F(Registry, ValueTypesSizesAndData) {
  // After C++ unescaping, the file has single backslashes in key lines but doubled ones inside
  // quoted values, where the backslash is the escape character.
  Write("; settings\n"
        "[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n"
        "\"ScreenSaveUsePassword\"=dword:00000001\n"
        "\"Wallpaper\"=\"C:\\\\WINDOWS\\\\Clouds.bmp\"\n"
        "\"Pattern\"=hex:01,a0,FF\n"
        "\"Empty\"=\"\"\n"
        "\"NoBytes\"=hex:\n"
        "@=\"default\"\n");
  // Expected strings with a NUL inside need an explicit length. The dword 1 is stored low byte
  // first as 01 00 00 00, and the wallpaper path is 21 characters plus NUL, hence 22. An empty
  // name and a null name both mean the default value, written as @ in the file.
  struct Case {
    const char *name;
    DWORD type;
    std::string data;
  } cases[] = {
      {"ScreenSaveUsePassword", REG_DWORD, std::string("\1\0\0\0", 4)},
      {"wallpaper", REG_SZ, std::string("C:\\WINDOWS\\Clouds.bmp\0", 22)},
      {"Pattern", REG_BINARY, "\x01\xa0\xff"},
      {"Empty", REG_SZ, std::string(1, '\0')},
      {"NoBytes", REG_BINARY, ""},
      {"", REG_SZ, std::string("default\0", 8)},
      {nullptr, REG_SZ, std::string("default\0", 8)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    // No case expects 99, so a query that leaves the type unset is caught.
    DWORD type = 99;
    std::string data;
    // The path differs in case from the key line in the file, as "wallpaper" does from its value
    // name; lookups ignore case.
    ASSERT_EQ(Read(HKEY_CURRENT_USER, "control panel\\DESKTOP", c.name, &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(data, c.data);
  }
}

TEST_F(Registry, SizeQueriesAndShortBuffers) {
  Write("[HKLM\\Software\\Test]\n\"Name\"=\"abcdef\"\n\"Number\"=dword:12345678\n");
  HKEY key;
  ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\TEST", &key), ERROR_SUCCESS);
  DWORD type = 0, size = 0;
  // With a null buffer the call is a pure size query: it succeeds and stores the size needed.
  EXPECT_EQ(RegQueryValueExA(key, "Name", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 7u);  // the NUL counts
  EXPECT_EQ(type, DWORD(REG_SZ));
  BYTE buffer[8];
  std::memset(buffer, '#', sizeof buffer);
  // One byte short of "abcdef" plus NUL. The call must fail but still report 7, so that a caller
  // can retry with a larger buffer.
  size = 6;
  EXPECT_EQ(RegQueryValueExA(key, "Name", nullptr, nullptr, buffer, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 7u);
  size = 3;
  EXPECT_EQ(RegQueryValueExA(key, "Number", nullptr, &type, buffer, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 4u);
  // The '#' filling is still there, so neither short read wrote a partial value.
  EXPECT_EQ(buffer[0], '#');
  size = 4;
  EXPECT_EQ(RegQueryValueExA(key, "Number", nullptr, &type, buffer, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, DWORD(REG_DWORD));
  // The bytes arrive as 78 56 34 12. The top byte is widened to DWORD first, since shifting a
  // value of 0x80 or more by 24 would not fit an int.
  EXPECT_EQ(buffer[0] | buffer[1] << 8 | buffer[2] << 16 | DWORD(buffer[3]) << 24, 0x12345678u);
  // A buffer without a size pointer is refused, because its capacity is unknown.
  EXPECT_EQ(RegQueryValueExA(key, "Name", nullptr, &type, buffer, nullptr), ERROR_INVALID_PARAMETER);
  DWORD reserved = 0;
  EXPECT_EQ(RegQueryValueExA(key, "Name", &reserved, &type, nullptr, &size), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, &type, buffer, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(Registry, KeysExistOnlyWhereTheFileHasThem) {
  // The single key line also brings its parents into being, so A and A\B can be opened though no
  // line names them.
  Write("[HKEY_CURRENT_USER\\A\\B\\C]\n\"V\"=dword:1\n");
  // One trailing backslash is tolerated, while a leading or doubled one is a malformed path and
  // not just a missing key. The empty path opens the root itself.
  struct Case {
    HKEY root;
    const char *path;
    LONG status;
  } cases[] = {
      {HKEY_CURRENT_USER, "A\\B\\C", ERROR_SUCCESS},      {HKEY_CURRENT_USER, "a\\b", ERROR_SUCCESS},
      {HKEY_CURRENT_USER, "A\\B\\C\\", ERROR_SUCCESS},    {HKEY_CURRENT_USER, "A\\B\\C\\D", ERROR_FILE_NOT_FOUND},
      {HKEY_CURRENT_USER, "A\\X", ERROR_FILE_NOT_FOUND},  {HKEY_LOCAL_MACHINE, "A\\B\\C", ERROR_FILE_NOT_FOUND},
      {HKEY_CURRENT_USER, "\\A", ERROR_BAD_PATHNAME},     {HKEY_CURRENT_USER, "A\\\\B", ERROR_BAD_PATHNAME},
      {HKEY_CURRENT_USER, "", ERROR_SUCCESS},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    // Starts as a non-null junk value, so the check for null below proves that a failed open
    // clears the handle.
    HKEY key = HKEY(uintptr_t(1));
    EXPECT_EQ(RegOpenKeyExA(c.root, c.path, 0, KEY_READ, &key), c.status);
    if (c.status == ERROR_SUCCESS) {
      EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    } else {
      EXPECT_EQ(key, nullptr);
    }
  }
  // Relative opens from an open key, and RegOpenKeyA's "same handle" rule.
  HKEY a, c, same;
  ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "A", &a), ERROR_SUCCESS);
  // The path is taken relative to the open key, so this reaches A\B\C.
  ASSERT_EQ(RegOpenKeyA(a, "b\\c", &c), ERROR_SUCCESS);
  DWORD type, size = 0;
  EXPECT_EQ(RegQueryValueExA(c, "v", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(RegOpenKeyA(a, nullptr, &same), ERROR_SUCCESS);
  EXPECT_EQ(same, a);
  // There are two closes for three variables, because same is the handle a and not a second one.
  RegCloseKey(c);
  RegCloseKey(a);
}

TEST_F(Registry, ClosedAndForeignHandlesAreRefused) {
  Write("[HKEY_CURRENT_USER\\K]\n\"V\"=dword:1\n");
  // Compared as a difference, so keys that are already open elsewhere do not matter.
  size_t liveBefore = KvaTestLiveHandles(HK_KEY);
  HKEY key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "K", 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(KvaTestLiveHandles(HK_KEY), liveBefore + 1);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_EQ(KvaTestLiveHandles(HK_KEY), liveBefore);
  DWORD size = 0;
  HKEY other;
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegQueryValueExA(key, "V", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegOpenKeyExA(key, "", 0, KEY_READ, &other), ERROR_INVALID_HANDLE);
  // A live handle of another kind must be refused by its type and not merely for being unknown.
  HGLOBAL memory = GlobalAlloc(GHND, 4);
  EXPECT_EQ(RegCloseKey(HKEY(memory)), ERROR_INVALID_HANDLE);
  GlobalFree(memory);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "K", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
  // The predefined roots are not opened by the caller, yet closing one reports success.
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

TEST_F(Registry, DamagedLinesAreSkipped) {
  // Each entry breaks one rule, such as nine hex digits in a dword, an empty hex item or text
  // after the closing quote. The last one needs its length of 12, as the NUL inside would
  // otherwise end the string early.
  const std::string damaged[] = {
      "\"Bad\"=dword:123456789",  "\"Bad\"=dword:",        "\"Bad\"=dword:12g4",
      "\"Bad\"=hex:1,,2",         "\"Bad\"=hex:zz",        "\"Bad\"=\"unterminated",
      "\"Bad\"=\"text\" junk",    "\"Bad\"",               "Bad=\"bare name\"",
      "\"Bad\"=qword:1",          "[HKEY_NOWHERE\\X]",     "[HKEY_CURRENT_USER\\Y",
      "[HKEY_CURRENT_USER\\\\Z]", "=\"no name\"",          std::string("\"Bad\"=\"nul\0\"", 12),
  };
  for (const std::string &line : damaged) {
    SCOPED_TRACE(line.c_str());
    // The damaged line stands between two good ones, which shows that reading goes on behind it.
    Write(std::string("[HKEY_CURRENT_USER\\K]\n\"Before\"=dword:1\n") + line +
          "\n\"After\"=dword:2  ; trailing comment\n");
    DWORD type;
    std::string data;
    EXPECT_EQ(Read(HKEY_CURRENT_USER, "K", "Before", &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(Read(HKEY_CURRENT_USER, "K", "Bad", &type, &data), ERROR_FILE_NOT_FOUND);
    // After a damaged key line "After" no longer belongs to K, so it is looked for only when a
    // value line was damaged.
    if (line[0] != '[') {
      EXPECT_EQ(Read(HKEY_CURRENT_USER, "K", "After", &type, &data), ERROR_SUCCESS);
    }
  }
  // After a damaged key line its values go nowhere, not into the previous key.
  Write("[HKCU\\K]\n[HKEY_NOWHERE\\X]\n\"Stray\"=dword:1\n[HKCU\\K2]\n\"Kept\"=dword:1\n");
  DWORD type;
  std::string data;
  EXPECT_EQ(Read(HKEY_CURRENT_USER, "K", "Stray", &type, &data), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Read(HKEY_CURRENT_USER, "K2", "Kept", &type, &data), ERROR_SUCCESS);
}

TEST_F(Registry, WhitespaceCarriageReturnsEscapesAndLastDuplicateWins) {
  // Blanks around the key name and the separators are dropped, but the one inside "Spaced Key"
  // belongs to the name. Line ends are mixed on purpose, and a hex item may have a single digit:
  // "c" is 0c.
  Write("  [ HKEY_CURRENT_USER\\Spaced Key ]  \r\n"
        "\t\"Quote\\\"d\" =  \"say \\\"hi\\\"\"\r\n"
        "\"Dup\"=dword:1\n\"DUP\"=dword:2\n"
        "# comment\n"
        "\"Binary\" = hex: 0a , 0B,c\n");
  DWORD type;
  std::string data;
  ASSERT_EQ(Read(HKEY_CURRENT_USER, "Spaced Key", "quote\"d", &type, &data), ERROR_SUCCESS);
  // Eight characters, with the escaped quotes reduced to plain ones, plus the NUL.
  EXPECT_EQ(data, std::string("say \"hi\"\0", 9));
  ASSERT_EQ(Read(HKEY_CURRENT_USER, "Spaced Key", "Dup", &type, &data), ERROR_SUCCESS);
  // Value names ignore case, so "DUP" replaces "Dup" and the low byte is 2.
  EXPECT_EQ(data[0], 2);
  ASSERT_EQ(Read(HKEY_CURRENT_USER, "Spaced Key", "Binary", &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(data, "\x0a\x0b\x0c");
}

TEST_F(Registry, TextsAreStoredInTheEightBitCodePage) {
  // The file is UTF-8 and the result is single-byte: C3 A9 becomes E9 and E2 82 AC becomes 80.
  // That makes ten characters plus NUL, the 11 expected below.
  Write("[HKCU\\K]\n\"Name\"=\"Jos\xc3\xa9 \xe2\x82\xac \xe4\xb8\xad \xff\"\n");
  DWORD type;
  std::string data;
  ASSERT_EQ(Read(HKEY_CURRENT_USER, "K", "Name", &type, &data), ERROR_SUCCESS);
  // U+00E9 and U+20AC have single bytes, U+4E2D has none; a stray byte stays.
  EXPECT_EQ(data, std::string("Jos\xe9 \x80 ? \xff\0", 11));
}

TEST_F(Registry, FileIsReadAgainWhenItChanges) {
  Write("[HKCU\\K]\n\"V\"=dword:1\n");
  HKEY key;
  // This handle stays open while the file is rewritten below, so it must follow the key by name
  // and not hold on to the old content.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "K", 0, KEY_READ, &key), ERROR_SUCCESS);
  BYTE value[4];
  DWORD size = 4;
  EXPECT_EQ(RegQueryValueExA(key, "V", nullptr, nullptr, value, &size), ERROR_SUCCESS);
  EXPECT_EQ(value[0], 1);
  // Same size and, as on a file system with a coarse clock, the same time stamp.
  struct stat before;
  ASSERT_EQ(stat(file_.c_str(), &before), 0);
  Write("[HKCU\\K]\n\"V\"=dword:2\n");
  // Puts the old access and modification times back. With the length unchanged too, a reader that
  // compares just size and modification time would still return 1.
  struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, file_.c_str(), times, 0), 0);
  // The size is both input and output, so it is set to the buffer's capacity again before the
  // call.
  size = 4;
  EXPECT_EQ(RegQueryValueExA(key, "V", nullptr, nullptr, value, &size), ERROR_SUCCESS);
  EXPECT_EQ(value[0], 2);
  Write("[HKCU\\Other]\n");
  // An open handle whose key has left the file reports a deleted key, unlike a fresh open, which
  // would not find it.
  EXPECT_EQ(RegQueryValueExA(key, "V", nullptr, nullptr, value, &size), ERROR_KEY_DELETED);
  RegCloseKey(key);
  std::filesystem::remove(file_);
  // With no file at all, opening a key gives the ordinary "not found" and no separate file error.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Other", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, RegisteredOwnerFallsBackToTheAccount) {
  std::string account = AccountName();
  ASSERT_FALSE(account.empty());
  // The file exists but is empty, so a successful read below can come from the fallback alone.
  Write("");
  for (const char *path : {kWindowsKey, kNtKey}) {
    SCOPED_TRACE(path);
    DWORD type;
    std::string data;
    ASSERT_EQ(Read(HKEY_LOCAL_MACHINE, path, "RegisteredOwner", &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(type, DWORD(REG_SZ));
    EXPECT_EQ(data, account + '\0');
    // The fallback covers the owner's name but not its neighbour in the same key.
    EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, path, "RegisteredOrganization", &type, &data), ERROR_FILE_NOT_FOUND);
  }
  DWORD type;
  std::string data;
  EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon",
                 "DefaultUserName", &type, &data),
            ERROR_FILE_NOT_FOUND);
  // The same path under the user root has no fallback, so the root counts as well as the path.
  EXPECT_EQ(Read(HKEY_CURRENT_USER, kWindowsKey, "RegisteredOwner", &type, &data), ERROR_FILE_NOT_FOUND);
  // What the file says comes first.
  Write(std::string("[HKEY_LOCAL_MACHINE\\") + kNtKey + "]\n\"RegisteredOwner\"=\"Ann Example\"\n");
  ASSERT_EQ(Read(HKEY_LOCAL_MACHINE, kNtKey, "registeredowner", &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(data, std::string("Ann Example\0", 12));
  // The file names an owner for the NT key alone. The other key does not borrow it and still falls
  // back to the account.
  ASSERT_EQ(Read(HKEY_LOCAL_MACHINE, kWindowsKey, "RegisteredOwner", &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(data, account + '\0');
}

TEST_F(Registry, LocationFollowsTheXdgConfigHome) {
  // With the override gone, the file is looked for as kvasaver/registry.ini below XDG_CONFIG_HOME.
  unsetenv("KVA_REGISTRY");
  std::string config = Path("config");
  std::filesystem::create_directories(config + "/kvasaver");
  std::ofstream(config + "/kvasaver/registry.ini") << "[HKCU\\Xdg]\n\"V\"=dword:7\n";
  const char *oldXdg = std::getenv("XDG_CONFIG_HOME");
  // The value is copied because the setenv below may invalidate the pointer from getenv.
  // Afterwards that pointer only tells whether the variable was set.
  std::string saved = oldXdg ? oldXdg : "";
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  HKEY key;
  LONG status = RegOpenKeyExA(HKEY_CURRENT_USER, "Xdg", 0, KEY_READ, &key);
  // The environment is restored before the assertion, which would leave the function at once and
  // pass the changed variable on to later tests.
  if (oldXdg) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
  ASSERT_EQ(status, ERROR_SUCCESS);
  RegCloseKey(key);
}
