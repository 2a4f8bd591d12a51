// Pictures made ready for the screen: fitted to the screen the show plays on
// (a block with a FIT record, on a screen other than the show's own), then
// reduced on palette displays and cropped to the screen as every picture is;
// and the next fitted picture made on a worker thread while the current one
// is on the screen, so that no tick waits for a resampling.
#pragma once
#include "imaging/resample.h"
#include "platform/win32.h"
#include "showfile/blocks.h"
#include "showfile/extension.h"

// The screen the show was made for (the header's designWidth x
// designHeight) and the one it plays on.
struct SCREENPAIR {
  LONG designWidth, designHeight;
  LONG width, height;
};

// How a picture block is fitted to the screen it plays on.
struct PICTUREFIT {
  int resample;           // 1: the stored picture is resampled into 'window'; 0: shown as stored
  RESAMPLEWINDOW window;  // the part of the scaled picture kept (at most the screen)
  LONG offsetX, offsetY;  // the block's offsets, scaled as the picture is
};

// The fit of a stored width x height picture by 'fit' (its FIT record):
// scaled by the ratio of the screens (contain: the smaller of the width and
// height ratios; cover: the larger; width; height), then cropped to the
// screen around the focus where it is larger. Nothing is resampled for the
// fit "none" or an unknown one, a design size outside 16 .. 16384, a screen
// of the design size, or a fit that leaves the picture as it is.
PICTUREFIT PlanPictureFit(LONG width, LONG height, const EXTFIT *fit, const SCREENPAIR *screens, LONG offsetX,
                          LONG offsetY);

// A picture ready to be shown, and how it is placed.
struct PREPAREDPICTURE {
  HGLOBAL picture;        // owned by the holder of the record
  HGLOBAL source;         // a JPEG block's decoded picture (owned likewise), or 0
  int fitted;             // 1: placed by the fields below; 0: as the block's own picture is
  LONG width, height;     // the fitted picture's size
  LONG offsetX, offsetY;  // the fitted block's offsets
};

// The fit of picture block 'block' on 'screens' (PlanPictureFit with its FIT
// record); no resampling when it has none or its picture cannot be read.
PICTUREFIT PlanBlockFit(const BLOCK *block, const SCREENPAIR *screens);

// 1 when picture block 'block' stores its picture as a JPEG stream (an
// EXT_JPEG record, or the loader's EXT_JPEG_IN_FILE in its place); its
// classic picture is then a stand-in of the same size.
int BlockHasJpeg(const BLOCK *block);

// The picture a JPEG block shows: its stream (ReadBlockJpeg: read from the
// show file now) decoded into a new 24-bit picture, which the caller frees. 0 for a block without the record, and for
// a stream that does not decode to the size of the block's classic picture
// (damaged, or lying about its size): the block then shows its stand-in, as
// a missing picture. Touches nothing but memory.
HGLOBAL DecodeBlockPicture(const BLOCK *block);

// Makes the picture of picture block 'block' ready as 'plan' says, from
// 'source' (its decoded picture; null: the block's own): fitted, then
// dithered or remapped to the default palette on palette displays (a plain
// copy elsewhere), then cropped to the centre of the screen when larger. A
// fit that cannot be made leaves the picture as stored. 1 with '*out' filled
// ('source' stays the caller's; out->source is 0), or 0 when no
// picture could be made. Touches nothing but memory, so a worker thread may
// run it.
int MakePreparedPicture(const BLOCK *block, HGLOBAL source, const PICTUREFIT *plan, const SCREENPAIR *screens,
                        PREPAREDPICTURE *out);

// The next fitted picture, being made on a worker thread. A zeroed record
// holds no job.
struct PICTUREJOB {
  HANDLE thread;          // the worker; 0 when there is no job
  LONG item;              // the block index item the picture is for
  BLOCK block;            // a copy of that block (its payload stays the index's)
  PICTUREFIT plan;
  SCREENPAIR screens;
  PREPAREDPICTURE result; // the worker's, until taken
  int made;               // MakePreparedPicture's result
};

// Starts making the picture of the first picture block after position
// 'current' of the show ('count' positions, wrapping; 'itemAt' gives the
// index item that plays at a position, null: the position itself), when
// that block is to be resampled or holds a JPEG stream (decoded by the job
// into result.source; a picture that may move gets no prepared picture, its
// frames are made from the source) and no job is running; otherwise, or when
// no thread can be started, nothing happens (the sequencer then makes the
// picture when it gets there).
void StartPictureJob(PICTUREJOB *job, HWND blockIndex, LONG current, LONG count, const SCREENPAIR *screens,
                     LONG (*itemAt)(LONG position) = nullptr);

// The picture made for item 'item': waits for the job when it is for that
// item and gives its result (1, '*out' with its picture and decoded source
// owned by the caller now); any other job, or one that made no picture, is
// dropped and 0 returned.
int TakePictureJob(PICTUREJOB *job, LONG item, PREPAREDPICTURE *out);

// Waits for a running job to end and frees what it made. Safe on a record
// without a job.
void DropPictureJob(PICTUREJOB *job);
