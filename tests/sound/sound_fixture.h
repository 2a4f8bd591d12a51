// Fixture of the sound tests: a window whose procedure offers every message
// to APPLETHandleMessage first (as the saver window does), sound data made
// here, and a runner for applet scripts with sound objects.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "showfile/blocks.h"
#include "showfile/format.h"
#include "showfile/objects.h"
#include "sound/sound.h"

// Wave sound data as stored: the 16-byte PCM format record, then 'samples'.
inline std::string WaveData(DWORD rate, WORD channels, WORD bits, const std::string &samples) {
  PCMWAVEFORMAT f;
  std::memset(&f, 0, sizeof f);
  f.wf.wFormatTag = WAVE_FORMAT_PCM;
  f.wf.nChannels = channels;
  f.wf.nSamplesPerSec = rate;
  f.wf.nBlockAlign = WORD(channels * bits / 8);
  f.wf.nAvgBytesPerSec = rate * f.wf.nBlockAlign;
  f.wBitsPerSample = bits;
  return std::string(reinterpret_cast<const char *>(&f), sizeof f) + samples;
}

inline std::string Ramp(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = char((i * 5 + 3) & 0xff);
  return s;
}

// A standard MIDI file of one note lasting 'ticks' / 960 seconds.
inline std::string OneNoteMidi(unsigned ticks = 480) {
  std::string track("\x00\xC0\x00\x00\x90\x3C\x64", 7);
  track += char(0x80 | ((ticks >> 7) & 0x7f));
  track += char(ticks & 0x7f);
  track += std::string("\x80\x3C\x40\x00\xFF\x2F\x00", 7);
  std::string file("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x01\xE0MTrk", 18);
  for (int shift = 24; shift >= 0; shift -= 8) file += char((track.size() >> shift) & 0xff);
  return file + track;
}

class SoundTest : public testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSA wc;
    std::memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "KvaSoundTestWindow";
    RegisterClassA(&wc);  // fails harmlessly when the class is there already
    window = CreateWindowExA(0, "KvaSoundTestWindow", "sound", WS_POPUP, 0, 0, 16, 16, nullptr, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(APPLETAddSoundFunctions(), 1);
  }
  void TearDown() override {
    APPLETFreeApplet(&applet);
    if (block.data) GlobalFree(block.data);
    APPLETFreeSounds(window);
    for (int i = 0; i < soundCount; ++i) FreeObjectData(soundObjects, i);
    for (int i = 0; i < pictureCount; ++i) FreeObjectData(pictureObjects, i);
    if (soundObjects) GlobalFree(soundObjects);
    if (pictureObjects) GlobalFree(pictureObjects);
    DestroyWindow(window);
  }

  // A new memory handle holding 'bytes'.
  static HGLOBAL Memory(const std::string &bytes) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes.size());
    if (h && !bytes.empty()) {
      std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
      GlobalUnlock(h);
    }
    return h;
  }

  // Adds an object of 'type' numbered 'number' to the sound or picture list.
  void AddObject(bool sound, DWORD number, DWORD type, const std::string &bytes) {
    APPLETOBJECT object;
    std::memset(&object, 0, sizeof object);
    object.objectType = type;
    object.number = number;
    HGLOBAL data = Memory(bytes);
    object.objectData = HandleToULong(data);
    object.dataSize = DWORD(bytes.size());
    DWORD count = DWORD(sound ? soundCount : pictureCount);
    ASSERT_EQ(AddAppletObject(sound ? &soundObjects : &pictureObjects, &count, &object), 1);
    (sound ? soundCount : pictureCount) = int32_t(count);
  }

  // Starts 'script' over the objects added and runs it to its end; returns
  // what the last APPLETProcessLine returned.
  int RunScript(const std::string &script) {
    APPLETFreeApplet(&applet);
    std::memset(&applet, 0, sizeof applet);
    if (block.data) GlobalFree(block.data);
    block = BLOCK{};
    block.blockType = TAG_APPL;
    block.data = Memory(script + std::string(1, '\0'));
    if (!APPLETInitApplet(&applet, window, &block, 0, 0, pictureObjects, pictureCount, soundObjects, soundCount))
      return -100;
    int result = 0;
    for (int i = 0; i < 1000 && result == 0; ++i) result = APPLETProcessLine(&applet, window);
    return result;
  }

  // The integer variable 'name' of the last script (-999 when missing).
  int32_t Int(const char *name) {
    VALUE v;
    if (APPLETLocateVariable(&applet, &v, APPLETMakeVariableName(name)) < 0) return -999;
    return APPLETGetIntFromValue(&v);
  }

  HWND window = nullptr;
  APPLET applet{};
  BLOCK block{};
  HGLOBAL soundObjects = 0, pictureObjects = 0;
  int32_t soundCount = 0, pictureCount = 0;

 private:
  static void FreeObjectData(HGLOBAL array, int index) {
    APPLETOBJECT object;
    if (HGLOBAL data = GetAppletObject(array, DWORD(index), &object)) GlobalFree(data);
  }
  static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    APPLETHandleMessage(w, m, wp, lp);
    return DefWindowProcA(w, m, wp, lp);
  }
};
