// The graphic built-ins' fixture: window, picture objects, script runner.
#include "appletgfx/gfx_fixture.h"

#include <cstring>

#include "imaging/dib.h"
#include "showfile/format.h"
#include "showfile/objects.h"

namespace gfx_test {

namespace {

// Builds the window and picture table the tests draw with, runs a script as a complete applet, and
// reads back what it left. Run releases the previous applet before starting the next and leaves
// the new one alive, so Int and direct looks at applet see the latest script. Pictures must be
// added before the Run that draws them, since the table is handed over at start.
const char kClassName[] = "KvaAppletGfxTestWindow";

// The class is registered once per process, and the flag is set only on success so that a later
// test can try again. A popup has no frame, so client coordinates span the full kWidth by kHeight.
HWND MakeWindow() {
  static bool registered = false;
  if (!registered) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kClassName;
    registered = RegisterClassA(&wc) != 0;
  }
  HWND window = CreateWindowExA(WS_EX_TOPMOST, kClassName, "gfx", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight,
                                nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  if (window) UpdateWindow(window);
  return window;
}

}  // namespace

void GraphicsTest::SetUp() {
  APPLETAddGraphicsFunctions();
  window = MakeWindow();
  ASSERT_NE(window, nullptr);
  Paint(kPaper);
}

// The applet goes first, while the window, script block and pictures it was started with still
// exist. The window can be null here, because TearDown also follows a failed SetUp.
void GraphicsTest::TearDown() {
  APPLETFreeApplet(&applet);
  if (block.data) GlobalFree(block.data);
  for (DWORD i = 0; pictures && i < pictureCount; ++i) {
    APPLETOBJECT object;
    if (HGLOBAL data = GetAppletObject(pictures, i, &object)) GlobalFree(data);
  }
  if (pictures) GlobalFree(pictures);
  if (window) DestroyWindow(window);
}

int GraphicsTest::Run(const std::string &script, uint64_t budget) {
  APPLETFreeApplet(&applet);
  std::memset(&applet, 0, sizeof applet);
  if (block.data) GlobalFree(block.data);
  block = {};
  block.blockType = TAG_APPL;
  block.data = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, script.size() + 1);
  if (!block.data) return -100;
  std::memcpy(GlobalLock(block.data), script.c_str(), script.size() + 1);
  GlobalUnlock(block.data);
  if (APPLETInitApplet(&applet, window, &block, kSaverColour, 0, pictures, LONG(pictureCount), nullptr, 0) != 1)
    return -100;
  // The budget counts from what start-up already took, so 65536 leaves 64 KiB for the script
  // itself; 0 keeps the default.
  if (budget) applet.memoryBudget = applet.memoryUsed + budget;
  int result = 0;
  // A script that loops for ever is cut off after 100000 lines with result 0, which is neither the
  // end nor an error.
  for (int i = 0; i < 100000 && result == 0; ++i) result = APPLETProcessLine(&applet, window);
  return result;
}

COLORREF GraphicsTest::Pixel(int x, int y) {
  HDC dc = GetDC(window);
  COLORREF colour = GetPixel(dc, x, y);
  ReleaseDC(window, dc);
  return colour;
}

void GraphicsTest::Paint(COLORREF colour) {
  HDC dc = GetDC(window);
  HBRUSH brush = CreateSolidBrush(colour);
  RECT all = {0, 0, kWidth, kHeight};
  FillRect(dc, &all, brush);
  DeleteObject(brush);
  ReleaseDC(window, dc);
}

int32_t GraphicsTest::Result() {
  EXPECT_EQ(returnvalue.flags, VF_INTEGER);
  return APPLETGetIntFromValue(&returnvalue);
}

int32_t GraphicsTest::Int(const char *name) {
  uint32_t packed = APPLETMakeVariableName(name);
  for (int32_t i = 0; i < applet.variableCount; ++i) {
    if (applet.variables[i].name == packed) {
      EXPECT_EQ(applet.variables[i].flags, VF_INTEGER) << name;
      return APPLETGetIntFromValue(&applet.variables[i]);
    }
  }
  ADD_FAILURE() << "no variable " << name;
  return 0;
}

// colour is called only for 24 bits, so it may be null for 8. TearDown frees the DIB through its
// table entry.
void GraphicsTest::AddPicture(DWORD number, LONG w, LONG h, UINT bits, COLORREF (*colour)(LONG, LONG)) {
  BYTE palette[768] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
  HGLOBAL dib = CreateDib(w, h, palette, bits);
  ASSERT_NE(dib, nullptr);
  BYTE *bytes = static_cast<BYTE *>(GlobalLock(dib));
  for (LONG y = 0; y < h; ++y) {
    for (LONG x = 0; x < w; ++x) PutDibPixel(bytes, x, y, bits == 24 ? LONG(colour(x, y)) : (x + y) % 4);
  }
  GlobalUnlock(dib);
  APPLETOBJECT object = {};
  object.objectType = TAG_PICT;
  object.dataSize = DWORD(GlobalSize(dib));
  object.number = number;
  object.objectData = HandleToULong(dib);
  ASSERT_EQ(AddAppletObject(&pictures, &pictureCount, &object), 1);
}

}  // namespace gfx_test
