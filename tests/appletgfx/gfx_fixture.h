// Test fixture of the graphic built-ins: a visible window filled with a
// known colour, the graphic families joined to the table, picture objects,
// and a runner that starts and runs one script.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "appletgfx/appletgfx.h"
#include "showfile/blocks.h"

namespace gfx_test {

constexpr int kWidth = 320;
constexpr int kHeight = 280;
constexpr COLORREF kPaper = RGB(16, 32, 48);      // what the window is filled with
constexpr COLORREF kSaverColour = RGB(1, 2, 3);   // the applet's saverColour

class GraphicsTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts 'script' and runs it to its end; what the last line returned
  // (-1 for the end, else the error code that stopped it).
  // With 'budget', the applet may hold that many bytes beyond what it holds
  // once started.
  int Run(const std::string &script, uint64_t budget = 0);

  // The window's pixel at (x, y), as GetPixel reads it.
  COLORREF Pixel(int x, int y);
  // Fills the window with one colour.
  void Paint(COLORREF colour);
  // The last result (returnvalue as an integer).
  int32_t Result();
  // The integer variable 'name' (a test failure when missing).
  int32_t Int(const char *name);

  // Adds a picture object 'number': a w x h DIB of 'bits' whose pixel
  // (x, y) is colour(x, y) (24 bits) or index (x + y) % 4 of a table of
  // red, green, blue and white (8 bits).
  void AddPicture(DWORD number, LONG w, LONG h, UINT bits, COLORREF (*colour)(LONG, LONG));

  HWND window = nullptr;
  BLOCK block{};
  APPLET applet{};
  HGLOBAL pictures = nullptr;
  DWORD pictureCount = 0;
};

}  // namespace gfx_test
