// Pictures and devices: saving a rectangle of a device as a device-dependent
// bitmap, and drawing a whole packed DIB with its own colours.
#include <cstring>

#include "imaging/dib.h"

HBITMAP CopyScreenToBitmap(HDC dc, const RECT *rect) {
  if (!rect || rect->right <= rect->left || rect->bottom <= rect->top) return nullptr;
  RECT r = *rect;
  if (r.left < 0) r.left = 0;
  if (r.top < 0) r.top = 0;
  LONG horz = GetDeviceCaps(dc, HORZRES), vert = GetDeviceCaps(dc, VERTRES);
  if (r.right > horz) r.right = horz;
  if (r.bottom > vert) r.bottom = vert;
  // A rectangle wholly off the device clips to nothing: there is nothing to save.
  if (r.right <= r.left || r.bottom <= r.top) return nullptr;
  HDC memory = CreateCompatibleDC(dc);
  if (!memory) return nullptr;
  HBITMAP bitmap = CreateCompatibleBitmap(dc, RectWidth(&r), RectDepth(&r));
  if (bitmap) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, RectWidth(&r), RectDepth(&r), dc, r.left, r.top, SRCCOPY);
    SelectObject(memory, old);
  }
  DeleteDC(memory);
  return bitmap;
}

namespace {

// A locked logical palette of the DIB's 2^bits colours, its block in
// *memory; null (nothing held) when the memory cannot be had.
LOGPALETTE *MakeLogicalPalette(const BYTE *dib, UINT bits, HGLOBAL *memory) {
  UINT count = DibColourTableEntries(bits);
  *memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 4 * size_t(count) + 8);
  auto *logical = *memory ? static_cast<LOGPALETTE *>(GlobalLock(*memory)) : nullptr;
  if (!logical) {
    if (*memory) GlobalFree(*memory);
    *memory = nullptr;
    return nullptr;
  }
  BITMAPINFOHEADER h;
  std::memcpy(&h, dib, sizeof h);
  const BYTE *table = dib + h.biSize;
  logical->palVersion = 0x300;
  logical->palNumEntries = WORD(count);
  PALETTEENTRY *entries = logical->palPalEntry;
  for (UINT i = 0; i < count; ++i) {
    entries[i].peRed = table[4 * i + 2];
    entries[i].peGreen = table[4 * i + 1];
    entries[i].peBlue = table[4 * i];
    entries[i].peFlags = 0;
  }
  return logical;
}

}  // namespace

void DrawBitmap(HDC dc, int x, int y, HGLOBAL dib, DWORD rop) {
  BYTE *p = LockDib(dib);
  if (!p) return;
  BITMAPINFOHEADER h;
  std::memcpy(&h, p, sizeof h);
  HPALETTE palette = nullptr, previous = nullptr;
  HGLOBAL logicalMemory = nullptr;
  if (h.biBitCount <= 8) {
    LOGPALETTE *logical = MakeLogicalPalette(p, h.biBitCount, &logicalMemory);
    palette = logical ? CreatePalette(logical) : nullptr;
    if (palette) {
      previous = SelectPalette(dc, palette, FALSE);
      RealizePalette(dc);
    }
  }
  HBITMAP bitmap = CreateDIBitmap(dc, reinterpret_cast<const BITMAPINFOHEADER *>(p), CBM_INIT,
                                  DibPixelRows(p), reinterpret_cast<const BITMAPINFO *>(p), DIB_RGB_COLORS);
  HDC memory = bitmap ? CreateCompatibleDC(dc) : nullptr;
  if (memory) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(dc, x, y, h.biWidth, h.biHeight, memory, 0, 0, rop);
    SelectObject(memory, old);
    DeleteDC(memory);
  }
  if (bitmap) DeleteObject(bitmap);
  if (previous) SelectPalette(dc, previous, FALSE);
  if (palette) DeleteObject(palette);
  if (logicalMemory) {
    GlobalUnlock(logicalMemory);
    GlobalFree(logicalMemory);
  }
  GlobalUnlock(dib);
}
