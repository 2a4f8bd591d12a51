// The sound fixture on the POSIX platform: virtual time, the headless sink
// with capture, a scratch temporary directory, and loops that let virtual
// time run. Test files using it include "platform/posix/testing.h" too.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include "platform/posix/kernel/clock.h"
#include "platform/posix/kernel/tempdir.h"
#include "platform/posix/testing.h"
#include "sound/sound_fixture.h"

class SoundPosixTest : public SoundTest {
 protected:
  void SetUp() override {
    KvaTestSetVirtualClock(true);
    KvaTestResetAudio();
    KvaTestSetAudio("headless");
    KvaTestCaptureAudio(true);
    std::string pattern = (std::filesystem::temp_directory_path() / "kvasound-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    scratch = pattern;
    const char *old = std::getenv("TMPDIR");
    oldTmp = old ? old : "";
    hadTmp = old != nullptr;
    setenv("TMPDIR", scratch.c_str(), 1);
    const char *xdg = std::getenv("XDG_RUNTIME_DIR");
    oldXdg = xdg ? xdg : "";
    hadXdg = xdg != nullptr;
    unsetenv("XDG_RUNTIME_DIR");  // the private directory goes under the scratch one
    SoundTest::SetUp();
  }
  void TearDown() override {
    SoundTest::TearDown();
    for (HGLOBAL h : kept) GlobalFree(h);
    KvaTestResetAllocationFaults();
    KvaTestResetAudio();
    KvaTestCaptureAudio(false);
    KvaTestSetAudio(nullptr);
    KvaTestSetSoundFont(nullptr);
    KvaRemovePrivateTempDirectory();
    if (hadTmp) setenv("TMPDIR", oldTmp.c_str(), 1);
    else unsetenv("TMPDIR");
    if (hadXdg) setenv("XDG_RUNTIME_DIR", oldXdg.c_str(), 1);
    std::filesystem::remove_all(scratch);
    KvaTestResetWindowManager();
    KvaTestSetVirtualClock(false);
  }

  // Frees 'h' after the test.
  HGLOBAL Keep(HGLOBAL h) {
    kept.push_back(h);
    return h;
  }

  // Handles every message that is ready (due alarms run first).
  void Pump() {
    MSG m;
    for (int i = 0; i < 10000 && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE); ++i) DispatchMessageA(&m);
  }

  // Pumps and moves virtual time from alarm to alarm until 'done' holds;
  // false when nothing is left to wait for first.
  bool RunUntil(const std::function<bool()> &done) {
    for (int i = 0; i < 100000; ++i) {
      Pump();
      if (done()) return true;
      uint64_t next = KvaClockNextAlarm();
      if (next == UINT64_MAX) return false;
      if (next > KvaTestNow()) KvaTestAdvanceClock(next - KvaTestNow());
    }
    return false;
  }

  // The bytes of capture take 'index' ("<none>" when there is no such take).
  static std::string Played(size_t index) {
    uint32_t rate;
    uint16_t channels, bits;
    std::string bytes;
    if (!KvaTestAudioTake(index, &rate, &channels, &bits, &bytes)) return "<none>";
    return bytes;
  }

  // No file under the scratch directory (the player's private directory
  // in it, with its lock file, may stay until the process ends).
  bool ScratchIsEmpty() const {
    for (const auto &e : std::filesystem::recursive_directory_iterator(scratch))
      if (!e.is_directory() && e.path().filename() != ".lock") return false;
    return true;
  }

  std::string scratch;
  std::string oldTmp;
  bool hadTmp = false;
  std::string oldXdg;
  bool hadXdg = false;
  std::vector<HGLOBAL> kept;
};
