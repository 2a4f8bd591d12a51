// The applet's shape built-ins: rectangles, ellipses, round rectangles,
// lines, arcs and pies, polygons and curves, pixels and edges.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "appletgfx/appletgfx.h"

namespace {

// What a shape selects: the outline only, the inside only, the pen alone,
// or nothing.
enum Outfit { FRAME, FILL, PEN_ONLY, BARE };

// The window's context with the objects of 'outfit' selected (the applet's
// null objects are left out); EndShape selects back in reverse order.
struct SHAPEDRAWING {
  APPLETDRAWING drawing;
  // Two slots are enough because an outfit selects at most two objects, a brush and a pen. An
  // outfit that needs a third object needs a larger array.
  HGDIOBJ old[2];
  // Number of entries of 'old' in use; it counts successful selections only.
  int selected;
};

// Selects 'object' and remembers what it replaced. A null object or a failed selection leaves the
// count alone, so EndShape undoes exactly what took effect.
void Select(SHAPEDRAWING *shape, HGDIOBJ object) {
  if (!object) return;
  HGDIOBJ old = SelectObject(shape->drawing.dc, object);
  if (old && old != HGDI_ERROR) shape->old[shape->selected++] = old;
}

HDC BeginShape(SHAPEDRAWING *shape, APPLET *applet, HWND window, Outfit outfit) {
  // Cleared before the context is requested, because callers run EndShape even when this function
  // returns null; its loop then has nothing to select back.
  shape->selected = 0;
  HDC dc = APPLETBeginDrawing(&shape->drawing, window);
  if (!dc) return nullptr;
  if (outfit == FRAME) {
    // The stock null brush keeps the inside untouched, so what is already on the screen shows
    // through the outline.
    Select(shape, GetStockObject(NULL_BRUSH));
    Select(shape, applet->pen);
  } else if (outfit == FILL) {
    Select(shape, applet->brush);
    // Without an outline pen GDI draws a filled Rectangle one pixel narrower and lower than a
    // framed one with the same corners.
    Select(shape, GetStockObject(NULL_PEN));
  } else if (outfit == PEN_ONLY) {
    Select(shape, applet->pen);
  }
  return dc;
}

// Undoes BeginShape. The old objects must go back before APPLETEndDrawing, which gives up the
// context they are selected into. After FRAME the old pen returns first, then the old brush.
void EndShape(SHAPEDRAWING *shape) {
  while (shape->selected > 0) SelectObject(shape->drawing.dc, shape->old[--shape->selected]);
  APPLETEndDrawing(&shape->drawing);
}

// The four rectangle arguments from slot 'first' on, moved by the offset.
RECT OffsetRectangle(APPLET *applet, const APPLETARGS *args, int first) {
  int32_t left = APPLETIntArgument(applet, args, first, 0);
  int32_t top = APPLETIntArgument(applet, args, first + 1, 0);
  int32_t right = APPLETIntArgument(applet, args, first + 2, 0);
  int32_t bottom = APPLETIntArgument(applet, args, first + 3, 0);
  // Right and bottom are passed on as given, with no 1 added as for an inclusive rectangle. Sums
  // wrap: 2147483647 moved by 1 becomes -2147483648.
  return RECT{APPLETWrapAdd(left, applet->xOffset), APPLETWrapAdd(top, applet->yOffset),
              APPLETWrapAdd(right, applet->xOffset), APPLETWrapAdd(bottom, applet->yOffset)};
}

// Rectangle and Ellipse, framed or filled.
typedef BOOL(WINAPI *BoxCall)(HDC, int, int, int, int);
// The outfit decides outline or inside and 'call' decides the figure, so four built-ins share this
// body. The result is 1 even when no context could be had and nothing was drawn.
int32_t DrawBox(APPLET *applet, HWND window, const APPLETARGS *args, Outfit outfit, BoxCall call) {
  RECT r = OffsetRectangle(applet, args, 0);
  SHAPEDRAWING shape;
  if (HDC dc = BeginShape(&shape, applet, window, outfit)) call(dc, r.left, r.top, r.right, r.bottom);
  EndShape(&shape);
  return 1;
}

int32_t FillRectangle(APPLET *a, HWND w, const APPLETARGS *args) { return DrawBox(a, w, args, FILL, Rectangle); }
int32_t FrameRectangle(APPLET *a, HWND w, const APPLETARGS *args) { return DrawBox(a, w, args, FRAME, Rectangle); }
int32_t FillEllipse(APPLET *a, HWND w, const APPLETARGS *args) { return DrawBox(a, w, args, FILL, Ellipse); }
int32_t FrameEllipse(APPLET *a, HWND w, const APPLETARGS *args) { return DrawBox(a, w, args, FRAME, Ellipse); }

int32_t DrawRoundRect(APPLET *applet, HWND window, const APPLETARGS *args, Outfit outfit) {
  RECT r = OffsetRectangle(applet, args, 0);
  // The corner sizes are extents, not positions, so the drawing offset is not added to them.
  int32_t cornerWidth = APPLETIntArgument(applet, args, 4, 0);
  int32_t cornerHeight = APPLETIntArgument(applet, args, 5, 0);
  SHAPEDRAWING shape;
  if (HDC dc = BeginShape(&shape, applet, window, outfit))
    RoundRect(dc, r.left, r.top, r.right, r.bottom, cornerWidth, cornerHeight);
  EndShape(&shape);
  return 1;
}

int32_t FillRoundRect(APPLET *a, HWND w, const APPLETARGS *args) { return DrawRoundRect(a, w, args, FILL); }
int32_t FrameRoundRect(APPLET *a, HWND w, const APPLETARGS *args) { return DrawRoundRect(a, w, args, FRAME); }

// A line; the text cursor moves to its end as given (without the offset).
int32_t DrawLine(APPLET *applet, HWND window, const APPLETARGS *args) {
  // The end points are kept without the offset because the cursor update below needs the plain
  // values.
  int32_t x1 = APPLETIntArgument(applet, args, 0, 0);
  int32_t y1 = APPLETIntArgument(applet, args, 1, 0);
  int32_t x2 = APPLETIntArgument(applet, args, 2, 0);
  int32_t y2 = APPLETIntArgument(applet, args, 3, 0);
  SHAPEDRAWING shape;
  if (HDC dc = BeginShape(&shape, applet, window, PEN_ONLY)) {
    MoveToEx(dc, APPLETWrapAdd(x1, applet->xOffset), APPLETWrapAdd(y1, applet->yOffset), nullptr);
    // LineTo stops just before its end point, so that last pixel is not drawn.
    LineTo(dc, APPLETWrapAdd(x2, applet->xOffset), APPLETWrapAdd(y2, applet->yOffset));
  }
  EndShape(&shape);
  // With an xOffset of 10, a line to x = 50 is drawn to 60 but leaves xPosition at 50; storing 60
  // would count the offset twice if it is added again. The cursor moves even when no context was
  // available.
  applet->xPosition = x2;
  applet->yPosition = y2;
  return 1;
}

// The point that fixes the radial of 'angle' (whole degrees, counter-
// clockwise from three o'clock) for the rectangle, as the player has always
// placed it: on the rectangle's side, at a height given by the ratio
// a' / (90 - a') in place of the tangent. Without the drawing offset.
POINT RadialPoint(const RECT &r, int32_t angle) {
  // Angles are clamped, not taken modulo 360: -30 becomes 0 and 400 becomes 359. The slope below
  // relies on this range.
  if (angle < 0) angle = 0;
  if (angle > 359) angle = 359;
  // The centre is worked out in 64 bits, since the width of a rectangle with extreme corners may
  // not fit in 32.
  int64_t cx = r.left + (int64_t(r.right) - r.left) / 2;
  int64_t cy = r.top + (int64_t(r.bottom) - r.top) / 2;
  // The larger half extent serves for both directions, so in an oblong rectangle the height is not
  // scaled to its own half height.
  int64_t reach = std::max(int64_t(r.right) - cx, int64_t(r.bottom) - cy);
  // Straight up and straight down are handled first because 90 - slope would be 0 in the division
  // below. Up is cy - reach, as y grows downwards.
  if (angle == 90) return POINT{LONG(cx), LONG(int32_t(uint32_t(uint64_t(cy - reach))))};
  if (angle == 270) return POINT{LONG(cx), LONG(int32_t(uint32_t(uint64_t(cy + reach))))};
  // Folds the angle into its distance from the horizontal, 0 to 89: 135 gives 45, 200 gives 20 and
  // 300 gives 60.
  int32_t slope = angle < 90 ? angle : angle < 180 ? 180 - angle : angle < 270 ? angle - 180 : 360 - angle;
  // For the rectangle 0, 0, 100, 100 and angle 30, reach is 50 and s is 50 * 30 / 60 = 25, so the
  // point is (100, 25). For 225 the slope is 45, s is 50 and the point is (0, 100).
  double s = double(reach) * (double(slope) / double(90 - slope));
  // The bounds keep the value well within what an int64_t can hold before the conversion, which
  // would otherwise be undefined for a double out of range.
  int64_t rise = int64_t(std::trunc(std::max(-9.0e15, std::min(9.0e15, s))));
  bool rightSide = angle < 90 || angle >= 270;
  int64_t y = angle < 180 ? cy - rise : cy + rise;
  // The height may lie far outside the rectangle, as only the direction from the centre matters to
  // GDI. The casts reduce it to 32 bits by wrap-around.
  return POINT{rightSide ? r.right : r.left, LONG(int32_t(uint32_t(uint64_t(y))))};
}

// Arc and Pie over the given rectangle and angles.
typedef BOOL(WINAPI *ArcCall)(HDC, int, int, int, int, int, int, int, int);
int32_t DrawArc(APPLET *applet, HWND window, const APPLETARGS *args, Outfit outfit, ArcCall call) {
  RECT given = {APPLETIntArgument(applet, args, 0, 0), APPLETIntArgument(applet, args, 1, 0),
                APPLETIntArgument(applet, args, 2, 0), APPLETIntArgument(applet, args, 3, 0)};
  // Both radial points come from the rectangle before it is moved. The same offset is then added
  // to rectangle and points alike, which keeps the angles unchanged.
  POINT start = RadialPoint(given, APPLETIntArgument(applet, args, 4, 0));
  POINT end = RadialPoint(given, APPLETIntArgument(applet, args, 5, 0));
  int32_t dx = applet->xOffset, dy = applet->yOffset;
  SHAPEDRAWING shape;
  if (HDC dc = BeginShape(&shape, applet, window, outfit)) {
    call(dc, APPLETWrapAdd(given.left, dx), APPLETWrapAdd(given.top, dy), APPLETWrapAdd(given.right, dx),
         APPLETWrapAdd(given.bottom, dy), APPLETWrapAdd(start.x, dx), APPLETWrapAdd(start.y, dy),
         APPLETWrapAdd(end.x, dx), APPLETWrapAdd(end.y, dy));
  }
  EndShape(&shape);
  return 1;
}

int32_t DrawArcOnly(APPLET *a, HWND w, const APPLETARGS *args) { return DrawArc(a, w, args, FRAME, Arc); }
int32_t FramePie(APPLET *a, HWND w, const APPLETARGS *args) { return DrawArc(a, w, args, FRAME, Pie); }
int32_t FillPie(APPLET *a, HWND w, const APPLETARGS *args) { return DrawArc(a, w, args, FILL, Pie); }

// Polygons and curves from an array of x, y pairs; 'least' points needed.
// The result is the number of points used (the requested number when the
// array is missing).
int32_t DrawPoints(APPLET *applet, HWND window, const APPLETARGS *args, Outfit outfit, int32_t least,
                   bool bezier) {
  uint32_t name = APPLETTargetArgument(applet, args, 0, VF_ARRAY);
  int32_t requested = APPLETIntArgument(applet, args, 1, 0);
  VALUE array;
  // APPLETLocateVariable also finds nothing once an error has been recorded, so an earlier failure
  // ends here too and the recorded code becomes APPLET_EUNDECLARED.
  if (APPLETLocateVariable(applet, &array, name) < 0) {
    APPLETRecordError(applet, APPLET_EUNDECLARED);
    return requested;
  }
  // The upper 16 bits of the flags hold the number of elements, two for each point: 10 elements
  // give 5 points, and 7 give 3 with the last one left over. Another kind of variable, or an array
  // without storage, gives 0.
  int32_t available = (array.flags & VF_ARRAY) && array.value ? int32_t(array.flags >> 16) / 2 : 0;
  int32_t n = requested < available ? requested : available;
  // Since 'least' is at least 2, this also turns away zero and negative requests before n is
  // converted to size_t for the allocation.
  if (n < least) {
    APPLETRecordError(applet, APPLET_EVALUE);
    return n;
  }
  // The points are built in a separate block because 'array' still refers to the variable's own
  // storage; adding the offset there would change the script's data.
  auto *points = static_cast<POINT *>(std::malloc(size_t(n) * sizeof(POINT)));
  if (!points) {
    APPLETRecordError(applet, APPLET_EMEMORY);
    return n;
  }
  const int32_t *elements = reinterpret_cast<const int32_t *>(array.value);
  for (int32_t i = 0; i < n; ++i) {
    points[i].x = APPLETWrapAdd(elements[2 * i], applet->xOffset);
    points[i].y = APPLETWrapAdd(elements[2 * i + 1], applet->yOffset);
  }
  SHAPEDRAWING shape;
  if (HDC dc = BeginShape(&shape, applet, window, outfit)) {
    if (bezier) {
      // A single curve takes four points, a start, two controls and an end, hence the 4 that
      // BezierCurve passes as 'least'.
      PolyBezier(dc, points, DWORD(n));
    } else {
      Polygon(dc, points, n);
    }
  }
  EndShape(&shape);
  std::free(points);
  return n;
}

int32_t FramePolygon(APPLET *a, HWND w, const APPLETARGS *args) { return DrawPoints(a, w, args, FRAME, 2, false); }
int32_t FillPolygon(APPLET *a, HWND w, const APPLETARGS *args) { return DrawPoints(a, w, args, FILL, 2, false); }
int32_t BezierCurve(APPLET *a, HWND w, const APPLETARGS *args) { return DrawPoints(a, w, args, FRAME, 4, true); }

int32_t PutPixel(APPLET *applet, HWND window, const APPLETARGS *args) {
  int32_t x = APPLETWrapAdd(APPLETIntArgument(applet, args, 0, 0), applet->xOffset);
  int32_t y = APPLETWrapAdd(APPLETIntArgument(applet, args, 1, 0), applet->yOffset);
  int32_t colour = APPLETIntArgument(applet, args, 2, 0);
  SHAPEDRAWING shape;
  if (HDC dc = BeginShape(&shape, applet, window, BARE)) SetPixel(dc, x, y, COLORREF(colour));
  EndShape(&shape);
  // The requested colour is returned, not the one SetPixel reports, and also when nothing was
  // drawn.
  return colour;
}

int32_t ReadPixel(APPLET *applet, HWND window, const APPLETARGS *args) {
  int32_t x = APPLETWrapAdd(APPLETIntArgument(applet, args, 0, 0), applet->xOffset);
  int32_t y = APPLETWrapAdd(APPLETIntArgument(applet, args, 1, 0), applet->yOffset);
  // Stays in place when there is no context, so the script receives -1; GetPixel gives the same
  // value for a point outside the clipping region.
  COLORREF colour = CLR_INVALID;
  SHAPEDRAWING shape;
  if (HDC dc = BeginShape(&shape, applet, window, BARE)) colour = GetPixel(dc, x, y);
  EndShape(&shape);
  return int32_t(colour);
}

int32_t DrawEdgeOf(APPLET *applet, HWND window, const APPLETARGS *args) {
  // The rectangle moved by the offset, as SetRect and OffsetRect make it
  // (with the wrap-around of 32-bit sums spelled out).
  RECT r = OffsetRectangle(applet, args, 0);
  UINT edge = UINT(APPLETIntArgument(applet, args, 4, 0));
  UINT flags = UINT(APPLETIntArgument(applet, args, 5, 0));
  SHAPEDRAWING shape;
  // DrawEdge uses system colours, so no applet pen or brush is selected. Flags that make it adjust
  // the rectangle change only the local 'r'.
  if (HDC dc = BeginShape(&shape, applet, window, BARE)) DrawEdge(dc, &r, edge, flags);
  EndShape(&shape);
  return 1;
}

// These wrappers fix the exact argument count and the result for a wrong one, here 1, the same
// value the shape returns after drawing.
int APPLETFillRect(APPLET *a, HWND w) { return APPLETRunGraphic(a, w, 4, 4, 1, FillRectangle); }
int APPLETFrameRect(APPLET *a, HWND w) { return APPLETRunGraphic(a, w, 4, 4, 1, FrameRectangle); }
int APPLETFillEllipse(APPLET *a, HWND w) { return APPLETRunGraphic(a, w, 4, 4, 1, FillEllipse); }
int APPLETFrameEllipse(APPLET *a, HWND w) { return APPLETRunGraphic(a, w, 4, 4, 1, FrameEllipse); }
int APPLETFillRoundRect(APPLET *a, HWND w) { return APPLETRunGraphic(a, w, 6, 6, 1, FillRoundRect); }
int APPLETFrameRoundRect(APPLET *a, HWND w) { return APPLETRunGraphic(a, w, 6, 6, 1, FrameRoundRect); }
int APPLETLine(APPLET *a, HWND w) { return APPLETRunGraphic(a, w, 4, 4, 1, DrawLine); }
int APPLETArc(APPLET *a, HWND w) { return APPLETRunGraphic(a, w, 6, 6, 1, DrawArcOnly); }
int APPLETFramePie(APPLET *a, HWND w) { return APPLETRunGraphic(a, w, 6, 6, 1, FramePie); }
int APPLETFillPie(APPLET *a, HWND w) { return APPLETRunGraphic(a, w, 6, 6, 1, FillPie); }
// A wrong count gives 0 here, since the result of these three is a number of points.
int APPLETFramePolygon(APPLET *a, HWND w) { return APPLETRunGraphic(a, w, 2, 2, 0, FramePolygon); }
int APPLETFillPolygon(APPLET *a, HWND w) { return APPLETRunGraphic(a, w, 2, 2, 0, FillPolygon); }
int APPLETBezierCurve(APPLET *a, HWND w) { return APPLETRunGraphic(a, w, 2, 2, 0, BezierCurve); }
// Both pixel built-ins also give 0 for a wrong count, which a script cannot tell from black.
int APPLETSetPixel(APPLET *a, HWND w) { return APPLETRunGraphic(a, w, 3, 3, 0, PutPixel); }
int APPLETGetPixel(APPLET *a, HWND w) { return APPLETRunGraphic(a, w, 2, 2, 0, ReadPixel); }
int APPLETDrawEdge(APPLET *a, HWND w) { return APPLETRunGraphic(a, w, 6, 6, 1, DrawEdgeOf); }

}  // namespace

// No row count is kept, so the null row must stay last. The names are in alphabetical order.
const APPLETFUNCTION appletShapeFunctions[] = {
    {"arc", APPLETArc},
    {"beziercurve", APPLETBezierCurve},
    {"drawedge", APPLETDrawEdge},
    {"fillellipse", APPLETFillEllipse},
    {"fillpie", APPLETFillPie},
    {"fillpolygon", APPLETFillPolygon},
    {"fillrect", APPLETFillRect},
    {"fillroundrect", APPLETFillRoundRect},
    {"frameellipse", APPLETFrameEllipse},
    {"framepie", APPLETFramePie},
    {"framepolygon", APPLETFramePolygon},
    {"framerect", APPLETFrameRect},
    {"frameroundrect", APPLETFrameRoundRect},
    {"getpixel", APPLETGetPixel},
    {"line", APPLETLine},
    {"setpixel", APPLETSetPixel},
    {nullptr, nullptr},
};
