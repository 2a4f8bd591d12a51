// Picture cells: InitImageStatus, GetImage, GetImageOrigin and the picture
// driver HandleOnceCell, which calls the effect table's operations.
#include "cells/picture.h"

#include <cstdint>
#include <cstring>

#include "effects/effect.h"
#include "imaging/dib.h"
#include "imaging/palette.h"

namespace {

bool ValidEffect(LONG index) { return index >= 0 && index < MAXEFFECT; }

// A position worked out in 64 bits, brought back into range: below 0 it is 0.
LONG PlaceOnScreen(int64_t v) { return v < 0 ? 0 : v > INT32_MAX ? INT32_MAX : LONG(v); }

// Colours of the cell's palette for RealizeWindowPalette: 2^bits, or more
// than 256 (no palette of its own) for deeper pictures.
int PaletteColours(const STATUS *status) {
  return status->bits >= 0 && status->bits <= 8 ? 1 << status->bits : 1 << 24;
}

// The entries whose operations run: the table's, unless the record names
// one beside it.
const EFFECT &ArrivalEntry(const STATUS *status) {
  return status->arrival ? *status->arrival : effect[status->appearEffect];
}
const EFFECT &DepartureEntry(const STATUS *status) {
  return status->departure ? *status->departure : effect[status->disappearEffect];
}

// Runs one effect operation with the cell's palette realised around it.
WORD RunOperation(EFFECTOPERATION operation, STATUS *status) {
  PALSTATE palette;
  RealizeWindowPalette(status->dc, &palette, status->palette, PaletteColours(status));
  WORD result = operation(status);
  UnrealizeWindowPalette(status->dc, &palette);
  return result;
}

// The first tick of a cell: Setup of the arriving effect, if there is a
// picture and a valid effect. The phase always moves on to appear.
void SetUpCell(HWND window, HDC dc, STATUS *status) {
  if (GetImage(window, status) && ValidEffect(status->appearEffect)) {
    status->activeEffect = status->appearEffect;
    status->window = window;
    status->dc = dc;
    WORD result = RunOperation(ArrivalEntry(status).setup, status);
    if (result & CELL_DONE) PostCellEnd(window, status);
  }
  ChangePhase(status);
}

}  // namespace

int InitImageStatus(STATUS *status, HGLOBAL image, LONG appearEffect, LONG disappearEffect,
                    LONG waitTime, HBRUSH background) {
  memset(status, 0, sizeof *status);
  status->image = image;
  status->appearEffect = appearEffect;
  status->disappearEffect = disappearEffect;
  status->waitTime = waitTime;
  status->background = background;
  status->activeEffect = CELL_NOT_ACTIVE;
  return GetBitmapDimensions(image, &status->width, &status->height, &status->bits, status->palette);
}

int GetImage(HWND window, const STATUS *status) { return status->image ? 1 : 0; }

int GetImageOrigin(LONG *x, LONG *y, const BLOCK *block) {
  *x = 0;
  *y = 0;
  LONG w = 0, h = 0;
  if (block->blockType != TAG_IMAG || !GetBitmapDimensions(block->data, &w, &h, nullptr, nullptr)) {
    return 0;
  }
  const IMAGEHEADER &header = block->imageHeader;
  GetPlacedImageOrigin(x, y, header.placement, header.offsetX, header.offsetY, w, h);
  return 1;
}

void PlaceImage(LONG *x, LONG *y, const BLOCK *block, LONG w, LONG h) {
  const IMAGEHEADER &header = block->imageHeader;
  GetPlacedImageOrigin(x, y, header.placement, header.offsetX, header.offsetY, w, h);
}

void GetPlacedImageOrigin(LONG *x, LONG *y, LONG placement, LONG offsetX, LONG offsetY, LONG width, LONG height) {
  const int64_t sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  const int64_t dx = offsetX, dy = offsetY, w = width, h = height;
  int64_t px, py;
  switch (placement) {
    case 1:
      px = dx, py = dy;
      break;
    case 2:
      px = sw + dx - w - 2, py = dy;
      break;
    case 3:
      px = dx, py = sh + dy - h - 2;
      break;
    case 4:
      px = sw + dx - w - 2, py = sh + dy - h - 2;
      break;
    default:
      px = sw / 2 - w / 2 + dx, py = sh / 2 - h / 2 + dy;
      break;
  }
  *x = PlaceOnScreen(px);
  *y = PlaceOnScreen(py);
}

void HandleOnceCell(HWND window, HDC dc, STATUS *status) {
  if (status->activeEffect == CELL_NOT_ACTIVE) {
    SetUpCell(window, dc, status);
    return;
  }
  status->window = window;
  status->dc = dc;
  if (!ValidEffect(status->appearEffect)) return;
  if (status->phase == 3 && !ValidEffect(status->disappearEffect)) return;
  WORD result = 0;
  switch (status->phase) {
    case 1:
      result = RunOperation(ArrivalEntry(status).appear, status);
      break;
    case 2:
      result = RunOperation(ArrivalEntry(status).wait, status);
      break;
    case 3:
      result = RunOperation(DepartureEntry(status).disappear, status);
      if (result & PHASE_DONE) RunOperation(DepartureEntry(status).close, status);
      break;
    default:
      break;
  }
  if (result & PHASE_DONE) ChangePhase(status);
  if ((result & CELL_DONE) || status->phase == 0) PostCellEnd(window, status);
}
