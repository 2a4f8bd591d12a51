// The applet's area built-ins: gradient fills, clearing the window, and
// copying, saving and restoring parts of the screen.
#include <cmath>

#include "appletgfx/appletgfx.h"
#include "imaging/dib.h"
#include "imaging/palette.h"

namespace {

// One band of a gradient: from 'from' to 'to' along the extent, counted from
// the rectangle's top (vertical) or left edge.
void FillBand(HDC dc, const RECT &area, bool vertical, int32_t from, int32_t to, COLORREF colour) {
  RECT band = area;
  if (vertical) {
    band.top = APPLETWrapAdd(area.top, from);
    band.bottom = APPLETWrapAdd(area.top, to);
  } else {
    band.left = APPLETWrapAdd(area.left, from);
    band.right = APPLETWrapAdd(area.left, to);
  }
  HBRUSH brush = CreateSolidBrush(colour);
  if (!brush) return;
  FillRect(dc, &band, brush);
  DeleteObject(brush);
}

double ClampComponent(double c) { return c < 0 ? 0 : c > 256 ? 256 : c; }

// 256 bands shading from the start colour towards the end colour; the last
// band stops one 256th short of the end colour.
int32_t DrawGradient(APPLET *applet, HWND window, const APPLETARGS *args) {
  uint32_t start = uint32_t(APPLETIntArgument(applet, args, 0, 0));
  uint32_t end = uint32_t(APPLETIntArgument(applet, args, 1, 0));
  RECT area;
  area.left = APPLETWrapAdd(APPLETIntArgument(applet, args, 2, 0), applet->xOffset);
  area.top = APPLETWrapAdd(APPLETIntArgument(applet, args, 3, 0), applet->yOffset);
  area.right = APPLETWrapAdd(APPLETIntArgument(applet, args, 4, 0), applet->xOffset);
  area.bottom = APPLETWrapAdd(APPLETIntArgument(applet, args, 5, 0), applet->yOffset);
  bool vertical = APPLETIntArgument(applet, args, 6, 0) != 0;
  double r = start & 255, g = (start >> 8) & 255, b = (start >> 16) & 255;
  double dr = (double(end & 255) - r) * 0.00390625;
  double dg = (double((end >> 8) & 255) - g) * 0.00390625;
  double db = (double((end >> 16) & 255) - b) * 0.00390625;
  int32_t extent = vertical ? APPLETWrapSub(area.bottom, area.top) : APPLETWrapSub(area.right, area.left);
  double step = double(extent) * 0.00390625;
  APPLETDRAWING drawing;
  HDC dc = APPLETBeginDrawing(&drawing, window);
  if (!dc) return 0;
  for (double pos = 0; double(extent) > pos; pos += step) {
    COLORREF colour = (uint32_t(r) & 255) | ((uint32_t(g) & 255) << 8) | ((uint32_t(b) & 255) << 16);
    FillBand(dc, area, vertical, int32_t(pos), int32_t(std::ceil(pos + step)), colour);
    r = ClampComponent(r + dr);
    g = ClampComponent(g + dg);
    b = ClampComponent(b + db);
  }
  APPLETEndDrawing(&drawing);
  return 0;
}

// The whole client area in one colour; on a palette display the nearest
// colour of the player's palette.
int32_t ClearScreen(APPLET *applet, HWND window, const APPLETARGS *args) {
  COLORREF colour = applet->saverColour;
  if (args->count == 1) colour = COLORREF(APPLETIntArgument(applet, args, 0, int32_t(applet->saverColour)));
  APPLETDRAWING drawing;
  HDC dc = APPLETBeginDrawing(&drawing, window);
  if (!dc) return 1;
  PALSTATE palette{};
  bool paletted = devicebits <= 8;
  if (paletted) {
    BYTE table[kPaletteTableSize];
    int colours = GetDefaultPalette(table, nullptr, kDefaultPaletteType);
    RealizeWindowPalette(dc, &palette, table, colours);
    colour = GetNearestColor(dc, colour);
  }
  RECT client = {0, 0, 0, 0};
  GetClientRect(window, &client);
  if (HBRUSH brush = CreateSolidBrush(colour)) {
    FillRect(dc, &client, brush);
    DeleteObject(brush);
  }
  if (paletted) UnrealizeWindowPalette(dc, &palette);
  APPLETEndDrawing(&drawing);
  return 1;
}

// The screen rectangle of four arguments from slot 'first' on: right and
// bottom inclusive, moved by the drawing offset.
RECT ScreenRectangle(APPLET *applet, const APPLETARGS *args, int first) {
  int32_t left = APPLETIntArgument(applet, args, first, 0);
  int32_t top = APPLETIntArgument(applet, args, first + 1, 0);
  int32_t right = APPLETWrapAdd(APPLETIntArgument(applet, args, first + 2, 0), 1);
  int32_t bottom = APPLETWrapAdd(APPLETIntArgument(applet, args, first + 3, 0), 1);
  return RECT{APPLETWrapAdd(left, applet->xOffset), APPLETWrapAdd(top, applet->yOffset),
              APPLETWrapAdd(right, applet->xOffset), APPLETWrapAdd(bottom, applet->yOffset)};
}

// Copies the whole of 'bitmap' to (x, y) of 'dc'; what BitBlt returns, or 0
// when the bitmap cannot be read or put in a memory context.
BOOL PutBitmap(HDC dc, HBITMAP bitmap, int32_t x, int32_t y) {
  BITMAP description;
  if (GetObjectA(bitmap, sizeof description, &description) == 0) return FALSE;
  HDC memory = CreateCompatibleDC(dc);
  if (!memory) return FALSE;
  BOOL copied = FALSE;
  HGDIOBJ old = SelectObject(memory, bitmap);
  if (old && old != HGDI_ERROR) {
    copied = BitBlt(dc, x, y, description.bmWidth, description.bmHeight, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
  }
  DeleteDC(memory);
  return copied;
}

int32_t CopyScreenArea(APPLET *applet, HWND window, const APPLETARGS *args) {
  int32_t x = APPLETIntArgument(applet, args, 0, 0);
  int32_t y = APPLETIntArgument(applet, args, 1, 0);
  RECT source = ScreenRectangle(applet, args, 2);
  APPLETDRAWING drawing;
  HDC dc = APPLETBeginDrawing(&drawing, window);
  if (!dc) return 0;
  int32_t result = 0;
  if (HBITMAP copy = CopyScreenToBitmap(dc, &source)) {
    const uint64_t bytes = APPLETBitmapBytes(copy);
    if (APPLETCharge(applet, bytes)) {
      result = PutBitmap(dc, copy, x < 0 ? 0 : x, y < 0 ? 0 : y) ? 1 : 0;
      APPLETRefund(applet, bytes);
    } else {
      APPLETRecordError(applet, APPLET_EMEMORY);
    }
    DeleteObject(copy);
  }
  APPLETEndDrawing(&drawing);
  return result;
}

// Pushes a copy of the area (a null handle for an empty one). When the
// stack is full the copy is deleted at once; a copy past the memory budget
// is not kept and records 2.
int32_t SaveScreenArea(APPLET *applet, HWND window, const APPLETARGS *args) {
  RECT area = ScreenRectangle(applet, args, 0);
  APPLETDRAWING drawing;
  HDC dc = APPLETBeginDrawing(&drawing, window);
  HBITMAP copy = dc ? CopyScreenToBitmap(dc, &area) : nullptr;
  const uint64_t bytes = APPLETBitmapBytes(copy);
  if (copy && !APPLETCharge(applet, bytes)) {
    DeleteObject(copy);
    APPLETRecordError(applet, APPLET_EMEMORY);
    APPLETEndDrawing(&drawing);
    return 1;
  }
  VALUE entry;
  APPLETMakeValue(&entry, VF_BITMAP, reinterpret_cast<intptr_t>(copy), 0);
  int32_t depth = applet->stackDepth;
  APPLETPush(applet, &entry);
  if (applet->stackDepth == depth && copy) {
    APPLETRefund(applet, bytes);
    DeleteObject(copy);
  }
  APPLETEndDrawing(&drawing);
  return 1;
}

int32_t RestoreScreenArea(APPLET *applet, HWND window, const APPLETARGS *args) {
  int32_t x = APPLETWrapAdd(APPLETIntArgument(applet, args, 0, 0), applet->xOffset);
  int32_t y = APPLETWrapAdd(APPLETIntArgument(applet, args, 1, 0), applet->yOffset);
  VALUE entry;
  int32_t depth = applet->stackDepth;
  APPLETPop(applet, &entry);
  if (applet->stackDepth == depth) return 1;  // empty: the pop's error stands
  if (!(entry.flags & VF_BITMAP)) {
    APPLETRecordError(applet, APPLET_ECORRUPT);
    APPLETReleaseStackValue(applet, &entry);  // dropped, and what it held with it
    return 1;
  }
  auto copy = reinterpret_cast<HBITMAP>(entry.value);
  if (!copy) return 1;
  APPLETDRAWING drawing;
  if (HDC dc = APPLETBeginDrawing(&drawing, window)) PutBitmap(dc, copy, x, y);
  APPLETEndDrawing(&drawing);
  APPLETRefund(applet, APPLETBitmapBytes(copy));
  DeleteObject(copy);
  return 1;
}

int APPLETDrawGradient(APPLET *a, HWND w) { return APPLETRunGraphic(a, w, 7, 7, 0, DrawGradient); }
int APPLETClearScreen(APPLET *a, HWND w) { return APPLETRunGraphic(a, w, 0, 1, 1, ClearScreen); }
int APPLETCopyScreenArea(APPLET *a, HWND w) { return APPLETRunGraphic(a, w, 6, 6, 0, CopyScreenArea); }
int APPLETSaveScreenArea(APPLET *a, HWND w) { return APPLETRunGraphic(a, w, 4, 4, 1, SaveScreenArea); }
int APPLETRestoreScreenArea(APPLET *a, HWND w) { return APPLETRunGraphic(a, w, 2, 2, 1, RestoreScreenArea); }

}  // namespace

const APPLETFUNCTION appletAreaFunctions[] = {
    {"clearscreen", APPLETClearScreen},
    {"copyscreenarea", APPLETCopyScreenArea},
    {"drawgradient", APPLETDrawGradient},
    {"restorescreenarea", APPLETRestoreScreenArea},
    {"savescreenarea", APPLETSaveScreenArea},
    {nullptr, nullptr},
};
