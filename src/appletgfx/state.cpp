// The applet's drawing state: pen, brush, offset, colours, saving and
// restoring the state, screen queries, and the helpers of every family.
#include <cstdlib>
#include <ctime>

#include "appletgfx/appletgfx.h"

// Carries the applet's pen, brush, offset and colour built-ins from the call to the APPLET record,
// and supplies call and drawing helpers that the text built-ins also use. APPLETRunGraphic opens
// the call, runs the work only when the argument count fits, and closes with its result or with
// wrongCount; a non-zero code from APPLETBeginCall goes straight back without APPLETEndCall. The
// record owns its GDI objects, so a setter deletes the old one before storing the new. Saving
// moves those objects into a GRAPHICSTATE on the applet's stack, and restoring brings them back.
int APPLETRunGraphic(APPLET *applet, HWND window, int32_t min, int32_t max, int32_t wrongCount,
                     APPLETGFXWORK work) {
  APPLETARGS args;
  int code = APPLETBeginCall(applet, &args);
  if (code != 0) return code;
  int32_t result = wrongCount;
  if (APPLETCheckCount(applet, &args, min, max)) result = work(applet, window, &args);
  return APPLETEndCall(applet, &args, result);
}

// Saves the DC's state, so that whatever the caller selects or sets is undone in one step by
// APPLETEndDrawing, which must follow. After a null result APPLETEndDrawing does nothing.
HDC APPLETBeginDrawing(APPLETDRAWING *drawing, HWND window) {
  ++APPLETactivity;
  drawing->window = window;
  drawing->dc = GetDC(window);
  drawing->saved = 0;
  if (!drawing->dc) return nullptr;
  drawing->saved = SaveDC(drawing->dc);
  // MM_TEXT makes one logical unit one pixel, with y growing downwards.
  SetMapMode(drawing->dc, MM_TEXT);
  return drawing->dc;
}

void APPLETEndDrawing(APPLETDRAWING *drawing) {
  if (!drawing->dc) return;
  // SaveDC gives 0 when it fails, and then there is no level to go back to. The restore has to
  // come before ReleaseDC, while the DC is still held.
  if (drawing->saved) RestoreDC(drawing->dc, drawing->saved);
  ReleaseDC(drawing->window, drawing->dc);
  drawing->dc = nullptr;
}

// Gives the pointer held in the argument itself, or in the string variable it names; no copy is
// made here. Null stands for an argument that is not usable text, with the error already recorded,
// so callers just test for null.
const char *APPLETTextOrNull(APPLET *applet, const APPLETARGS *args, int index) {
  const VALUE *v = &args->slot[index];
  if (v->flags & VF_TEXT) return reinterpret_cast<const char *>(v->value);
  if (v->flags & VF_STRINGVAR) {
    VALUE variable;
    if (APPLETLocateVariable(applet, &variable, uint32_t(v->value)) >= 0 &&
        (variable.flags & (VF_STRINGVAR | VF_TEXT)) && variable.value != 0)
      return reinterpret_cast<const char *>(variable.value);
  }
  APPLETTextArgument(applet, args, index);  // records 9 or 4
  return nullptr;
}

int APPLETAddGraphicsFunctions() {
  return APPLETAddFunctions(appletStateFunctions) && APPLETAddFunctions(appletTextFunctions) &&
         APPLETAddFunctions(appletShapeFunctions) && APPLETAddFunctions(appletAreaFunctions) &&
         APPLETAddFunctions(appletPictureFunctions);
}

namespace {

int32_t SetBrushColour(APPLET *applet, HWND, const APPLETARGS *args) {
  COLORREF colour = COLORREF(APPLETIntArgument(applet, args, 0, 0));
  if (applet->brush) DeleteObject(applet->brush);
  applet->brush = CreateSolidBrush(colour);
  return 1;
}

int32_t SetPenColour(APPLET *applet, HWND, const APPLETARGS *args) {
  COLORREF colour = COLORREF(APPLETIntArgument(applet, args, 0, 0));
  int width = APPLETIntArgument(applet, args, 1, 0);
  if (applet->pen) DeleteObject(applet->pen);
  applet->pen = CreatePen(PS_INSIDEFRAME, width, colour);
  return 1;
}

int32_t SetDrawingOffset(APPLET *applet, HWND, const APPLETARGS *args) {
  int32_t x = APPLETIntArgument(applet, args, 0, 0);
  int32_t y = APPLETIntArgument(applet, args, 1, 0);
  applet->xOffset = x;
  applet->yOffset = y;
  return 1;
}

// An equal copy of a font, pen or brush, made from its description; null
// when there is nothing to copy or the copy cannot be made.
HFONT CopyFont(HFONT font) {
  LOGFONTA description;
  if (!font || GetObjectA(font, sizeof description, &description) != int(sizeof description)) return nullptr;
  return CreateFontIndirectA(&description);
}

HPEN CopyPen(HPEN pen) {
  LOGPEN description;
  if (!pen || GetObjectA(pen, sizeof description, &description) != int(sizeof description)) return nullptr;
  return CreatePenIndirect(&description);
}

HBRUSH CopyBrush(HBRUSH brush) {
  LOGBRUSH description;
  if (!brush || GetObjectA(brush, sizeof description, &description) != int(sizeof description)) return nullptr;
  return CreateBrushIndirect(&description);
}

// The record keeps the current objects and the applet goes on with copies.
// When the push fails the applet gets its own objects back, so nothing is
// lost and nothing leaks. The block counts the pen and brush copies too
// (the font copy is held as every font is).
int32_t SaveGraphicState(APPLET *applet, HWND, const APPLETARGS *) {
  auto *state = static_cast<GRAPHICSTATE *>(
      APPLETAllocate(applet, sizeof(GRAPHICSTATE) + 2 * APPLET_OBJECTBYTES, true));
  HFONT font = state ? CopyFont(applet->font) : nullptr;
  if (state && !APPLETHoldFont(applet, font)) {
    DeleteObject(font);
    APPLETRelease(applet, state);
    state = nullptr;
  }
  if (!state) {
    APPLETRecordError(applet, APPLET_EMEMORY);
    return 1;
  }
  state->font = HandleToULong(applet->font);
  state->pen = HandleToULong(applet->pen);
  state->brush = HandleToULong(applet->brush);
  applet->font = font;
  applet->pen = CopyPen(applet->pen);
  applet->brush = CopyBrush(applet->brush);
  state->xPosition = applet->xPosition;
  state->yPosition = applet->yPosition;
  state->textForeColour = applet->textForeColour;
  state->textBackColour = applet->textBackColour;
  state->backgroundMode = applet->backgroundMode;
  state->xOffset = applet->xOffset;
  state->yOffset = applet->yOffset;
  VALUE entry;
  APPLETMakeValue(&entry, VF_GRAPHICSTATE | VF_OWNED, reinterpret_cast<intptr_t>(state), 0);
  int32_t depth = applet->stackDepth;
  APPLETPush(applet, &entry);
  if (applet->stackDepth == depth) {
    APPLETDropFont(applet, applet->font);
    if (applet->pen) DeleteObject(applet->pen);
    if (applet->brush) DeleteObject(applet->brush);
    applet->font = static_cast<HFONT>(ULongToHandle(state->font));
    applet->pen = static_cast<HPEN>(ULongToHandle(state->pen));
    applet->brush = static_cast<HBRUSH>(ULongToHandle(state->brush));
    APPLETRelease(applet, state);
  }
  return 1;
}

// Makes 'saved' the current object in *current, deleting the current one
// unless it is the same.
void TakeBack(HGDIOBJ *current, DWORD saved) {
  HGDIOBJ object = ULongToHandle(saved);
  // Deleting an object that is also the saved one would leave the applet with a dead handle. A
  // saved null still clears the current object.
  if (*current && *current != object) DeleteObject(*current);
  *current = object;
}

int32_t RestoreGraphicState(APPLET *applet, HWND, const APPLETARGS *) {
  VALUE entry;
  int32_t depth = applet->stackDepth;
  APPLETPop(applet, &entry);
  if (applet->stackDepth == depth) return 1;  // empty: the pop's error stands
  if (!(entry.flags & VF_GRAPHICSTATE)) {
    APPLETRecordError(applet, APPLET_ECORRUPT);
    APPLETReleaseStackValue(applet, &entry);  // dropped, and what it held with it
    return 1;
  }
  auto *state = reinterpret_cast<GRAPHICSTATE *>(entry.value);
  if (!state) {
    APPLETRecordError(applet, APPLET_EMEMORY);
    return 1;
  }
  HGDIOBJ pen = applet->pen, brush = applet->brush;
  HFONT saved = static_cast<HFONT>(ULongToHandle(state->font));
  if (applet->font != saved) APPLETDropFont(applet, applet->font);
  TakeBack(&pen, state->pen);
  TakeBack(&brush, state->brush);
  applet->font = saved;
  applet->pen = static_cast<HPEN>(pen);
  applet->brush = static_cast<HBRUSH>(brush);
  applet->xPosition = state->xPosition;
  applet->yPosition = state->yPosition;
  applet->textForeColour = state->textForeColour;
  applet->textBackColour = state->textBackColour;
  applet->backgroundMode = state->backgroundMode;
  applet->xOffset = state->xOffset;
  applet->yOffset = state->yOffset;
  APPLETRelease(applet, state);
  return 1;
}

// Packs the parts as a COLORREF, red in the lowest byte. Each is cut to its low 8 bits, not
// clamped: 300, -1, 16 become 44, 255, 16 and give 0x10FF2C.
int32_t MakeColour(APPLET *applet, HWND, const APPLETARGS *args) {
  uint32_t red = uint32_t(APPLETIntArgument(applet, args, 0, 0)) & 255;
  uint32_t green = uint32_t(APPLETIntArgument(applet, args, 1, 0)) & 255;
  uint32_t blue = uint32_t(APPLETIntArgument(applet, args, 2, 0)) & 255;
  return int32_t(red | (green << 8) | (blue << 16));
}

// Entry 'index' of the 3-3-2 colour cube, the index clamped to 0..255.
int32_t GetFixedColour(APPLET *applet, HWND, const APPLETARGS *args) {
  static const int32_t level8[8] = {0, 36, 72, 108, 144, 180, 216, 255};
  static const int32_t level4[4] = {0, 85, 170, 255};
  int32_t index = APPLETIntArgument(applet, args, 0, 0);
  if (index < 0) index = 0;
  if (index > 255) index = 255;
  // Three bits of red, three of green, two of blue. Index 100 is 011 001 00 in binary, so red is
  // level8[3] = 108, green level8[1] = 36 and blue 0, giving 0x00246C.
  return level8[index >> 5] | (level8[(index >> 2) & 7] << 8) | (level4[index & 3] << 16);
}

int32_t GetSysColour(APPLET *applet, HWND, const APPLETARGS *args) {
  int32_t index = APPLETIntArgument(applet, args, 0, 0);
  if (index > 24) index = 24;
  return int32_t(GetSysColor(index));
}

int32_t GetSaverColour(APPLET *applet, HWND, const APPLETARGS *) { return int32_t(applet->saverColour); }
int32_t GetScreenWide(APPLET *, HWND, const APPLETARGS *) { return GetSystemMetrics(SM_CXSCREEN); }
int32_t GetScreenDeep(APPLET *, HWND, const APPLETARGS *) { return GetSystemMetrics(SM_CYSCREEN); }

int32_t GetScreenBits(APPLET *, HWND window, const APPLETARGS *) {
  HDC dc = GetDC(window);
  if (!dc) return 0;
  // Both factors count, since a display may spread a pixel over planes: 4 planes of 1 bit make 4,
  // one plane of 32 bits makes 32.
  int32_t bits = GetDeviceCaps(dc, PLANES) * GetDeviceCaps(dc, BITSPIXEL);
  ReleaseDC(window, dc);
  return bits;
}

int32_t GetSystemTimeNow(APPLET *, HWND, const APPLETARGS *) {
  // Seconds since 1970 cut to 32 bits, so 2147483648 comes out as -2147483648.
  return int32_t(uint32_t(uint64_t(std::time(nullptr))));
}

// The built-ins that take no arguments report any they are given, and still
// do their work.
int RunQuery(APPLET *applet, HWND window, APPLETGFXWORK work) {
  APPLETARGS args;
  int code = APPLETBeginCall(applet, &args);
  if (code != 0) return code;
  APPLETCheckCount(applet, &args, 0, 0);
  return APPLETEndCall(applet, &args, work(applet, window, &args));
}

// The three numbers are the least count, the greatest count and the result for a wrong count:
// setters still answer 1, the colour functions 0.
int APPLETSetBrushColour(APPLET *a, HWND w) { return APPLETRunGraphic(a, w, 1, 1, 1, SetBrushColour); }
int APPLETSetPenColour(APPLET *a, HWND w) { return APPLETRunGraphic(a, w, 2, 2, 1, SetPenColour); }
int APPLETSetDrawingOffset(APPLET *a, HWND w) { return APPLETRunGraphic(a, w, 2, 2, 1, SetDrawingOffset); }
int APPLETSaveGraphicState(APPLET *a, HWND w) { return RunQuery(a, w, SaveGraphicState); }
int APPLETRestoreGraphicState(APPLET *a, HWND w) { return RunQuery(a, w, RestoreGraphicState); }
int APPLETMakeColour(APPLET *a, HWND w) { return APPLETRunGraphic(a, w, 3, 3, 0, MakeColour); }
int APPLETGetFixedColour(APPLET *a, HWND w) { return APPLETRunGraphic(a, w, 1, 1, 0, GetFixedColour); }
int APPLETGetSysColour(APPLET *a, HWND w) { return APPLETRunGraphic(a, w, 1, 1, 0, GetSysColour); }
int APPLETGetSaverColour(APPLET *a, HWND w) { return RunQuery(a, w, GetSaverColour); }
int APPLETGetScreenWide(APPLET *a, HWND w) { return RunQuery(a, w, GetScreenWide); }
int APPLETGetScreenDeep(APPLET *a, HWND w) { return RunQuery(a, w, GetScreenDeep); }
int APPLETGetScreenBits(APPLET *a, HWND w) { return RunQuery(a, w, GetScreenBits); }
int APPLETGetSystemTime(APPLET *a, HWND w) { return RunQuery(a, w, GetSystemTimeNow); }

}  // namespace

// The null pair ends the table, which is passed on without a count. The name getscreendepth stands
// for the screen height; the colour depth is getscreenbits.
const APPLETFUNCTION appletStateFunctions[] = {
    {"getfixedcolor", APPLETGetFixedColour},
    {"getsavercolor", APPLETGetSaverColour},
    {"getscreenbits", APPLETGetScreenBits},
    {"getscreendepth", APPLETGetScreenDeep},
    {"getscreenwidth", APPLETGetScreenWide},
    {"getsyscolor", APPLETGetSysColour},
    {"getsystemtime", APPLETGetSystemTime},
    {"makecolor", APPLETMakeColour},
    {"restoregraphicstate", APPLETRestoreGraphicState},
    {"savegraphicstate", APPLETSaveGraphicState},
    {"setbrushcolor", APPLETSetBrushColour},
    {"setdrawingoffset", APPLETSetDrawingOffset},
    {"setpencolor", APPLETSetPenColour},
    {nullptr, nullptr},
};
