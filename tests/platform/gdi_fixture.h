// Shared set-up of the GDI tests: a headless display of a chosen depth and
// bitmaps whose raw pixels the tests write and read directly.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/posix/testing.h"
#include "platform/win32.h"

// Raw pixel values of a bitmap in its own format: 0/1 for monochrome, the
// index on a palette display, 0x00RRGGBB on a true-colour display.
inline int GdiTestBpp(HBITMAP b) {
  BITMAP bm{};
  GetObjectA(b, sizeof bm, &bm);
  return bm.bmBitsPixel;
}

// A bitmap of the given depth (1, or the display's) filled from 'pixels'
// (width * height raw values, rows top-down).
inline HBITMAP GdiTestBitmap(int width, int height, int bpp, const std::vector<uint32_t> &pixels) {
  int bits = bpp == 24 ? 32 : bpp;
  int widthBytes = ((width * bits + 15) / 16) * 2;
  std::vector<uint8_t> raw(size_t(widthBytes) * size_t(height), 0);
  for (int y = 0; y < height; ++y) {
    uint8_t *row = raw.data() + size_t(y) * size_t(widthBytes);
    for (int x = 0; x < width; ++x) {
      uint32_t v = pixels[size_t(y) * size_t(width) + size_t(x)];
      if (bits == 1) {
        if (v & 1) row[x >> 3] = uint8_t(row[x >> 3] | (0x80 >> (x & 7)));
      } else if (bits == 4) {
        row[x >> 1] = uint8_t(row[x >> 1] | ((x & 1) ? (v & 15) : (v & 15) << 4));
      } else if (bits == 8) {
        row[x] = uint8_t(v);
      } else {
        std::memcpy(row + 4 * x, &v, 4);
      }
    }
  }
  return CreateBitmap(width, height, 1, UINT(bits), raw.data());
}

// The raw pixels of a bitmap (rows top-down).
inline std::vector<uint32_t> GdiTestPixels(HBITMAP b) {
  BITMAP bm{};
  GetObjectA(b, sizeof bm, &bm);
  std::vector<uint8_t> raw(size_t(bm.bmWidthBytes) * size_t(bm.bmHeight));
  GetBitmapBits(b, LONG(raw.size()), raw.data());
  std::vector<uint32_t> out;
  for (int y = 0; y < bm.bmHeight; ++y) {
    const uint8_t *row = raw.data() + size_t(y) * size_t(bm.bmWidthBytes);
    for (int x = 0; x < bm.bmWidth; ++x) {
      switch (bm.bmBitsPixel) {
        case 1: out.push_back((row[x >> 3] >> (7 - (x & 7))) & 1); break;
        case 4: out.push_back((x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4); break;
        case 8: out.push_back(row[x]); break;
        default: {
          int k = bm.bmBitsPixel / 8;
          out.push_back(uint32_t(row[k * x]) | uint32_t(row[k * x + 1]) << 8 | uint32_t(row[k * x + 2]) << 16);
        }
      }
    }
  }
  return out;
}

// A memory DC holding 'bitmap'; the previous (stock) bitmap is put back by
// GdiTestRelease.
struct GdiTestDC {
  HDC dc = nullptr;
  HGDIOBJ old = nullptr;
  HBITMAP bitmap = nullptr;
};

inline GdiTestDC GdiTestSelect(HBITMAP bitmap) {
  GdiTestDC t;
  t.dc = CreateCompatibleDC(nullptr);
  t.bitmap = bitmap;
  t.old = SelectObject(t.dc, bitmap);
  return t;
}

inline void GdiTestRelease(GdiTestDC &t) {
  SelectObject(t.dc, t.old);
  DeleteDC(t.dc);
  DeleteObject(t.bitmap);
}

// Sets up a headless display of 'depth' for each test.
class GdiTest : public ::testing::Test {
 protected:
  void UseDisplay(int width, int height, int depth) {
    KvaTestResetWindowManager();
    KvaTestSetDisplay(width, height, depth, "headless");
  }
  void TearDown() override { KvaTestResetAllocationFaults(); }
};
