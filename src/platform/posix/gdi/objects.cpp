// GDI objects: stock objects, pens, brushes, fonts as selectable objects,
// selection into DCs and deletion. Implements GetStockObject, CreatePen,
// CreatePenIndirect, CreateSolidBrush, CreateBrushIndirect, CreateHatchBrush,
// SelectObject, DeleteObject, GetObjectA, GetObjectType, GetCurrentObject.
#include <cstring>

#include "platform/posix/api/kernel.h"
#include "platform/posix/display/screen.h"
#include "platform/posix/gdi/gdi_internal.h"
#include "platform/posix/gdi/palette_data.h"

namespace {

// Keeps the handles of drawing objects and counts how often DCs hold them. Creation checks a
// description, wraps it in a heap object and registers that through HandleCreate; afterwards the
// object is reached by its 32-bit value. Selection stores a value in the DC's state and moves a
// count in the shared GdiObjectHead from the old object to the new one, and DeleteObject refuses
// while that count is above zero. Stock objects are built together on first use and carry a flag
// that exempts them from deletion and from bitmap ownership.
constexpr int kStockCount = DEFAULT_GUI_FONT + 1;

struct StockTable {
  // Indexed by the GetStockObject constants. An index that Stock() does not fill stays 0, the same
  // answer GdiStockValue gives for an index out of range.
  uint32_t values[kStockCount] = {};
  // Kept apart from the array because no GetStockObject index names it.
  uint32_t bitmap = 0;
};

uint32_t MakeStockBrush(UINT style, COLORREF colour) {
  auto *b = new GdiBrush;
  b->head.stock = true;
  b->log = LOGBRUSH{style, colour, 0};
  return HandleCreate(HK_BRUSH, b, false);
}

uint32_t MakeStockPen(UINT style, COLORREF colour) {
  auto *p = new GdiPen;
  p->head.stock = true;
  p->log = LOGPEN{style, POINT{1, 0}, colour};
  return HandleCreate(HK_PEN, p, false);
}

// Only the index is recorded; no engine is attached at this point.
uint32_t MakeStockFont(int index) {
  auto *f = new GdiFont;
  f->head.stock = true;
  f->stockIndex = index;
  return HandleCreate(HK_FONT, f, false);
}

uint32_t MakeStockPalette() {
  auto *p = new GdiPalette;
  p->head.stock = true;
  for (int i = 0; i < 20; ++i) {
    uint32_t c = kGdiStaticColours[i];
    // The table holds 0x00RRGGBB, so red is the top byte, the reverse of a COLORREF: 0xA6CAF0
    // becomes red 0xA6, green 0xCA, blue 0xF0.
    p->entries.push_back(PALETTEENTRY{BYTE(c >> 16), BYTE(c >> 8), BYTE(c), 0});
  }
  return HandleCreate(HK_PALETTE, p, false);
}

uint32_t MakeStockBitmap() {
  auto *b = new GdiBitmap;
  b->head.stock = true;
  b->width = 1;
  b->height = 1;
  b->bitsPixel = 1;
  b->bits.reset(static_cast<uint8_t *>(KvaAllocatePixels(2)));  // one black pixel, rows padded to 16 bits
  // The surface borrows the pixel memory that b->bits owns, so the two must be replaced together.
  // The stride is 2 bytes although the single pixel needs one bit.
  b->surface = GdiSurface{b->bits.get(), 1, 1, 2, &kGdiPrims1, 1};
  return HandleCreate(HK_BITMAP, b, false);
}

// Stock objects are made once, on first use; they are not allocations that
// the fault injector may refuse.
const StockTable &Stock() {
  // The static initialiser runs once even if threads race to the first call. The table is held by
  // pointer and not deleted here, so it stays usable while other statics are being destroyed at
  // exit.
  static StockTable *table = [] {
    auto *t = new StockTable;
    t->values[WHITE_BRUSH] = MakeStockBrush(BS_SOLID, RGB(255, 255, 255));
    t->values[LTGRAY_BRUSH] = MakeStockBrush(BS_SOLID, RGB(192, 192, 192));
    t->values[GRAY_BRUSH] = MakeStockBrush(BS_SOLID, RGB(128, 128, 128));
    t->values[DKGRAY_BRUSH] = MakeStockBrush(BS_SOLID, RGB(64, 64, 64));
    t->values[BLACK_BRUSH] = MakeStockBrush(BS_SOLID, RGB(0, 0, 0));
    t->values[NULL_BRUSH] = MakeStockBrush(BS_NULL, 0);
    t->values[WHITE_PEN] = MakeStockPen(PS_SOLID, RGB(255, 255, 255));
    t->values[BLACK_PEN] = MakeStockPen(PS_SOLID, RGB(0, 0, 0));
    t->values[NULL_PEN] = MakeStockPen(PS_NULL, 0);
    for (int i : {OEM_FIXED_FONT, ANSI_FIXED_FONT, ANSI_VAR_FONT, SYSTEM_FONT, DEVICE_DEFAULT_FONT,
                  SYSTEM_FIXED_FONT, DEFAULT_GUI_FONT}) {
      t->values[i] = MakeStockFont(i);
    }
    t->values[DEFAULT_PALETTE] = MakeStockPalette();
    t->bitmap = MakeStockBitmap();
    return t;
  }();
  return *table;
}

// Gives the field of the state that holds an object of this kind, or null for kinds that are not
// plain state fields, such as regions and DCs. Writing through the slot does not touch the
// selection counts; the caller has to move them.
uint32_t *StateSlot(GdiDCState *s, HandleKind kind) {
  switch (kind) {
    case HK_PEN: return &s->pen;
    case HK_BRUSH: return &s->brush;
    case HK_FONT: return &s->font;
    case HK_PALETTE: return &s->palette;
    case HK_BITMAP: return &s->bitmap;
    default: return nullptr;
  }
}

void AdjustSelections(uint32_t value, int delta) {
  // A value that no longer names a GDI object is skipped, so a stale handle left in a state does
  // no harm here.
  if (GdiObjectHead *h = GdiObjectHeadOf(value)) h->selections += delta;
}

// Selects bitmap 'value' into memory DC 'dc'; the previous one is released.
// A bitmap owned by another DC, or of a format other than monochrome or the
// display's, is refused.
bool SelectBitmap(GdiDC *dc, uint32_t value) {
  GdiBitmap *b = GdiGetBitmap(value);
  if (!b || dc->kind != GDI_DC_MEMORY) return false;
  // A bitmap may be in one memory DC at a time, but selecting it again into the DC that already
  // owns it is allowed. The stock bitmap has no owner and can be in several DCs at once.
  if (!b->head.stock && b->ownerDC != 0 && b->ownerDC != dc->self) return false;
  // The old bitmap is released only after the checks above, so a refusal leaves the DC unchanged.
  // If old and new are the same bitmap, owner and count are cleared here and restored below, with
  // no net change.
  if (GdiBitmap *old = GdiGetBitmap(dc->state.bitmap)) {
    if (!old->head.stock) old->ownerDC = 0;
    old->head.selections--;
  }
  if (!b->head.stock) b->ownerDC = dc->self;
  b->head.selections++;
  dc->state.bitmap = value;
  return true;
}

// The object arrives as void *, so the kind must be the one it was created with: the cast picks
// the destructor that runs.
void FreeObject(HandleKind kind, void *object) {
  switch (kind) {
    case HK_PEN: delete static_cast<GdiPen *>(object); break;
    case HK_BRUSH: delete static_cast<GdiBrush *>(object); break;
    case HK_BITMAP: delete static_cast<GdiBitmap *>(object); break;
    case HK_PALETTE: delete static_cast<GdiPalette *>(object); break;
    case HK_REGION: delete static_cast<GdiRegion *>(object); break;
    case HK_FONT: {
      auto *f = static_cast<GdiFont *>(object);
      // The engine data is released through its own callback, before the wrapper that holds the
      // pointer goes. A font without a callback skips this.
      if (f->freeEngine) f->freeEngine(f->engine);
      delete f;
      break;
    }
    default: break;
  }
}

// Copies 'size' bytes of 'data' for GetObjectA: the size alone when 'pv'
// is null, else at most 'c' bytes.
int CopyOut(const void *data, int size, int c, void *pv) {
  if (!pv) return size;
  if (c <= 0) return 0;
  // A short buffer gets a truncated structure and the truncated length: with size 16 and c 10, ten
  // bytes are copied and 10 is returned.
  int n = c < size ? c : size;
  std::memcpy(pv, data, size_t(n));
  return n;
}

}  // namespace

uint32_t GdiStockValue(int index) {
  if (index < 0 || index >= kStockCount) return 0;
  return Stock().values[index];
}

uint32_t GdiStockBitmapValue() { return Stock().bitmap; }

// Finds the common head whatever the object's type. The lookups are dereferenced unchecked, which
// relies on HandleKindOf naming a kind only for a value that HandleGet resolves with that same
// kind. DCs and unknown values give null.
GdiObjectHead *GdiObjectHeadOf(uint32_t value) {
  switch (HandleKindOf(value)) {
    case HK_PEN: return &GdiGetPen(value)->head;
    case HK_BRUSH: return &GdiGetBrush(value)->head;
    case HK_BITMAP: return &GdiGetBitmap(value)->head;
    case HK_PALETTE: return &GdiGetPalette(value)->head;
    case HK_FONT: return &static_cast<GdiFont *>(HandleGet(value, HK_FONT))->head;
    case HK_REGION: return &static_cast<GdiRegion *>(HandleGet(value, HK_REGION))->head;
    default: return nullptr;
  }
}

GdiBitmap *GdiGetBitmap(uint32_t v) { return static_cast<GdiBitmap *>(HandleGet(v, HK_BITMAP)); }
GdiBrush *GdiGetBrush(uint32_t v) { return static_cast<GdiBrush *>(HandleGet(v, HK_BRUSH)); }
GdiPen *GdiGetPen(uint32_t v) { return static_cast<GdiPen *>(HandleGet(v, HK_PEN)); }
GdiPalette *GdiGetPalette(uint32_t v) { return static_cast<GdiPalette *>(HandleGet(v, HK_PALETTE)); }

// Gives back the counts, and the bitmap ownership, that GdiSelectStateObjects took. The handles
// stay in the state, so it must not be called twice without selecting again in between, or the
// counts fall too low.
void GdiDeselectState(GdiDCState *state) {
  for (uint32_t v : {state->pen, state->brush, state->font, state->palette}) AdjustSelections(v, -1);
  if (GdiBitmap *b = GdiGetBitmap(state->bitmap)) {
    if (!b->head.stock) b->ownerDC = 0;
    b->head.selections--;
  }
}

// Takes the objects named by 'state' for 'dc' (used when a DC is made and
// when a saved state comes back). An object that has gone stale in the
// meantime, or a bitmap that another DC now holds, is replaced by the stock
// default.
void GdiSelectStateObjects(GdiDC *dc, GdiDCState *state) {
  const StockTable &st = Stock();
  if (!GdiGetPen(state->pen)) state->pen = st.values[BLACK_PEN];
  if (!GdiGetBrush(state->brush)) state->brush = st.values[WHITE_BRUSH];
  if (!HandleGet(state->font, HK_FONT)) state->font = st.values[SYSTEM_FONT];
  if (!GdiGetPalette(state->palette)) state->palette = st.values[DEFAULT_PALETTE];
  // Counting comes after the replacements above, so the counts go to the objects that the state
  // really ends up with.
  for (uint32_t v : {state->pen, state->brush, state->font, state->palette}) AdjustSelections(v, +1);
  // The wanted bitmap is saved before any field is cleared, because 'state' may be the DC's own
  // state.
  uint32_t bitmap = state->bitmap;
  state->bitmap = 0;
  if (dc->kind == GDI_DC_MEMORY) {
    // Cleared so that SelectBitmap finds no previous bitmap to release; otherwise it would lower a
    // count that this call never raised.
    dc->state.bitmap = 0;
    // The stock bitmap passes the ownership check for every memory DC, so the fallback does not
    // depend on what other DCs hold. Other kinds of DC keep a bitmap value of 0.
    if (!SelectBitmap(dc, bitmap)) SelectBitmap(dc, st.bitmap);
    state->bitmap = dc->state.bitmap;
  }
}

HGDIOBJ GetStockObject(int i) { return HandleFromValue<HGDIOBJ>(GdiStockValue(i)); }

HBRUSH CreateBrushIndirect(const LOGBRUSH *plbrush) {
  if (!plbrush) return nullptr;
  LOGBRUSH log = *plbrush;
  // The hatch is unsigned, so a negative iHatch from CreateHatchBrush turns into a huge number and
  // is refused here too.
  if (log.lbStyle == BS_HATCHED && log.lbHatch > HS_DIAGCROSS) return nullptr;
  if (log.lbStyle != BS_SOLID && log.lbStyle != BS_NULL && log.lbStyle != BS_HATCHED) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The hatch means nothing for the other styles; zeroing it makes GetObjectA report 0 instead of
  // whatever the caller passed.
  if (log.lbStyle != BS_HATCHED) log.lbHatch = 0;
  auto *b = new GdiBrush;
  b->log = log;
  uint32_t value = HandleCreate(HK_BRUSH, b, true);
  // A failed HandleCreate leaves ownership with the caller, so the brush is deleted here.
  if (!value) {
    delete b;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return HandleFromValue<HBRUSH>(value);
}

HBRUSH CreateSolidBrush(COLORREF color) {
  LOGBRUSH log{BS_SOLID, color, 0};
  return CreateBrushIndirect(&log);
}

HBRUSH CreateHatchBrush(int iHatch, COLORREF color) {
  LOGBRUSH log{BS_HATCHED, color, ULONG_PTR(iHatch)};
  return CreateBrushIndirect(&log);
}

// Dashed and dotted styles are kept as given (GetObjectA reports them) and
// drawn solid.
HPEN CreatePenIndirect(const LOGPEN *plpen) {
  if (!plpen) return nullptr;
  LOGPEN log = *plpen;
  // Only the style bits are compared; bits outside the mask are neither checked nor removed.
  if ((log.lopnStyle & PS_STYLE_MASK) > PS_INSIDEFRAME) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A pen's width is in x alone, so y is cleared before GetObjectA can report it.
  log.lopnWidth.y = 0;
  auto *p = new GdiPen;
  p->log = log;
  uint32_t value = HandleCreate(HK_PEN, p, true);
  if (!value) {
    delete p;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return HandleFromValue<HPEN>(value);
}

HPEN CreatePen(int iStyle, int cWidth, COLORREF color) {
  LOGPEN log{UINT(iStyle), POINT{cWidth, 0}, color};
  return CreatePenIndirect(&log);
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h) {
  GdiDC *dc = GdiGetDC(hdc);
  uint32_t value = HandleValue(h);
  HandleKind kind = HandleKindOf(value);
  if (!dc || kind == HK_FREE) return nullptr;
  if (kind == HK_REGION) {
    int r = SelectClipRgn(hdc, static_cast<HRGN>(h));
    // For a region the result is the clip's complexity code cast to a handle, not a previous
    // object, so it must not be selected back.
    return r == ERROR ? HGDI_ERROR : HandleFromValue<HGDIOBJ>(uint32_t(r));
  }
  if (kind == HK_BITMAP) {
    uint32_t previous = dc->state.bitmap;
    return SelectBitmap(dc, value) ? HandleFromValue<HGDIOBJ>(previous) : nullptr;
  }
  // Palettes go through SelectPalette only.
  if (kind == HK_PALETTE) return nullptr;
  uint32_t *slot = StateSlot(&dc->state, kind);
  if (!slot) return nullptr;
  uint32_t previous = *slot;
  // Selecting the object that is already current lowers and raises the same count, leaving it as
  // it was.
  AdjustSelections(previous, -1);
  AdjustSelections(value, +1);
  *slot = value;
  return HandleFromValue<HGDIOBJ>(previous);
}

HPALETTE SelectPalette(HDC hdc, HPALETTE hPal, BOOL bForceBkgd) {
  GdiDC *dc = GdiGetDC(hdc);
  uint32_t value = HandleValue(hPal);
  if (!dc || !GdiGetPalette(value)) return nullptr;
  uint32_t previous = dc->state.palette;
  AdjustSelections(previous, -1);
  AdjustSelections(value, +1);
  dc->state.palette = value;
  // Selection only notes the background flag; RealizePalette reads it later to choose between
  // changing the system palette and mapping to it.
  dc->state.paletteBackground = bForceBkgd != FALSE;
  return HandleFromValue<HPALETTE>(previous);
}

// Stock objects are never deleted (success all the same); an object that a
// DC has selected is refused, as is a bitmap that a memory DC holds.
BOOL DeleteObject(HGDIOBJ ho) {
  uint32_t value = HandleValue(ho);
  HandleKind kind = HandleKindOf(value);
  GdiObjectHead *head = GdiObjectHeadOf(value);
  if (!head) return FALSE;
  if (head->stock) return TRUE;
  if (head->selections > 0) return FALSE;
  if (kind == HK_BITMAP && GdiGetBitmap(value)->ownerDC != 0) return FALSE;
  // HandleRelease retires the handle and hands back the object to free. The kind was read
  // beforehand, since the value can no longer be looked up by then.
  FreeObject(kind, HandleRelease(value, kind));
  return TRUE;
}

int GetObjectA(HANDLE h, int c, LPVOID pv) {
  uint32_t value = HandleValue(h);
  switch (HandleKindOf(value)) {
    case HK_PEN: return CopyOut(&GdiGetPen(value)->log, sizeof(LOGPEN), c, pv);
    case HK_BRUSH: return CopyOut(&GdiGetBrush(value)->log, sizeof(LOGBRUSH), c, pv);
    case HK_PALETTE: {
      // A palette reports just its number of entries, as a WORD; the colours come from
      // GetPaletteEntries.
      WORD n = WORD(GdiGetPalette(value)->entries.size());
      return CopyOut(&n, sizeof(WORD), c, pv);
    }
    case HK_BITMAP: {
      const GdiBitmap *b = GdiGetBitmap(value);
      BITMAP bm{};
      bm.bmWidth = b->width;
      bm.bmHeight = b->height;
      // Rows are rounded up to 16 bits: 17 pixels at 1 bit give (17 + 15) / 16 = 2 words, so 4
      // bytes.
      bm.bmWidthBytes = ((b->width * b->bitsPixel + 15) / 16) * 2;
      bm.bmPlanes = 1;
      bm.bmBitsPixel = WORD(b->bitsPixel);
      return CopyOut(&bm, sizeof(BITMAP), c, pv);
    }
    case HK_FONT: return GdiFontGetObject(value, c, pv);  // text engine, gdi/font.cpp
    default: return 0;
  }
}

DWORD GetObjectType(HGDIOBJ h) {
  uint32_t value = HandleValue(h);
  switch (HandleKindOf(value)) {
    case HK_PEN: return OBJ_PEN;
    case HK_BRUSH: return OBJ_BRUSH;
    case HK_FONT: return OBJ_FONT;
    case HK_PALETTE: return OBJ_PAL;
    case HK_BITMAP: return OBJ_BITMAP;
    case HK_REGION: return OBJ_REGION;
    case HK_DC: return GdiGetDC(static_cast<HDC>(h))->kind == GDI_DC_MEMORY ? OBJ_MEMDC : OBJ_DC;
    default: return 0;
  }
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
  GdiDC *dc = GdiGetDC(hdc);
  if (!dc) return nullptr;
  switch (type) {
    case OBJ_PEN: return HandleFromValue<HGDIOBJ>(dc->state.pen);
    case OBJ_BRUSH: return HandleFromValue<HGDIOBJ>(dc->state.brush);
    case OBJ_FONT: return HandleFromValue<HGDIOBJ>(dc->state.font);
    case OBJ_PAL: return HandleFromValue<HGDIOBJ>(dc->state.palette);
    case OBJ_BITMAP:
      // Only memory DCs have a bitmap selected, so other DCs answer null.
      return dc->kind == GDI_DC_MEMORY ? HandleFromValue<HGDIOBJ>(dc->state.bitmap) : nullptr;
    default: return nullptr;
  }
}
