// Device contexts and objects: window and screen DCs on the virtual screen,
// clipping, SaveDC/RestoreDC, the stock objects, selection and deletion
// rules, stale handles and allocation failures.
#include <atomic>
#include <thread>

#include "gdi_fixture.h"

namespace {

// Checks the drawing layer through plain Win32 calls: what a DC may touch, which objects it holds,
// and when handles stop being valid. Each test sets the display with UseDisplay before it takes a
// DC, then draws, selects or deletes and reads the outcome back from pixels, return values or
// GetObjectA. Windows come from MakeWindow and use this procedure, which leaves all messages to
// the default one. Objects have to leave a DC before they can be deleted, which decides the order
// of the clean-up lines.
LRESULT TestWindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }

HWND MakeWindow(int x, int y, int w, int h) {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = TestWindowProc;
  wc.lpszClassName = "GdiTestWindow";
  // The result is ignored: the call fails if the class is already registered, and the existing one
  // then serves.
  RegisterClassA(&wc);
  // A bare popup has no frame, so its client area is the whole rectangle given here.
  return CreateWindowExA(0, "GdiTestWindow", "", WS_POPUP | WS_VISIBLE, x, y, w, h, nullptr, nullptr,
                         nullptr, nullptr);
}

TEST_F(GdiTest, WindowDCDrawsAtTheWindowOriginClippedToIt) {
  UseDisplay(64, 48, 24);
  // Covers columns 10 to 29 and rows 8 to 23 of the screen; the pixels read below lie on both
  // sides of those edges.
  HWND window = MakeWindow(10, 8, 20, 16);
  ASSERT_NE(window, nullptr);
  HDC screen = GetDC(nullptr);
  RECT whole{0, 0, 64, 48};
  FillRect(screen, &whole, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  HDC dc = GetDC(window);
  ASSERT_NE(dc, nullptr);
  // Reaches past the window on all four sides, so only the DC's clipping can keep the fill inside.
  RECT all{-5, -5, 100, 100};
  EXPECT_TRUE(FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))));
  EXPECT_EQ(KvaTestScreenPixel(9, 8), 0xFFFFFF);
  EXPECT_EQ(KvaTestScreenPixel(10, 8), 0x000000);
  EXPECT_EQ(KvaTestScreenPixel(29, 23), 0x000000);
  EXPECT_EQ(KvaTestScreenPixel(30, 23), 0xFFFFFF);
  EXPECT_EQ(KvaTestScreenPixel(29, 24), 0xFFFFFF);
  EXPECT_EQ(GetPixel(dc, 0, 0), 0x000000u);
  // Client column 20 is the first one past the window's width, and a pixel outside the clip area
  // cannot be read.
  EXPECT_EQ(GetPixel(dc, 20, 0), CLR_INVALID);
  EXPECT_EQ(GetPixel(screen, 9, 8), 0xFFFFFFu);
  RECT box;
  EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
  EXPECT_EQ(box.right, 20);
  EXPECT_EQ(box.bottom, 16);
  EXPECT_EQ(ReleaseDC(window, dc), 1);
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
  DestroyWindow(window);
}

// What the effects and screen-area built-ins do: copy from the window to a
// memory bitmap (the part beyond the screen is not copied), shift the
// window's pixels on the screen itself, and draw nothing while hidden.
TEST_F(GdiTest, ScreenCopiesThroughAWindowDC) {
  UseDisplay(64, 48, 24);
  HWND window = MakeWindow(0, 0, 64, 48);
  HDC dc = GetDC(window);
  // Each column's red value is its own x, so a pixel tells which column it was copied from.
  for (int x = 0; x < 64; ++x) SetPixel(dc, x, 0, RGB(x, 0, 0));
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP copy = CreateCompatibleBitmap(dc, 8, 1);
  HGDIOBJ old = SelectObject(memory, copy);
  // White marks the pixels that the copy leaves alone.
  PatBlt(memory, 0, 0, 8, 1, WHITENESS);
  // The source columns are 60 to 67, but the screen ends at 63: four pixels arrive and the other
  // four stay white.
  EXPECT_TRUE(BitBlt(memory, 0, 0, 8, 1, dc, 60, 0, SRCCOPY));
  EXPECT_EQ(GetPixel(memory, 3, 0), RGB(63, 0, 0));
  EXPECT_EQ(GetPixel(memory, 4, 0), RGB(255, 255, 255));
  // A one-pixel shift to the right, overlapping itself.
  EXPECT_TRUE(BitBlt(dc, 1, 0, 63, 1, dc, 0, 0, SRCCOPY));
  EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0, 0, 0));
  // The copy must act as if the source were read in full first. Going left to right pixel by pixel
  // would spread column 0 over the whole row and leave 0 here, not 62.
  EXPECT_EQ(GetPixel(dc, 63, 0), RGB(62, 0, 0));
  ShowWindow(window, SW_HIDE);
  // Drawing in a hidden window reports success although it changes nothing.
  EXPECT_TRUE(PatBlt(dc, 0, 0, 64, 48, BLACKNESS));
  // Still red 62 (0x3E) from the shift. KvaTestScreenPixel has red in the high byte, whereas a
  // COLORREF has it in the low one.
  EXPECT_EQ(KvaTestScreenPixel(63, 0), 0x3E0000);
  EXPECT_EQ(GetPixel(dc, 63, 0), CLR_INVALID);
  SelectObject(memory, old);
  DeleteObject(copy);
  DeleteDC(memory);
  ReleaseDC(window, dc);
  DestroyWindow(window);
  EXPECT_EQ(GetPixel(dc, 0, 0), CLR_INVALID);  // released
}

TEST_F(GdiTest, ClipRegionsAndOriginsCombine) {
  UseDisplay(64, 48, 24);
  GdiTestDC t = GdiTestSelect(GdiTestBitmap(16, 8, 24, std::vector<uint32_t>(16 * 8, 0)));
  HRGN region = CreateRectRgn(2, 1, 12, 7);
  EXPECT_EQ(SelectClipRgn(t.dc, region), SIMPLEREGION);
  DeleteObject(region);  // the DC keeps its own copy
  // Device x = logical x - window origin + viewport origin = x + 3 - 2, that is x + 1.
  SetWindowOrgEx(t.dc, -3, 0, nullptr);
  SetViewportOrgEx(t.dc, -2, 0, nullptr);  // logical x 0 is device x 1
  // The rectangle is in logical units while the region above was in device units. Device 1..6
  // meets 2..12 in 2..6, and rows 0..8 meet 1..7 in 1..7.
  EXPECT_EQ(IntersectClipRect(t.dc, 0, 0, 5, 8), SIMPLEREGION);  // device 1..6
  RECT box;
  EXPECT_EQ(GetClipBox(t.dc, &box), SIMPLEREGION);
  EXPECT_EQ(box.left, 1);  // device 2 in logical units
  EXPECT_EQ(box.right, 5);
  RECT all{-10, -10, 30, 30};
  FillRect(t.dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  std::vector<uint32_t> px = GdiTestPixels(t.bitmap);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) {
      bool inside = x >= 2 && x < 6 && y >= 1 && y < 7;
      EXPECT_EQ(px[size_t(y * 16 + x)], inside ? 0xFFFFFFu : 0u) << x << "," << y;
    }
  }
  // A null region removes the clipping, so the box is the whole bitmap again.
  EXPECT_EQ(SelectClipRgn(t.dc, nullptr), SIMPLEREGION);
  EXPECT_EQ(GetClipBox(t.dc, &box), SIMPLEREGION);
  // Only the width is compared, as the origins still shift both edges.
  EXPECT_EQ(box.right - box.left, 16);
  GdiTestRelease(t);
}

// SaveDC pushes the DC's whole state and returns its level, counted from 1. RestoreDC takes a
// level, or a negative number counted back from the newest, and discards that level and all above
// it.
TEST_F(GdiTest, RestoreDCBringsBackObjectsAndSettings) {
  UseDisplay(64, 48, 24);
  HDC dc = CreateCompatibleDC(nullptr);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  HPEN pen = CreatePen(PS_SOLID, 3, RGB(0, 0, 255));
  int one = SaveDC(dc);
  SelectObject(dc, red);
  SetBkColor(dc, RGB(1, 2, 3));
  SetWindowOrgEx(dc, 5, 6, nullptr);
  int two = SaveDC(dc);
  SelectObject(dc, pen);
  SetROP2(dc, R2_XORPEN);
  SaveDC(dc);
  EXPECT_EQ(one, 1);
  EXPECT_EQ(two, 2);
  // With three levels saved, -1 would be level 3 and -2 is level 2, taken before the pen and the
  // raster operation were changed.
  EXPECT_TRUE(RestoreDC(dc, -2));  // back to the state saved as level 2
  EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), GetStockObject(BLACK_PEN));
  EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), red);
  EXPECT_EQ(GetROP2(dc), R2_COPYPEN);
  EXPECT_FALSE(RestoreDC(dc, 2));  // level 2 was used up
  // Level 1 was saved before anything was selected, so the defaults come back.
  EXPECT_TRUE(RestoreDC(dc, 1));
  POINT org;
  GetWindowOrgEx(dc, &org);
  EXPECT_EQ(org.x, 0);
  EXPECT_EQ(GetBkColor(dc), RGB(255, 255, 255));
  EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), GetStockObject(WHITE_BRUSH));
  // Nothing is left on the stack.
  EXPECT_FALSE(RestoreDC(dc, -1));
  EXPECT_TRUE(DeleteObject(red));  // no longer selected anywhere
  EXPECT_TRUE(DeleteObject(pen));
  DeleteDC(dc);
}

TEST_F(GdiTest, DeleteObjectFollowsWin32Rules) {
  UseDisplay(64, 48, 24);
  HDC dc = CreateCompatibleDC(nullptr);
  for (int i : {WHITE_BRUSH, NULL_BRUSH, BLACK_PEN, NULL_PEN, SYSTEM_FONT, DEFAULT_PALETTE}) {
    // Deleting a stock object reports success but does nothing, as the next line shows.
    EXPECT_TRUE(DeleteObject(GetStockObject(i))) << i;
    EXPECT_NE(GetObjectType(GetStockObject(i)), 0u) << i;
  }
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  HGDIOBJ old = SelectObject(dc, brush);
  EXPECT_EQ(old, GetStockObject(WHITE_BRUSH));
  EXPECT_FALSE(DeleteObject(brush));  // selected: kept
  LOGBRUSH lb{};
  EXPECT_EQ(GetObjectA(brush, sizeof lb, &lb), int(sizeof lb));
  EXPECT_EQ(lb.lbColor, RGB(1, 2, 3));
  // Taking the brush out of the DC is what makes the deletion below succeed.
  SelectObject(dc, old);
  EXPECT_TRUE(DeleteObject(brush));
  // Stale handles are refused everywhere.
  EXPECT_FALSE(DeleteObject(brush));
  EXPECT_EQ(SelectObject(dc, brush), nullptr);
  EXPECT_EQ(GetObjectA(brush, sizeof lb, &lb), 0);
  RECT r{0, 0, 1, 1};
  EXPECT_EQ(FillRect(dc, &r, brush), 0);
  DeleteDC(dc);
  EXPECT_FALSE(DeleteDC(dc));
  EXPECT_EQ(SelectObject(dc, GetStockObject(BLACK_PEN)), nullptr);
  EXPECT_EQ(GetPixel(dc, 0, 0), CLR_INVALID);
}

// Handles are looked up without a lock while other threads make and free
// them (as kvamake's workers and the audio thread do): every live handle
// finds its own object and every freed one is refused, in all threads.
TEST_F(GdiTest, HandlesStayRightWhileOtherThreadsMakeAndFreeThem) {
  UseDisplay(64, 48, 24);
  // The threads only count errors; the total is checked once, after they have all been joined.
  std::atomic<int> wrong{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (int k = 0; k < 4; ++k) {
    workers.emplace_back([&wrong, &stop, k] {
      // At least 3000 rounds, and on until the main thread has finished its own, so the two kinds
      // of work overlap throughout.
      for (int i = 0; i < 3000 || !stop; ++i) {
        HGLOBAL m = GlobalAlloc(GMEM_MOVEABLE, 16);
        auto *p = static_cast<int *>(GlobalLock(m));
        if (!p) {
          ++wrong;
          continue;
        }
        *p = k * 100000 + i;
        GlobalUnlock(m);
        // Locks again to make sure that the handle still leads to the block just written, and not
        // to another thread's.
        if (*static_cast<int *>(GlobalLock(m)) != k * 100000 + i) ++wrong;
        GlobalUnlock(m);
        GlobalFree(m);
        // GlobalFree returns null on success and the handle itself on failure, so a null for the
        // freed handle is the error.
        if (GlobalLock(m) != nullptr || GlobalFree(m) == nullptr) ++wrong;
      }
    });
  }
  HDC screen = GetDC(nullptr);
  for (int i = 0; i < 3000; ++i) {
    HBRUSH brush = CreateSolidBrush(RGB(i & 255, 1, 2));
    LOGBRUSH lb{};
    // The colour changes with i, so finding an earlier brush's object would show.
    if (GetObjectA(brush, sizeof lb, &lb) != sizeof lb || lb.lbColor != RGB(i & 255, 1, 2)) ++wrong;
    RECT r{0, 0, 4, 4};
    if (!FillRect(screen, &r, brush)) ++wrong;
    DeleteObject(brush);
    if (GetObjectA(brush, sizeof lb, &lb) != 0 || FillRect(screen, &r, brush)) ++wrong;
  }
  // Set only after the loop above; without it the workers would never end and join would hang.
  stop = true;
  for (std::thread &t : workers) t.join();
  ReleaseDC(nullptr, screen);
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(GdiTest, BitmapsBelongToOneMemoryDC) {
  UseDisplay(64, 48, 24);
  HDC screen = GetDC(nullptr);
  HDC a = CreateCompatibleDC(screen), b = CreateCompatibleDC(screen);
  // A new memory DC holds a 1x1 monochrome bitmap, which has to be put back to free any other.
  HGDIOBJ stock = GetCurrentObject(a, OBJ_BITMAP);
  BITMAP bm{};
  ASSERT_EQ(GetObjectA(stock, sizeof bm, &bm), int(sizeof bm));
  EXPECT_EQ(bm.bmWidth, 1);
  EXPECT_EQ(bm.bmHeight, 1);
  EXPECT_EQ(bm.bmBitsPixel, 1);
  // Compatible with a DC holding the monochrome bitmap means monochrome.
  HBITMAP mono = CreateCompatibleBitmap(a, 8, 8);
  HBITMAP colour = CreateCompatibleBitmap(screen, 8, 8);
  EXPECT_EQ(GdiTestBpp(mono), 1);
  EXPECT_EQ(GdiTestBpp(colour), 24);
  // SelectObject returns the object it replaces, here the stock bitmap.
  EXPECT_EQ(SelectObject(a, colour), stock);
  EXPECT_EQ(SelectObject(b, colour), nullptr);  // already in a
  EXPECT_EQ(SelectObject(screen, mono), nullptr);  // not a memory DC
  EXPECT_FALSE(DeleteObject(colour));
  EXPECT_EQ(GdiTestBpp(CreateCompatibleBitmap(a, 0, 0)), 1);  // stock 1x1 for an empty size
  // Only once a has let go of the bitmap does b accept it.
  EXPECT_EQ(SelectObject(a, stock), colour);
  EXPECT_NE(SelectObject(b, colour), nullptr);
  DeleteDC(b);  // releases the bitmap
  EXPECT_TRUE(DeleteObject(colour));
  EXPECT_TRUE(DeleteObject(mono));
  DeleteDC(a);
  ReleaseDC(nullptr, screen);
}

TEST_F(GdiTest, ObjectsDescribeThemselves) {
  UseDisplay(64, 48, 24);
  HPEN pen = CreatePen(PS_INSIDEFRAME, 4, RGB(9, 8, 7));
  LOGPEN lp{};
  ASSERT_EQ(GetObjectA(pen, sizeof lp, &lp), int(sizeof lp));
  EXPECT_EQ(lp.lopnStyle, UINT(PS_INSIDEFRAME));
  EXPECT_EQ(lp.lopnWidth.x, 4);
  EXPECT_EQ(lp.lopnColor, RGB(9, 8, 7));
  LOGBRUSH in{BS_HATCHED, RGB(1, 1, 1), HS_CROSS}, out{};
  HBRUSH hatch = CreateBrushIndirect(&in);
  GetObjectA(hatch, sizeof out, &out);
  EXPECT_EQ(out.lbStyle, UINT(BS_HATCHED));
  EXPECT_EQ(out.lbHatch, ULONG_PTR(HS_CROSS));
  HBITMAP b = CreateBitmap(33, 2, 1, 1, nullptr);
  BITMAP bm{};
  GetObjectA(b, sizeof bm, &bm);
  // 33 pixels of one bit need 5 bytes, rounded up to 6.
  EXPECT_EQ(bm.bmWidthBytes, 6);  // rows padded to 16 bits
  WORD entries = 0;
  // For a palette GetObjectA gives just the number of entries, as a WORD.
  EXPECT_EQ(GetObjectA(GetStockObject(DEFAULT_PALETTE), sizeof entries, &entries), 2);
  EXPECT_EQ(entries, 20);
  EXPECT_EQ(GetObjectType(pen), DWORD(OBJ_PEN));
  EXPECT_EQ(GetObjectType(GetStockObject(ANSI_VAR_FONT)), DWORD(OBJ_FONT));
  for (HGDIOBJ h : {HGDIOBJ(pen), HGDIOBJ(hatch), HGDIOBJ(b)}) EXPECT_TRUE(DeleteObject(h));
}

TEST_F(GdiTest, DeviceCapsDescribeTheDisplay) {
  struct Case {
    int depth, bits, numColors, sizePalette;
    bool palette;
  };
  // NUMCOLORS is -1 above 8 bits. At 8 bits it counts the 20 reserved system colours, while
  // SIZEPALETTE gives all 256 entries.
  for (Case c : {Case{24, 24, -1, 0, false}, Case{8, 8, 20, 256, true}, Case{4, 4, 16, 16, false},
                 Case{1, 1, 2, 2, false}}) {
    UseDisplay(320, 200, c.depth);
    HDC dc = GetDC(nullptr);
    // A depth may be split into planes and bits per pixel in more than one way, so only the
    // product is checked.
    EXPECT_EQ(GetDeviceCaps(dc, PLANES) * GetDeviceCaps(dc, BITSPIXEL), c.bits);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 320);
    EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 200);
    EXPECT_EQ(GetDeviceCaps(dc, NUMCOLORS), c.numColors);
    EXPECT_EQ(GetDeviceCaps(dc, SIZEPALETTE), c.sizePalette);
    EXPECT_EQ((GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE) != 0, c.palette);
    ReleaseDC(nullptr, dc);
  }
}

// Every creation is an allocation that may fail: then nothing is made and
// no handle is left behind.
TEST_F(GdiTest, FailedAllocationsLeaveNothingBehind) {
  UseDisplay(64, 48, 24);
  // Taken before allocations start to fail, since GetDC itself fails below. It is released after
  // the second count, so both totals include it.
  HDC screen = GetDC(nullptr);
  size_t before = KvaTestLiveHandles(HK_DC) + KvaTestLiveHandles(HK_BRUSH) + KvaTestLiveHandles(HK_BITMAP) +
                  KvaTestLiveHandles(HK_PEN) + KvaTestLiveHandles(HK_PALETTE) + KvaTestLiveHandles(HK_REGION);
  LOGPALETTE lp{0x300, 1, {{1, 2, 3, 0}}};
  BITMAPINFO bi{};
  bi.bmiHeader = BITMAPINFOHEADER{40, 1, 1, 1, 24, BI_RGB, 4, 0, 0, 0, 0};
  uint8_t pixel[4] = {1, 2, 3, 0};
  KvaTestFailAllocation(1, true);
  EXPECT_EQ(CreateCompatibleDC(screen), nullptr);
  EXPECT_EQ(GetDC(nullptr), nullptr);
  EXPECT_EQ(CreateSolidBrush(0), nullptr);
  EXPECT_EQ(CreatePen(PS_SOLID, 1, 0), nullptr);
  EXPECT_EQ(CreateCompatibleBitmap(screen, 4, 4), nullptr);
  EXPECT_EQ(CreateBitmap(4, 4, 1, 1, nullptr), nullptr);
  EXPECT_EQ(CreateDIBitmap(screen, &bi.bmiHeader, CBM_INIT, pixel, &bi, DIB_RGB_COLORS), nullptr);
  EXPECT_EQ(CreatePalette(&lp), nullptr);
  EXPECT_EQ(CreateRectRgn(0, 0, 1, 1), nullptr);
  // Nine calls and nine failures: each creation gives up at its first refused allocation.
  EXPECT_EQ(KvaTestAllocationFailures(), 9u);
  // Allocation must work again before the remaining calls and the tests that follow.
  KvaTestResetAllocationFaults();
  size_t after = KvaTestLiveHandles(HK_DC) + KvaTestLiveHandles(HK_BRUSH) + KvaTestLiveHandles(HK_BITMAP) +
                 KvaTestLiveHandles(HK_PEN) + KvaTestLiveHandles(HK_PALETTE) + KvaTestLiveHandles(HK_REGION);
  EXPECT_EQ(after, before);
  ReleaseDC(nullptr, screen);
}

}  // namespace
