// Rectangle-list regions and clipping: CreateRectRgn, CreateRectRgnIndirect,
// CombineRgn, GetRgnBox, SelectClipRgn, IntersectClipRect, GetClipBox.
#include "platform/posix/api/kernel.h"
#include "platform/posix/gdi/gdi_internal.h"

namespace {

// Gives null when HandleGet finds no region behind the handle; the callers here test for that and
// return ERROR.
GdiRegion *RegionOf(HRGN h) { return static_cast<GdiRegion *>(HandleGet(HandleValue(h), HK_REGION)); }

// Judges by the number of stored rectangles, not by the outline: two that abut to form one larger
// rectangle still count as COMPLEXREGION.
int RegionType(const std::vector<RECT> &rects) {
  return rects.empty() ? NULLREGION : rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// Appends the parts of 'a' outside 'b' (at most four rectangles).
void Subtract(std::vector<RECT> *out, const RECT &a, const RECT &b) {
  RECT cut;
  if (!GdiIntersect(&cut, a, b)) {
    out->push_back(a);
    return;
  }
  // The bands above and below the cut take the full width of 'a', so the side pieces span only the
  // cut's rows and no two pieces overlap. Taking (3,3,6,6) from (0,0,10,10) gives (0,0,10,3),
  // (0,6,10,10), (0,3,3,6) and (6,3,10,6). When 'b' covers 'a', no test holds and nothing is
  // appended.
  if (a.top < cut.top) out->push_back(RECT{a.left, a.top, a.right, cut.top});
  if (cut.bottom < a.bottom) out->push_back(RECT{a.left, cut.bottom, a.right, a.bottom});
  if (a.left < cut.left) out->push_back(RECT{a.left, cut.top, cut.left, cut.bottom});
  if (cut.right < a.right) out->push_back(RECT{cut.right, cut.top, a.right, cut.bottom});
}

std::vector<RECT> Minus(const std::vector<RECT> &a, const std::vector<RECT> &b) {
  std::vector<RECT> result = a;
  // Each cut works on what the earlier cuts left, so the pieces go to a fresh list that then
  // replaces 'result'.
  for (const RECT &cut : b) {
    std::vector<RECT> next;
    for (const RECT &r : result) Subtract(&next, r, cut);
    result.swap(next);
  }
  return result;
}

// Tests every pair; if neither list overlaps itself, the result doesn't either.
std::vector<RECT> Intersection(const std::vector<RECT> &a, const std::vector<RECT> &b) {
  std::vector<RECT> result;
  for (const RECT &x : a) {
    for (const RECT &y : b) {
      RECT r;
      if (GdiIntersect(&r, x, y)) result.push_back(r);
    }
  }
  return result;
}

}  // namespace

HRGN CreateRectRgn(int x1, int y1, int x2, int y2) {
  auto *region = new GdiRegion;
  x1 = GdiClampCoord(x1), y1 = GdiClampCoord(y1), x2 = GdiClampCoord(x2), y2 = GdiClampCoord(y2);
  // Corners may come in any order: (10,20,0,5) is stored as (0,5,10,20).
  RECT r{x1 < x2 ? x1 : x2, y1 < y2 ? y1 : y2, x1 < x2 ? x2 : x1, y1 < y2 ? y2 : y1};
  // An empty rectangle still yields a valid handle, to a region with no rectangles.
  if (!GdiRectEmpty(r)) region->rects.push_back(r);
  uint32_t value = HandleCreate(HK_REGION, region, true);
  // Without a handle nothing else refers to the region, so it is freed here.
  if (!value) {
    delete region;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return HandleFromValue<HRGN>(value);
}

HRGN CreateRectRgnIndirect(const RECT *lprect) {
  if (!lprect) return nullptr;
  return CreateRectRgn(lprect->left, lprect->top, lprect->right, lprect->bottom);
}

int CombineRgn(HRGN hrgnDst, HRGN hrgnSrc1, HRGN hrgnSrc2, int iMode) {
  GdiRegion *dst = RegionOf(hrgnDst);
  GdiRegion *a = RegionOf(hrgnSrc1);
  // RGN_COPY ignores hrgnSrc2; reusing 'a' lets the null check below pass.
  GdiRegion *b = iMode == RGN_COPY ? a : RegionOf(hrgnSrc2);
  if (!dst || !a || !b) return ERROR;
  // Built apart from the operands, because hrgnDst may also be a source.
  std::vector<RECT> result;
  switch (iMode) {
    case RGN_COPY: result = a->rects; break;
    case RGN_AND: result = Intersection(a->rects, b->rects); break;
    case RGN_DIFF: result = Minus(a->rects, b->rects); break;
    case RGN_OR:
      result = a->rects;
      // Adds only what lies outside 'a', which keeps the list free of overlaps; a fill done
      // rectangle by rectangle with an inverting ROP would cancel itself where two overlapped.
      for (const RECT &r : Minus(b->rects, a->rects)) result.push_back(r);
      break;
    case RGN_XOR:
      result = Minus(a->rects, b->rects);
      for (const RECT &r : Minus(b->rects, a->rects)) result.push_back(r);
      break;
    // Returns before the swap, so the destination keeps its old contents.
    default: return ERROR;
  }
  dst->rects.swap(result);
  return RegionType(dst->rects);
}

int GetRgnBox(HRGN hrgn, LPRECT lprc) {
  GdiRegion *region = RegionOf(hrgn);
  if (!region || !lprc) return ERROR;
  RECT box{0, 0, 0, 0};
  for (size_t i = 0; i < region->rects.size(); ++i) {
    const RECT &r = region->rects[i];
    // Seeding from the first rectangle keeps the initial zeros out of the union; they remain only
    // for an empty region.
    if (i == 0) box = r;
    if (r.left < box.left) box.left = r.left;
    if (r.top < box.top) box.top = r.top;
    if (r.right > box.right) box.right = r.right;
    if (r.bottom > box.bottom) box.bottom = r.bottom;
  }
  *lprc = box;
  return RegionType(region->rects);
}

// The region is copied (in device coordinates); the caller keeps and
// deletes its own. A null region removes the clip.
int SelectClipRgn(HDC hdc, HRGN hrgn) {
  GdiDC *dc = GdiGetDC(hdc);
  if (!dc) return ERROR;
  if (!hrgn) {
    // The flag tells "no clip" from a clip with an empty list, which lets nothing through.
    dc->state.hasClip = false;
    dc->state.clip.clear();
    return SIMPLEREGION;
  }
  GdiRegion *region = RegionOf(hrgn);
  // A bad handle leaves the current clip in place.
  if (!region) return ERROR;
  dc->state.hasClip = true;
  dc->state.clip = region->rects;
  return RegionType(dc->state.clip);
}

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
  GdiDC *dc = GdiGetDC(hdc);
  if (!dc) return ERROR;
  POINT a = GdiToDevice(dc, left, top);
  POINT b = GdiToDevice(dc, right, bottom);
  std::vector<RECT> cut;
  RECT r{a.x, a.y, b.x, b.y};
  if (!GdiRectEmpty(r)) cut.push_back(r);
  // With no clip set, the rectangle itself becomes the clip; an empty one leaves an empty list.
  dc->state.clip = dc->state.hasClip ? Intersection(dc->state.clip, cut) : cut;
  dc->state.hasClip = true;
  return RegionType(dc->state.clip);
}

int GetClipBox(HDC hdc, LPRECT lprect) {
  GdiDC *dc = GdiGetDC(hdc);
  if (!dc || !lprect) return ERROR;
  GdiTarget t;
  *lprect = RECT{0, 0, 0, 0};
  if (!GdiPrepareTarget(dc, &t) || t.clip.empty()) return NULLREGION;
  RECT box = t.clip[0];
  for (const RECT &r : t.clip) {
    if (r.left < box.left) box.left = r.left;
    if (r.top < box.top) box.top = r.top;
    if (r.right > box.right) box.right = r.right;
    if (r.bottom > box.bottom) box.bottom = r.bottom;
  }
  // Surface to device to logical coordinates.
  int dx = -t.offsetX - dc->state.viewportOrg.x + dc->state.windowOrg.x;
  // Undoes the surface offset, then the viewport origin, then adds the window origin: with offsetY
  // 20, viewport y 4 and window y 1, dy is -23 and surface row 30 becomes logical 7.
  int dy = -t.offsetY - dc->state.viewportOrg.y + dc->state.windowOrg.y;
  *lprect = RECT{box.left + dx, box.top + dy, box.right + dx, box.bottom + dy};
  return t.clip.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}
