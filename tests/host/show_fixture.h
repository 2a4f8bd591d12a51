// Small shows for the sequencer tests: 24-bit pictures drawn from a colour
// function, block headers with test defaults, and savers written with the
// real show writer to temporary files.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "support/savers.h"

// A 24-bit packed DIB whose pixel (x, y), counted from the top left, has the
// colour 'colour(x, y)' (COLORREF).
inline Bytes MakeColourDib(LONG width, LONG height, const std::function<COLORREF(int, int)> &colour) {
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t(3);
  Bytes dib(sizeof(BITMAPINFOHEADER) + stride * static_cast<size_t>(height), 0);
  BITMAPINFOHEADER h = {};
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = 24;
  h.biCompression = BI_RGB;
  h.biSizeImage = static_cast<DWORD>(stride * static_cast<size_t>(height));
  std::memcpy(dib.data(), &h, sizeof h);
  for (int y = 0; y < height; ++y) {
    BYTE *row = dib.data() + sizeof h + stride * static_cast<size_t>(height - 1 - y);
    for (int x = 0; x < width; ++x) {
      COLORREF c = colour(x, y);
      row[x * 3] = GetBValue(c);
      row[x * 3 + 1] = GetGValue(c);
      row[x * 3 + 2] = GetRValue(c);
    }
  }
  return dib;
}

inline Bytes MakeSolidDib(LONG width, LONG height, COLORREF colour) {
  return MakeColourDib(width, height, [colour](int, int) { return colour; });
}

// Speed 80 asks for 1 ms ticks; the timer makes them 10 ms, as Windows does.
constexpr uint64_t kFastTickMs = 10;

// A picture header: effects None, speed 80 (10 ms ticks), 'wait' seconds,
// 'duration', centred unless a placement is given.
inline IMAGEHEADER PictureHeader(DWORD duration, LONG wait, LONG appear = 0, LONG disappear = 0,
                                 LONG placement = 0) {
  IMAGEHEADER h;
  ShowWriterDefaultImageHeader(&h);
  h.speed = 80;
  h.waitTime = wait;
  h.duration = duration;
  h.appearEffect = appear;
  h.disappearEffect = disappear;
  h.placement = placement;
  return h;
}

inline void AddPicture(SHOWWRITER *w, const IMAGEHEADER &h, const Bytes &dib) {
  ShowWriterAddPicture(w, &h, dib.data(), dib.size(), kStoreUncompressed);
}

// Wave sound data as stored: the PCM format record of 8-bit mono at 8 kHz,
// then 'samples' samples of 'level'.
inline Bytes MakeWaveData(size_t samples, BYTE level) {
  PCMWAVEFORMAT f = {};
  f.wf.wFormatTag = WAVE_FORMAT_PCM;
  f.wf.nChannels = 1;
  f.wf.nSamplesPerSec = 8000;
  f.wf.nBlockAlign = 1;
  f.wf.nAvgBytesPerSec = 8000;
  f.wBitsPerSample = 8;
  Bytes wave(reinterpret_cast<const BYTE *>(&f), reinterpret_cast<const BYTE *>(&f) + sizeof f);
  wave.resize(wave.size() + samples, level);
  return wave;
}

// The marker block of the tests: a 4x4 picture in the top-left corner that
// stays for 'wait' seconds. Its arrival shows that the show moved on.
constexpr COLORREF kMarkerColour = RGB(0, 255, 0);
inline void AddMarker(SHOWWRITER *w, LONG wait = 30) {
  AddPicture(w, PictureHeader(1, wait, 0, 0, 1), MakeSolidDib(4, 4, kMarkerColour));
}

// Writes a saver with the show 'fill' makes (background 'background') to a
// temporary file; removed when the holder goes.
struct SaverFile {
  std::string path;
  explicit SaverFile(const std::function<void(SHOWWRITER *)> &fill, COLORREF background = RGB(0, 0, 0),
                     const char *name = "seq.scr") {
    Bytes saver = BuildSaver([&](SHOWWRITER *w) {
      ShowWriterSetBackground(w, background);
      fill(w);
    });
    EXPECT_FALSE(saver.empty()) << "the show writer failed";
    path = WriteTempFile(saver, name);
  }
  explicit SaverFile(const Bytes &bytes, const char *name = "raw.scr") : path(WriteTempFile(bytes, name)) {}
  ~SaverFile() { RemoveTempFile(path); }
  SaverFile(const SaverFile &) = delete;
  SaverFile &operator=(const SaverFile &) = delete;
};
