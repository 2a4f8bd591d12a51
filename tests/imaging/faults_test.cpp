// Allocation-failure sweeps: every picture operation, with the n-th
// allocation refused for each n, fails cleanly and leaks nothing.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "imaging/dib.h"
#include "imaging/dither.h"
#include "imaging/palette.h"
#include "imaging/transparent.h"
#include "platform/posix/testing.h"

namespace {

// Repeats picture and drawing operations with a different allocation refused on each pass, and
// compares the live handles before and after. LiveHandles() returns one count per handle kind, so
// a leak in one kind cannot be offset by a release in another. Sweep() arms the fault, runs the
// operation, clears the fault and judges the result. Source pictures are built before a sweep
// starts, so the refusal falls on the operation and not on its set-up.
std::vector<size_t> LiveHandles() {
  std::vector<size_t> live;
  for (int kind = HK_MEMORY; kind <= HK_OTHER; ++kind) live.push_back(KvaTestLiveHandles(HandleKind(kind)));
  return live;
}

// Runs 'op' with the n-th allocation failing, n = 1, 2, ... until a run in
// which nothing was refused. 'op' frees what it gets and says whether it
// succeeded; with a refusal it must not claim success unless 'mayCope'.
void Sweep(const char *what, const std::function<bool()> &op, bool mayCope = false) {
  // An operation that needs three allocations takes four passes: n = 1, 2 and 3 are each refused,
  // and n = 4 meets no refusal, which ends the sweep and requires success.
  for (uint64_t n = 1;; ++n) {
    SCOPED_TRACE(testing::Message() << what << ", allocation " << n << " refused");
    std::vector<size_t> before = LiveHandles();
    KvaTestFailAllocation(n, false);
    bool ok = op();
    bool refused = KvaTestAllocationFailures() > 0;
    KvaTestResetAllocationFaults();
    EXPECT_EQ(LiveHandles(), before);
    if (!refused) {
      EXPECT_TRUE(ok);
      EXPECT_GT(n, 1u) << "the operation allocates nothing";
      return;
    }
    if (!mayCope) {
      EXPECT_FALSE(ok);
    }
    // Bounds the sweep: an operation still being refused at n = 100 fails here instead of looping
    // on.
    ASSERT_LT(n, 100u);
  }
}

HGLOBAL Picture(UINT bits) {
  BYTE cube[kPaletteTableSize];
  GetDefaultPalette(cube, nullptr, kDefaultPaletteType);
  HGLOBAL dib = CreateDib(9, 5, cube, bits);
  BYTE *p = static_cast<BYTE *>(GlobalLock(dib));
  // Pixel (1, 0) gets 37 * 0x10203 = 0x254A6F. The largest factor is 8 * 37 + 4 * 91 = 660, whose
  // product still fits a LONG.
  for (LONG y = 0; y < 5; ++y)
    for (LONG x = 0; x < 9; ++x) PutDibPixel(p, x, y, (x * 37 + y * 91) * 0x10203);
  GlobalUnlock(dib);
  return dib;
}

bool Keep(HGLOBAL result) {
  if (!result) return false;
  GlobalFree(result);
  return true;
}

TEST(ImagingAllocationFailure, PictureOperations) {
  BYTE cube[kPaletteTableSize];
  GetDefaultPalette(cube, nullptr, kDefaultPaletteType);
  Sweep("CreateDib", [&] { return Keep(CreateDib(9, 5, cube, 8)); });
  for (UINT bits : {1u, 4u, 8u, 24u}) {
    SCOPED_TRACE(bits);
    HGLOBAL src = Picture(bits);
    RECT r = {-2, 1, 6, 9};
    Sweep("CropImage", [&] { return Keep(CropImage(src, &r)); });
    Sweep("DitherDib", [&] { return Keep(DitherDib(src, cube, 8, 0)); });
    Sweep("DitherDibReference", [&] { return Keep(DitherDibReference(src, cube, 8, 0)); });
    Sweep("RemapDib", [&] { return Keep(RemapDib(src, cube, 8, 0)); });
    Sweep("RemapDibReference", [&] { return Keep(RemapDibReference(src, cube, 8, 0)); });
    GlobalFree(src);
  }
}

TEST(ImagingAllocationFailure, DrawingOperations) {
  BYTE cube[kPaletteTableSize];
  GetDefaultPalette(cube, nullptr, kDefaultPaletteType);
  HDC screen = GetDC(nullptr);
  for (UINT bits : {1u, 8u, 24u}) {
    SCOPED_TRACE(bits);
    HGLOBAL src = Picture(bits);
    // DrawBitmap reports nothing; it must only leak nothing.
    Sweep("DrawBitmap", [&] { DrawBitmap(screen, 3, 3, src, SRCCOPY); return true; }, true);
    const BYTE *p = static_cast<const BYTE *>(GlobalLock(src));
    Sweep("ShowTransparentDib", [&] { return ShowTransparentDib(screen, nullptr, p, 1, 1, RGB(0, 0, 0)) == 1; }, true);
    GlobalUnlock(src);
    GlobalFree(src);
  }
  RECT r = {-5, 2, 30, 20};
  Sweep("CopyScreenToBitmap", [&] {
    HBITMAP b = CopyScreenToBitmap(screen, &r);
    if (b) DeleteObject(b);
    return b != nullptr;
  });
  HGDIOBJ palette = GetCurrentObject(screen, OBJ_PAL);
  Sweep("RealizeWindowPalette", [&] {
    PALSTATE state;
    int ok = RealizeWindowPalette(screen, &state, cube, 256);
    // Read before UnrealizeWindowPalette, which clears the record. The sweep gets this and not
    // 'ok', because the call can succeed without selecting a palette.
    bool made = state.palette != nullptr;
    if (!ok) {
      EXPECT_EQ(GetCurrentObject(screen, OBJ_PAL), palette);
    }
    UnrealizeWindowPalette(screen, &state);
    EXPECT_EQ(GetCurrentObject(screen, OBJ_PAL), palette);
    return made;
  }, true);
  ReleaseDC(nullptr, screen);
}

// With a refused allocation ShowTransparentDib draws all or nothing.
TEST(ImagingAllocationFailure, TransparentDrawingIsAllOrNothing) {
  HDC screen = GetDC(nullptr);
  HGLOBAL src = Picture(24);
  const BYTE *p = static_cast<const BYTE *>(GlobalLock(src));
  RECT area = {0, 0, 12, 8};
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  for (uint64_t n = 1; n < 40; ++n) {
    // Repainted before the fault is armed on each pass; otherwise the check below could see a
    // picture drawn by an earlier pass.
    FillRect(screen, &area, brush);
    KvaTestFailAllocation(n, false);
    int drawn = ShowTransparentDib(screen, nullptr, p, 1, 1, RGB(0, 0, 0));
    KvaTestResetAllocationFaults();
    if (!drawn) {
      // Screen pixel (2, 2) is picture pixel (1, 1), whose value 128 * 0x10203 is neither the
      // black key nor the fill, so drawing there would show. Red is in the high byte here, unlike
      // a COLORREF, where RGB(1, 2, 3) is 0x030201.
      EXPECT_EQ(KvaTestScreenPixel(2, 2), 0x010203) << n;
    }
  }
  DeleteObject(brush);
  GlobalUnlock(src);
  GlobalFree(src);
  ReleaseDC(nullptr, screen);
}

}  // namespace
