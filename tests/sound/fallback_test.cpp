// The Windows player without a usable temporary directory: the MIDI file
// goes to the current directory in a file made new for it; a file already
// there under the fallback name is another's and is never truncated.
#include "sound/sound_fixture.h"

#if defined(_WIN32)

#include <cstdio>
#include <string>

namespace {

std::string ReadAll(const char *path) {
  HANDLE f = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return "<none>";
  char buffer[64];
  DWORD got = 0;
  ReadFile(f, buffer, sizeof buffer, &got, nullptr);
  CloseHandle(f);
  return std::string(buffer, got);
}

bool Exists(const char *path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

using MidiFallbackTest = SoundTest;

TEST_F(MidiFallbackTest, TheFallbackFileIsMadeNewAndOthersAreLeftAlone) {
  char temp[MAX_PATH], dir[MAX_PATH], was[MAX_PATH];
  ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
  std::snprintf(dir, sizeof dir, "%skva-fallback-%lu", temp, GetCurrentProcessId());
  ASSERT_TRUE(CreateDirectoryA(dir, nullptr));
  GetCurrentDirectoryA(MAX_PATH, was);
  ASSERT_TRUE(SetCurrentDirectoryA(dir));
  HANDLE planted = CreateFileA("TEMP$$$.$$$", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(planted, INVALID_HANDLE_VALUE);
  DWORD wrote = 0;
  WriteFile(planted, "precious", 8, &wrote, nullptr);
  CloseHandle(planted);
  char oldTmp[MAX_PATH] = "", oldTemp[MAX_PATH] = "";
  GetEnvironmentVariableA("TMP", oldTmp, MAX_PATH);
  GetEnvironmentVariableA("TEMP", oldTemp, MAX_PATH);
  SetEnvironmentVariableA("TMP", "C:\\no\\such\\folder");
  SetEnvironmentVariableA("TEMP", "C:\\no\\such\\folder");

  HGLOBAL midi = Memory(OneNoteMidi());
  int started = APPLETPlaySound(window, midi, TAG_MIDI);
  std::string path = APPLETtemppath;
  SetEnvironmentVariableA("TMP", oldTmp[0] ? oldTmp : nullptr);
  SetEnvironmentVariableA("TEMP", oldTemp[0] ? oldTemp : nullptr);
  EXPECT_EQ(ReadAll("TEMP$$$.$$$"), "precious");
  if (started) {
    EXPECT_EQ(path, "TEMP$$$1.$$$");  // the next name, made new
    EXPECT_EQ(ReadAll(path.c_str()).substr(0, 4), "MThd");
  } else {
    EXPECT_FALSE(Exists("TEMP$$$1.$$$")) << "a failed start leaves no file";  // no MIDI device here
  }
  APPLETFreeSounds(window);
  EXPECT_FALSE(Exists("TEMP$$$1.$$$"));
  GlobalFree(midi);
  DeleteFileA("TEMP$$$.$$$");
  SetCurrentDirectoryA(was);
  RemoveDirectoryA(dir);
}

}  // namespace

#endif
