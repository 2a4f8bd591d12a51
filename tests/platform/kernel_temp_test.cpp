// Temporary directory and file names, the Windows directory and volumes:
// GetTempPathA, GetTempFileNameA, GetWindowsDirectoryA, GetVolumeInformationA.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "platform/posix/testing.h"
#include "platform/win32.h"
#include "platform/kernel_test_dir.h"

namespace {

// Sets or clears an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char *name, const char *value) : name_(name) {
    const char *old = std::getenv(name);
    hadOld_ = old != nullptr;
    if (old) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    if (hadOld_) setenv(name_, old_.c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char *name_;
  bool hadOld_;
  std::string old_;
};

using KernelTempFiles = ScratchDir;

}  // namespace

TEST(KernelTempPath, FromTmpdirWithTrailingSlashAndWin32Sizes) {
  struct Case {
    const char *tmpdir;
    const char *expected;
  } cases[] = {{"/var/scratch", "/var/scratch/"}, {"/var/scratch/", "/var/scratch/"}, {"", "/tmp/"}, {nullptr, "/tmp/"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tmpdir ? c.tmpdir : "(unset)");
    ScopedEnv env("TMPDIR", c.tmpdir);
    DWORD n = DWORD(std::strlen(c.expected));
    char buffer[MAX_PATH];
    EXPECT_EQ(GetTempPathA(sizeof buffer, buffer), n);
    EXPECT_STREQ(buffer, c.expected);
    std::strcpy(buffer, "untouched");
    EXPECT_EQ(GetTempPathA(n, buffer), n + 1);  // no room for the NUL: the size needed
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_EQ(GetTempPathA(0, nullptr), n + 1);
    EXPECT_EQ(GetTempPathA(n + 1, buffer), n);
  }
}

TEST_F(KernelTempFiles, UniqueZeroCreatesNewEmptyFilesWithDistinctNames) {
  std::set<std::string> names;
  for (int i = 0; i < 20; ++i) {
    char name[MAX_PATH];
    UINT n = GetTempFileNameA(dir_.c_str(), "MIDIFILE", 0, name);
    ASSERT_NE(n, 0u);
    char expected[MAX_PATH];
    std::snprintf(expected, sizeof expected, "%s/MID%X.TMP", dir_.c_str(), n);
    EXPECT_STREQ(name, expected);
    EXPECT_TRUE(std::filesystem::is_regular_file(name));
    EXPECT_EQ(std::filesystem::file_size(name), 0u);
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 20u);
}

TEST_F(KernelTempFiles, TakenNamesAreSkippedAndKeepTheirContents) {
  char name[MAX_PATH];
  UINT first = GetTempFileNameA(dir_.c_str(), "K", 0, name);
  ASSERT_NE(first, 0u);
  // Occupy the numbers that follow, where the next search will look.
  std::set<std::string> taken;
  for (UINT i = 1; i <= 40; ++i) {
    GetTempFileNameA(dir_.c_str(), "K", first + i, name);
    FILE *f = std::fopen(name, "w");
    ASSERT_NE(f, nullptr);
    std::fputs("keep", f);
    std::fclose(f);
    taken.insert(name);
  }
  for (int i = 0; i < 5; ++i) {
    ASSERT_NE(GetTempFileNameA(dir_.c_str(), "K", 0, name), 0u);
    EXPECT_EQ(taken.count(name), 0u) << name;
    EXPECT_EQ(std::filesystem::file_size(name), 0u);
  }
  for (const std::string &t : taken) EXPECT_EQ(std::filesystem::file_size(t), 4u) << t;
}

TEST_F(KernelTempFiles, NonZeroUniqueOnlyFormsTheName) {
  struct Case {
    const char *dirSuffix;
    const char *prefix;
    UINT unique;
    const char *name;
  } cases[] = {
      {"", "MIDI", 0x1a2b, "MID1A2B.TMP"}, {"/", "ab", 7, "ab7.TMP"},
      {"", nullptr, 0xffff, "FFFF.TMP"},   {"", "X", 0x12345, "X2345.TMP"},
  };
  for (const Case &c : cases) {
    std::string dir = dir_ + c.dirSuffix;
    char name[MAX_PATH];
    EXPECT_EQ(GetTempFileNameA(dir.c_str(), c.prefix, c.unique, name), c.unique);
    EXPECT_EQ(std::string(name), dir_ + "/" + c.name);
    EXPECT_FALSE(std::filesystem::exists(name));
  }
}

TEST_F(KernelTempFiles, FailuresLeaveNothingBehind) {
  char name[MAX_PATH];
  std::string missing = Path("missing");
  EXPECT_EQ(GetTempFileNameA(missing.c_str(), "MID", 0, name), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_DIRECTORY));
  std::string tooLong = "/" + std::string(MAX_PATH - 14, 'd');
  EXPECT_EQ(GetTempFileNameA(tooLong.c_str(), "MID", 0, name), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_BUFFER_OVERFLOW));
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

TEST(KernelVolumes, WindowsDirectoryAndItsSizes) {
  char buffer[MAX_PATH];
  EXPECT_EQ(GetWindowsDirectoryA(buffer, sizeof buffer), 10u);
  EXPECT_STREQ(buffer, "C:\\WINDOWS");
  std::strcpy(buffer, "kept");
  EXPECT_EQ(GetWindowsDirectoryA(buffer, 10), 11u);
  EXPECT_STREQ(buffer, "kept");
  EXPECT_EQ(GetWindowsDirectoryA(buffer, 11), 10u);
}

TEST(KernelVolumes, TheWindowsDriveIsTheRootFileSystem) {
  DWORD serial = 0, longest = 0, flags = 0;
  char label[32] = "#", type[32] = "#";
  ASSERT_TRUE(GetVolumeInformationA("C:\\", label, sizeof label, &serial, &longest, &flags, type, sizeof type));
  EXPECT_STREQ(label, "");
  EXPECT_GE(longest, 14u);
  EXPECT_EQ(flags & FILE_CASE_SENSITIVE_SEARCH, DWORD(FILE_CASE_SENSITIVE_SEARCH));
  EXPECT_GT(std::strlen(type), 0u);  // the root file system's type, from the mount table
  // Every name of the root gives the same, stable serial number.
  for (LPCSTR root : {LPCSTR(nullptr), LPCSTR("c:/"), LPCSTR("\\"), LPCSTR("/"), LPCSTR("C:\\")}) {
    DWORD again = ~serial;
    EXPECT_TRUE(GetVolumeInformationA(root, nullptr, 0, &again, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(again, serial);
  }
}

TEST(KernelVolumes, OtherRootsAndShortBuffersFail) {
  DWORD serial;
  struct Case {
    LPCSTR root;
    DWORD error;
  } cases[] = {{"D:\\", ERROR_PATH_NOT_FOUND}, {"C:\\WINDOWS\\", ERROR_PATH_NOT_FOUND},
               {"C:", ERROR_INVALID_NAME}, {"", ERROR_PATH_NOT_FOUND}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.root);
    EXPECT_FALSE(GetVolumeInformationA(c.root, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(GetLastError(), c.error);
  }
  char tiny[1];
  EXPECT_FALSE(GetVolumeInformationA("C:\\", nullptr, 0, &serial, nullptr, nullptr, tiny, sizeof tiny));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
}
