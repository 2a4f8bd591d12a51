// What the effects share: the common Setup, Wait and Close steps, the drawing
// frame with copies and fills, the random numbers, and the cell work lists.
#pragma once
#include <cstddef>
#include <cstdint>

#include "cells/status.h"
#include "effects/effect.h"
#include "platform/win32.h"

// Deletes the record's device-dependent copy, if any, and sets it to none.
void DeleteCellBitmap(STATUS *status);

// The common Setup: deletes any old copy, locks the picture (its header must
// describe no more than the block holds), stores its width and height in
// 'width'/'height' (never below 0) and makes 'bitmap' for 'dc' from it.
// PHASE_DONE, or CELL_DONE when the picture cannot be locked or copied.
WORD CommonSetup(STATUS *status, LONG *width, LONG *height);

// Reads the picture's width and height into 'width'/'height' (never below 0).
// FALSE when the picture cannot be read.
BOOL ReadPictureSize(const STATUS *status, LONG *width, LONG *height);

// The common Wait: PHASE_DONE (and the step counter 'step', if given, reset)
// once the countdown is 0, else 0.
WORD CommonWait(const STATUS *status, LONG *step);

// The common Close: deletes 'bitmap', frees both work buffers, resets 'step'
// if given. PHASE_DONE.
WORD CommonClose(STATUS *status, LONG *step);

// A random number below n (0 when n is 0), from the shared generator.
DWORD RandomBelow(DWORD n);

// Reseeds the shared generator with the current time in seconds.
void ReseedRandom();

// The drawing frame of one Appear or Disappear call: the device context's
// state is saved and (0, 0) is moved to the picture's top-left corner on the
// screen. For an arrival the picture's copy is selected into a memory
// context; for a departure the background brush and the null pen are.
struct FRAME {
  HDC dc;
  HDC memory;          // arrival: holds 'bitmap'
  HGDIOBJ oldBitmap;
  HGDIOBJ oldBrush;    // departure: the brush and pen it replaced
  HGDIOBJ oldPen;
  LONG bitmapWidth;    // size of 'bitmap'; picture copies never read past it
  LONG bitmapHeight;
};

// Opens an arrival frame. FALSE (with nothing left taken) when the memory
// context cannot be made or the copy cannot be selected into it.
BOOL BeginAppear(STATUS *status, FRAME *frame);
void EndAppear(FRAME *frame);

// Opens and closes a departure frame.
void BeginDisappear(STATUS *status, FRAME *frame);
void EndDisappear(FRAME *frame);

// Copies the picture rectangle at (srcX, srcY) of w x h to (x, y); the part
// of the rectangle outside the picture's copy is left out.
void CopyPicture(const FRAME *frame, LONG x, LONG y, LONG srcX, LONG srcY, LONG w, LONG h);

// Moves the screen rectangle at (x, y) of w x h by (dx, dy).
void MoveScreen(const FRAME *frame, LONG x, LONG y, LONG w, LONG h, LONG dx, LONG dy);

// Paints columns left..right and rows top..bottom (inclusive) with the
// background brush; nothing when the range is empty.
void FillArea(const FRAME *frame, LONG left, LONG right, LONG top, LONG bottom);

// The completion rule of the step-by-step arrivals: once 'step' has reached
// the last step (step >= last - 1, read so that last = 0 completes at once)
// the whole width x height picture is copied to (0, 0), which makes the end
// state exact, and the result is PHASE_DONE; otherwise 0.
WORD CompleteArrival(const FRAME *frame, LONG step, LONG last, LONG width, LONG height);

// Paints the whole area of the cell's picture (the record's width x height)
// with the background brush at once. PHASE_DONE.
WORD ClearCellArea(STATUS *status);

// A cell work list: a header followed by 'count' entries, kept in workBuffer
// or workBuffer2 and freed with free(). 'owner' is the effect index that made
// it, so an effect never works on a list it did not make.
struct WORKLIST {
  LONG owner;
  DWORD count;
};

// The pieces of the piece lists: top-left corners, x first.
struct PIECE {
  LONG x;
  LONG y;
};

// A zeroed work list of 'count' entries of 'entrySize' bytes, or null when it
// cannot be had (also when it would exceed the largest list we make).
WORKLIST *AllocateWorkList(LONG owner, uint64_t count, size_t entrySize);

// The list in 'buffer' if 'owner' made it, else null.
WORKLIST *OwnWorkList(void *buffer, LONG owner);

inline PIECE *ListPieces(WORKLIST *list) { return reinterpret_cast<PIECE *>(list + 1); }
inline DWORD *ListNumbers(WORKLIST *list) { return reinterpret_cast<DWORD *>(list + 1); }

// Frees a work buffer of the record and sets it to none.
void FreeWorkBuffer(void **buffer);

// Takes a random piece off the list (swap with the last, shrink by one).
// The list must not be empty.
PIECE PickPiece(WORKLIST *list);

// The piece list of a grid over a width x height picture in reading order:
// x runs 0, step, 2 step ... while below width, then y grows by step.
// Null when it cannot be had.
WORKLIST *MakeGridList(LONG owner, LONG width, LONG height, LONG stepX, LONG stepY);
