// Fuzz harness of the picture code: the input is a packed DIB in a movable
// memory block, put through every DIB operation (dimensions, pixels, palette,
// cropping, dithering, remapping, drawing) and a CreateDib of fuzzed shape.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imaging/dib.h"
#include "imaging/dither.h"
#include "imaging/palette.h"
#include "imaging/transparent.h"

namespace {

// Bounds that keep one run small: new pictures are at most this many
// pixels a side, and a fuzzed input gives at most this many pixel probes.
constexpr int kMaxSide = 256;
constexpr int kMaxProbes = 64;
constexpr LONG kMaxWalkedSide = 1 << 17;

// The front of the input holds the parameters, a fixed slice for each step
// so that a change to one leaves the others as they were; the rest is the DIB.
struct SLICE {
  size_t offset, length;
};
constexpr SLICE kProbeSlice = {0, 24}, kDrawSlice = {24, 10}, kCropSlice = {34, 10}, kReduceSlice = {44, 2},
                kFindSlice = {46, 6}, kCreateSlice = {52, 28};
constexpr size_t kParameterBytes = 80;

// The parameters of one step (fewer, or none, for a short input).
FuzzedDataProvider Parameters(const uint8_t *data, size_t size, SLICE slice) {
  size_t end = size < kParameterBytes ? size : kParameterBytes;
  size_t from = slice.offset < end ? slice.offset : end;
  size_t to = slice.offset + slice.length < end ? slice.offset + slice.length : end;
  return FuzzedDataProvider(data + from, to - from);
}

void Check(bool condition) {
  if (!condition) std::abort();
}

// A movable block holding exactly 'size' bytes of 'bytes'; 0 for none.
HGLOBAL BlockOf(const uint8_t *bytes, size_t size) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!h) return nullptr;
  if (size) {
    void *p = GlobalLock(h);
    if (!p) {
      GlobalFree(h);
      return nullptr;
    }
    std::memcpy(p, bytes, size);
    GlobalUnlock(h);
  }
  return h;
}

// The whole contents of a block, for comparing results.
std::vector<BYTE> ContentsOf(HGLOBAL h) {
  std::vector<BYTE> bytes(GlobalSize(h));
  const BYTE *p = static_cast<const BYTE *>(GlobalLock(h));
  if (p) {
    std::memcpy(bytes.data(), p, bytes.size());
    GlobalUnlock(h);
  }
  return bytes;
}

// A coordinate near the picture (most of the time) or anywhere.
LONG Coordinate(FuzzedDataProvider &in) {
  if (in.ConsumeBool()) return in.ConsumeIntegral<LONG>();
  return in.ConsumeIntegralInRange<LONG>(-4, kMaxSide + 4);
}

// Reads and writes pixels of a picture that LockDib accepted, checking that
// a written pixel reads back as the picture's depth stores it.
void ProbePixels(FuzzedDataProvider &in, BYTE *dib) {
  int probes = in.ConsumeIntegralInRange<int>(0, kMaxProbes);
  BITMAPINFOHEADER h;
  std::memcpy(&h, dib, sizeof h);
  for (int i = 0; i < probes; ++i) {
    LONG x = Coordinate(in), y = Coordinate(in);
    LONG value = in.ConsumeIntegral<LONG>();
    LONG before = GetDibPixel(dib, x, y);
    PutDibPixel(dib, x, y, value);
    LONG after = GetDibPixel(dib, x, y);
    if (before == -1 || value == -1) {
      Check(after == before);
      continue;
    }
    LONG want = h.biBitCount == 1   ? (value != 0)
                : h.biBitCount == 4 ? (value & 0x0f)
                : h.biBitCount == 8 ? (value & 0xff)
                                    : (value & 0xffffff);
    Check(after == want);
  }
}

// Crops the picture with a rectangle of at most kMaxSide a side placed
// anywhere (the right and bottom edges wrap like 32-bit sums would).
void Crop(FuzzedDataProvider &in, HGLOBAL picture) {
  RECT r;
  r.left = Coordinate(in);
  r.top = Coordinate(in);
  r.right = LONG(DWORD(r.left) + DWORD(in.ConsumeIntegralInRange<int>(-2, kMaxSide)));
  r.bottom = LONG(DWORD(r.top) + DWORD(in.ConsumeIntegralInRange<int>(-2, kMaxSide)));
  HGLOBAL cropped = CropImage(picture, &r);
  if (!cropped) return;
  LONG width = 0, height = 0, bits = 0;
  Check(GetBitmapDimensions(cropped, &width, &height, &bits, nullptr) == 1);
  Check(width == RectWidth(&r) && height == RectDepth(&r));
  GlobalFree(cropped);
}

// Reduces the picture to the default palette both ways, holding each fast
// form to its reference form byte for byte. Either may fail alone for want
// of memory (their working data differ: a picture with no rows but a vast
// width is refused by one and not the other), so only two results are
// compared.
void Reduce(FuzzedDataProvider &in, HGLOBAL picture) {
  static const int kTargets[] = {8, 8, 8, 4, 1, 24};
  int bits = kTargets[in.ConsumeIntegralInRange<int>(0, 5)];
  BYTE cube[kPaletteTableSize];
  int cubeBits = 0;
  GetDefaultPalette(cube, &cubeBits, kDefaultPaletteType);
  if (bits == 8) bits = cubeBits;
  std::vector<BYTE> source = ContentsOf(picture);
  HGLOBAL (*const forms[2][2])(HGLOBAL, const BYTE *, int, int) = {{DitherDib, DitherDibReference},
                                                                   {RemapDib, RemapDibReference}};
  for (auto &form : forms) {
    HGLOBAL fast = form[0](picture, cube, bits, 0);
    HGLOBAL reference = form[1](picture, cube, bits, 0);
    if (fast && reference) Check(ContentsOf(fast) == ContentsOf(reference));
    if (fast) GlobalFree(fast);
    if (reference) GlobalFree(reference);
    Check(ContentsOf(picture) == source);
  }
}

// Draws the picture opaquely and with a transparent colour on a small
// memory device.
void Draw(FuzzedDataProvider &in, HGLOBAL picture, BYTE *dib) {
  HDC screen = GetDC(nullptr);
  HDC memory = screen ? CreateCompatibleDC(screen) : nullptr;
  HBITMAP target = memory ? CreateCompatibleBitmap(screen, 32, 32) : nullptr;
  if (target) {
    HGDIOBJ old = SelectObject(memory, target);
    int x = in.ConsumeIntegralInRange<int>(-300, 40), y = in.ConsumeIntegralInRange<int>(-300, 40);
    DrawBitmap(memory, x, y, picture, SRCCOPY);
    GetTransparentKey(dib, in.ConsumeIntegral<COLORREF>());
    ShowTransparentDib(memory, nullptr, dib, x, y, in.ConsumeIntegral<COLORREF>());
    SelectObject(memory, old);
    DeleteObject(target);
  }
  if (memory) DeleteDC(memory);
  if (screen) ReleaseDC(nullptr, screen);
}

// A CreateDib of fuzzed shape and palette: checked, probed and freed.
void Create(FuzzedDataProvider &in) {
  LONG width = in.ConsumeIntegralInRange<LONG>(-2, kMaxSide);
  LONG height = in.ConsumeIntegralInRange<LONG>(-2, kMaxSide);
  UINT bits = in.ConsumeIntegral<UINT>();
  if (in.ConsumeBool()) bits &= 0x3f;
  BYTE palette[kPaletteTableSize];
  BYTE step = in.ConsumeIntegral<BYTE>(), start = in.ConsumeIntegral<BYTE>();
  for (int i = 0; i < kPaletteTableSize; ++i) palette[i] = BYTE(start + i * step);
  HGLOBAL dib = CreateDib(width, height, palette, bits);
  if (width < 0 || height < 0) Check(dib == nullptr);
  if (!dib) return;
  LONG w = 0, h = 0, b = 0;
  BYTE table[kPaletteTableSize];
  Check(GetBitmapDimensions(dib, &w, &h, &b, table) == 1);
  Check(w == width && h == height && UINT(b) == AdjustDIBits(bits));
  int colours = int(DibColourTableEntries(UINT(b)));
  Check(std::memcmp(table, palette, 3 * size_t(colours)) == 0);
  BYTE *p = LockDib(dib);
  Check(p != nullptr);
  ProbePixels(in, p);
  GlobalUnlock(dib);
  GlobalFree(dib);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool headless = setenv("KVA_DISPLAY", "headless", 0) == 0;
  (void)headless;
  size_t split = size < kParameterBytes ? size : kParameterBytes;
  HGLOBAL picture = BlockOf(data + split, size - split);
  if (!picture) return 0;

  LONG width = 0, height = 0, bits = 0;
  BYTE palette[kPaletteTableSize] = {};
  int described = GetBitmapDimensions(picture, &width, &height, &bits, palette);
  BYTE *dib = LockDib(picture);
  Check((dib != nullptr) == (described == 1));
  // A picture without pixels (no columns) may claim any height, and the
  // whole-picture operations walk all its rows: beyond what an input's
  // pixels could span it is left out of them (it costs time, not coverage).
  bool walkable = width <= kMaxWalkedSide && height <= kMaxWalkedSide;
  if (dib) {
    FuzzedDataProvider probe = Parameters(data, size, kProbeSlice);
    ProbePixels(probe, dib);
    int colours = GetDibPalette(dib, palette);
    Check(colours == (bits <= 8 ? 1 << bits : 0));
    FuzzedDataProvider draw = Parameters(data, size, kDrawSlice);
    if (walkable) Draw(draw, picture, dib);
    GlobalUnlock(picture);
  }
  FuzzedDataProvider crop = Parameters(data, size, kCropSlice);
  Crop(crop, picture);
  if (walkable) {
    FuzzedDataProvider reduce = Parameters(data, size, kReduceSlice);
    Reduce(reduce, picture);
  }
  FuzzedDataProvider find = Parameters(data, size, kFindSlice);
  int count = find.ConsumeIntegralInRange<int>(-1, 300);
  int entry = FindPaletteColour(find.ConsumeIntegral<BYTE>(), find.ConsumeIntegral<BYTE>(),
                                find.ConsumeIntegral<BYTE>(), palette, count);
  Check(entry >= 0 && entry < (count < 1 ? 1 : count));
  GlobalFree(picture);
  FuzzedDataProvider create = Parameters(data, size, kCreateSlice);
  Create(create);
  return 0;
}
