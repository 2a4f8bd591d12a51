// Filled and outlined shapes: Rectangle, Ellipse, RoundRect, Arc, Pie,
// Chord and Polygon, with the DC's pen, brush and ROP2. Right and bottom
// edges are exclusive; with a null pen the filled area is one pixel smaller
// on the right and bottom; inside-frame pens keep the outline within the
// bounding box, other wide pens are centred on it; arcs run counterclockwise.
#include <algorithm>
#include <cmath>

#include "platform/posix/gdi/spans.h"

namespace {

enum ShapeKind { SHAPE_RECT, SHAPE_ELLIPSE, SHAPE_ROUNDRECT };

GdiRows KindRows(ShapeKind kind, int L, int T, int R, int B, int cw, int ch, const RECT &box) {
  switch (kind) {
    case SHAPE_RECT: return GdiRectRows(L, T, R, B, box);
    case SHAPE_ELLIPSE: return GdiEllipseRows(L, T, R, B, box);
    default: return GdiRoundRectRows(L, T, R, B, cw, ch, box);
  }
}

// The pixel boxes (inclusive) of a shape given by its logical bounding
// rectangle: 'outer' for the pen's outside edge, 'fill' for the brush.
struct ShapeBoxes {
  int L, T, R, B;          // outer, inclusive
  int fL, fT, fR, fB;      // brush area, inclusive
  double cx, cy, rx, ry;   // the ellipse in edge coordinates (for angles)
};

ShapeBoxes MakeBoxes(const GdiDC *dc, const GdiPaint &paint, int left, int top, int right, int bottom) {
  POINT a = GdiToDevice(dc, left, top), b = GdiToDevice(dc, right, bottom);
  int l = std::min(a.x, b.x), r = std::max(a.x, b.x), t = std::min(a.y, b.y), bt = std::max(a.y, b.y);
  ShapeBoxes s{};
  int w = paint.penWidth;
  int half = (paint.insideFrame || w <= 1) ? 0 : w / 2;
  s.L = l - half;
  s.T = t - half;
  s.R = r - 1 + (half ? w - 1 - half : 0);
  s.B = bt - 1 + (half ? w - 1 - half : 0);
  if (paint.pen) {
    s.fL = s.L + w, s.fT = s.T + w, s.fR = s.R - w, s.fB = s.B - w;
  } else {
    s.fL = l, s.fT = t, s.fR = r - 2, s.fB = bt - 2;
  }
  s.cx = (l + r) / 2.0;
  s.cy = (t + bt) / 2.0;
  s.rx = (s.R - s.L + 1) / 2.0;
  s.ry = (s.B - s.T + 1) / 2.0;
  return s;
}

// Shrinks rounded-rectangle corners with the box.
int InnerCorner(int c, int w) { return std::max(0, c - 2 * w); }

// The paint bounds grown by one pixel on each side, so that the rows next
// to the visible ones are known when a shape is eroded.
RECT Grown(const RECT &b) { return RECT{b.left - 1, b.top - 1, b.right + 1, b.bottom + 1}; }

// The pixels of a convex shape whose four neighbours all belong to it: what
// a one-pixel pen leaves for the brush, so that the outline between the two
// is one pixel thin wherever the edge steps diagonally.
GdiRows ErodeRows(const GdiRows &outer) {
  GdiRows in;
  in.top = outer.top;
  for (int y = outer.top; y < outer.Bottom(); ++y) {
    int l = 0, r = 0, la, ra, lb, rb;
    if (outer.Row(y, &l, &r) && outer.Row(y - 1, &la, &ra) && outer.Row(y + 1, &lb, &rb)) {
      l = std::max({l + 1, la, lb});
      r = std::min({r - 1, ra, rb});
    } else {
      l = r = 0;
    }
    in.left.push_back(l);
    in.right.push_back(std::max(l, r));
  }
  return in;
}

// Splits spans, keeping only the pixels whose centre passes 'keep'.
template <class Keep>
std::vector<GdiSpan> Filter(const std::vector<GdiSpan> &spans, Keep keep) {
  std::vector<GdiSpan> out;
  for (const GdiSpan &s : spans) {
    int start = -1;
    for (int x = s.left; x <= s.right; ++x) {
      bool in = x < s.right && keep(x + 0.5, s.y + 0.5);
      if (in && start < 0) start = x;
      if (!in && start >= 0) {
        out.push_back(GdiSpan{s.y, start, x});
        start = -1;
      }
    }
  }
  return out;
}

BOOL DrawConvex(HDC hdc, ShapeKind kind, int left, int top, int right, int bottom, int cw, int ch) {
  GdiDC *dc = GdiGetDC(hdc);
  if (!dc) return FALSE;
  GdiPaint paint;
  if (!GdiPreparePaint(dc, &paint)) return TRUE;
  ShapeBoxes s = MakeBoxes(dc, paint, left, top, right, bottom);
  int w = paint.penWidth;
  bool thin = paint.pen && w <= 1;
  bool solidRect = kind == SHAPE_RECT && paint.brush && paint.pattern.solid;
  if (solidRect) {
    // The pixels of the brush rows (fL..fR, fT..fB within the bounds; for a
    // thin pen the eroded rectangle is that too), filled as one rectangle.
    RECT area{std::max(s.fL, int(paint.bounds.left)), std::max(s.fT, int(paint.bounds.top)),
              std::min(s.fR + 1, int(paint.bounds.right)), std::min(s.fB + 1, int(paint.bounds.bottom))};
    if (!GdiRectEmpty(area)) GdiFillDeviceRect(&paint.target, area, paint.pattern.pixel, paint.rop3);
    if (!paint.pen) return TRUE;
  }
  GdiRows outer = KindRows(kind, s.L, s.T, s.R, s.B, cw, ch, Grown(paint.bounds));
  GdiRows inner = thin ? ErodeRows(outer)
                       : KindRows(kind, s.fL, s.fT, s.fR, s.fB, InnerCorner(cw, paint.pen ? w : 0),
                                  InnerCorner(ch, paint.pen ? w : 0), paint.bounds);
  if (paint.brush && !solidRect) {
    std::vector<GdiSpan> spans;
    GdiRowsSpans(inner, &spans);
    GdiFillSpansBrush(paint, spans);
  }
  if (paint.pen) {
    std::vector<GdiSpan> spans;
    GdiBandSpans(outer, inner, &spans);
    GdiFillSpansPen(paint, spans);
  }
  return TRUE;
}

enum ArcKind { ARC_ONLY, ARC_PIE, ARC_CHORD };

double AngleOf(double dx, double dy) { return std::atan2(dy, dx); }

// Whether angle 'a' lies on the counterclockwise sweep from 'a1' to 'a2'
// (a full turn when they are equal).
bool InSweep(double a, double a1, double a2) {
  const double turn = 2 * M_PI;
  double sweep = std::fmod(a2 - a1 + 2 * turn, turn);
  if (sweep == 0) sweep = turn;
  return std::fmod(a - a1 + 2 * turn, turn) <= sweep;
}

// Where the radial at angle 'a' meets the ellipse, as a pixel.
POINT RadialEnd(const ShapeBoxes &s, double a) {
  double c = std::cos(a), n = std::sin(a);
  double k = 1.0 / std::sqrt((c / s.rx) * (c / s.rx) + (n / s.ry) * (n / s.ry));
  double fx = std::floor(s.cx + k * c - (c > 0 ? 0.5 : 0));
  double fy = std::floor(s.cy - k * n - (n < 0 ? 0.5 : 0));
  // A degenerate box (zero radii) gives no finite end: use its centre. The
  // clamp to the box happens in floating point, before the conversion.
  if (!std::isfinite(fx)) fx = s.cx;
  if (!std::isfinite(fy)) fy = s.cy;
  int x = int(std::clamp(fx, double(s.L), double(s.R)));
  int y = int(std::clamp(fy, double(s.T), double(s.B)));
  return POINT{x, y};
}

// The cut of an arc: the radials' angles (counterclockwise from three
// o'clock, y upwards) and the pixels where they meet the ellipse.
struct ArcCut {
  double a1, a2;
  POINT e1, e2;
  bool InSweep(const ShapeBoxes &s, double x, double y) const {
    return ::InSweep(AngleOf(x - s.cx, s.cy - y), a1, a2);
  }
  // Right of the directed chord e1 -> e2 (y upwards): the arc's side.
  bool ChordSide(double x, double y) const {
    double x1 = e1.x + 0.5, y1 = e1.y + 0.5, x2 = e2.x + 0.5, y2 = e2.y + 0.5;
    return (x2 - x1) * (y1 - y) - (y1 - y2) * (x - x1) <= 0;
  }
};

// The ellipse on which a wide pen's middle runs: 'outer' shrunk by half
// the pen's width, so that a stroke along it reaches the outer edge and no
// further.
ShapeBoxes PenMiddle(const ShapeBoxes &outer, int width) {
  ShapeBoxes m = outer;
  int half = width / 2;
  m.L += half, m.T += half, m.R -= half, m.B -= half;
  if (m.L > m.R) m.L = m.R = int(std::floor(outer.cx));
  if (m.T > m.B) m.T = m.B = int(std::floor(outer.cy));
  m.rx = (m.R - m.L + 1) / 2.0;
  m.ry = (m.B - m.T + 1) / 2.0;
  return m;
}

// The outline of an arc, pie or chord: the part of the ellipse's band on
// the sweep, and the radials (pie) or the chord. A wide pen strokes the
// straight edges along its middle ellipse and keeps them within the outer
// one, as it does the curved edge.
void StrokeArc(const GdiPaint &paint, const ShapeBoxes &s, const GdiRows &inner, const ArcCut &cut, ArcKind kind) {
  std::vector<GdiSpan> band, lines;
  GdiRows outer = GdiEllipseRows(s.L, s.T, s.R, s.B, Grown(paint.bounds));
  GdiBandSpans(outer, inner, &band);
  band = Filter(band, [&](double x, double y) { return cut.InSweep(s, x, y); });
  bool wide = paint.penWidth > 1;
  ShapeBoxes middle = wide ? PenMiddle(s, paint.penWidth) : s;
  POINT e1 = wide ? RadialEnd(middle, cut.a1) : cut.e1, e2 = wide ? RadialEnd(middle, cut.a2) : cut.e2;
  auto line = [&](POINT a, POINT c) {
    if (!wide) {
      GdiLineSpans(a.x, a.y, c.x, c.y, paint.bounds, &lines);
      lines.push_back(GdiSpan{int(c.y), int(c.x), int(c.x) + 1});
    } else {
      GdiWideLineSpans(a.x, a.y, c.x, c.y, paint.penWidth, paint.bounds, &lines);
    }
  };
  POINT centre{LONG(std::floor(s.cx)), LONG(std::floor(s.cy))};
  if (kind == ARC_PIE) {
    line(centre, e1);
    line(centre, e2);
  } else if (kind == ARC_CHORD) {
    line(e1, e2);
  }
  if (wide) {
    lines = Filter(lines, [&](double x, double y) {
      int l, r, px = int(std::floor(x)), py = int(std::floor(y));
      return outer.Row(py, &l, &r) && px >= l && px < r;
    });
  }
  GdiFillSpansPen(paint, band);
  GdiFillSpansPen(paint, lines);
}

// Arc, Pie and Chord: the ellipse of the bounding box, cut by the radials
// through (x3, y3) and (x4, y4) measured from its centre; the part from the
// first counterclockwise to the second is drawn.
BOOL DrawArc(HDC hdc, ArcKind kind, int l, int t, int r, int b, int x3, int y3, int x4, int y4) {
  GdiDC *dc = GdiGetDC(hdc);
  if (!dc) return FALSE;
  GdiPaint paint;
  if (!GdiPreparePaint(dc, &paint)) return TRUE;
  if (kind == ARC_ONLY) paint.brush = false;
  ShapeBoxes s = MakeBoxes(dc, paint, l, t, r, b);
  POINT p3 = GdiToDevice(dc, x3, y3), p4 = GdiToDevice(dc, x4, y4);
  ArcCut cut;
  cut.a1 = AngleOf(p3.x - s.cx, s.cy - p3.y);
  cut.a2 = AngleOf(p4.x - s.cx, s.cy - p4.y);
  cut.e1 = RadialEnd(s, cut.a1);
  cut.e2 = RadialEnd(s, cut.a2);
  GdiRows inner = paint.pen && paint.penWidth <= 1 ? ErodeRows(GdiEllipseRows(s.L, s.T, s.R, s.B, Grown(paint.bounds)))
                                                    : GdiEllipseRows(s.fL, s.fT, s.fR, s.fB, paint.bounds);
  if (paint.brush) {
    std::vector<GdiSpan> spans;
    GdiRowsSpans(inner, &spans);
    if (kind == ARC_PIE) {
      spans = Filter(spans, [&](double x, double y) { return cut.InSweep(s, x, y); });
    } else {
      spans = Filter(spans, [&](double x, double y) { return cut.ChordSide(x, y); });
    }
    GdiFillSpansBrush(paint, spans);
  }
  if (paint.pen) StrokeArc(paint, s, inner, cut, kind);
  return TRUE;
}

// Spans of a polygon by sampling pixel centres, which lie on the integer
// coordinates as for lines (so the fill stays within the outline): a pixel
// is inside when its centre is (ALTERNATE: an odd number of edges to its
// left; WINDING: a nonzero winding number); centres on a left or top edge
// are in, on a right or bottom edge out.
//
// Only the rows of 'box' are sampled, and each edge is sorted once by where
// it runs over them: an edge that stays right of the box changes nothing
// inside it; one that stays left of it only adds its direction to every
// row it spans (kept as a running sum over the rows); only the rows where
// an edge is near the box are crossed one by one. So far-off vertices cost
// next to nothing per row.
std::vector<GdiSpan> PolygonSpans(const std::vector<POINT> &p, int mode, const RECT &box) {
  std::vector<GdiSpan> spans;
  int top = INT32_MAX, bottom = INT32_MIN;
  for (const POINT &q : p) {
    top = std::min(top, int(q.y));
    bottom = std::max(bottom, int(q.y));
  }
  top = std::max(top, int(box.top));
  bottom = std::min(bottom, int(box.bottom));
  if (top >= bottom) return spans;
  struct Edge {
    POINT a, b;
    int from, to;  // rows [from, to) of the box that the edge crosses
    int direction;
  };
  auto xAt = [](const Edge &e, double y) {
    return e.a.x + (y - e.a.y) * double(e.b.x - e.a.x) / double(e.b.y - e.a.y);
  };
  // Edges left of the box, as changes from a row on: their number and the
  // sum of their directions.
  std::vector<std::pair<int, int>> leftChange(size_t(bottom - top) + 1, {0, 0});
  std::vector<Edge> crossing;
  const double left = box.left, right = box.right;
  for (size_t i = 0; i < p.size(); ++i) {
    Edge e{p[i], p[(i + 1) % p.size()], 0, 0, 0};
    if (e.a.y == e.b.y) continue;
    // Rows y with lo <= y < hi, lo and hi the ends' rows in order.
    e.from = int(std::max<int64_t>(std::min(e.a.y, e.b.y), top));
    e.to = int(std::min<int64_t>(std::max(e.a.y, e.b.y), bottom));
    if (e.from >= e.to) continue;
    e.direction = e.b.y > e.a.y ? 1 : -1;
    // x is linear in y: the rows where it lies within a pixel of the box
    // (widened by two rows against rounding) are crossed row by row; before
    // and after them the edge stays on one side of the box.
    int middleFrom = e.from, middleTo = e.to;
    if (e.b.x != e.a.x) {
      double slope = double(e.b.x - e.a.x) / double(e.b.y - e.a.y);
      double yl = e.a.y + (left - 1 - e.a.x) / slope, yr = e.a.y + (right + 1 - e.a.x) / slope;
      auto row = [&](double y) { return int(std::clamp(y, double(e.from), double(e.to))); };
      middleFrom = row(std::floor(std::min(yl, yr)) - 2);
      middleTo = row(std::ceil(std::max(yl, yr)) + 2);
    } else if (e.a.x >= right + 1) {
      middleFrom = middleTo = e.to;  // wholly right of the box
    } else if (e.a.x < left - 1) {
      middleFrom = middleTo = e.from;  // wholly left of it
    }
    auto side = [&](int from, int to) {  // rows wholly on one side
      if (from >= to || xAt(e, from) >= right) return;
      leftChange[size_t(from - top)].first += 1;
      leftChange[size_t(from - top)].second += e.direction;
      leftChange[size_t(to - top)].first -= 1;
      leftChange[size_t(to - top)].second -= e.direction;
    };
    side(e.from, middleFrom);
    side(middleTo, e.to);
    if (middleFrom < middleTo) {
      e.from = middleFrom;
      e.to = middleTo;
      crossing.push_back(e);
    }
  }
  // The crossed edges in the order their rows begin, and those of the row.
  std::sort(crossing.begin(), crossing.end(), [](const Edge &a, const Edge &b) { return a.from < b.from; });
  std::vector<const Edge *> active;
  size_t next = 0;
  std::vector<std::pair<double, int>> cross;
  int leftCount = 0, leftWinding = 0;
  for (int y = top; y < bottom; ++y) {
    while (next < crossing.size() && crossing[next].from <= y) active.push_back(&crossing[next++]);
    active.erase(std::remove_if(active.begin(), active.end(), [y](const Edge *e) { return e->to <= y; }),
                 active.end());
    leftCount += leftChange[size_t(y - top)].first;
    leftWinding += leftChange[size_t(y - top)].second;
    // The crossings left of the box are counted, those right of it dropped
    // (a closed outline crosses every row an even number of times, so one
    // lies beyond any span that is still open at the box's right).
    int count = leftCount, winding = leftWinding;
    cross.clear();
    for (const Edge *e : active) {
      double x = xAt(*e, y);
      if (x >= right) continue;
      if (x < left) {
        ++count;
        winding += e->direction;
      } else {
        cross.push_back({x, e->direction});
      }
    }
    std::sort(cross.begin(), cross.end());
    auto inside = [&] { return mode == WINDING ? winding != 0 : (count % 2) == 1; };
    auto emit = [&](double from, double to) {
      int l = int(std::ceil(std::max(from, left))), r = int(std::ceil(std::min(to, right)));
      if (l < r) spans.push_back(GdiSpan{y, l, r});
    };
    double from = left;
    bool in = inside();
    for (const auto &c : cross) {
      if (in) emit(from, c.first);
      ++count;
      winding += c.second;
      in = inside();
      from = c.first;
    }
    if (in) emit(from, right);
  }
  return spans;
}

}  // namespace

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  return DrawConvex(hdc, SHAPE_RECT, left, top, right, bottom, 0, 0);
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
  return DrawConvex(hdc, SHAPE_ELLIPSE, left, top, right, bottom, 0, 0);
}

BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height) {
  return DrawConvex(hdc, SHAPE_ROUNDRECT, left, top, right, bottom, std::abs(width), std::abs(height));
}

BOOL Arc(HDC hdc, int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  return DrawArc(hdc, ARC_ONLY, x1, y1, x2, y2, x3, y3, x4, y4);
}

BOOL Pie(HDC hdc, int left, int top, int right, int bottom, int xr1, int yr1, int xr2, int yr2) {
  return DrawArc(hdc, ARC_PIE, left, top, right, bottom, xr1, yr1, xr2, yr2);
}

BOOL Chord(HDC hdc, int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  return DrawArc(hdc, ARC_CHORD, x1, y1, x2, y2, x3, y3, x4, y4);
}

// Filled by the DC's fill mode, then outlined as a closed path.
BOOL Polygon(HDC hdc, const POINT *apt, int cpt) {
  GdiDC *dc = GdiGetDC(hdc);
  if (!dc || !apt || cpt < 2) return FALSE;
  std::vector<POINT> points;
  for (int i = 0; i < cpt; ++i) points.push_back(GdiToDevice(dc, apt[i].x, apt[i].y));
  GdiPaint paint;
  if (!GdiPreparePaint(dc, &paint)) return TRUE;
  if (paint.brush) GdiFillSpansBrush(paint, PolygonSpans(points, dc->state.polyFillMode, paint.bounds));
  if (paint.pen && paint.penWidth > 1 && GdiPenIsIdempotent(paint)) {
    GdiStrokeUnion u;
    GdiUnionBegin(&u, paint.bounds);
    for (size_t i = 0; i < points.size(); ++i) {
      POINT a = points[i], b = points[(i + 1) % points.size()];
      GdiUnionWideLine(&u, a.x, a.y, b.x, b.y, paint.penWidth);
    }
    GdiUnionFill(paint, u);
  } else if (paint.pen) {
    // Edge by edge, in order (as one list of spans would be filled), so
    // that thousands of edges never pile up one list.
    std::vector<GdiSpan> spans;
    for (size_t i = 0; i < points.size(); ++i) {
      POINT a = points[i], b = points[(i + 1) % points.size()];
      spans.clear();
      if (paint.penWidth <= 1) {
        GdiLineSpans(a.x, a.y, b.x, b.y, paint.bounds, &spans);
      } else {
        GdiWideLineSpans(a.x, a.y, b.x, b.y, paint.penWidth, paint.bounds, &spans);
      }
      GdiFillSpansPen(paint, spans);
    }
  }
  return TRUE;
}
