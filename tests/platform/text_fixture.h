// Shared set-up of the text tests: a memory canvas of the display's format
// and masks of the pixels a drawing call painted in one colour.
#pragma once
#include <functional>
#include <vector>

#include "gdi_fixture.h"
#include "platform/posix/gdi/font.h"

constexpr COLORREF kInk = RGB(255, 0, 0);
constexpr COLORREF kPaper = RGB(0, 0, 255);
constexpr uint32_t kCanvasRaw = 0x00FF00;  // green as a 24-bit raw pixel

// A canvas of w x h pixels on a 24-bit display, filled green, with a DC.
struct TextCanvas {
  GdiTestDC t;
  int width;
  int height;
};

inline TextCanvas MakeCanvas(int w, int h) {
  TextCanvas c{GdiTestSelect(GdiTestBitmap(w, h, 24, std::vector<uint32_t>(size_t(w * h), kCanvasRaw))), w, h};
  SetTextColor(c.t.dc, kInk);
  SetBkColor(c.t.dc, kPaper);
  return c;
}

// Raw pixels (0x00RRGGBB) of the canvas, rows top-down.
inline std::vector<uint32_t> CanvasPixels(const TextCanvas &c) { return GdiTestPixels(c.t.bitmap); }

// Which pixels have the raw value 'raw'.
inline std::vector<bool> MaskOf(const std::vector<uint32_t> &pixels, uint32_t raw) {
  std::vector<bool> m;
  for (uint32_t p : pixels) m.push_back(p == raw);
  return m;
}

inline int CountOf(const std::vector<bool> &m) {
  int n = 0;
  for (bool b : m) n += b;
  return n;
}

// Draws with 'draw' on a fresh canvas in 'font' and returns the mask of
// text-coloured (red) pixels.
inline std::vector<bool> InkMask(int w, int h, HFONT font, const std::function<void(HDC)> &draw) {
  TextCanvas c = MakeCanvas(w, h);
  HGDIOBJ old = SelectObject(c.t.dc, font);
  draw(c.t.dc);
  SelectObject(c.t.dc, old);
  std::vector<bool> m = MaskOf(CanvasPixels(c), 0xFF0000);
  GdiTestRelease(c.t);
  return m;
}

class TextTest : public GdiTest {
 protected:
  void SetUp() override { UseDisplay(320, 200, 24); }
  void TearDown() override {
    KvaTestSetFontsAvailable(true);
    GdiTest::TearDown();
  }
};
