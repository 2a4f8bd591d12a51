// Lines: LineTo, Polyline and PolyBezier with the DC's pen and ROP2.
// One-pixel pens draw lines without their last point; wider pens
// draw round-ended strokes that include both ends. Dashed styles draw solid.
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

// Draws the segments between consecutive device points.
void StrokePath(const GdiPaint &paint, const std::vector<POINT> &points) {
  if (!paint.pen) return;
  for (size_t i = 1; i < points.size(); ++i) StrokeSegment(paint, points[i - 1], points[i]);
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

// 1 + 3n points: a start point and n (control, control, end) triples. Each
// curve is flattened to short segments, about one per four pixels of its
// control polygon.
BOOL PolyBezier(HDC hdc, const POINT *apt, DWORD cpt) {
  GdiDC *dc = GdiGetDC(hdc);
  if (!dc || !apt || cpt < 1 || (cpt - 1) % 3 != 0) return FALSE;
  std::vector<POINT> device;
  for (DWORD i = 0; i < cpt; ++i) device.push_back(GdiToDevice(dc, apt[i].x, apt[i].y));
  std::vector<POINT> path{device[0]};
  for (DWORD i = 0; i + 3 < cpt; i += 3) {
    const POINT *c = &device[i];
    double length = 0;
    for (int k = 0; k < 3; ++k) length += std::hypot(double(c[k + 1].x - c[k].x), double(c[k + 1].y - c[k].y));
    int steps = int(length / 4) + 2;
    if (steps > 1000) steps = 1000;
    for (int s = 1; s <= steps; ++s) path.push_back(BezierPoint(c, double(s) / steps));
  }
  GdiPaint paint;
  if (GdiPreparePaint(dc, &paint)) {
    StrokePath(paint, path);
    // Bresenham leaves the last point out; a curve ends on its end point.
    if (paint.pen && paint.penWidth <= 1) {
      GdiFillSpansPen(paint, {GdiSpan{int(path.back().y), int(path.back().x), int(path.back().x) + 1}});
    }
  }
  return TRUE;
}
