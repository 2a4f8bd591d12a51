// Span rasterisation shared by the lines and shapes: paint set-up, filling
// clipped spans, lines (thin and wide) and the rows of convex shapes.
#include "platform/posix/gdi/spans.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/posix/gdi/rop.h"

namespace {

// Pens wider than this draw as this wide.
constexpr int kWidestPen = 1 << 16;

// One span clipped against every clip rectangle; 'fill' does the pieces
// (surface coordinates).
template <class Fill>
void ClipSpan(const GdiTarget &t, const GdiSpan &s, Fill fill) {
  RECT r{s.left + t.offsetX, s.y + t.offsetY, s.right + t.offsetX, s.y + 1 + t.offsetY};
  for (const RECT &c : t.clip) {
    RECT piece;
    if (GdiIntersect(&piece, r, c)) fill(piece);
  }
}

// The pixels whose centres x + 0.5 lie in [lo, hi].
void CentreRange(double lo, double hi, int *l, int *r) {
  *l = int(std::max(-1e9, std::ceil(lo - 0.5 - 1e-9)));
  *r = int(std::min(1e9, std::floor(hi - 0.5 + 1e-9))) + 1;
}

// The x with lo <= a * x + b <= hi, as [*from, *to]; false when none.
bool SolveLinear(double a, double b, double lo, double hi, double *from, double *to) {
  if (a == 0) {
    *from = -1e18;
    *to = 1e18;
    return b >= lo && b <= hi;
  }
  double u = (lo - b) / a, v = (hi - b) / a;
  *from = std::min(u, v);
  *to = std::max(u, v);
  return true;
}

void AppendRow(std::vector<GdiSpan> *out, int y, int l, int r, const RECT &box) {
  l = std::max(l, int(box.left));
  r = std::min(r, int(box.right));
  if (l >= r) return;
  if (!out->empty() && out->back().y == y && out->back().right == l) {
    out->back().right = r;
  } else if (!out->empty() && out->back().y == y && out->back().left == r) {
    out->back().left = l;
  } else {
    out->push_back(GdiSpan{y, l, r});
  }
}

// Row y (pixels L..R, T..B inclusive) of the ellipse whose centre and radii
// are those of the box, as [*l, *r); false when the row misses it.
bool EllipseRow(int L, int T, int R, int B, int y, int *l, int *r) {
  double cx = (double(L) + R + 1) / 2.0, cy = (double(T) + B + 1) / 2.0;
  double rx = (double(R) - L + 1) / 2.0, ry = (double(B) - T + 1) / 2.0;
  double dy = (y + 0.5 - cy) / ry;
  double q = 1.0 - dy * dy;
  if (R < L || B < T || q < 0) return false;
  double half = rx * std::sqrt(q);
  CentreRange(cx - half, cx + half, l, r);
  *l = std::max(*l, L);
  *r = std::min(*r, R + 1);
  return *l < *r;
}

// Rows of a shape over the part of T..B inside the box, from 'row(y, &l, &r)'.
template <class RowOf>
GdiRows MakeRows(int T, int B, const RECT &box, RowOf row) {
  GdiRows rows;
  rows.top = std::max(T, int(box.top));
  int bottom = std::min(B + 1, int(box.bottom));
  for (int y = rows.top; y < bottom; ++y) {
    int l = 0, r = 0;
    if (row(y, &l, &r)) {
      l = std::max(l, int(box.left));
      r = std::min(r, int(box.right));
    }
    rows.left.push_back(l);
    rows.right.push_back(r);
  }
  return rows;
}

}  // namespace

bool GdiPreparePaint(GdiDC *dc, GdiPaint *paint) {
  if (!GdiPrepareTarget(dc, &paint->target) || paint->target.clip.empty()) return false;
  const GdiTarget &t = paint->target;
  RECT b = t.clip[0];
  for (const RECT &c : t.clip) {
    b = RECT{std::min(b.left, c.left), std::min(b.top, c.top), std::max(b.right, c.right),
             std::max(b.bottom, c.bottom)};
  }
  paint->bounds = RECT{b.left - t.offsetX, b.top - t.offsetY, b.right - t.offsetX, b.bottom - t.offsetY};
  paint->rop3 = GdiRop2ToRop3(dc->state.rop2);
  const GdiPen *pen = GdiGetPen(dc->state.pen);
  if (pen && (pen->log.lopnStyle & PS_STYLE_MASK) != PS_NULL) {
    paint->pen = true;
    paint->penWidth = std::clamp(int(pen->log.lopnWidth.x), 1, kWidestPen);
    paint->insideFrame = (pen->log.lopnStyle & PS_STYLE_MASK) == PS_INSIDEFRAME;
    paint->penPixel = GdiColourToPixel(dc, &paint->target.surface, pen->log.lopnColor);
  }
  paint->brush = GdiMakePattern(dc, &paint->target, dc->state.brush, &paint->pattern);
  return true;
}

// The pieces are filled one by one and marked dirty together, by the
// rectangle that holds them all: an outline of many short spans (a polygon
// of thousands of edges) would otherwise mark each pixel on its own.
void GdiFillSpansPen(const GdiPaint &paint, const std::vector<GdiSpan> &spans) {
  uint32_t andBits, xorBits;
  GdiSurface surface = paint.target.surface;
  GdiRopSolid(paint.rop3, paint.penPixel, surface.pixelMask, &andBits, &xorBits);
  RECT touched{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (const GdiSpan &s : spans) {
    ClipSpan(paint.target, s, [&](const RECT &piece) {
      if (GdiRectEmpty(piece)) return;
      surface.prims->solid_rect(&surface, &piece, andBits, xorBits);
      touched = RECT{std::min(touched.left, piece.left), std::min(touched.top, piece.top),
                     std::max(touched.right, piece.right), std::max(touched.bottom, piece.bottom)};
    });
  }
  if (!GdiRectEmpty(touched)) GdiMarkDirty(&paint.target, touched);
}

void GdiFillSpansBrush(const GdiPaint &paint, const std::vector<GdiSpan> &spans) {
  const GdiPattern &p = paint.pattern;
  std::vector<uint32_t> d, pat;
  for (const GdiSpan &s : spans) {
    ClipSpan(paint.target, s, [&](const RECT &piece) {
      if (p.solid) {
        GdiSolidRects(&paint.target, &piece, 1, p.pixel, paint.rop3);
        return;
      }
      GdiSurface surface = paint.target.surface;
      int n = piece.right - piece.left;
      d.resize(size_t(n));
      pat.resize(size_t(n));
      const uint32_t *cells = p.cells[(piece.top - p.originY) & 7];
      for (int i = 0; i < n; ++i) pat[size_t(i)] = cells[(piece.left + i - p.originX) & 7];
      surface.prims->get_row(&surface, piece.left, piece.top, n, d.data());
      GdiRopRow(paint.rop3, d.data(), nullptr, pat.data(), n, surface.pixelMask);
      surface.prims->put_row(&surface, piece.left, piece.top, n, d.data());
      GdiMarkDirty(&paint.target, piece);
    });
  }
}

// Step k (0 .. steps - 1) along the major axis has the minor coordinate
// rounded from the ideal line: minor0 + k * dminor / dmajor. Where the line
// passes halfway between two pixels the diamond rule of cosmetic lines
// takes the upper one (x-major) or the left one (y-major), the smaller
// minor coordinate: the distance k |dminor| / |dmajor| is rounded half
// away from the start when the minor coordinate falls, half towards it when
// it grows, in integers floor((2 k |dminor| + |dmajor| - t) / (2 |dmajor|))
// with t 0 or 1. Only the steps whose major coordinate lies inside the box
// are visited.
void GdiLineSpans(int x0, int y0, int x1, int y1, const RECT &box, std::vector<GdiSpan> *out) {
  int64_t dx = int64_t(x1) - x0, dy = int64_t(y1) - y0;
  bool xMajor = std::llabs(dx) >= std::llabs(dy);
  int64_t major = xMajor ? std::llabs(dx) : std::llabs(dy), minor = xMajor ? std::llabs(dy) : std::llabs(dx);
  int64_t a0 = xMajor ? x0 : y0, b0 = xMajor ? y0 : x0;
  int sa = (xMajor ? dx : dy) < 0 ? -1 : 1, sb = (xMajor ? dy : dx) < 0 ? -1 : 1;
  int64_t lo = xMajor ? box.left : box.top, hi = xMajor ? box.right : box.bottom;  // major range [lo, hi)
  int64_t kFrom = sa > 0 ? lo - a0 : a0 - hi + 1, kTo = sa > 0 ? hi - a0 : a0 - lo + 1;
  kFrom = std::max<int64_t>(kFrom, 0);
  kTo = std::min<int64_t>(kTo, major);
  // The steps whose minor coordinate can lie inside the box too, so that a
  // long line across far-off coordinates costs no more than its visible
  // part. The minor offset q(k) above is within 1 of k minor / major, so
  // the steps with q in [qLo, qHi) lie within ((qLo - 1) major / minor,
  // (qHi + 1) major / minor); one more step each side absorbs rounding.
  int64_t mLo = xMajor ? box.top : box.left, mHi = xMajor ? box.bottom : box.right;  // minor range [mLo, mHi)
  int64_t qLo = sb > 0 ? mLo - b0 : b0 - mHi + 1, qHi = sb > 0 ? mHi - b0 : b0 - mLo + 1;
  if (minor == 0) {
    if (qLo > 0 || qHi <= 0) return;
  } else if (kFrom < kTo) {
    double scale = double(major) / double(minor);
    double from = std::floor(double(qLo - 1) * scale) - 1, to = std::ceil(double(qHi + 1) * scale) + 1;
    if (from > double(kFrom)) kFrom = from < double(kTo) ? int64_t(from) : kTo;
    if (to < double(kTo)) kTo = to > double(kFrom) ? int64_t(to) : kFrom;
  }
  for (int64_t k = kFrom; k < kTo; ++k) {
    int64_t a = a0 + sa * k;
    int64_t b = b0 + sb * ((2 * k * minor + major - (sb > 0 ? 1 : 0)) / (2 * major));
    int x = int(xMajor ? a : b), y = int(xMajor ? b : a);
    if (y >= box.top && y < box.bottom) AppendRow(out, y, x, x + 1, box);
  }
}

namespace {

// A wide line's geometry: the end points' centres, the half width and the
// rows [top, bottom) of 'box' it can reach.
struct WideLine {
  double r, px, py, qx, qy, dx, dy, len;
  int top, bottom;
};

WideLine MakeWideLine(int x0, int y0, int x1, int y1, int width, const RECT &box) {
  WideLine w;
  w.r = width / 2.0;
  w.px = x0 + 0.5, w.py = y0 + 0.5, w.qx = x1 + 0.5, w.qy = y1 + 0.5;
  w.dx = w.qx - w.px, w.dy = w.qy - w.py, w.len = std::hypot(w.dx, w.dy);
  int reach = int(std::ceil(w.r)) + 1;
  w.top = std::max(int(box.top), std::min(y0, y1) - reach);
  w.bottom = std::min(int(box.bottom), std::max(y0, y1) + reach + 1);
  return w;
}

// Row y of the line: the pixels [*l, *r) whose centres lie within the half
// width of the segment; false when the row misses it.
bool WideLineRow(const WideLine &w, int y, int *l, int *r) {
  double yc = y + 0.5, from = 1e18, to = -1e18;
  const double ends[2][2] = {{w.px, w.py}, {w.qx, w.qy}};
  for (const auto &e : ends) {
    double h2 = w.r * w.r - (yc - e[1]) * (yc - e[1]);
    if (h2 < 0) continue;
    double h = std::sqrt(h2);
    from = std::min(from, e[0] - h);
    to = std::max(to, e[0] + h);
  }
  double a1, b1, a2, b2;
  // |cross(d, X - P)| <= r len and 0 <= dot(d, X - P) <= len^2, in x.
  if (w.len > 0 && SolveLinear(-w.dy, w.dx * (yc - w.py) + w.dy * w.px, -w.r * w.len, w.r * w.len, &a1, &b1) &&
      SolveLinear(w.dx, w.dy * (yc - w.py) - w.dx * w.px, 0, w.len * w.len, &a2, &b2)) {
    double f = std::max(a1, a2), t = std::min(b1, b2);
    if (f <= t) {
      from = std::min(from, f);
      to = std::max(to, t);
    }
  }
  if (from > to) return false;
  CentreRange(from, to, l, r);
  return true;
}

// The first row at or after 'row' (an index into the mask) not wholly
// covered; halves the paths it walks.
int OpenRow(GdiStrokeUnion *u, int row) {
  while (u->nextOpen[size_t(row)] != row) {
    int next = u->nextOpen[size_t(row)];
    u->nextOpen[size_t(row)] = u->nextOpen[size_t(next)];
    row = next;
  }
  return row;
}

// The mask of bits [from, to) of word 'k' of a row (columns from 0).
uint64_t WordMask(int k, int l, int r) {
  int lo = std::max(l - 64 * k, 0), hi = std::min(r - 64 * k, 64);
  if (lo >= hi) return 0;
  uint64_t upper = hi == 64 ? ~uint64_t(0) : (uint64_t(1) << hi) - 1;
  return upper & (~uint64_t(0) << lo);
}

// Marks pixels [l, r) of mask row 'row' (box columns, already clipped),
// counting the newly marked; a row wholly marked is passed over from then on.
void MarkRow(GdiStrokeUnion *u, int row, int l, int r) {
  uint64_t *bits = u->bits.data() + size_t(row) * size_t(u->words);
  int added = 0;
  for (int k = l >> 6; k <= (r - 1) >> 6; ++k) {
    uint64_t mask = WordMask(k, l, r);
    added += __builtin_popcountll(mask & ~bits[k]);
    bits[k] |= mask;
  }
  int &marked = u->marked[size_t(row)];
  marked += added;
  if (marked == u->box.right - u->box.left) u->nextOpen[size_t(row)] = row + 1;
}

// Whether pixels [l, r) of mask row 'row' are all marked already.
bool RowMarked(const GdiStrokeUnion *u, int row, int l, int r) {
  const uint64_t *bits = u->bits.data() + size_t(row) * size_t(u->words);
  for (int k = l >> 6; k <= (r - 1) >> 6; ++k) {
    uint64_t mask = WordMask(k, l, r);
    if ((bits[k] & mask) != mask) return false;
  }
  return true;
}

}  // namespace

// The pixels whose centres lie within width / 2 of the segment between the
// end points' centres: per row, the union of the two end discs and of the
// band along the segment, one interval since the shape is convex.
void GdiWideLineSpans(int x0, int y0, int x1, int y1, int width, const RECT &box, std::vector<GdiSpan> *out) {
  WideLine w = MakeWideLine(x0, y0, x1, y1, width, box);
  for (int y = w.top; y < w.bottom; ++y) {
    int l, rr;
    if (WideLineRow(w, y, &l, &rr)) AppendRow(out, y, l, rr, box);
  }
}

bool GdiPenIsIdempotent(const GdiPaint &paint) {
  uint32_t andBits, xorBits;
  GdiRopSolid(paint.rop3, paint.penPixel, paint.target.surface.pixelMask, &andBits, &xorBits);
  return (andBits & xorBits & paint.target.surface.pixelMask) == 0;
}

void GdiUnionBegin(GdiStrokeUnion *u, const RECT &box) {
  u->box = box;
  int width = std::max(0, int(box.right - box.left)), height = std::max(0, int(box.bottom - box.top));
  u->words = (width + 63) / 64;
  u->bits.assign(size_t(u->words) * size_t(height), 0);
  u->marked.assign(size_t(height), 0);
  u->recent.clear();
  u->strokes = 0;
  u->nextOpen.resize(size_t(height) + 1);
  for (int i = 0; i <= height; ++i) u->nextOpen[size_t(i)] = i;
}

namespace {

// Whether the stroke between 'a' and 'b' (either way round) is one of the
// recent ones; notes it otherwise.
bool SeenLately(GdiStrokeUnion *u, POINT a, POINT b) {
  if (u->recent.empty()) {  // short paths never need it
    if (++u->strokes < 256) return false;
    u->recent.assign(2 * kRecentStrokes, POINT{INT32_MIN, INT32_MIN});
  }
  if (b.x < a.x || (b.x == a.x && b.y < a.y)) std::swap(a, b);
  uint64_t h = (uint64_t(uint32_t(a.x)) * 0x9E3779B97F4A7C15ull) ^ (uint64_t(uint32_t(a.y)) * 0xC2B2AE3D27D4EB4Full) ^
               (uint64_t(uint32_t(b.x)) * 0x165667B19E3779F9ull) ^ (uint64_t(uint32_t(b.y)) * 0x27D4EB2F165667C5ull);
  // Two strokes a set, the newer first: strokes that share a set do not
  // keep pushing each other out.
  POINT *set = &u->recent[4 * size_t((h >> 32) % (kRecentStrokes / 2))];
  for (int k = 0; k < 2; ++k) {
    if (set[2 * k].x == a.x && set[2 * k].y == a.y && set[2 * k + 1].x == b.x && set[2 * k + 1].y == b.y) return true;
  }
  set[2] = set[0];
  set[3] = set[1];
  set[0] = a;
  set[1] = b;
  return false;
}

}  // namespace

void GdiUnionWideLine(GdiStrokeUnion *u, int x0, int y0, int x1, int y1, int width) {
  if (SeenLately(u, POINT{x0, y0}, POINT{x1, y1})) return;
  const RECT &box = u->box;
  const int64_t reach = int64_t(width) / 2 + 2;
  if (int64_t(std::max(x0, x1)) + reach < box.left || int64_t(std::min(x0, x1)) - reach >= box.right) return;
  // Rows as MakeWideLine bounds them; a stroke over covered rows only ends here.
  const int64_t rowReach = int64_t(std::ceil(width / 2.0)) + 1;
  int64_t top = std::max<int64_t>(box.top, int64_t(std::min(y0, y1)) - rowReach);
  int64_t bottom = std::min<int64_t>(box.bottom, int64_t(std::max(y0, y1)) + rowReach + 1);
  if (top >= bottom || OpenRow(u, int(top - box.top)) >= bottom - box.top) return;
  WideLine w = MakeWideLine(x0, y0, x1, y1, width, box);
  // The columns any row of the stroke can reach (box columns): where they
  // are all marked, the row's own interval need not be worked out.
  int reachL = int(std::clamp<int64_t>(int64_t(std::min(x0, x1)) - rowReach - 1, box.left, box.right) - box.left);
  int reachR = int(std::clamp<int64_t>(int64_t(std::max(x0, x1)) + rowReach + 2, box.left, box.right) - box.left);
  if (reachL >= reachR) return;
  for (int row = w.top - box.top; row < w.bottom - box.top; ++row) {
    row = OpenRow(u, row);
    if (row >= w.bottom - box.top) break;
    if (RowMarked(u, row, reachL, reachR)) continue;
    int l, r;
    if (!WideLineRow(w, row + box.top, &l, &r)) continue;
    l = std::max(l, int(box.left)), r = std::min(r, int(box.right));
    if (l < r) MarkRow(u, row, l - box.left, r - box.left);
  }
}

bool GdiUnionFull(GdiStrokeUnion *u) {
  int height = int(u->nextOpen.size()) - 1;
  return height <= 0 || OpenRow(u, 0) >= height;
}

void GdiUnionFill(const GdiPaint &paint, const GdiStrokeUnion &u) {
  std::vector<GdiSpan> spans;
  int height = int(u.nextOpen.size()) - 1;
  for (int row = 0; row < height; ++row) {
    const uint64_t *bits = u.bits.data() + size_t(row) * size_t(u.words);
    int x = 0, end = int(u.box.right - u.box.left);
    while (x < end) {
      // The next run of marked pixels from x.
      uint64_t word = bits[x >> 6] & (~uint64_t(0) << (x & 63));
      if (word == 0) {
        x = ((x >> 6) + 1) << 6;
        continue;
      }
      int l = ((x >> 6) << 6) + __builtin_ctzll(word);
      int r = l;
      while (r < end) {
        uint64_t rest = ~bits[r >> 6] & (~uint64_t(0) << (r & 63));
        if (rest != 0) {
          r = ((r >> 6) << 6) + __builtin_ctzll(rest);
          break;
        }
        r = ((r >> 6) + 1) << 6;
      }
      r = std::min(r, end);
      spans.push_back(GdiSpan{row + int(u.box.top), l + int(u.box.left), r + int(u.box.left)});
      x = r;
    }
    if (spans.size() >= 4096) {
      GdiFillSpansPen(paint, spans);
      spans.clear();
    }
  }
  if (!spans.empty()) GdiFillSpansPen(paint, spans);
}

GdiRows GdiRectRows(int L, int T, int R, int B, const RECT &box) {
  return MakeRows(T, B, box, [&](int, int *l, int *r) {
    *l = L;
    *r = R + 1;
    return L <= R;
  });
}

GdiRows GdiEllipseRows(int L, int T, int R, int B, const RECT &box) {
  return MakeRows(T, B, box, [&](int y, int *l, int *r) { return EllipseRow(L, T, R, B, y, l, r); });
}

// Straight sides with the corners cut by the quarters of a cw x ch ellipse:
// row i from the top or bottom edge is inset as row i of that ellipse.
GdiRows GdiRoundRectRows(int L, int T, int R, int B, int cw, int ch, const RECT &box) {
  cw = std::min(cw, R - L + 1);
  ch = std::min(ch, B - T + 1);
  if (cw < 2 || ch < 2) return GdiRectRows(L, T, R, B, box);
  return MakeRows(T, B, box, [&](int y, int *l, int *r) {
    int i = std::min(y - T, B - y);
    int inset = 0;
    if (i < ch / 2) {
      int cl, cr;
      inset = EllipseRow(0, 0, cw - 1, ch - 1, i, &cl, &cr) ? cl : cw / 2;
    }
    *l = L + inset;
    *r = R + 1 - inset;
    return *l < *r;
  });
}

void GdiRowsSpans(const GdiRows &rows, std::vector<GdiSpan> *out) {
  for (int y = rows.top; y < rows.Bottom(); ++y) {
    int l, r;
    if (rows.Row(y, &l, &r)) out->push_back(GdiSpan{y, l, r});
  }
}

void GdiBandSpans(const GdiRows &outer, const GdiRows &inner, std::vector<GdiSpan> *out) {
  for (int y = outer.top; y < outer.Bottom(); ++y) {
    int l, r, il, ir;
    if (!outer.Row(y, &l, &r)) continue;
    if (!inner.Row(y, &il, &ir) || il >= r || ir <= l) {
      out->push_back(GdiSpan{y, l, r});
      continue;
    }
    if (l < il) out->push_back(GdiSpan{y, l, il});
    if (ir < r) out->push_back(GdiSpan{y, ir, r});
  }
}
