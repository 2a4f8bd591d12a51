// The applet's text built-ins: font, cursor and text colours, print at the
// cursor, word-wrapped paragraphs, and text measurement.
#include <cstdio>
#include <cstring>

#include "appletgfx/appletgfx.h"
#include "imaging/dib.h"
#include "imaging/palette.h"

namespace {

// Sets the applet's font, text colours and cursor, and draws or measures text. The setters only
// change the APPLET record; the values reach a DC when Print or ParagraphText calls
// SelectTextState. Positions are kept without the drawing offset, which is added just for drawing.
// Print leaves the cursor where its text ended, so a later call goes on from there, while
// ParagraphText takes its own position and leaves the cursor alone. MeasureText serves both size
// queries.
constexpr UINT kParagraphMeasure = DT_WORDBREAK | DT_CALCRECT | DT_NOPREFIX;  // 0xC10
// Must differ from the measuring flags only by DT_CALCRECT, or the lines could break elsewhere
// than measured. DT_NOPREFIX prints an ampersand as it stands.
constexpr UINT kParagraphDraw = DT_WORDBREAK | DT_NOPREFIX;                   // 0x810

int32_t SetFont(APPLET *applet, HWND, const APPLETARGS *args) {
  char face[LF_FACESIZE] = "ARIAL";
  if (const char *text = APPLETTextOrNull(applet, args, 0)) {
    int32_t length = APPLETGetStringLength(text);
    if (length > LF_FACESIZE - 1) length = LF_FACESIZE - 1;
    std::memcpy(face, text, size_t(length));
    face[length] = '\0';
  }
  int32_t size = APPLETIntArgument(applet, args, 1, 16);
  int32_t bold = APPLETIntArgument(applet, args, 2, 0);
  int32_t italic = APPLETIntArgument(applet, args, 3, 0);
  int32_t underline = APPLETIntArgument(applet, args, 4, 0);
  HFONT font = CreateFontA(size, 0, 0, 0, bold ? 700 : 400, italic ? 1 : 0, underline ? 1 : 0, 0,
                           DEFAULT_CHARSET, 0, 0, 0, 0, face);
  // The new font is counted before the old one is let go: a font of the
  // same description costs nothing more.
  if (!APPLETHoldFont(applet, font)) {
    DeleteObject(font);
    APPLETRecordError(applet, APPLET_EMEMORY);
    return 1;
  }
  APPLETDropFont(applet, applet->font);
  applet->font = font;
  return 1;
}

int32_t SetPosition(APPLET *applet, HWND, const APPLETARGS *args) {
  int32_t x = APPLETIntArgument(applet, args, 0, 0);
  int32_t y = APPLETIntArgument(applet, args, 1, 0);
  applet->xPosition = x;
  applet->yPosition = y;
  return 1;
}

int32_t SetTextForeColour(APPLET *applet, HWND, const APPLETARGS *args) {
  applet->textForeColour = COLORREF(APPLETIntArgument(applet, args, 0, 0));
  return 1;
}

int32_t SetTextBackColour(APPLET *applet, HWND, const APPLETARGS *args) {
  applet->textBackColour = COLORREF(APPLETIntArgument(applet, args, 0, 0));
  return 1;
}

int32_t SetTextTransparent(APPLET *applet, HWND, const APPLETARGS *args) {
  // TRANSPARENT also makes ParagraphText leave out its background fill.
  applet->backgroundMode = APPLETIntArgument(applet, args, 0, 0) ? TRANSPARENT : OPAQUE;
  return 1;
}

// Selects the applet's font and text colours into 'dc'; returns the font
// that was selected before (null when the applet has none).
HGDIOBJ SelectTextState(APPLET *applet, HDC dc) {
  // Null also tells the caller that there is no font to put back; the colours and mode are undone
  // by RestoreDC at the end of the drawing.
  HGDIOBJ old = applet->font ? SelectObject(dc, applet->font) : nullptr;
  SetTextColor(dc, applet->textForeColour);
  SetBkColor(dc, applet->textBackColour);
  SetBkMode(dc, applet->backgroundMode);
  return old;
}

// Draws one print argument at the current position; the characters drawn.
int32_t PrintValue(APPLET *applet, HDC dc, const APPLETARGS *args, int index) {
  const VALUE *v = &args->slot[index];
  if (v->flags & (VF_TEXT | VF_STRINGVAR)) {
    const char *text = APPLETTextOrNull(applet, args, index);
    if (!text) return 0;
    int32_t length = APPLETGetStringLength(text);
    // The 0, 0 is ignored, because Print has set TA_UPDATECP: text starts at the DC's current
    // position and moves it on. Without a DC the length still counts.
    if (dc) TextOutA(dc, 0, 0, text, length);
    return length;
  }
  if (v->flags & VF_INTVAR) {
    VALUE variable;
    if (APPLETLocateVariable(applet, &variable, uint32_t(v->value)) < 0 || !(variable.flags & VF_INTEGER)) {
      APPLETIntArgument(applet, args, index, 0);  // records 9 or 4
      return 0;
    }
  } else if (!(v->flags & VF_INTEGER)) {
    APPLETRecordError(applet, APPLET_EVALUE);
    return 0;
  }
  // The longest value, -2147483648, needs 11 characters and the closing zero, so 16 is enough.
  char digits[16];
  int length = std::snprintf(digits, sizeof digits, "%d", int(APPLETIntArgument(applet, args, index, 0)));
  if (dc) TextOutA(dc, 0, 0, digits, length);
  return length;
}

int32_t Print(APPLET *applet, HWND window, const APPLETARGS *args) {
  APPLETDRAWING drawing;
  HDC dc = APPLETBeginDrawing(&drawing, window);
  HGDIOBJ oldFont = nullptr;
  if (dc) {
    oldFont = SelectTextState(applet, dc);
    SetTextAlign(dc, TA_UPDATECP);
    // With position 10 and offset 5 the text starts at 15; if it is 40 wide, the DC ends at 55 and
    // 50 is stored below.
    MoveToEx(dc, APPLETWrapAdd(applet->xPosition, applet->xOffset),
             APPLETWrapAdd(applet->yPosition, applet->yOffset), nullptr);
  }
  int32_t total = 0;
  // Runs even without a DC, so argument errors are still recorded and the characters still
  // counted; the cursor then stays put.
  for (int i = 0; i < args->count; ++i) {
    total = APPLETWrapAdd(total, PrintValue(applet, dc, args, i));
    POINT at;
    if (dc && GetCurrentPositionEx(dc, &at)) {
      applet->xPosition = APPLETWrapSub(at.x, applet->xOffset);
      applet->yPosition = APPLETWrapSub(at.y, applet->yOffset);
    }
  }
  if (oldFont) SelectObject(dc, oldFont);
  APPLETEndDrawing(&drawing);
  return total;
}

// Fills 'area' with the text background colour, on a palette display with
// the nearest colour of the player's palette.
void FillTextBackground(APPLET *applet, HDC dc, const RECT *area) {
  PALSTATE palette{};
  COLORREF colour = applet->textBackColour;
  if (devicebits <= 8) {
    BYTE table[kPaletteTableSize];
    int colours = GetDefaultPalette(table, nullptr, kDefaultPaletteType);
    // The palette must be realised before GetNearestColor, which chooses among the colours the DC
    // then has, and it stays so until the fill is done.
    RealizeWindowPalette(dc, &palette, table, colours);
    colour = GetNearestColor(dc, colour);
  }
  HBRUSH brush = CreateSolidBrush(colour);
  if (brush) {
    FillRect(dc, area, brush);
    DeleteObject(brush);
  }
  if (devicebits <= 8) UnrealizeWindowPalette(dc, &palette);
}

int32_t ParagraphText(APPLET *applet, HWND window, const APPLETARGS *args) {
  const char *text = APPLETTextOrNull(applet, args, 0);
  int32_t x = APPLETIntArgument(applet, args, 1, 0);
  int32_t y = APPLETIntArgument(applet, args, 2, 0);
  int32_t width = APPLETIntArgument(applet, args, 3, 10);
  if (width < 10) width = 10;
  // Keeps only the alignment bits, 0 left, 1 centred, 2 right, so that an argument cannot switch
  // on other DrawText flags.
  UINT alignment = UINT(APPLETIntArgument(applet, args, 4, 0)) & 3;
  int32_t margin = args->count > 5 ? APPLETIntArgument(applet, args, 5, 0) : 0;
  // Tested only after the numbers are read, so that errors in them are recorded too.
  if (!text) return 0;
  APPLETDRAWING drawing;
  HDC dc = APPLETBeginDrawing(&drawing, window);
  if (!dc) return 0;
  HGDIOBJ oldFont = SelectTextState(applet, dc);
  int32_t length = APPLETGetStringLength(text);
  // The height of 10 is a mere start: DT_CALCRECT draws nothing but moves the bottom to that of
  // the last line.
  RECT area = {x, y, APPLETWrapAdd(x, width), APPLETWrapAdd(y, 10)};
  area = {APPLETWrapAdd(area.left, applet->xOffset), APPLETWrapAdd(area.top, applet->yOffset),
          APPLETWrapAdd(area.right, applet->xOffset), APPLETWrapAdd(area.bottom, applet->yOffset)};
  DrawTextA(dc, text, length, &area, alignment | kParagraphMeasure);
  if (applet->backgroundMode != TRANSPARENT) {
    // The measured rectangle grown by the margin on every side (as
    // InflateRect grows it, the 32-bit sums wrapping).
    RECT background = {APPLETWrapSub(area.left, margin), APPLETWrapSub(area.top, margin),
                       APPLETWrapAdd(area.right, margin), APPLETWrapAdd(area.bottom, margin)};
    FillTextBackground(applet, dc, &background);
  }
  // Draws in the measured rectangle, not the grown one, so the margin lies outside x and y.
  int height = DrawTextA(dc, text, length, &area, alignment | kParagraphDraw);
  if (oldFont) SelectObject(dc, oldFont);
  APPLETEndDrawing(&drawing);
  if (height == 0) return 0;
  // A text area from 20 to 52 with margin 4 gives 32 + 8 = 40. The margin counts even when no
  // background was filled, and doubling it unsigned lets it wrap rather than overflow.
  return APPLETWrapAdd(APPLETWrapSub(area.bottom, area.top), int32_t(uint32_t(margin) * 2u));
}

// The extent of the text in the device context's own font (the applet's
// font is deliberately not selected); {0, 0} when it cannot be measured.
SIZE MeasureText(APPLET *applet, HWND window, const APPLETARGS *args) {
  SIZE extent = {0, 0};
  const char *text = APPLETTextOrNull(applet, args, 0);
  if (!text) return extent;
  APPLETDRAWING drawing;
  HDC dc = APPLETBeginDrawing(&drawing, window);
  if (!dc) return extent;
  // Measures a single line: line breaks in the text do not add height, unlike in ParagraphText.
  if (!GetTextExtentPoint32A(dc, text, APPLETGetStringLength(text), &extent)) extent = {0, 0};
  APPLETEndDrawing(&drawing);
  return extent;
}

int32_t GetTextLength(APPLET *applet, HWND window, const APPLETARGS *args) {
  return MeasureText(applet, window, args).cx;
}

int32_t GetTextDepth(APPLET *applet, HWND window, const APPLETARGS *args) {
  return MeasureText(applet, window, args).cy;
}

// The position queries take no arguments; any set error 11, and the value
// is given all the same.
int RunPositionQuery(APPLET *applet, bool vertical) {
  APPLETARGS args;
  int code = APPLETBeginCall(applet, &args);
  if (code != 0) return code;
  APPLETCheckCount(applet, &args, 0, 0);
  // Gives the stored cursor without the drawing offset, in the same coordinates SetPosition takes.
  return APPLETEndCall(applet, &args, vertical ? applet->yPosition : applet->xPosition);
}

int APPLETSetFont(APPLET *a, HWND w) { return APPLETRunGraphic(a, w, 5, 5, 1, SetFont); }
int APPLETSetPosition(APPLET *a, HWND w) { return APPLETRunGraphic(a, w, 2, 2, 1, SetPosition); }
int APPLETSetTextForeColour(APPLET *a, HWND w) { return APPLETRunGraphic(a, w, 1, 1, 1, SetTextForeColour); }
int APPLETSetTextBackColour(APPLET *a, HWND w) { return APPLETRunGraphic(a, w, 1, 1, 1, SetTextBackColour); }
int APPLETSetTextTransparent(APPLET *a, HWND w) { return APPLETRunGraphic(a, w, 1, 1, 1, SetTextTransparent); }
int APPLETFunctionPrint(APPLET *a, HWND w) { return APPLETRunGraphic(a, w, 1, 0x7fffffff, 0, Print); }
// The sixth argument is the margin, taken as 0 when left out.
int APPLETParagraphText(APPLET *a, HWND w) { return APPLETRunGraphic(a, w, 5, 6, 0, ParagraphText); }
int APPLETGetTextLength(APPLET *a, HWND w) { return APPLETRunGraphic(a, w, 1, 1, 0, GetTextLength); }
int APPLETGetTextDepth(APPLET *a, HWND w) { return APPLETRunGraphic(a, w, 1, 1, 0, GetTextDepth); }
int APPLETGetHorizontalPosition(APPLET *a, HWND) { return RunPositionQuery(a, false); }
int APPLETGetVerticalPosition(APPLET *a, HWND) { return RunPositionQuery(a, true); }

}  // namespace

// The null pair marks the end and must stay last.
const APPLETFUNCTION appletTextFunctions[] = {
    {"gethorizontalpos", APPLETGetHorizontalPosition},
    {"gettextdepth", APPLETGetTextDepth},
    {"gettextlength", APPLETGetTextLength},
    {"getverticalpos", APPLETGetVerticalPosition},
    {"paragraphtext", APPLETParagraphText},
    {"print", APPLETFunctionPrint},
    {"setfont", APPLETSetFont},
    {"setposition", APPLETSetPosition},
    {"settextbackcolor", APPLETSetTextBackColour},
    {"settextforecolor", APPLETSetTextForeColour},
    {"settexttransparent", APPLETSetTextTransparent},
    {nullptr, nullptr},
};
