// Transparent drawing: a one-bit mask of the picture from its transparent
// key, combined with the picture and the device by four block transfers.
#include "imaging/transparent.h"

#include <cstring>

#include "imaging/dib.h"
#include "imaging/palette.h"

LONG GetTransparentKey(const BYTE *dib, COLORREF colour) {
  BITMAPINFOHEADER h;
  std::memcpy(&h, dib, sizeof h);
  if (h.biBitCount > 8) return LONG(colour);
  BYTE table[kPaletteTableSize];
  int count = GetDibPalette(dib, table);
  for (int i = 0; i < count; ++i) {
    const BYTE *e = table + 3 * i;
    if (e[0] == GetRValue(colour) && e[1] == GetGValue(colour) && e[2] == GetBValue(colour)) return i;
  }
  return -1;
}

namespace {

// Everything ShowTransparentDib makes, released in one place.
struct TransparentWork {
  HDC a, b, c;                // memory contexts: picture copy, mask, inverted mask
  HGDIOBJ aOld, bOld, cOld;   // their original bitmaps
  HGLOBAL mask;               // the 1-bit mask DIB
  BYTE *maskBits;             // ... locked
  HBITMAP picture, maskDdb, inverted;  // P, M and N
};

void ReleaseWork(TransparentWork &w) {
  if (w.a && w.aOld) SelectObject(w.a, w.aOld);
  if (w.b && w.bOld) SelectObject(w.b, w.bOld);
  if (w.c && w.cOld) SelectObject(w.c, w.cOld);
  if (w.a) DeleteDC(w.a);
  if (w.b) DeleteDC(w.b);
  if (w.c) DeleteDC(w.c);
  if (w.picture) DeleteObject(w.picture);
  if (w.maskDdb) DeleteObject(w.maskDdb);
  if (w.inverted) DeleteObject(w.inverted);
  if (w.maskBits) GlobalUnlock(w.mask);
  if (w.mask) GlobalFree(w.mask);
}

// The mask DIB of 'dib': 1 (white) where a pixel is drawn, 0 (black) where
// it equals 'key'; locked into w.maskBits. False when it cannot be made.
bool MakeMask(TransparentWork &w, const BYTE *dib, LONG width, LONG height, LONG key) {
  BYTE blackWhite[kPaletteTableSize];
  GetDefaultPalette(blackWhite, nullptr, 0);
  w.mask = CreateDib(width, height, blackWhite, 1);
  w.maskBits = w.mask ? static_cast<BYTE *>(GlobalLock(w.mask)) : nullptr;
  if (!w.maskBits) return false;
  for (LONG y = 0; y < height; ++y)
    for (LONG x = 0; x < width; ++x) PutDibPixel(w.maskBits, x, y, GetDibPixel(dib, x, y) == key ? 0 : 1);
  return true;
}

// Steps 6 to 9 on the prepared contexts: the picture lands where the mask
// is white and the device shows through where it is black. The device's
// text and background colours are what a monochrome source's 0 and 1 bits
// become, so they are black and white for the transfer.
void Combine(HDC dc, const TransparentWork &w, int x, int y, LONG width, LONG height) {
  BitBlt(w.c, 0, 0, width, height, w.b, 0, 0, NOTSRCCOPY);
  BitBlt(w.a, 0, 0, width, height, w.b, 0, 0, SRCAND);
  COLORREF text = SetTextColor(dc, RGB(0, 0, 0));
  COLORREF back = SetBkColor(dc, RGB(255, 255, 255));
  BitBlt(dc, x, y, width, height, w.c, 0, 0, SRCAND);
  BitBlt(dc, x, y, width, height, w.a, 0, 0, SRCINVERT);
  SetTextColor(dc, text);
  SetBkColor(dc, back);
}

}  // namespace

int ShowTransparentDib(HDC dc, HWND window, const BYTE *dib, int x, int y, COLORREF colour) {
  TransparentWork w = {};
  BITMAPINFOHEADER h;
  std::memcpy(&h, dib, sizeof h);
  int result = 0;
  w.a = CreateCompatibleDC(dc);
  if (w.a && MakeMask(w, dib, h.biWidth, h.biHeight, GetTransparentKey(dib, colour))) {
    w.picture = CreateDIBitmap(dc, &h, CBM_INIT, DibPixelRows(dib), reinterpret_cast<const BITMAPINFO *>(dib),
                               DIB_RGB_COLORS);
    // Made for context A, whose own bitmap is monochrome: so is M.
    w.maskDdb = w.picture ? CreateDIBitmap(w.a, reinterpret_cast<const BITMAPINFOHEADER *>(w.maskBits), CBM_INIT,
                                           DibPixelRows(w.maskBits),
                                           reinterpret_cast<const BITMAPINFO *>(w.maskBits), DIB_RGB_COLORS)
                          : nullptr;
    if (w.picture && !w.maskDdb) result = 1;
    if (w.maskDdb) {
      w.b = CreateCompatibleDC(dc);
      w.bOld = w.b ? SelectObject(w.b, w.maskDdb) : nullptr;
      w.inverted = w.bOld ? CreateBitmap(h.biWidth, h.biHeight, 1, 1, nullptr) : nullptr;
      w.c = w.inverted ? CreateCompatibleDC(dc) : nullptr;
      w.cOld = w.c ? SelectObject(w.c, w.inverted) : nullptr;
      w.aOld = w.cOld ? SelectObject(w.a, w.picture) : nullptr;
      if (w.aOld) {
        Combine(dc, w, x, y, h.biWidth, h.biHeight);
        result = 1;
      }
    }
  }
  ReleaseWork(w);
  return result;
}
