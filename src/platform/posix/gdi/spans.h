// Horizontal spans: how shapes and lines reach the primitives. A shape is
// rasterised into spans in device coordinates, only within the bounds of
// the DC's clip (so huge shapes cost no more than visible ones); the spans
// are then clipped against the target once and filled with the pen pixel or
// the brush pattern.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/posix/gdi/gdi_internal.h"

struct GdiSpan {
  int y;
  int left;   // first pixel
  int right;  // one past the last pixel
};

// What a shape is drawn with: the pen (solid colour, width, style) and the
// brush pattern, both under the DC's ROP2, and where drawing can show.
struct GdiPaint {
  GdiTarget target;
  RECT bounds{0, 0, 0, 0};  // device coordinates: the clip's bounding box
  uint8_t rop3 = 0xF0;
  bool pen = false;  // false for PS_NULL
  int penWidth = 1;
  bool insideFrame = false;
  uint32_t penPixel = 0;
  bool brush = false;  // false for BS_NULL
  GdiPattern pattern;
};

// Gathers the DC's pen, brush, ROP2 and target; false when nothing the DC
// draws can show.
bool GdiPreparePaint(GdiDC *dc, GdiPaint *paint);

// Fills spans (device coordinates) with the pen pixel or the brush pattern.
void GdiFillSpansPen(const GdiPaint &paint, const std::vector<GdiSpan> &spans);
void GdiFillSpansBrush(const GdiPaint &paint, const std::vector<GdiSpan> &spans);

// The pixels inside 'box' of a one-pixel line from (x0, y0) towards
// (x1, y1), its last point left out, appended to 'out'.
void GdiLineSpans(int x0, int y0, int x1, int y1, const RECT &box, std::vector<GdiSpan> *out);

// A line 'width' pixels wide with round ends, both end points included.
void GdiWideLineSpans(int x0, int y0, int x1, int y1, int width, const RECT &box, std::vector<GdiSpan> *out);

// The union of wide pen strokes, for a ROP that gives a pixel the same
// value whether it is drawn once or many times (GdiPenIsIdempotent): each
// stroke marks its pixels in one bit per pixel of 'box' (the paint's
// bounds), a row wholly covered, or the part of one a stroke can reach, is
// passed over by the strokes after it, and
// GdiUnionFill fills every marked pixel once. A path of thousands of
// overlapping strokes so costs at most the rows each can still change, and
// the screen's pixels once.
struct GdiStrokeUnion {
  RECT box{0, 0, 0, 0};
  int words = 0;                // 64-bit words a row
  std::vector<uint64_t> bits;   // row by row
  std::vector<int> marked;      // per row: pixels marked
  std::vector<int> nextOpen;    // per row: itself, or a later row (rows between are covered)
  // Strokes made lately, by a hash of their ends: the same stroke again
  // (a path that goes over itself) adds nothing and is passed over.
  std::vector<POINT> recent;    // pairs of ends, kRecentStrokes of them (made after 256 strokes)
  int strokes = 0;
};
constexpr size_t kRecentStrokes = 16384;
bool GdiPenIsIdempotent(const GdiPaint &paint);
void GdiUnionBegin(GdiStrokeUnion *u, const RECT &box);
// The pixels of GdiWideLineSpans(x0, y0, x1, y1, width, box).
void GdiUnionWideLine(GdiStrokeUnion *u, int x0, int y0, int x1, int y1, int width);
void GdiUnionFill(const GdiPaint &paint, const GdiStrokeUnion &u);
// Whether every pixel of the box is marked (no stroke can add any).
bool GdiUnionFull(GdiStrokeUnion *u);

// Rows of a convex shape within a box: for row y, 'left[y - top]' ..
// 'right[y - top]' (exclusive), empty when left >= right.
struct GdiRows {
  int top = 0;
  std::vector<int> left, right;
  int Bottom() const { return top + int(left.size()); }
  bool Row(int y, int *l, int *r) const {
    if (y < top || y >= Bottom()) return false;
    *l = left[size_t(y - top)];
    *r = right[size_t(y - top)];
    return *l < *r;
  }
};

// The rectangle, ellipse or rounded rectangle (corner ellipses cw x ch) of
// the pixels L..R, T..B (inclusive), only the part inside 'box'. A pixel
// belongs to an ellipse when its centre lies inside.
GdiRows GdiRectRows(int L, int T, int R, int B, const RECT &box);
GdiRows GdiEllipseRows(int L, int T, int R, int B, const RECT &box);
GdiRows GdiRoundRectRows(int L, int T, int R, int B, int cw, int ch, const RECT &box);

// Spans of 'outer' that are not in 'inner' (the outline band of a shape).
void GdiBandSpans(const GdiRows &outer, const GdiRows &inner, std::vector<GdiSpan> *out);
void GdiRowsSpans(const GdiRows &rows, std::vector<GdiSpan> *out);
