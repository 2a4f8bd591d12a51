// The applet's picture built-ins: drawing a picture object of the applet
// block or a system icon, and reporting a picture's size and depth.
#include "appletgfx/appletgfx.h"
#include "imaging/dib.h"
#include "imaging/dither.h"
#include "imaging/palette.h"
#include "imaging/transparent.h"
#include "showfile/objects.h"

namespace {

constexpr int32_t kFirstSystemIcon = 32512;  // IDI_APPLICATION
constexpr int32_t kLastSystemIcon = 32517;   // IDI_WINLOGO

bool IsSystemIcon(int32_t number) { return number >= kFirstSystemIcon && number <= kLastSystemIcon; }

// The picture object 'number' of the applet block; 0 when there is none.
HGLOBAL FindPicture(APPLET *applet, int32_t number) {
  if (number <= 0) return nullptr;
  APPLETOBJECT object;
  if (!FindNumberedAppletObject(&object, applet->pictureObjects, applet->pictureObjectCount, DWORD(number)))
    return nullptr;
  return ObjectData(&object);
}

void DrawSystemIcon(APPLET *applet, HWND window, int32_t number, int32_t x, int32_t y) {
  HICON icon = LoadIconA(nullptr, MAKEINTRESOURCEA(number));
  if (!icon) {
    APPLETRecordError(applet, APPLET_EMEMORY);
    return;
  }
  APPLETDRAWING drawing;
  if (HDC dc = APPLETBeginDrawing(&drawing, window)) DrawIcon(dc, x, y, icon);
  APPLETEndDrawing(&drawing);
}

// The locked DIB at (x, y), opaque: through a device-dependent bitmap made
// from it. Failures draw nothing.
void DrawOpaque(HDC dc, const BYTE *dib, int32_t x, int32_t y) {
  const auto *header = reinterpret_cast<const BITMAPINFOHEADER *>(dib);
  HBITMAP bitmap = CreateDIBitmap(dc, header, CBM_INIT, DibPixelRows(dib),
                                  reinterpret_cast<const BITMAPINFO *>(dib), DIB_RGB_COLORS);
  if (!bitmap) return;
  if (HDC memory = CreateCompatibleDC(dc)) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    if (old && old != HGDI_ERROR) {
      BitBlt(dc, x, y, header->biWidth, header->biHeight, memory, 0, 0, SRCCOPY);
      SelectObject(memory, old);
    }
    DeleteDC(memory);
  }
  DeleteObject(bitmap);
}

// Draws 'picture' at (x, y): reduced to the player's palette on a palette
// display (remapped or dithered), its own colours realised, and with one
// colour left out when 'transparent' is set.
void DrawPictureObject(APPLET *applet, HDC dc, HWND window, HGLOBAL picture, int32_t x, int32_t y, bool remap,
                       bool transparent, COLORREF key) {
  HGLOBAL reduced = nullptr;
  if (devicebits <= 8) {
    BYTE cube[kPaletteTableSize];
    GetDefaultPalette(cube, nullptr, kDefaultPaletteType);
    reduced = remap ? RemapDib(picture, cube, 8, 0) : DitherDib(picture, cube, 8, 0);
  }
  HGLOBAL shown = reduced ? reduced : picture;
  if (BYTE *dib = LockDib(shown)) {
    BYTE colours[kPaletteTableSize];
    int count = GetDibPalette(dib, colours);
    PALSTATE palette{};
    RealizeWindowPalette(dc, &palette, colours, count);
    if (transparent) {
      ShowTransparentDib(dc, window, dib, x, y, key);
    } else {
      DrawOpaque(dc, dib, x, y);
    }
    UnrealizeWindowPalette(dc, &palette);
    GlobalUnlock(shown);
  } else {
    APPLETRecordError(applet, APPLET_EMEMORY);
  }
  if (reduced) GlobalFree(reduced);
}

// What drawing a picture copies while it is drawn: a bitmap of it in the
// screen's format (32-bit pixels at most) and, on a palette display, its
// 8-bit reduction.
uint64_t PictureCopyBytes(HGLOBAL picture) {
  LONG w = 0, h = 0;
  if (!GetBitmapDimensions(picture, &w, &h, nullptr, nullptr) || w <= 0 || h <= 0) return 0;
  return uint64_t(w) * uint64_t(h) * (devicebits <= 8 ? 5 : 4);
}

int32_t DrawPicture(APPLET *applet, HWND window, const APPLETARGS *args) {
  int32_t number = APPLETIntArgument(applet, args, 0, 0);
  int32_t x = APPLETWrapAdd(APPLETIntArgument(applet, args, 1, 0), applet->xOffset);
  int32_t y = APPLETWrapAdd(APPLETIntArgument(applet, args, 2, 0), applet->yOffset);
  bool remap = args->count >= 4 && APPLETIntArgument(applet, args, 3, 0) != 0;
  bool transparent = args->count == 5;
  COLORREF key = transparent ? COLORREF(APPLETIntArgument(applet, args, 4, 0)) : 0;
  if (IsSystemIcon(number)) {
    DrawSystemIcon(applet, window, number, x, y);
    return 1;
  }
  HGLOBAL picture = FindPicture(applet, number);
  if (!picture) {
    APPLETRecordError(applet, APPLET_ENOOBJECT);
    return 1;
  }
  const uint64_t bytes = PictureCopyBytes(picture);
  if (!APPLETCharge(applet, bytes)) {
    APPLETRecordError(applet, APPLET_EMEMORY);
    return 1;
  }
  APPLETDRAWING drawing;
  if (HDC dc = APPLETBeginDrawing(&drawing, window))
    DrawPictureObject(applet, dc, window, picture, x, y, remap, transparent, key);
  APPLETEndDrawing(&drawing);
  APPLETRefund(applet, bytes);
  return 1;
}

// Gives the integer variables named 'names' the matching 'values', walking
// the variables in declaration order; a variable of such a name that holds
// no integer records 10 and ends the walk. Unknown names are passed over.
void StoreDimensions(APPLET *applet, const uint32_t names[3], const int32_t values[3]) {
  for (int32_t i = 0; applet->variables && i < applet->variableCount; ++i) {
    VALUE *variable = &applet->variables[i];
    for (int k = 0; k < 3; ++k) {
      if (names[k] == 0 || variable->name != names[k]) continue;
      if (!(variable->flags & VF_INTEGER)) {
        APPLETRecordError(applet, APPLET_EASSIGN);
        return;
      }
      variable->value = values[k];
    }
  }
}

int32_t GetPictureDimensions(APPLET *applet, HWND, const APPLETARGS *args) {
  int32_t number = APPLETIntArgument(applet, args, 0, 0);
  uint32_t names[3];
  for (int k = 0; k < 3; ++k) names[k] = APPLETTargetArgument(applet, args, k + 1, VF_INTVAR);
  int32_t values[3] = {0, 0, 0};
  if (IsSystemIcon(number)) {
    values[0] = GetSystemMetrics(SM_CXICON);
    values[1] = GetSystemMetrics(SM_CYICON);
    values[2] = 4;
  } else if (HGLOBAL picture = FindPicture(applet, number)) {
    LONG width = 0, height = 0, bits = 0;
    if (GetBitmapDimensions(picture, &width, &height, &bits, nullptr)) {
      values[0] = width;
      values[1] = height;
      values[2] = bits;
    }
  } else {
    APPLETRecordError(applet, APPLET_ENOOBJECT);
  }
  StoreDimensions(applet, names, values);
  return 1;
}

int APPLETDrawPicture(APPLET *a, HWND w) { return APPLETRunGraphic(a, w, 3, 5, 1, DrawPicture); }
int APPLETGetPictureDimensions(APPLET *a, HWND w) { return APPLETRunGraphic(a, w, 4, 4, 1, GetPictureDimensions); }

}  // namespace

const APPLETFUNCTION appletPictureFunctions[] = {
    {"drawpicture", APPLETDrawPicture},
    {"getpicturedimensions", APPLETGetPictureDimensions},
    {nullptr, nullptr},
};
