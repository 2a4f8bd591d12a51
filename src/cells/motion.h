// The slow pan and zoom of a picture while it waits: the part of the stored
// (larger) picture in view moves from one rectangle to another, each frame
// scaled to the picture's area on the screen.
#pragma once
#include "imaging/frames.h"
#include "platform/win32.h"
#include "showfile/extension.h"

struct MOTIONPLAN {
  PIXELS source;     // the stored picture
  EXTRECT from, to;  // in kExtensionUnit of the source's size
  LONG areaWidth;    // the picture's size on the screen
  LONG areaHeight;
};

// Progress through the wait, 0 .. kMotionEnd.
constexpr LONG kMotionEnd = 65536;

// 1 when a MOTN record can be played on a stored picture of w x h: a kind
// that moves, a margin of 1 .. 4 times, both rectangles of positive size
// inside the picture (within rounding).
int MotionRecordPlayable(const EXTMOTION *motion);

// The screen area of a stored picture of w x h kept 'margin' (1/1000) larger
// than it is shown, never larger than the screen, at least 1 x 1.
void MotionArea(LONG w, LONG h, DWORD margin, LONG screenW, LONG screenH, LONG *areaW, LONG *areaH);

// Fills 'plan' for the stored picture 'stored' (read through 'dc') and the
// record. FALSE (the plan empty) when the record cannot be played or the
// picture cannot be read.
BOOL PlanMotion(HDC dc, HGLOBAL stored, const EXTMOTION *motion, LONG screenW, LONG screenH, MOTIONPLAN *plan);

// The part of the source in view at 'progress' (0: 'from', kMotionEnd: 'to',
// linear between), in 1/65536 pixel.
PIXELPART MotionPart(const MOTIONPLAN *plan, LONG progress);

// Draws the frame at 'progress' into 'frame' (made the area's size). FALSE
// when memory runs out.
BOOL MotionFrame(const MOTIONPLAN *plan, LONG progress, PIXELS *frame);

// Draws the frame at 'progress' straight onto 'dc' at (x, y), in bands of
// rows made in 'band' (kept between calls), the same pixels as MotionFrame
// shown with PresentPixels. FALSE when memory runs out or a band cannot be shown.
BOOL ShowMotionFrame(const MOTIONPLAN *plan, LONG progress, HDC dc, LONG x, LONG y, PIXELS *band);

void FreeMotion(MOTIONPLAN *plan);
