// The old-style file calls: _lopen, _lcreat, _llseek, _lread, _lwrite,
// _lclose, DeleteFileA.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/posix/testing.h"
#include "platform/win32.h"
#include "platform/kernel_test_dir.h"

namespace {

using KernelFiles = ScratchDir;

// The stream is a temporary, so it is flushed and closed when the statement ends, and the text is
// in the file before a test opens it by handle. An existing file is emptied first.
void WriteText(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Reads through a stream of its own, so a test sees what reached the file, not what the handle
// calls report. A file that cannot be opened gives an empty string, just like an empty one.
std::string ReadText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST_F(KernelFiles, CreateWriteSeekReadRoundTrip) {
  std::string path = Path("data.bin");
  WriteText(path, "old contents that must go");
  HFILE f = _lcreat(path.c_str(), 0);
  ASSERT_NE(f, HFILE_ERROR);
  // HFILE_ERROR is -1, so the check above would let 0 through; a handle has to be positive.
  EXPECT_GT(f, 0);
  EXPECT_EQ(_lwrite(f, "0123456789", 10), 10u);
  // The write left the position at 10, the end of the file, so without this seek the read would
  // find nothing. Four bytes from offset 3 are "3456".
  EXPECT_EQ(_llseek(f, 3, FILE_BEGIN), 3);
  char buffer[16] = {};
  EXPECT_EQ(_lread(f, buffer, 4), 4u);
  EXPECT_STREQ(buffer, "3456");
  EXPECT_EQ(_lclose(f), 0);
  EXPECT_EQ(ReadText(path), "0123456789");  // truncated, then written
}

// A name already there is replaced by a new file of our own, never written
// through: a planted symbolic or hard link to someone's file leaves that
// file as it was.
TEST_F(KernelFiles, CreateReplacesPlantedLinksWithoutWritingThroughThem) {
  std::string victim = Path("victim.txt");
  WriteText(victim, "precious");
  struct Case {
    const char *name;
    // symlink and link take the same arguments, existing file first, so one loop body can plant
    // both kinds.
    int (*plant)(const char *target, const char *path);
  } cases[] = {{"symbolic link", symlink}, {"hard link", link}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = Path("planted.tmp");
    ASSERT_EQ(c.plant(victim.c_str(), path.c_str()), 0);
    HFILE f = _lcreat(path.c_str(), 0);
    ASSERT_NE(f, HFILE_ERROR);
    EXPECT_EQ(_lwrite(f, "midi", 4), 4u);
    EXPECT_EQ(_lclose(f), 0);
    EXPECT_EQ(ReadText(victim), "precious");
    EXPECT_EQ(ReadText(path), "midi");
    struct stat st;
    // lstat examines the name itself; stat would follow a symbolic link left in place and report
    // the victim as a regular file. A surviving hard link would show as a link count of 2.
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(st.st_mode & 077, 0u) << "private to the user";
    // symlink and link refuse a name that exists, so the next round can plant its link only after
    // this one is gone.
    std::remove(path.c_str());
  }
}

TEST_F(KernelFiles, OpenModesGrantOnlyWhatWasAsked) {
  std::string path = Path("modes.txt");
  WriteText(path, "abcdef");
  struct Case {
    int mode;
    bool canRead, canWrite;
  } cases[] = {
      {OF_READ | OF_SHARE_DENY_WRITE, true, false},
      {OF_WRITE | OF_SHARE_EXCLUSIVE, false, true},
      {OF_READWRITE | OF_SHARE_DENY_NONE, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    HFILE f = _lopen(path.c_str(), c.mode);
    ASSERT_NE(f, HFILE_ERROR);
    char byte;
    // Comparing the outcome with the flag tests both directions: the read must work where it was
    // asked for and fail where it was not.
    EXPECT_EQ(_lread(f, &byte, 1) != UINT(HFILE_ERROR), c.canRead);
    // A successful read moves the position to 1, and writing there would turn "abcdef" into
    // "aacdef". Writing "a" at 0 leaves the text unchanged.
    _llseek(f, 0, FILE_BEGIN);
    EXPECT_EQ(_lwrite(f, "a", 1) != UINT(HFILE_ERROR), c.canWrite);
    EXPECT_EQ(_lclose(f), 0);
  }
  EXPECT_EQ(ReadText(path), "abcdef");  // _lopen neither truncates nor appends
}

TEST_F(KernelFiles, OpenFailuresReportTheCause) {
  std::string missing = Path("missing.txt");
  EXPECT_EQ(_lopen(missing.c_str(), OF_READ), HFILE_ERROR);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(std::filesystem::exists(missing));  // OF_WRITE does not create either
  EXPECT_EQ(_lopen(missing.c_str(), OF_WRITE), HFILE_ERROR);
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_EQ(_lopen(dir_.c_str(), OF_READ), HFILE_ERROR);  // a directory is not a file
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_EQ(_lcreat(Path("no/such/dir.txt").c_str(), 0), HFILE_ERROR);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

TEST_F(KernelFiles, SeekOriginsAndRefusedPositions) {
  std::string path = Path("seek.bin");
  WriteText(path, std::string(100, 'x'));
  HFILE f = _lopen(path.c_str(), OF_READ);
  ASSERT_NE(f, HFILE_ERROR);
  // The rows share one handle and build on each other, so their order matters: 10, then +5 gives
  // 15, then -15 gives 0, where -1 is refused. From the end of 100 bytes, -30 gives 70, -101 is
  // refused and +20 gives 120, since a position past the end is allowed. The last row has an
  // unknown origin.
  struct Case {
    LONG offset;
    int origin;
    LONG expected;  // HFILE_ERROR: refused, position stays where it was
  } cases[] = {
      {10, FILE_BEGIN, 10},    {5, FILE_CURRENT, 15},   {-15, FILE_CURRENT, 0},
      {-1, FILE_CURRENT, HFILE_ERROR}, {0, FILE_END, 100}, {-30, FILE_END, 70},
      {-101, FILE_END, HFILE_ERROR},   {20, FILE_END, 120}, {-1, FILE_BEGIN, HFILE_ERROR},
      {0, 3, HFILE_ERROR},
  };
  LONG position = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " from " << c.origin);
    EXPECT_EQ(_llseek(f, c.offset, c.origin), c.expected);
    if (c.expected != HFILE_ERROR) position = c.expected;
    // Moving by zero from the current position reads it back without changing it, which shows that
    // a refused seek left it alone.
    EXPECT_EQ(_llseek(f, 0, FILE_CURRENT), position);
  }
  _lclose(f);
}

TEST_F(KernelFiles, ShortReadAtEndReturnsWhatWasThere) {
  std::string path = Path("short.bin");
  WriteText(path, "hello");
  HFILE f = _lopen(path.c_str(), OF_READ);
  char buffer[64];
  // The filler shows where the read stopped: the sixth byte must still be '#' after "hello".
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(_lread(f, buffer, sizeof buffer), 5u);
  EXPECT_EQ(std::string(buffer, 6), "hello#");
  EXPECT_EQ(_lread(f, buffer, sizeof buffer), 0u);
  EXPECT_EQ(_lread(f, buffer, 0), 0u);
  _lclose(f);
}

TEST_F(KernelFiles, ClosedHandleIsRefusedAndNeverReachesAnotherFile) {
  size_t liveBefore = KvaTestLiveHandles(HK_FILE);
  std::string first = Path("first.txt"), second = Path("second.txt");
  WriteText(first, "one");
  WriteText(second, "two");
  HFILE a = _lopen(first.c_str(), OF_READWRITE);
  ASSERT_EQ(_lclose(a), 0);
  HFILE b = _lopen(second.c_str(), OF_READWRITE);  // may take the freed slot or descriptor
  ASSERT_NE(b, HFILE_ERROR);
  EXPECT_NE(a, b);
  char byte;
  // Had the stale handle reached the second file, this write would leave "Xwo" there, which the
  // ReadText check below would catch.
  EXPECT_EQ(_lwrite(a, "X", 1), UINT(HFILE_ERROR));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  EXPECT_EQ(_lread(a, &byte, 1), UINT(HFILE_ERROR));
  EXPECT_EQ(_llseek(a, 0, FILE_END), HFILE_ERROR);
  EXPECT_EQ(_lclose(a), HFILE_ERROR);
  for (HFILE bogus : {0, -1, 3, 0x7fffffff}) EXPECT_EQ(_lclose(bogus), HFILE_ERROR) << bogus;
  EXPECT_EQ(_lclose(b), 0);
  EXPECT_EQ(ReadText(second), "two");
  EXPECT_EQ(KvaTestLiveHandles(HK_FILE), liveBefore);
}

TEST_F(KernelFiles, ReadOnlyAttributeKeepsTheNewHandleWritable) {
  std::string path = Path("ro.txt");
  HFILE f = _lcreat(path.c_str(), 1);
  ASSERT_NE(f, HFILE_ERROR);
  EXPECT_EQ(_lwrite(f, "abc", 3), 3u);
  // POSIX checks permissions when a file is opened, so the read-only mode does not hinder a handle
  // that is already open for writing.
  _lclose(f);
  EXPECT_EQ(ReadText(path), "abc");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);
}

TEST_F(KernelFiles, DeleteFileRemovesFilesOnly) {
  std::string path = Path("gone.txt");
  WriteText(path, "x");
  EXPECT_TRUE(DeleteFileA(path.c_str()));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(DeleteFileA(path.c_str()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(DeleteFileA(dir_.c_str()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(std::filesystem::is_directory(dir_));
}
