// The steps and drawing helpers that all effects share: common Setup, Wait and
// Close, the drawing frame, clipped picture copies, fills, random numbers and
// the work lists of the effects that draw in random pieces.
#include "effects/common.h"

#include <cstdlib>
#include <ctime>

#include "imaging/dib.h"

namespace {

// The largest work list made, in bytes: far beyond what a screen-sized
// picture needs, and short of what a 32-bit process could hold.
constexpr uint64_t kLargestWorkList = 512u * 1024u * 1024u;

// Picture sides as the effects keep them: never below 0, and small enough
// that sums and products of coordinates cannot overflow.
constexpr LONG kLargestSide = 0x00ffffff;

LONG NotNegative(LONG v) { return v < 0 ? 0 : v > kLargestSide ? kLargestSide : v; }

}  // namespace

void DeleteCellBitmap(STATUS *status) {
  if (status->bitmap) {
    DeleteObject(status->bitmap);
    status->bitmap = nullptr;
  }
}

WORD CommonSetup(STATUS *status, LONG *width, LONG *height) {
  DeleteCellBitmap(status);
  BYTE *dib = LockDib(status->image);
  if (!dib) return CELL_DONE;
  auto *header = reinterpret_cast<BITMAPINFOHEADER *>(dib);
  *width = NotNegative(header->biWidth);
  *height = NotNegative(header->biHeight);
  status->bitmap = CreateDIBitmap(status->dc, header, CBM_INIT, DibPixelRows(dib),
                                  reinterpret_cast<BITMAPINFO *>(dib), DIB_RGB_COLORS);
  GlobalUnlock(status->image);
  return status->bitmap ? PHASE_DONE : CELL_DONE;
}

BOOL ReadPictureSize(const STATUS *status, LONG *width, LONG *height) {
  LONG w = 0, h = 0;
  if (!GetBitmapDimensions(status->image, &w, &h, nullptr, nullptr)) return FALSE;
  *width = NotNegative(w);
  *height = NotNegative(h);
  return TRUE;
}

WORD CommonWait(const STATUS *status, LONG *step) {
  if (status->countdown != 0) return 0;
  if (step) *step = 0;
  return PHASE_DONE;
}

WORD CommonClose(STATUS *status, LONG *step) {
  DeleteCellBitmap(status);
  FreeWorkBuffer(&status->workBuffer);
  FreeWorkBuffer(&status->workBuffer2);
  if (step) *step = 0;
  return PHASE_DONE;
}

DWORD RandomBelow(DWORD n) { return n == 0 ? 0 : DWORD(NextRandom()) % n; }

void ReseedRandom() { SeedRandom(uint32_t(time(nullptr))); }

BOOL BeginAppear(STATUS *status, FRAME *frame) {
  *frame = FRAME{};
  frame->dc = status->dc;
  frame->memory = CreateCompatibleDC(status->dc);
  if (!frame->memory) return FALSE;
  frame->oldBitmap = status->bitmap ? SelectObject(frame->memory, status->bitmap) : nullptr;
  if (!frame->oldBitmap) {
    DeleteDC(frame->memory);
    return FALSE;
  }
  BITMAP info{};
  if (GetObjectA(status->bitmap, sizeof info, &info)) {
    frame->bitmapWidth = NotNegative(info.bmWidth);
    frame->bitmapHeight = NotNegative(info.bmHeight);
  }
  SaveDC(frame->dc);
  SetWindowOrgEx(frame->dc, -status->originX, -status->originY, nullptr);
  return TRUE;
}

void EndAppear(FRAME *frame) {
  RestoreDC(frame->dc, -1);
  SelectObject(frame->memory, frame->oldBitmap);
  DeleteDC(frame->memory);
  frame->memory = nullptr;
}

void BeginDisappear(STATUS *status, FRAME *frame) {
  *frame = FRAME{};
  frame->dc = status->dc;
  SaveDC(frame->dc);
  SetWindowOrgEx(frame->dc, -status->originX, -status->originY, nullptr);
  frame->oldBrush = SelectObject(frame->dc, status->background);
  frame->oldPen = SelectObject(frame->dc, GetStockObject(NULL_PEN));
}

void EndDisappear(FRAME *frame) {
  if (frame->oldPen) SelectObject(frame->dc, frame->oldPen);
  if (frame->oldBrush) SelectObject(frame->dc, frame->oldBrush);
  RestoreDC(frame->dc, -1);
}

// Clips the source rectangle to the copy's bounds, moving the destination
// with its left and top edges, so no pixel outside the picture is read.
void CopyPicture(const FRAME *frame, LONG x, LONG y, LONG srcX, LONG srcY, LONG w, LONG h) {
  if (srcX < 0) {
    x -= srcX;
    w += srcX;
    srcX = 0;
  }
  if (srcY < 0) {
    y -= srcY;
    h += srcY;
    srcY = 0;
  }
  if (w > frame->bitmapWidth - srcX) w = frame->bitmapWidth - srcX;
  if (h > frame->bitmapHeight - srcY) h = frame->bitmapHeight - srcY;
  if (w <= 0 || h <= 0) return;
  BitBlt(frame->dc, x, y, w, h, frame->memory, srcX, srcY, SRCCOPY);
}

void MoveScreen(const FRAME *frame, LONG x, LONG y, LONG w, LONG h, LONG dx, LONG dy) {
  if (w <= 0 || h <= 0) return;
  BitBlt(frame->dc, x + dx, y + dy, w, h, frame->dc, x, y, SRCCOPY);
}

// With the null pen a Rectangle leaves out its right column and bottom row,
// so right + 2 and bottom + 2 paint exactly through 'right' and 'bottom'.
void FillArea(const FRAME *frame, LONG left, LONG right, LONG top, LONG bottom) {
  if (left > right || top > bottom) return;
  Rectangle(frame->dc, left, top, right + 2, bottom + 2);
}

WORD CompleteArrival(const FRAME *frame, LONG step, LONG last, LONG width, LONG height) {
  if (step + 1 < last) return 0;
  CopyPicture(frame, 0, 0, 0, 0, width, height);
  return PHASE_DONE;
}

WORD ClearCellArea(STATUS *status) {
  FRAME frame;
  BeginDisappear(status, &frame);
  FillArea(&frame, 0, status->width - 1, 0, status->height - 1);
  EndDisappear(&frame);
  return PHASE_DONE;
}

WORKLIST *AllocateWorkList(LONG owner, uint64_t count, size_t entrySize) {
  if (count > 0xffffffffu || count * entrySize > kLargestWorkList) return nullptr;
  auto *list = static_cast<WORKLIST *>(calloc(1, sizeof(WORKLIST) + size_t(count) * entrySize));
  if (!list) return nullptr;
  list->owner = owner;
  list->count = DWORD(count);
  return list;
}

WORKLIST *OwnWorkList(void *buffer, LONG owner) {
  auto *list = static_cast<WORKLIST *>(buffer);
  return list && list->owner == owner ? list : nullptr;
}

void FreeWorkBuffer(void **buffer) {
  free(*buffer);
  *buffer = nullptr;
}

PIECE PickPiece(WORKLIST *list) {
  PIECE *pieces = ListPieces(list);
  DWORD r = RandomBelow(list->count);
  PIECE piece = pieces[r];
  pieces[r] = pieces[list->count - 1];
  list->count--;
  return piece;
}

WORKLIST *MakeGridList(LONG owner, LONG width, LONG height, LONG stepX, LONG stepY) {
  uint64_t columns = (uint64_t(NotNegative(width)) + stepX - 1) / stepX;
  uint64_t rows = (uint64_t(NotNegative(height)) + stepY - 1) / stepY;
  WORKLIST *list = AllocateWorkList(owner, columns * rows, sizeof(PIECE));
  if (!list) return nullptr;
  PIECE *piece = ListPieces(list);
  for (uint64_t row = 0; row < rows; row++) {
    for (uint64_t column = 0; column < columns; column++) {
      *piece++ = PIECE{LONG(column * stepX), LONG(row * stepY)};
    }
  }
  return list;
}
