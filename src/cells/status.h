// The STATUS record: all presentation state of the one picture or text cell
// on screen. Only the record lives here, so the block set can embed it.
#pragma once
#include "platform/win32.h"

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
};
