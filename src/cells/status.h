// The STATUS record: all presentation state of the one picture or text cell
// on screen. Only the record lives here, so the block set can embed it.
#pragma once
#include "platform/win32.h"

struct EFFECT;

struct STATUS {
  HDC dc;               // the device context the current tick draws on
  HWND window;          // the saver window; the end-of-cell message goes to it
  HGLOBAL image;        // picture of a picture cell (a DIB handle); 0 for text
  LONG originX;         // screen position of the cell's top-left corner
  LONG originY;
  LONG appearEffect;    // effect whose Setup, Appear and Wait run
  LONG disappearEffect; // effect whose Disappear and Close run
  LONG activeEffect;    // 0xFFFF until set up and once finished
  LONG waitTime;        // seconds the picture stays fully shown
  WORD phase;           // 0 setup, 1 appear, 2 wait, 3 disappear
  LONG countdown;       // seconds left in the wait phase
  LONG width;           // picture size, or the text cell's view size
  LONG height;
  LONG bits;            // bit count of the cell's palette
  BYTE palette[256 * 3];
  HBITMAP bitmap;       // device-dependent copy made by an effect's Setup
  void *workBuffer;     // an effect's working store, owned by the record
  void *workBuffer2;
  HBRUSH background;    // the show's background brush (not owned)
  HFONT font;           // the text cell's font (deleted by the sequencer)
  HGLOBAL text;         // prepared copy of the text, owned by the record
  LONG margin;
  LONG textDrawn;
  LONG backgroundDrawn;
  LONG scrollOffset;
  LONG alignment;       // 0 left, 1 centred, 2 right
  RECT textRect;        // extent of the text, top-left at 0, 0
  RECT viewRect;        // extent of the area the cell occupies
  LONG wide;            // text cells: 1 when 'text' is UTF-16, drawn with the wide-character calls
  // Effects beside the table that a picture's extension records chose in
  // place of appearEffect / disappearEffect (which then hold their classic
  // stand-ins); null: the table's entry.
  const EFFECT *arrival;
  const EFFECT *departure;
};

// The end-of-cell signal: WM_TIMER with this identifier (all bits set) and a
// second parameter of 0, posted to the saver window. No timer has it.
constexpr UINT_PTR CELL_END_ID = ~UINT_PTR(0);

// activeEffect while a cell has not been set up, or has finished.
constexpr LONG CELL_NOT_ACTIVE = 0xFFFF;

// Releases what the effects and the text preparation made for the cell
// ('bitmap'; both work buffers, which are C-library blocks released with
// free(); 'text'), each only if set, and sets them to
// none. 'image', 'font' and 'background' stay, as does every other field;
// safe on a zeroed or already destroyed record. 1.
int DestroyStatus(STATUS *status);

// Moves a picture cell to its next phase: setup -> appear -> wait (the
// countdown starts at 'waitTime') -> disappear -> setup.
void ChangePhase(STATUS *status);

// Sets 'activeEffect' to CELL_NOT_ACTIVE and posts the end-of-cell signal.
void PostCellEnd(HWND window, STATUS *status);
