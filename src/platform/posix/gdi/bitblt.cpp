// Block transfers: BitBlt, PatBlt and StretchBlt with any ROP3 code, the
// monochrome/colour conversions between source and destination, brush
// patterns, and the slow per-pixel reference path used by the tests.
#include <algorithm>
#include <cstdint>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/posix/gdi/gdi_internal.h"
#include "platform/posix/gdi/rop.h"
#include "platform/posix/gdi/testing_gdi.h"

namespace {

// Pieces of at least this many pixels are written past the cache.
constexpr size_t kStreamPixels = 32768;

// How source pixels become destination pixels.
enum ConversionKind { CONV_NONE, CONV_MONO_TO_COLOUR, CONV_COLOUR_TO_MONO, CONV_VIA_COLOUR, CONV_MASK };

struct Conversion {
  ConversionKind kind = CONV_NONE;
  uint32_t zero = 0, one = 0;  // mono to colour: what 0 and 1 bits become
  uint32_t background = 0;     // colour to mono: the source pixel that becomes 1
  const GdiSurface *src = nullptr;
  const GdiSurface *dst = nullptr;
  const GdiDC *dstDC = nullptr;
};

// Win32's rules: monochrome to colour turns 0 bits into the destination's
// text colour and 1 bits into its background colour; colour to monochrome
// turns pixels equal to the source's background colour into 1, all else 0.
Conversion MakeConversion(const GdiDC *dstDC, const GdiSurface *dst, const GdiDC *srcDC,
                          const GdiSurface *src) {
  Conversion c;
  c.src = src;
  c.dst = dst;
  c.dstDC = dstDC;
  bool monoSrc = GdiIsMono(src), monoDst = GdiIsMono(dst);
  if (monoSrc && !monoDst) {
    c.kind = CONV_MONO_TO_COLOUR;
    c.zero = GdiColourToPixel(dstDC, dst, dstDC->state.textColour);
    c.one = GdiColourToPixel(dstDC, dst, dstDC->state.bkColour);
  } else if (!monoSrc && monoDst) {
    c.kind = CONV_COLOUR_TO_MONO;
    c.background = GdiColourToPixel(srcDC, src, srcDC->state.bkColour);
  } else if (src->prims != dst->prims) {
    c.kind = CONV_VIA_COLOUR;
  }
  return c;
}

uint32_t ConvertPixel(const Conversion &c, uint32_t v) {
  switch (c.kind) {
    case CONV_NONE: return v;
    case CONV_MONO_TO_COLOUR: return (v & 1) ? c.one : c.zero;
    case CONV_COLOUR_TO_MONO: return v == c.background ? 1 : 0;
    case CONV_VIA_COLOUR: return GdiColourToPixel(c.dstDC, c.dst, GdiPixelToColour(c.src, v));
    case CONV_MASK: return v & 0x00FFFFFFu;
  }
  return v;
}

// ConvertPixel over a row, with the common cases as plain loops.
void ConvertRow(const Conversion &c, uint32_t *v, int n) {
  switch (c.kind) {
    case CONV_NONE: return;
    case CONV_MONO_TO_COLOUR: {
      uint32_t flip = c.zero ^ c.one;
      for (int i = 0; i < n; ++i) v[i] = c.zero ^ (flip & (0u - (v[i] & 1)));
      return;
    }
    case CONV_COLOUR_TO_MONO:
      for (int i = 0; i < n; ++i) v[i] = v[i] == c.background ? 1 : 0;
      return;
    case CONV_VIA_COLOUR:
      for (int i = 0; i < n; ++i) v[i] = ConvertPixel(c, v[i]);
      return;
    case CONV_MASK:
      for (int i = 0; i < n; ++i) v[i] &= 0x00FFFFFFu;
      return;
  }
}

void PatternRow(const GdiPattern &p, int x, int y, int n, uint32_t *out) {
  if (p.solid) {
    std::fill(out, out + n, p.pixel);
    return;
  }
  const uint32_t *cells = p.cells[(y - p.originY) & 7];
  for (int i = 0; i < n; ++i) out[i] = cells[(x + i - p.originX) & 7];
}

uint32_t PatternPixel(const GdiPattern &p, int x, int y) {
  return p.solid ? p.pixel : p.cells[(y - p.originY) & 7][(x - p.originX) & 7];
}

// Hatch lines of each HS_ style within the 8x8 cell.
bool HatchBit(ULONG_PTR hatch, int x, int y) {
  bool horizontal = y == 7, vertical = x == 7, forward = x == y, backward = x + y == 7;
  switch (hatch) {
    case HS_HORIZONTAL: return horizontal;
    case HS_VERTICAL: return vertical;
    case HS_FDIAGONAL: return forward;
    case HS_BDIAGONAL: return backward;
    case HS_CROSS: return horizontal || vertical;
    default: return forward || backward;
  }
}

// One rectangle of a transfer: 'piece' in destination surface coordinates,
// its source at (sx, sy) of 'src' (when the code uses it).
struct Transfer {
  const GdiTarget *target;
  const GdiSurface *src;
  Conversion conv;
  const GdiPattern *pattern;
  uint8_t code;
};

// Scratch space of the transfers, one set per thread, so that a call makes
// no allocation once it has grown: the two targets (their clip lists), the
// ordered pieces and the rows of the general path. Blit does not nest.
struct Scratch {
  GdiTarget target, source;
  GdiPattern pattern;
  std::vector<RECT> pieces;
  std::vector<uint32_t> d, s, p;
};

Scratch &TheScratch() {
  thread_local Scratch scratch;
  return scratch;
}

// Rows of at least n pixels in 'row'.
uint32_t *ScratchRow(std::vector<uint32_t> *row, int n) {
  if (row->size() < size_t(n)) row->resize(size_t(n));
  return row->data();
}

void TransferPiece(const Transfer &tr, const RECT &piece, int sx, int sy) {
  GdiSurface dst = tr.target->surface;
  int n = piece.right - piece.left, h = piece.bottom - piece.top;
  if (tr.code == 0xCC && tr.conv.kind == CONV_NONE) {
    dst.prims->copy_rect(&dst, &piece, tr.src, sx, sy);
    return;
  }
  if (tr.code == 0xCC && tr.conv.kind == CONV_MASK && dst.prims == &kGdiPrims32) {
    // A frame's worth goes past the cache (the screen is read next by the
    // output, not by us): no line of it is fetched just to be overwritten.
    bool large = size_t(n) * size_t(h) >= kStreamPixels;
    for (int k = 0; k < h; ++k) {
      const uint32_t *in = reinterpret_cast<const uint32_t *>(tr.src->bits + ptrdiff_t(sy + k) * tr.src->stride) + sx;
      uint32_t *out = reinterpret_cast<uint32_t *>(dst.bits + ptrdiff_t(piece.top + k) * dst.stride) + piece.left;
      int i = 0;
#if defined(__SSE2__)
      if (large) {
        for (; i < n && (reinterpret_cast<uintptr_t>(out + i) & 15); ++i) out[i] = in[i] & 0x00FFFFFFu;
        const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
        for (; i + 4 <= n; i += 4)
          _mm_stream_si128(reinterpret_cast<__m128i *>(out + i),
                           _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i)), colour));
      }
#endif
      for (; i < n; ++i) out[i] = in[i] & 0x00FFFFFFu;
    }
#if defined(__SSE2__)
    if (large) _mm_sfence();
#endif
    return;
  }
  if (!tr.src && tr.pattern->solid) {
    uint32_t andBits, xorBits;
    GdiRopSolid(tr.code, tr.pattern->pixel, dst.pixelMask, &andBits, &xorBits);
    dst.prims->solid_rect(&dst, &piece, andBits, xorBits);
    return;
  }
  bool usesPattern = GdiRopUsesPattern(tr.code);
  Scratch &scratch = TheScratch();
  uint32_t *d = ScratchRow(&scratch.d, n);
  uint32_t *s = tr.src ? ScratchRow(&scratch.s, n) : nullptr;
  uint32_t *p = usesPattern ? ScratchRow(&scratch.p, n) : nullptr;
  bool upwards = tr.src && tr.src->bits == dst.bits && sy < piece.top;
  for (int i = 0; i < h; ++i) {
    int k = upwards ? h - 1 - i : i;
    int y = piece.top + k;
    if (s) {
      tr.src->prims->get_row(tr.src, sx, sy + k, n, s);
      ConvertRow(tr.conv, s, n);
    }
    if (p) PatternRow(*tr.pattern, piece.left, y, n, p);
    dst.prims->get_row(&dst, piece.left, y, n, d);
    GdiRopRow(tr.code, d, s, p, n, dst.pixelMask);
    dst.prims->put_row(&dst, piece.left, y, n, d);
  }
}

// The reference: pixel by pixel through get_pixel/set_pixel and the bitwise
// truth-table lookup, with no fast path.
void TransferPieceSlow(const Transfer &tr, const RECT &piece, int sx, int sy) {
  GdiSurface dst = tr.target->surface;
  int n = piece.right - piece.left, h = piece.bottom - piece.top;
  std::vector<uint32_t> result(size_t(n) * size_t(h));
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < n; ++i) {
      int x = piece.left + i, y = piece.top + j;
      uint32_t s = tr.src ? ConvertPixel(tr.conv, tr.src->prims->get_pixel(tr.src, sx + i, sy + j)) : 0;
      uint32_t p = PatternPixel(*tr.pattern, x, y);
      uint32_t d = dst.prims->get_pixel(&dst, x, y);
      result[size_t(j) * size_t(n) + size_t(i)] = GdiRopEvalSlow(tr.code, p, s, d, dst.pixelMask);
    }
  }
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < n; ++i) {
      dst.prims->set_pixel(&dst, piece.left + i, piece.top + j, result[size_t(j) * size_t(n) + size_t(i)]);
    }
  }
}

// The source side of a transfer: where (x1, y1) of the source DC lies on
// its surface, and the part of the surface the source may be read from (its
// visible area). 'replacement' stands in for the DC's own surface.
bool PrepareSource(GdiDC *sdc, int x1, int y1, const GdiSurface *replacement, GdiTarget *st, POINT *origin,
                   RECT *bounds) {
  if (replacement) {
    st->surface = *replacement;
    *bounds = RECT{0, 0, replacement->width, replacement->height};
    *origin = POINT{x1, y1};
    return true;
  }
  if (!GdiPrepareSurface(sdc, st)) return false;
  POINT sp = GdiToDevice(sdc, x1, y1);
  *origin = POINT{sp.x + st->offsetX, sp.y + st->offsetY};
  RECT vis{st->visible.left + st->offsetX, st->visible.top + st->offsetY, st->visible.right + st->offsetX,
           st->visible.bottom + st->offsetY};
  GdiIntersect(bounds, vis, RECT{0, 0, st->surface.width, st->surface.height});
  return true;
}

// The destination's clip pieces of 'dst' into 'pieces'. Within one surface
// a piece may read pixels that another piece writes, so the pieces go in the
// order that reads every source pixel before it is overwritten: bottom-up
// when the source lies above, right to left when it lies to the left (as
// copy_rect does for the rows of one piece).
void OrderedPieces(const GdiTarget &t, const RECT &dst, bool sameSurface, int sx, int sy,
                   std::vector<RECT> *pieces) {
  pieces->clear();
  for (const RECT &c : t.clip) {
    RECT piece;
    if (GdiIntersect(&piece, dst, c)) pieces->push_back(piece);
  }
  if (sameSurface && pieces->size() > 1) {
    bool up = sy < dst.top, leftwards = sx < dst.left;
    std::sort(pieces->begin(), pieces->end(), [up, leftwards](const RECT &a, const RECT &b) {
      if (a.top != b.top) return up ? a.top > b.top : a.top < b.top;
      return leftwards ? a.left > b.left : a.left < b.left;
    });
  }
}

// A plain copy (SRCCOPY between surfaces of one format) to a DC whose clip
// is at most one rectangle, without the conversion, pattern and piece
// ordering of the general path: the effects draw many small pieces, down to
// single pixels, and the call's own cost would otherwise outweigh the pixels
// it moves. -1 when the transfer needs the general path, else its result.
int QuickCopy(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1) {
  GdiDC *dc = GdiGetDC(hdc);
  GdiDC *sdc = GdiGetDC(hdcSrc);
  // Reused, as a fresh target would cost its zeroing on every call.
  thread_local GdiTarget t, st;
  // A clip region of one rectangle gives at most one clip piece.
  if (!dc || !sdc || (dc->state.hasClip && dc->state.clip.size() > 1) || !GdiPrepareTarget(dc, &t)) return -1;
  if (cx <= 0 || cy <= 0) return TRUE;
  const RECT clip = t.clip.empty() ? RECT{0, 0, 0, 0} : t.clip[0];
  POINT origin;
  RECT bounds;
  if (!PrepareSource(sdc, x1, y1, nullptr, &st, &origin, &bounds)) return FALSE;
  if (st.surface.prims != t.surface.prims) return -1;
  cx = GdiClampExtent(cx);
  cy = GdiClampExtent(cy);
  POINT p = GdiToDevice(dc, x, y);
  int sx = origin.x, sy = origin.y;
  // The part whose source lies inside the source's bounds, then its part
  // inside the destination's clip, with the source moved along.
  RECT src{sx, sy, sx + cx, sy + cy}, inside, piece;
  if (!GdiIntersect(&inside, src, bounds)) return TRUE;
  int dx = p.x + t.offsetX - sx, dy = p.y + t.offsetY - sy;
  RECT dst{inside.left + dx, inside.top + dy, inside.right + dx, inside.bottom + dy};
  if (!GdiIntersect(&piece, dst, clip)) return TRUE;
  sx = piece.left - dx;
  sy = piece.top - dy;
  GdiSurface &d = t.surface;
  if (piece.right - piece.left == 1 && piece.bottom - piece.top == 1 && d.prims->bitsPerPixel == 32) {
    reinterpret_cast<uint32_t *>(d.bits + size_t(piece.top) * size_t(d.stride))[piece.left] =
        reinterpret_cast<const uint32_t *>(st.surface.bits + size_t(sy) * size_t(st.surface.stride))[sx];
  } else {
    d.prims->copy_rect(&d, &piece, &st.surface, sx, sy);
  }
  GdiMarkDirty(&t, piece);
  return TRUE;
}

// Everything of BitBlt above the primitives: coordinates, the source
// clipped to its surface, the destination to its clip, the conversion and
// the pieces, done by the fast path or the slow reference.
BOOL Blit(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop, bool slow,
          const GdiSurface *srcSurface = nullptr, bool maskSource = false) {
  GdiDC *dc = GdiGetDC(hdc);
  uint8_t code = GdiRopCode(rop);
  bool useSource = GdiRopUsesSource(code);
  GdiDC *sdc = useSource ? GdiGetDC(hdcSrc) : nullptr;
  Scratch &scratch = TheScratch();
  GdiTarget &t = scratch.target, &st = scratch.source;
  if (!dc || (useSource && !sdc) || !GdiPrepareTarget(dc, &t)) return FALSE;
  if (cx <= 0 || cy <= 0) return TRUE;
  cx = GdiClampExtent(cx);
  cy = GdiClampExtent(cy);
  GdiPattern &pattern = scratch.pattern;
  pattern.solid = true;  // what a code without a pattern sees: P = 0
  pattern.pixel = 0;
  if (GdiRopUsesPattern(code) && !GdiMakePattern(dc, &t, dc->state.brush, &pattern)) return TRUE;
  POINT p = GdiToDevice(dc, x, y);
  RECT dst{p.x + t.offsetX, p.y + t.offsetY, p.x + t.offsetX + cx, p.y + t.offsetY + cy};
  POINT s{0, 0};
  Transfer tr{&t, nullptr, Conversion{}, &pattern, code};
  if (useSource) {
    RECT bounds, inside;
    if (!PrepareSource(sdc, x1, y1, srcSurface, &st, &s, &bounds)) return FALSE;
    // Keep only the part whose source lies inside the source's bounds.
    RECT src{s.x, s.y, s.x + cx, s.y + cy};
    if (!GdiIntersect(&inside, src, bounds)) return TRUE;
    dst = RECT{dst.left + inside.left - src.left, dst.top + inside.top - src.top,
               dst.right + inside.right - src.right, dst.bottom + inside.bottom - src.bottom};
    s = POINT{inside.left, inside.top};
    tr.src = &st.surface;
    tr.conv = MakeConversion(dc, &t.surface, sdc, &st.surface);
    if (maskSource && tr.conv.kind == CONV_NONE) tr.conv.kind = CONV_MASK;
  }
  bool sameSurface = tr.src && tr.src->bits == t.surface.bits;
  OrderedPieces(t, dst, sameSurface, s.x, s.y, &scratch.pieces);
  for (const RECT &piece : scratch.pieces) {
    int psx = s.x + piece.left - dst.left, psy = s.y + piece.top - dst.top;
    if (slow) {
      TransferPieceSlow(tr, piece, psx, psy);
    } else {
      TransferPiece(tr, piece, psx, psy);
    }
    GdiMarkDirty(&t, piece);
  }
  return TRUE;
}

}  // namespace

bool GdiMakePattern(const GdiDC *dc, const GdiTarget *t, uint32_t brushValue, GdiPattern *p) {
  const GdiBrush *brush = GdiGetBrush(brushValue);
  if (!brush || brush->log.lbStyle == BS_NULL) return false;
  p->originX = dc->state.brushOrg.x + t->offsetX;
  p->originY = dc->state.brushOrg.y + t->offsetY;
  p->pixel = GdiColourToPixel(dc, &t->surface, brush->log.lbColor);
  p->solid = brush->log.lbStyle != BS_HATCHED;
  if (!p->solid) {
    uint32_t background = GdiColourToPixel(dc, &t->surface, dc->state.bkColour);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) p->cells[y][x] = HatchBit(brush->log.lbHatch, x, y) ? p->pixel : background;
    }
  }
  return true;
}

BOOL GdiBlitSurface(HDC hdc, int x, int y, int cx, int cy, const GdiSurface *src, int sx, int sy, bool maskSource) {
  return Blit(hdc, x, y, cx, cy, hdc, sx, sy, SRCCOPY, false, src, maskSource);
}

BOOL BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
  if (rop == SRCCOPY) {
    int done = QuickCopy(hdc, x, y, cx, cy, hdcSrc, x1, y1);
    if (done >= 0) return done;
  }
  return Blit(hdc, x, y, cx, cy, hdcSrc, x1, y1, rop, false);
}

BOOL KvaTestSlowBitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
  return Blit(hdc, x, y, cx, cy, hdcSrc, x1, y1, rop, true);
}

// A negative width or height extends the rectangle to the left or upwards
// from (x, y).
BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
  uint8_t code = GdiRopCode(rop);
  if (GdiRopUsesSource(code)) return FALSE;
  int64_t x0 = x, y0 = y, w0 = w, h0 = h;
  if (w0 < 0) {
    x0 += w0;
    w0 = -w0;
  }
  if (h0 < 0) {
    y0 += h0;
    h0 = -h0;
  }
  return Blit(hdc, GdiClampCoord(x0), GdiClampCoord(y0), GdiClampExtent(w0), GdiClampExtent(h0), nullptr, 0, 0,
              rop, false);
}

// A negative extent turns into a positive one ending at the position;
// true when it was negative.
bool Normalise(int64_t *pos, int64_t *extent) {
  if (*extent >= 0) return false;
  *pos += *extent;
  *extent = -*extent;
  return true;
}

// COLORONCOLOR-style stretching for every mode: destination pixel (i, j)
// takes source pixel (i * wSrc / wDest, j * hSrc / hDest), mirrored when
// the extents' signs differ; source pixels outside the source's visible
// area read as 0. The stretched source is made in the source's format and
// then transferred as BitBlt does.
BOOL StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc,
                int ySrc, int wSrc, int hSrc, DWORD rop) {
  if (!GdiRopUsesSource(GdiRopCode(rop))) return Blit(hdcDest, xDest, yDest, wDest, hDest, nullptr, 0, 0, rop, false);
  if (wDest == wSrc && hDest == hSrc) return BitBlt(hdcDest, xDest, yDest, wDest, hDest, hdcSrc, xSrc, ySrc, rop);
  GdiDC *sdc = GdiGetDC(hdcSrc);
  GdiTarget st;
  if (!GdiGetDC(hdcDest) || !sdc || !GdiPrepareTarget(sdc, &st) || wSrc == 0 || hSrc == 0) return FALSE;
  int64_t xd = xDest, yd = yDest, wd = wDest, hd = hDest, xs = xSrc, ys = ySrc, ws = wSrc, hs = hSrc;
  bool mirrorX = Normalise(&xd, &wd) != Normalise(&xs, &ws);
  bool mirrorY = Normalise(&yd, &hd) != Normalise(&ys, &hs);
  if (wd == 0 || hd == 0) return TRUE;
  if (wd * hd > (int64_t(1) << 26)) return FALSE;
  const GdiSurface &from = st.surface;
  GdiSurface tmp = from;
  tmp.width = int(wd);
  tmp.height = int(hd);
  tmp.stride = int(((wd * from.prims->bitsPerPixel + 31) / 32) * 4);
  std::vector<uint8_t> bits(size_t(tmp.stride) * size_t(hd));
  tmp.bits = bits.data();
  POINT sp = GdiToDevice(sdc, GdiClampCoord(xs), GdiClampCoord(ys));
  RECT bounds{st.visible.left + st.offsetX, st.visible.top + st.offsetY, st.visible.right + st.offsetX,
              st.visible.bottom + st.offsetY};
  GdiIntersect(&bounds, bounds, RECT{0, 0, from.width, from.height});
  for (int64_t j = 0; j < hd; ++j) {
    int64_t fy = sp.y + st.offsetY + (mirrorY ? hd - 1 - j : j) * hs / hd;
    for (int64_t i = 0; i < wd; ++i) {
      int64_t fx = sp.x + st.offsetX + (mirrorX ? wd - 1 - i : i) * ws / wd;
      bool inside = fx >= bounds.left && fx < bounds.right && fy >= bounds.top && fy < bounds.bottom;
      tmp.prims->set_pixel(&tmp, int(i), int(j), inside ? from.prims->get_pixel(&from, int(fx), int(fy)) : 0);
    }
  }
  return Blit(hdcDest, GdiClampCoord(xd), GdiClampCoord(yd), int(wd), int(hd), hdcSrc, 0, 0, rop, false, &tmp);
}
