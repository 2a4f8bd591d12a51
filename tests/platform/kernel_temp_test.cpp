// Temporary directory and file names, the Windows directory and volumes:
// GetTempPathA, GetTempFileNameA, GetWindowsDirectoryA, GetVolumeInformationA.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/posix/kernel/tempdir.h"
#include "platform/posix/testing.h"
#include "platform/win32.h"
#include "platform/kernel_test_dir.h"

namespace {

// Sets or clears an environment variable for one scope.
class ScopedEnv {
 public:
  // The old value is copied before setenv, which may invalidate the pointer getenv returned. A
  // null value clears the variable, while "" sets it to empty.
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
  // Not copied, so the name must outlive this object; the tests pass literals.
  const char *name_;
  // Tells a variable that was unset from one set to an empty string, so the destructor can restore
  // either.
  bool hadOld_;
  std::string old_;
};

using KernelTempFiles = ScratchDir;

}  // namespace

// GetTempPathA names the process's private directory: under
// $XDG_RUNTIME_DIR when that is ours and closed to others, else under $TMPDIR,
// else /tmp (also when $TMPDIR does not exist); never the current directory.
TEST_F(KernelTempFiles, PathIsAPrivateDirectoryWithWin32Sizes) {
  std::string runtime = Path("runtime"), open = Path("open"), tmp = Path("tmp");
  ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(open.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
  std::string missing = Path("no/such/dir"), slashed = tmp + "/";
  // In the environment columns null means unset and "" means set but empty. The pointers refer to
  // the strings above, which must stay alive through the loop. The last column is the directory
  // expected to hold the private one.
  struct Case {
    const char *name;
    const char *xdg;
    const char *tmpdir;
    std::string base;
  } cases[] = {
      {"runtime directory", runtime.c_str(), tmp.c_str(), runtime},
      {"runtime directory open to others", open.c_str(), tmp.c_str(), tmp},
      {"TMPDIR", nullptr, tmp.c_str(), tmp},
      {"TMPDIR with a slash", "", slashed.c_str(), tmp},
      {"TMPDIR empty", nullptr, "", "/tmp"},
      {"neither", nullptr, nullptr, "/tmp"},
      {"TMPDIR missing", nullptr, missing.c_str(), "/tmp"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv xdg("XDG_RUNTIME_DIR", c.xdg);
    ScopedEnv env("TMPDIR", c.tmpdir);
    char buffer[MAX_PATH];
    DWORD n = GetTempPathA(sizeof buffer, buffer);
    ASSERT_GT(n, 0u);
    std::string got = buffer;
    ASSERT_EQ(got.back(), '/');
    // The slash is cut off because a path ending in one has an empty filename, and its parent
    // would be the private directory itself.
    std::filesystem::path dir = got.substr(0, got.size() - 1);
    EXPECT_EQ(dir.parent_path(), std::filesystem::path(c.base).lexically_normal());
    EXPECT_EQ(dir.filename().string().rfind("kvasaver-" + std::to_string(getpid()) + "-", 0), 0u) << dir;
    struct stat st;
    ASSERT_EQ(lstat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(GetTempPathA(sizeof buffer, buffer), n) << "the same directory again";
    EXPECT_EQ(std::string(buffer), got);
    std::strcpy(buffer, "untouched");
    // The result n leaves out the NUL, so a buffer of n bytes is one short; the call then returns
    // n + 1 and writes nothing.
    EXPECT_EQ(GetTempPathA(n, buffer), n + 1);  // no room for the NUL: the size needed
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_EQ(GetTempPathA(0, nullptr), n + 1);
    // While the directory exists the same one is handed out again, so it has to go before the next
    // case can get one under a different base.
    KvaRemovePrivateTempDirectory();
    EXPECT_FALSE(std::filesystem::exists(dir));
  }
}

// The player's start-up, and making the private directory, remove the stale
// ones of our own: named for a process that is gone, owned by us, real
// directories. A live owner's, a link (whose target stays whole) and names
// of others are left alone. The start-up makes no directory of its own.
TEST_F(KernelTempFiles, StaleDirectoriesOfDeadPlayersAreRemoved) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // _exit skips the exit handlers inherited from the test process, so the child cleans up nothing
  // on its parent's behalf.
  if (child == 0) _exit(0);
  // A child that has ended keeps its id until it is waited for, so this step is what makes the id
  // stale.
  ASSERT_EQ(waitpid(child, nullptr, 0), child);  // its id now names no process
  std::string dead = "kvasaver-" + std::to_string(child) + "-";
  // The parent of the test process is still running, so its id stands for a live owner.
  std::string live = "kvasaver-" + std::to_string(getppid()) + "-abcdef";
  std::string target = Path("target");
  ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
  std::ofstream(target + "/keep") << "mine";
  ScopedEnv xdg("XDG_RUNTIME_DIR", nullptr);
  ScopedEnv env("TMPDIR", dir_.c_str());
  for (bool startUp : {true, false}) {
    SCOPED_TRACE(startUp ? "start-up" : "first use");
    for (const std::string &d : {dead + "aaaaaa", live, std::string("kvasaver-x-aaaaaa"), std::string("other")}) {
      std::filesystem::create_directory(Path(d));
      std::ofstream(Path(d) + "/MID1.TMP") << "midi";
      // Removing the stale directory must delete this link, not follow it to the target. In the
      // second round the surviving directories already hold one and the call simply fails there.
      symlink((target + "/keep").c_str(), (Path(d) + "/link").c_str());
    }
    // The name fits a dead process, but it is a link and not a real directory, so the clean-up has
    // to pass it over.
    symlink(target.c_str(), Path(dead + "bbbbbb").c_str());
    if (startUp) {
      KvaRemoveStaleTempDirectories();
    } else {
      ASSERT_NE(KvaPrivateTempDirectory(), nullptr);
    }
    EXPECT_FALSE(std::filesystem::exists(Path(dead + "aaaaaa")));
    EXPECT_TRUE(std::filesystem::exists(Path(live + "/MID1.TMP")));
    EXPECT_TRUE(std::filesystem::exists(Path("kvasaver-x-aaaaaa/MID1.TMP")));
    EXPECT_TRUE(std::filesystem::exists(Path("other/MID1.TMP")));
    EXPECT_TRUE(std::filesystem::is_symlink(Path(dead + "bbbbbb")));
    std::ifstream in(target + "/keep");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "mine");
    bool ownMade = false;
    for (const auto &e : std::filesystem::directory_iterator(dir_))
      if (e.path().filename().string().rfind("kvasaver-" + std::to_string(getpid()) + "-", 0) == 0) ownMade = true;
    // Only the second round asks for a private directory, so only then may one with our own
    // process id appear.
    EXPECT_EQ(ownMade, !startUp);
    KvaRemovePrivateTempDirectory();
  }
}

// The clean-up removes the temporary files and the directory: called
// directly, in ExitProcess (the player's way out), and as the guard of a
// process that simply exits.
TEST_F(KernelTempFiles, CleanUpRemovesFilesAndDirectoryAtEveryExit) {
  ScopedEnv xdg("XDG_RUNTIME_DIR", nullptr);
  ScopedEnv env("TMPDIR", dir_.c_str());
  enum Way { kCalled, kExitProcess, kExit };
  for (Way way : {kCalled, kExitProcess, kExit}) {
    bool atExit = way != kCalled;
    SCOPED_TRACE(way == kCalled ? "called" : way == kExit ? "exit" : "ExitProcess");
    // The pipe carries the name of the temporary file out of the child, which is gone by the time
    // the parent checks it.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    // For a direct call there is no fork: child is set to 0 so that the test process runs the
    // block below itself, takes neither exit and goes on to read its own pipe.
    pid_t child = atExit ? fork() : 0;
    ASSERT_GE(child, 0);
    if (child == 0) {
      char directory[MAX_PATH], name[MAX_PATH] = "";
      if (GetTempPathA(MAX_PATH, directory)) GetTempFileNameA(directory, "MIDI", 0, name);
      // The NUL is sent too, so the reader gets a complete string. If no file was made, the name
      // is empty and a single byte arrives, which the parent's check for more than 1 rejects.
      ssize_t written = write(pipeFds[1], name, std::strlen(name) + 1);
      if (way == kExitProcess) ExitProcess(written > 0 ? 0 : 1);
      if (way == kExit) std::exit(written > 0 ? 0 : 1);  // the guard runs here
    }
    char name[MAX_PATH] = "";
    ASSERT_GT(read(pipeFds[0], name, sizeof name), 1);
    close(pipeFds[0]);
    close(pipeFds[1]);
    if (atExit) {
      int status = 0;
      // Waiting comes before the existence checks, as the child removes its files while it exits.
      // A status of 0 also rules out death by a signal.
      ASSERT_EQ(waitpid(child, &status, 0), child);
      EXPECT_EQ(status, 0);
    } else {
      // Shows that the file was really there, so that its absence later proves the clean-up and
      // not a failed creation.
      EXPECT_TRUE(std::filesystem::exists(name));
      KvaRemovePrivateTempDirectory();
      KvaRemovePrivateTempDirectory();  // a second call does nothing
    }
    EXPECT_FALSE(std::filesystem::exists(name));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(name).parent_path()));
  }
}

TEST_F(KernelTempFiles, UniqueZeroCreatesNewEmptyFilesWithDistinctNames) {
  std::set<std::string> names;
  for (int i = 0; i < 20; ++i) {
    char name[MAX_PATH];
    UINT n = GetTempFileNameA(dir_.c_str(), "MIDIFILE", 0, name);
    ASSERT_NE(n, 0u);
    char expected[MAX_PATH];
    // The returned number is the one in the name, in upper-case hexadecimal after the first three
    // letters of the prefix: 31 would give MID1F.TMP.
    std::snprintf(expected, sizeof expected, "%s/MID%X.TMP", dir_.c_str(), n);
    EXPECT_STREQ(name, expected);
    EXPECT_TRUE(std::filesystem::is_regular_file(name));
    EXPECT_EQ(std::filesystem::file_size(name), 0u);
    names.insert(name);
  }
  // A set drops duplicates, so 20 entries mean 20 different names.
  EXPECT_EQ(names.size(), 20u);
}

TEST_F(KernelTempFiles, TakenNamesAreSkippedAndKeepTheirContents) {
  char name[MAX_PATH];
  UINT first = GetTempFileNameA(dir_.c_str(), "K", 0, name);
  ASSERT_NE(first, 0u);
  // Occupy the numbers that follow, where the next search will look.
  std::set<std::string> taken;
  for (UINT i = 1; i <= 40; ++i) {
    // A non-zero number only forms the name and creates no file, so the test makes the file
    // itself.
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
  // "keep" is 4 bytes; a file that had been taken over and emptied would have 0.
  for (const std::string &t : taken) EXPECT_EQ(std::filesystem::file_size(t), 4u) << t;
}

TEST_F(KernelTempFiles, NonZeroUniqueOnlyFormsTheName) {
  // The prefix is cut to three letters, the number is not padded, and a slash already there is not
  // doubled. Only the low 16 bits enter the name: 0x12345 gives X2345.TMP, while the return value
  // stays 0x12345.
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
  // With MAX_PATH at 260 this is 247 characters, one more than MAX_PATH - 14. The directory does
  // not exist either, so the error also shows that the length is checked first.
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
  // "C:\WINDOWS" has 10 characters. A buffer of 10 lacks room for the NUL, so the call returns the
  // 11 bytes needed and leaves the buffer alone; with 11 it returns the length, 10.
  EXPECT_EQ(GetWindowsDirectoryA(buffer, 10), 11u);
  EXPECT_STREQ(buffer, "kept");
  EXPECT_EQ(GetWindowsDirectoryA(buffer, 11), 10u);
}

TEST(KernelVolumes, TheWindowsDriveIsTheRootFileSystem) {
  DWORD serial = 0, longest = 0, flags = 0;
  // The '#' shows that the empty label is really written and not just left over from the start.
  char label[32] = "#", type[32] = "#";
  ASSERT_TRUE(GetVolumeInformationA("C:\\", label, sizeof label, &serial, &longest, &flags, type, sizeof type));
  EXPECT_STREQ(label, "");
  EXPECT_GE(longest, 14u);
  EXPECT_EQ(flags & FILE_CASE_SENSITIVE_SEARCH, DWORD(FILE_CASE_SENSITIVE_SEARCH));
  EXPECT_GT(std::strlen(type), 0u);  // the root file system's type, from the mount table
  // Every name of the root gives the same, stable serial number.
  for (LPCSTR root : {LPCSTR(nullptr), LPCSTR("c:/"), LPCSTR("\\"), LPCSTR("/"), LPCSTR("C:\\")}) {
    // Starting from the complement guarantees a different value, so a call that succeeds without
    // filling in the serial number is caught.
    DWORD again = ~serial;
    EXPECT_TRUE(GetVolumeInformationA(root, nullptr, 0, &again, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(again, serial);
  }
}

TEST(KernelVolumes, OtherRootsAndShortBuffersFail) {
  DWORD serial;
  struct Case {
    LPCSTR root;
    // A bare "C:" is refused as a malformed name because the root's slash is missing; another
    // drive, a subdirectory or an empty string counts as a path that is not there.
    DWORD error;
  } cases[] = {{"D:\\", ERROR_PATH_NOT_FOUND}, {"C:\\WINDOWS\\", ERROR_PATH_NOT_FOUND},
               {"C:", ERROR_INVALID_NAME}, {"", ERROR_PATH_NOT_FOUND}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.root);
    EXPECT_FALSE(GetVolumeInformationA(c.root, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(GetLastError(), c.error);
  }
  // One byte holds just the NUL, and the root file system's type has at least one character, so it
  // cannot fit.
  char tiny[1];
  EXPECT_FALSE(GetVolumeInformationA("C:\\", nullptr, 0, &serial, nullptr, nullptr, tiny, sizeof tiny));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
}
