// What a picture block's extension records add where the display has more
// than 8 bits: a crossfade in place of its classic effects and the slow pan
// and zoom while it waits. Without such records, or on a palette display,
// the block plays its classic form and nothing here acts.
#pragma once
#include "cells/status.h"
#include "host/prepare.h"
#include "platform/win32.h"
#include "showfile/blocks.h"

// The frame timer of crossfades and motions (about 33 frames a second).
constexpr UINT_PTR FRAME_TIMER = 8;
constexpr UINT kFrameIntervalMs = 30;

// True when the block has records and the display has more than 8 bits.
bool PictureExtrasWanted(const BLOCK *block);

// Reads the block's records and readies what they ask for (any earlier
// block's state is dropped first). Returns the picture to show when the
// block moves (its first frame, at the picture's screen area; the caller owns
// it), else 0: the classic picture preparation follows. A moving picture's
// area follows 'fit' (the block's fit to this screen; may be null): scaled as
// the whole stored picture would be, at most the screen. A moving picture
// moves over 'stored' (the block's decoded JPEG picture; null: its own).
HGLOBAL BeginPictureExtras(HDC dc, const BLOCK *block, const PICTUREFIT *fit, HGLOBAL stored = nullptr);

// True while the current block's picture moves (its place and size are its
// screen area's).
bool PictureExtrasMoving();

// Puts the chosen effects into the freshly initialised cell record.
void AttachPictureExtras(STATUS *cell);

// Where the cell's picture goes: GetImageOrigin, placed by the moving
// picture's screen area when the block moves. 'w'/'h' (if given) receive the
// size the placement used. 1, or 0 when the block's picture cannot be read.
int PictureExtrasOrigin(LONG *x, LONG *y, LONG *w, LONG *h, const BLOCK *block);

// Once the cell's timers run: takes what lies under the cell (a departing
// crossfade fades to it) and starts the frame timer, if the block needs it.
void StartPictureExtras(HWND window, HDC dc, LONG x, LONG y, const STATUS *cell);

// True while the cell's phase is paced by the frame timer (a crossfade, a
// motion): the animation tick then leaves the cell alone.
bool FramePaced(const STATUS *cell);

// Before an animation tick: a cell about to be set up again shows its first
// frame again.
void PictureExtrasBeforeTick(STATUS *cell);

// One frame timer tick of the cell: the motion frame, then the cell's own
// operation for the phase (the origin is already in the record).
void PictureExtrasFrame(HWND window, HDC dc, STATUS *cell);

// Stops the frame timer and frees everything held for the block.
void EndPictureExtras(HWND window);
