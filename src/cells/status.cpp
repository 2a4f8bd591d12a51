// The cell record's life: releasing what a cell made, the phase machine of
// picture cells, and the end-of-cell signal to the sequencer.
#include "cells/status.h"

#include <cstdlib>

int DestroyStatus(STATUS *status) {
  if (status->bitmap) DeleteObject(status->bitmap);
  status->bitmap = nullptr;
  free(status->workBuffer);
  status->workBuffer = nullptr;
  free(status->workBuffer2);
  status->workBuffer2 = nullptr;
  if (status->text) GlobalFree(status->text);
  status->text = nullptr;
  return 1;
}

void ChangePhase(STATUS *status) {
  switch (status->phase) {
    case 0:
      status->phase = 1;
      break;
    case 1:
      status->phase = 2;
      status->countdown = status->waitTime;
      break;
    case 2:
      status->phase = 3;
      break;
    default:
      status->phase = 0;
      break;
  }
}

// Posted, never sent: the sequencer sees it after this tick's handling.
void PostCellEnd(HWND window, STATUS *status) {
  status->activeEffect = CELL_NOT_ACTIVE;
  PostMessageA(window, WM_TIMER, CELL_END_ID, 0);
}
