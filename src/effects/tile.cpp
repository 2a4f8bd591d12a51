// Tile: the picture comes and goes in 8 x 8 tiles, 16 a tick, in random order.
// The tiles still to be drawn are a piece list in the cell's workBuffer.
#include "effects/common.h"

namespace {

constexpr LONG kTileSide = 8;
constexpr DWORD kTilesPerTick = 16;

// Picture width and height (the remaining tile count is kept with the list).
struct TILESTATE {
  LONG width;
  LONG height;
};

TILESTATE tile;

WORKLIST *MakeTileList(LONG width, LONG height) {
  return MakeGridList(EFFECT_TILE, width, height, kTileSide, kTileSide);
}

// The count a tick brings the list down to: 16 fewer, or none.
DWORD TickTarget(const WORKLIST *list) {
  return list->count > kTilesPerTick ? list->count - kTilesPerTick : 0;
}

}  // namespace

WORD SetupTile(STATUS *status) {
  FreeWorkBuffer(&status->workBuffer);
  WORD result = CommonSetup(status, &tile.width, &tile.height);
  if (result != PHASE_DONE) return result;
  status->workBuffer = MakeTileList(tile.width, tile.height);
  if (!status->workBuffer) {
    DeleteCellBitmap(status);
    return CELL_DONE;
  }
  ReseedRandom();
  return PHASE_DONE;
}

// Tiles at the right and bottom edges are cut to the picture; the phase ends
// on the tick after the last tile.
WORD AppearTile(STATUS *status) {
  WORKLIST *list = OwnWorkList(status->workBuffer, EFFECT_TILE);
  if (!list || list->count == 0) {
    FreeWorkBuffer(&status->workBuffer);
    return PHASE_DONE;
  }
  FRAME frame;
  if (!BeginAppear(status, &frame)) return CELL_DONE;
  const DWORD target = TickTarget(list);
  while (list->count > target) {
    PIECE p = PickPiece(list);
    CopyPicture(&frame, p.x, p.y, p.x, p.y, kTileSide, kTileSide);
  }
  EndAppear(&frame);
  return 0;
}

WORD WaitTile(STATUS *status) { return CommonWait(status, nullptr); }

// Whole 8 x 8 tiles are cleared, also where they reach past the picture's
// right or bottom edge. The list is made here unless one is in progress.
WORD DisappearTile(STATUS *status) {
  WORKLIST *list = OwnWorkList(status->workBuffer, EFFECT_TILE);
  if (!list) {
    FreeWorkBuffer(&status->workBuffer);
    if (!ReadPictureSize(status, &tile.width, &tile.height)) return CELL_DONE;
    list = MakeTileList(tile.width, tile.height);
    if (!list) return CELL_DONE;
    status->workBuffer = list;
  }
  if (list->count == 0) {
    FreeWorkBuffer(&status->workBuffer);
    return PHASE_DONE;
  }
  FRAME frame;
  BeginDisappear(status, &frame);
  const DWORD target = TickTarget(list);
  while (list->count > target) {
    PIECE p = PickPiece(list);
    FillArea(&frame, p.x, p.x + kTileSide - 1, p.y, p.y + kTileSide - 1);
  }
  EndDisappear(&frame);
  return 0;
}

WORD CloseTile(STATUS *status) { return CommonClose(status, nullptr); }
