// Lines: LineTo, Polyline and PolyBezier with the DC's pen and ROP2.
// One-pixel pens draw lines without their last point; wider pens
// draw round-ended strokes that include both ends. Dashed styles draw solid.
#include <algorithm>
#include <cmath>

#include "platform/posix/gdi/spans.h"

namespace {

void StrokeSegment(const GdiPaint &paint, POINT a, POINT b) {
  std::vector<GdiSpan> spans;
  if (paint.penWidth <= 1) {
    GdiLineSpans(a.x, a.y, b.x, b.y, paint.bounds, &spans);
  } else {
    GdiWideLineSpans(a.x, a.y, b.x, b.y, paint.penWidth, paint.bounds, &spans);
  }
  GdiFillSpansPen(paint, spans);
}

// Strokes of a wide pen between two looks at input, together (a stroke over
// a union costs a few rows' words) or one by one (a stroke fills its spans).
constexpr size_t kUnionStrokesPerLook = 1024;
constexpr size_t kWideStrokesPerLook = 64;

// Whether input waits, asked when 'i' is a multiple of 'every' (the loops
// count from 1).
bool LookAtInput(size_t i, size_t every) { return i % every == 0 && GdiInputWaits(); }

// Draws the segments between consecutive device points. Wide segments under
// a ROP that drawing twice does not change are drawn as their union, each
// pixel once. Input that waits ends a wide path where it has got to.
void StrokePath(const GdiPaint &paint, const std::vector<POINT> &points) {
  if (!paint.pen) return;
  if (paint.penWidth > 1 && points.size() > 2 && GdiPenIsIdempotent(paint)) {
    GdiStrokeUnion u;
    GdiUnionBegin(&u, paint.bounds);
    for (size_t i = 1; i < points.size() && !LookAtInput(i, kUnionStrokesPerLook); ++i)
      GdiUnionWideLine(&u, points[i - 1].x, points[i - 1].y, points[i].x, points[i].y, paint.penWidth);
    GdiUnionFill(paint, u);
    return;
  }
  for (size_t i = 1; i < points.size(); ++i) {
    if (paint.penWidth > 1 && LookAtInput(i, kWideStrokesPerLook)) return;
    StrokeSegment(paint, points[i - 1], points[i]);
  }
}

// The point of the cubic Bezier curve at parameter t, rounded to a pixel.
POINT BezierPoint(const POINT *p, double t) {
  double u = 1 - t;
  double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
  return POINT{LONG(std::lround(a * p[0].x + b * p[1].x + c * p[2].x + d * p[3].x)),
               LONG(std::lround(a * p[0].y + b * p[1].y + c * p[2].y + d * p[3].y))};
}

}  // namespace

BOOL LineTo(HDC hdc, int x, int y) {
  GdiDC *dc = GdiGetDC(hdc);
  if (!dc) return FALSE;
  POINT from = GdiToDevice(dc, dc->state.position.x, dc->state.position.y);
  POINT to = GdiToDevice(dc, x, y);
  dc->state.position = POINT{x, y};
  GdiPaint paint;
  if (GdiPreparePaint(dc, &paint)) StrokePath(paint, {from, to});
  return TRUE;
}

// Neither uses nor moves the current position.
BOOL Polyline(HDC hdc, const POINT *apt, int cpt) {
  GdiDC *dc = GdiGetDC(hdc);
  if (!dc || !apt || cpt < 2) return FALSE;
  std::vector<POINT> points;
  for (int i = 0; i < cpt; ++i) points.push_back(GdiToDevice(dc, apt[i].x, apt[i].y));
  GdiPaint paint;
  if (GdiPreparePaint(dc, &paint)) StrokePath(paint, points);
  return TRUE;
}

namespace {

// Control polygons longer than this are flattened by cutting the curve in
// halves: at the uniform rate below they would need more than 1000 steps.
constexpr double kLongCurve = 4000;

// Whether the bounds of the curve's four control points (which hold the
// curve) miss 'keep'.
bool ControlBoundsMiss(const double (*c)[2], const RECT &keep) {
  double minX = c[0][0], maxX = c[0][0], minY = c[0][1], maxY = c[0][1];
  for (int k = 1; k < 4; ++k) {
    minX = std::min(minX, c[k][0]), maxX = std::max(maxX, c[k][0]);
    minY = std::min(minY, c[k][1]), maxY = std::max(maxY, c[k][1]);
  }
  return maxX < keep.left || minX >= keep.right || maxY < keep.top || minY >= keep.bottom;
}

// Appends the flattening of the curve 'c' (four points in doubles) to
// 'path', end point included: halves that lie wholly outside 'keep' (their
// control points' bounds, which hold the curve, miss it) become one
// segment to their end, and halves flat to within a pixel become their
// chord. 'depth' bounds the halving.
void FlattenByHalves(const double (*c)[2], const RECT &keep, int depth, std::vector<POINT> *path) {
  bool outside = ControlBoundsMiss(c, keep);
  // The inner control points' distances from the chord's third points.
  double e1x = c[1][0] - (2 * c[0][0] + c[3][0]) / 3, e1y = c[1][1] - (2 * c[0][1] + c[3][1]) / 3;
  double e2x = c[2][0] - (c[0][0] + 2 * c[3][0]) / 3, e2y = c[2][1] - (c[0][1] + 2 * c[3][1]) / 3;
  bool flat = std::max(e1x * e1x + e1y * e1y, e2x * e2x + e2y * e2y) <= 1;
  if (outside || flat || depth == 0) {
    path->push_back(POINT{LONG(std::lround(c[3][0])), LONG(std::lround(c[3][1]))});
    return;
  }
  // de Casteljau at t = 1/2.
  double m[6][2];
  for (int a = 0; a < 2; ++a) {
    double p01 = (c[0][a] + c[1][a]) / 2, p12 = (c[1][a] + c[2][a]) / 2, p23 = (c[2][a] + c[3][a]) / 2;
    double p012 = (p01 + p12) / 2, p123 = (p12 + p23) / 2;
    m[0][a] = p01, m[1][a] = p012, m[2][a] = (p012 + p123) / 2, m[3][a] = p123, m[4][a] = p23;
  }
  const double first[4][2] = {{c[0][0], c[0][1]}, {m[0][0], m[0][1]}, {m[1][0], m[1][1]}, {m[2][0], m[2][1]}};
  const double second[4][2] = {{m[2][0], m[2][1]}, {m[3][0], m[3][1]}, {m[4][0], m[4][1]}, {c[3][0], c[3][1]}};
  FlattenByHalves(first, keep, depth - 1, path);
  FlattenByHalves(second, keep, depth - 1, path);
}

}  // namespace

// 1 + 3n points: a start point and n (control, control, end) triples. Each
// curve is flattened to short segments, about one per four pixels of its
// control polygon; a curve whose control points all lie outside what can
// be drawn is one segment to its end, and a very long one is cut in halves
// so that only its visible part is flattened finely. A wide pen's curves
// end where they have got to once input waits.
BOOL PolyBezier(HDC hdc, const POINT *apt, DWORD cpt) {
  GdiDC *dc = GdiGetDC(hdc);
  if (!dc || !apt || cpt < 1 || (cpt - 1) % 3 != 0) return FALSE;
  std::vector<POINT> device;
  for (DWORD i = 0; i < cpt; ++i) device.push_back(GdiToDevice(dc, apt[i].x, apt[i].y));
  GdiPaint paint;
  if (!GdiPreparePaint(dc, &paint)) return TRUE;
  // What a stroke of the pen can reach from a point of the path.
  const LONG reach = LONG(std::max(paint.penWidth, 1)) + 2;
  const RECT keep = {paint.bounds.left - reach, paint.bounds.top - reach, paint.bounds.right + reach,
                     paint.bounds.bottom + reach};
  // A wide pen under a ROP that drawing twice does not change strokes each
  // curve as it is flattened, and stops once the whole clip is covered.
  const bool together = paint.pen && paint.penWidth > 1 && GdiPenIsIdempotent(paint);
  GdiStrokeUnion u;
  if (together) GdiUnionBegin(&u, paint.bounds);
  std::vector<POINT> path{device[0]};
  size_t strokes = 0;  // made into the union since input was last looked at
  for (DWORD i = 0; i + 3 < cpt; i += 3) {
    if (together && path.size() > 1) {
      for (size_t k = 1; k < path.size(); ++k)
        GdiUnionWideLine(&u, path[k - 1].x, path[k - 1].y, path[k].x, path[k].y, paint.penWidth);
      strokes += path.size() - 1;
      path.erase(path.begin(), path.end() - 1);
      if (GdiUnionFull(&u)) break;
      if (strokes >= kUnionStrokesPerLook) {
        strokes = 0;
        if (GdiInputWaits()) break;  // the strokes so far are drawn
      }
    }
    const POINT *c = &device[i];
    double length = 0;
    for (int k = 0; k < 3; ++k) length += std::hypot(double(c[k + 1].x - c[k].x), double(c[k + 1].y - c[k].y));
    const double points[4][2] = {{double(c[0].x), double(c[0].y)}, {double(c[1].x), double(c[1].y)},
                                 {double(c[2].x), double(c[2].y)}, {double(c[3].x), double(c[3].y)}};
    if (length > kLongCurve) {
      FlattenByHalves(points, keep, 48, &path);
      continue;
    }
    if (ControlBoundsMiss(points, keep)) {
      path.push_back(c[3]);
      continue;
    }
    int steps = int(length / 4) + 2;
    if (steps > 1000) steps = 1000;
    for (int s = 1; s <= steps; ++s) path.push_back(BezierPoint(c, double(s) / steps));
  }
  if (together) {
    for (size_t k = 1; k < path.size(); ++k)
      GdiUnionWideLine(&u, path[k - 1].x, path[k - 1].y, path[k].x, path[k].y, paint.penWidth);
    GdiUnionFill(paint, u);
    return TRUE;
  }
  StrokePath(paint, path);
  // Bresenham leaves the last point out; a curve ends on its end point.
  if (paint.pen && paint.penWidth <= 1) {
    GdiFillSpansPen(paint, {GdiSpan{int(path.back().y), int(path.back().x), int(path.back().x) + 1}});
  }
  return TRUE;
}
