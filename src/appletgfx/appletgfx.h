// The applet's graphic built-ins: the families of drawing-state, text,
// shape, area and picture built-ins, and the helpers they share.
#pragma once
#include "applet/builtins.h"

// Adds the five graphic families to the table of built-ins. 1, or 0 when
// the table has no room for all of them.
int APPLETAddGraphicsFunctions();

// The families (script names in lower case, each closed by a null row).
extern const APPLETFUNCTION appletStateFunctions[];
extern const APPLETFUNCTION appletTextFunctions[];
extern const APPLETFUNCTION appletShapeFunctions[];
extern const APPLETFUNCTION appletAreaFunctions[];
extern const APPLETFUNCTION appletPictureFunctions[];

// ---- Shared by the families ------------------------------------------------

// The body of a built-in once its count is right; returns the result.
typedef int32_t (*APPLETGFXWORK)(APPLET *applet, HWND window, const APPLETARGS *args);

// The frame of a graphic built-in: prologue, count check (min..max), 'work'
// when the count is right, epilogue with its result ('wrongCount' otherwise).
int APPLETRunGraphic(APPLET *applet, HWND window, int32_t min, int32_t max, int32_t wrongCount,
                     APPLETGFXWORK work);

// x + y with 32-bit wrap-around: coordinates from scripts may be anything.
inline int32_t APPLETWrapAdd(int32_t x, int32_t y) { return int32_t(uint32_t(x) + uint32_t(y)); }
inline int32_t APPLETWrapSub(int32_t x, int32_t y) { return int32_t(uint32_t(x) - uint32_t(y)); }

// The window's device context in MM_TEXT with its state saved; null when
// none can be had. APPLETEndDrawing restores the state and releases it.
struct APPLETDRAWING {
  HWND window;
  HDC dc;
  int saved;
};
HDC APPLETBeginDrawing(APPLETDRAWING *drawing, HWND window);
void APPLETEndDrawing(APPLETDRAWING *drawing);

// The text in slot 'index' (a literal, or a string variable holding a text);
// null after recording 4 or 9, as APPLETTextArgument does, when it is none.
const char *APPLETTextOrNull(APPLET *applet, const APPLETARGS *args, int index);
