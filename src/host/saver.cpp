// The saver window and its show sequencer: a state machine driven by timers
// and by messages the window posts to itself, moving through the show's
// blocks until input ends the saver.
#include "host/saver.h"

#include <cstdint>
#include <cstring>

#include "applet/applet.h"
#include "cells/paced.h"
#include "cells/picture.h"
#include "cells/status.h"
#include "cells/text.h"
#include "host/host.h"
#include "host/input.h"
#include "host/picture_extras.h"
#include "host/shuffle.h"
#include "host/prepare.h"
#include "imaging/dib.h"
#include "showfile/blocks.h"
#include "showfile/extension.h"
#include "showfile/format.h"
#include "showfile/objects.h"
#include "sound/sound.h"

namespace {

constexpr LONG kNoClear = 3;
constexpr DWORD kTextRestoreFlag = 0x200;
constexpr DWORD kSoundHoldFlag = 0x4000;

// The program's single applet record.
APPLET theApplet;

// A pass over the block chain, from one wrap to the next. A pass that
// started no cell, held on no sound and saw no applet draw or sleep would
// be followed by the next at once, for ever, spinning a core: after such a
// pass the show rests until input or a timer arrives.
struct PASSSTATE {
  bool started;      // a pass has begun (the first wrap was seen)
  bool busy;         // something in this pass showed or waited
  unsigned activity; // APPLETactivity when the pass began
  bool resting;      // the show waits for input before its next pass
  bool resuming;     // the next wrap begins a pass whatever the last one was
};
PASSSTATE pass;

// The pace of the current block's cell (transitions and moving texts in
// seconds); all zero for a classic block.
PACE pace;

void MarkPassBusy() { pass.busy = true; }

// Pictures fitted to the screen where the show plays: the two screens, how
// the current picture is placed, and the next fitted picture in the making.
SCREENPAIR screens;
PREPAREDPICTURE shown;  // its picture is the cell's
PICTUREJOB nextPicture;
bool lookedAhead;       // the next picture was looked for since this block began

// At the wrap to the first block: true when the show is to rest instead.
bool RestAfterIdlePass() {
  bool idle = pass.started && !pass.busy && pass.activity == APPLETactivity && !pass.resuming;
  pass.started = true;
  pass.busy = false;
  pass.activity = APPLETactivity;
  pass.resuming = false;
  pass.resting = idle;
  return idle;
}

// Input (and the refusal of an end request), or a timer, ends the rest.
bool EndsRest(UINT message) {
  return message == WM_TIMER || message == SSM_KEEPRUNNING || (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
         (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST);
}

HWND BlockIndex(HWND window) { return GetDlgItem(window, BLOCK_INDEX_ID); }

void PostSignal(HWND window, UINT_PTR id) { PostMessageA(window, WM_TIMER, id, 0); }

// Stops the show on the current block: the window has no WM_COMMAND handling,
// so nothing moves until input ends the saver.
void GiveUp(HWND window) { PostMessageA(window, WM_COMMAND, 1, 0); }

void KillBlockTimers(HWND window, BLOCK *block) {
  if (block->secondsTimer) KillTimer(window, block->secondsTimer);
  if (block->stepTimer) KillTimer(window, block->stepTimer);
  if (block->durationTimer) KillTimer(window, block->durationTimer);
  block->secondsTimer = 0;
  block->stepTimer = 0;
  block->durationTimer = 0;
}

// Frees the cell's picture and font and the cell's own buffers.
void ReleaseCell(STATUS *cell) {
  if (cell->image) GlobalFree(cell->image);
  if (cell->font) DeleteObject(cell->font);
  cell->image = nullptr;
  cell->font = nullptr;
  DestroyStatus(cell);
}

void ReleaseApplet(BLOCKSET *set) {
  if (!set->applet) return;
  APPLETFreeApplet(set->applet);
  std::memset(set->applet, 0, sizeof(APPLET));
}

// Puts back the screen under the cell that is ending, unless the block asks
// to stay on the screen.
void RestoreUnderCell(HWND window, BLOCKSET *set) {
  const BLOCK &b = set->block;
  bool restore = (b.blockType == TAG_IMAG && b.imageHeader.disappearEffect != kNoClear) ||
                 (b.blockType == TAG_TEXT && (b.textHeader.flags & kTextRestoreFlag));
  if (!restore) return;
  HDC dc = GetDC(window);
  if (!dc) return;
  if (set->savedBackground) {
    HDC memory = CreateCompatibleDC(dc);
    if (memory) {
      HGDIOBJ previous = SelectObject(memory, set->savedBackground);
      BitBlt(dc, set->savedRect.left, set->savedRect.top, RectWidth(&set->savedRect),
             RectDepth(&set->savedRect), memory, 0, 0, SRCCOPY);
      SelectObject(memory, previous);
      DeleteDC(memory);
    }
  } else {
    FillRect(dc, &set->savedRect, set->backgroundBrush);
  }
  ReleaseDC(window, dc);
}

HBITMAP SaveScreenUnder(HWND window, const RECT *rect) {
  HDC dc = GetDC(window);
  if (!dc) return nullptr;
  HBITMAP saved = CopyScreenToBitmap(dc, rect);
  ReleaseDC(window, dc);
  return saved;
}

// 'v' held to the 32-bit range, for places made from extreme offsets.
LONG Saturate(int64_t v) { return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : LONG(v); }

// The classic animation interval is 81 - speed as a 32-bit unsigned count
// (any stored speed, the difference taken modulo 2^32 as the timer call reads
// it); a paced cell ticks every kPacedTickMs.
UINT ClassicInterval(LONG speed) { return UINT(uint32_t(81) - uint32_t(speed)); }

UINT AnimationInterval(LONG speed) { return IsPaced(&pace) ? kPacedTickMs : ClassicInterval(speed); }

void StartCellTimers(HWND window, BLOCK *block, LONG speed, DWORD duration, bool durationFromTwo) {
  const UINT interval = AnimationInterval(speed);
  block->stepTimer = static_cast<DWORD>(SetTimer(window, ANIMATION_TIMER, interval, nullptr));
  block->secondsTimer = static_cast<DWORD>(SetTimer(window, SECONDS_TIMER, 1000, nullptr));
  bool timed = durationFromTwo ? duration >= 2 : duration != 0;
  block->durationTimer =
      timed ? static_cast<DWORD>(SetTimer(window, DURATION_TIMER, duration * 1000, nullptr)) : 0;
}

// The block's extension records on this display: its moving picture's first
// frame (moving over 'stored', the decoded JPEG picture, when not null), or
// 0 for the classic preparation.
HGLOBAL BeginExtras(HWND window, const BLOCK *block, HGLOBAL stored) {
  if (!PictureExtrasWanted(block)) return nullptr;
  HDC dc = GetDC(window);
  PICTUREFIT fit = PlanBlockFit(block, &screens);
  HGLOBAL picture = BeginPictureExtras(dc, block, &fit, stored);
  if (dc) ReleaseDC(window, dc);
  return picture;
}

void StartExtras(HWND window, const BLOCK *block, LONG x, LONG y, const STATUS *cell) {
  if (!PictureExtrasWanted(block)) return;
  HDC dc = GetDC(window);
  StartPictureExtras(window, dc, x, y, cell);
  if (dc) ReleaseDC(window, dc);
}

// The longest paced phase the player takes from a record; longer (damaged)
// values leave the phase at its classic pace.
constexpr DWORD kLongestPacedMs = 600000;

DWORD PacedMs(DWORD ms) { return ms <= kLongestPacedMs ? ms : 0; }

// The block's pace from its TRAN (picture) or SCRL (moving text) record.
void PaceBlock(const BLOCK *b) {
  DWORD ms[2] = {0, 0};
  DWORD crossing = 0;
  if (b->blockType == TAG_IMAG) {
    GetBlockExtensionRecord(b, EXT_TRANSITION, &ms);
  } else if (b->blockType == TAG_TEXT && (b->textHeader.kind == 2 || b->textHeader.kind == 3)) {
    GetBlockExtensionRecord(b, EXT_SCROLL, &crossing);
  }
  const LONG speed = b->blockType == TAG_IMAG   ? b->imageHeader.speed
                     : b->blockType == TAG_TEXT ? b->textHeader.speed
                                                : 0;
  BeginPace(&pace, PacedMs(ms[0]), PacedMs(ms[1]), PacedMs(crossing), ClassicInterval(speed));
}

// Where the current picture goes and its size on the screen: a moving
// picture by its screen area, a fitted one as it was fitted, any other as
// its block says. 0 when its picture cannot be read.
int PictureOrigin(const BLOCK *block, LONG *x, LONG *y, LONG *w, LONG *h) {
  if (PictureExtrasMoving() || !shown.fitted) return PictureExtrasOrigin(x, y, w, h, block);
  GetPlacedImageOrigin(x, y, block->imageHeader.placement, shown.offsetX, shown.offsetY, shown.width, shown.height);
  if (w) *w = shown.width;
  if (h) *h = shown.height;
  return 1;
}

// The current block's picture into 'shown': made ahead (fitted, or decoded
// from its JPEG stream) when the worker did, else now; a moving picture's
// first frame when it moves. Any decoded JPEG picture is freed once used.
HGLOBAL TakePicture(HWND window, BLOCKSET *set) {
  BLOCK *b = &set->block;
  int ready = TakePictureJob(&nextPicture, ShuffledItem(set->currentBlock), &shown);
  HGLOBAL source = ready ? shown.source : DecodeBlockPicture(b);
  shown.source = nullptr;
  HGLOBAL picture = BeginExtras(window, b, source);
  if (picture) {
    if (ready && shown.picture) GlobalFree(shown.picture);
    shown = PREPAREDPICTURE{};  // a moving picture: placed by its screen area
    shown.picture = picture;
  } else if (ready && shown.picture) {
    picture = shown.picture;
  } else {
    PICTUREFIT plan = PlanBlockFit(b, &screens);
    picture = MakePreparedPicture(b, source, &plan, &screens, &shown) ? shown.picture : nullptr;
  }
  if (source) GlobalFree(source);
  return picture;
}

// Once the current picture waits (or a text or an applet is shown), the
// next fitted picture is made on a worker.
void PrepareNextPicture(HWND window, BLOCKSET *set) {
  if (lookedAhead) return;
  lookedAhead = true;
  StartPictureJob(&nextPicture, BlockIndex(window), set->currentBlock, set->blockCount, &screens, ShuffledItem);
}

void BeginPicture(HWND window, BLOCKSET *set) {
  BLOCK *b = &set->block;
  HGLOBAL picture = TakePicture(window, set);
  if (!picture) {
    GiveUp(window);
    return;
  }
  if (!InitImageStatus(&set->cell, picture, b->imageHeader.appearEffect, b->imageHeader.disappearEffect,
                       b->imageHeader.waitTime, set->backgroundBrush)) {
    GlobalFree(picture);
    GiveUp(window);
    return;
  }
  AttachPictureExtras(&set->cell);
  LONG w = 0;
  LONG h = 0;
  LONG x = 0;
  LONG y = 0;
  if (PictureOrigin(b, &x, &y, &w, &h)) {
    SetRect(&set->savedRect, Saturate(int64_t(x) - 1), Saturate(int64_t(y) - 1), Saturate(int64_t(x) + w + 1),
            Saturate(int64_t(y) + h + 1));
    set->savedBackground = SaveScreenUnder(window, &set->savedRect);
  }
  StartCellTimers(window, b, b->imageHeader.speed, b->imageHeader.duration, true);
  StartExtras(window, b, x, y, &set->cell);
}

void BeginText(HWND window, BLOCKSET *set) {
  BLOCK *b = &set->block;
  const SCRTEXT &t = b->textHeader;
  HFONT font = CreateFontA(t.fontHeight, 0, 0, 0, (t.flags & 0x40) ? 700 : 0, (t.flags & 0x80) ? 1 : 0,
                           (t.flags & 0x100) ? 1 : 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, t.fontName);
  if (!InitBlockTextStatus(&set->cell, font, set->backgroundBrush, b, window)) {
    if (font) DeleteObject(font);
    GiveUp(window);
    return;
  }
  set->cell.font = font;
  set->savedRect = set->cell.viewRect;
  LONG x = 0;
  LONG y = 0;
  GetTextOrigin(&x, &y, b, &set->cell);
  // Bands and tickers are drawn from the screen's left edge (the animation
  // tick sets x to 0), so the saved area starts there too; a text wider than
  // the screen would otherwise leave part of its band behind.
  if (t.kind == 1 || t.kind == 3) x = 0;
  OffsetRect(&set->savedRect, x, y);
  if (t.kind == 1 || t.kind == 3) {
    InflateRect(&set->savedRect, 0, set->cell.margin);
  } else {
    InflateRect(&set->savedRect, set->cell.margin, set->cell.margin);
  }
  set->savedBackground = SaveScreenUnder(window, &set->savedRect);
  StartCellTimers(window, b, t.speed, t.duration, false);
}

void BeginApplet(HWND window, BLOCKSET *set) {
  BLOCK *b = &set->block;
  if (APPLETInitApplet(set->applet, window, b, set->backgroundColour, b->appletHeader.stackSize,
                       b->pictureObjects, b->pictureObjectCount, b->soundObjects, b->soundObjectCount)) {
    PostMessageA(window, SSM_NEXTLINE, 0, 0);
    return;
  }
  // A start given up because input waits says nothing: that input is to end
  // the saver, and a box would take it instead. The block stays, as after a
  // failed start.
  if (set->applet->errorCode == APPLET_ETERMINATED) return;
  MessageBoxA(window, APPLETError(set->applet), "Message", MB_ICONINFORMATION);
}

// Leaves the current block and starts the next one.
void NextBlock(HWND window, BLOCKSET *set) {
  RestoreUnderCell(window, set);
  KillBlockTimers(window, &set->block);
  EndPictureExtras(window);
  ReleaseCell(&set->cell);
  ReleaseApplet(set);
  if (set->savedBackground) DeleteObject(set->savedBackground);
  set->savedBackground = nullptr;
  set->currentBlock += 1;
  if (set->currentBlock >= set->blockCount) set->currentBlock = 0;
  lookedAhead = false;
  if (set->currentBlock == 0 && RestAfterIdlePass()) {
    // Stays after the last block; the next signal wraps again.
    set->currentBlock = set->blockCount - 1;
    return;
  }
  if (set->currentBlock == 0) NewShufflePass();
  if (!GetBlock(BlockIndex(window), ShuffledItem(set->currentBlock), &set->block)) {
    GiveUp(window);
    return;
  }
  PaceBlock(&set->block);
  switch (set->block.blockType) {
    case TAG_IMAG:
      MarkPassBusy();
      BeginPicture(window, set);
      break;
    case TAG_TEXT:
      MarkPassBusy();
      BeginText(window, set);
      PrepareNextPicture(window, set);
      break;
    case TAG_APPL:
      BeginApplet(window, set);
      PrepareNextPicture(window, set);
      break;
    case TAG_SOND:
      // The sound plays on under the following blocks unless the block holds
      // the show.
      APPLETPlayBlockSound(window, set->block.data, set->block.soundHeader.soundKind, set->block.extraData, 0);
      if (!(set->block.soundHeader.flags & kSoundHoldFlag)) PostSignal(window, NEXT_BLOCK_ID);
      break;
    default:
      // The header, the trailer and unknown blocks are passed over.
      PostSignal(window, NEXT_BLOCK_ID);
      break;
  }
}

// One animation tick ('frame' false) or frame timer tick of the picture.
void AnimatePicture(HWND window, BLOCKSET *set, bool frame) {
  if (frame && !FramePaced(&set->cell)) return;  // the frame timer has nothing to draw
  HDC dc = GetDC(window);
  if (!dc) return;
  LONG x = 0;
  LONG y = 0;
  PictureOrigin(&set->block, &x, &y, nullptr, nullptr);
  set->cell.originX = x;
  set->cell.originY = y;
  if (frame) {
    PictureExtrasFrame(window, dc, &set->cell);
  } else if (!FramePaced(&set->cell)) {
    PictureExtrasBeforeTick(&set->cell);
    if (IsPaced(&pace)) {
      HandlePacedCell(window, dc, &set->cell, &pace, GetTickCount());
    } else {
      HandleOnceCell(window, dc, &set->cell);
    }
  }
  ReleaseDC(window, dc);
}

void AnimateText(HWND window, BLOCKSET *set) {
  HDC dc = GetDC(window);
  if (!dc) return;
  STATUS *cell = &set->cell;
  const SCRTEXT &t = set->block.textHeader;
  LONG x = 0;
  LONG y = 0;
  GetTextOrigin(&x, &y, &set->block, cell);
  HGDIOBJ previous = SelectObject(dc, cell->font);
  switch (t.kind) {
    case 0:
    case 2:
    case 5:
      cell->width = t.boxWidth;
      cell->height = RectDepth(&cell->textRect);
      break;
    case 1:
    case 3:
      x = 0;
      cell->width = set->screenWidth;
      cell->height = RectDepth(&cell->textRect);
      break;
    case 4:
      cell->width = t.boxWidth;
      cell->height = t.boxHeight;
      break;
    default:
      break;
  }
  cell->originX = x;
  cell->originY = y;
  if (IsPaced(&pace)) {
    HandlePacedText(window, dc, cell, &t, set->block.data, &pace, set->screenWidth, GetTickCount());
  } else {
    HandleOnceTextCell(window, dc, cell, &t, set->block.data);
  }
  SelectObject(dc, previous);
  ReleaseDC(window, dc);
}

void EndOfCell(HWND window, BLOCKSET *set) {
  if (set->block.blockType == TAG_IMAG) {
    if (set->block.imageHeader.duration == 1) PostSignal(window, set->block.durationTimer);
    DestroyStatus(&set->cell);
    set->cell.activeEffect = CELL_NOT_ACTIVE;
  } else {
    if (set->block.textHeader.duration == 0) PostSignal(window, set->block.durationTimer);
    DestroyStatus(&set->cell);
  }
}

// The timer cases, tested in order; false when none matched.
bool HandleTimer(HWND window, BLOCKSET *set, UINT_PTR id) {
  BLOCK *b = &set->block;
  bool picture = b->blockType == TAG_IMAG;
  bool text = b->blockType == TAG_TEXT;
  if (id == b->stepTimer && (picture || text)) {
    if (picture) {
      AnimatePicture(window, set, false);
      if (set->cell.phase == 2) PrepareNextPicture(window, set);
    } else {
      AnimateText(window, set);
    }
  } else if (id == b->secondsTimer && picture) {
    if (set->cell.countdown > 0 && set->cell.phase == 2) set->cell.countdown -= 1;
  } else if (id == b->durationTimer && (picture || text)) {
    if (b->durationTimer) KillTimer(window, b->durationTimer);
    b->durationTimer = 0;
    PostSignal(window, NEXT_BLOCK_ID);
  } else if (id == FRAME_TIMER && picture) {
    AnimatePicture(window, set, true);
  } else if (id == CELL_END_ID && (picture || text)) {
    EndOfCell(window, set);
  } else if (id == NEXT_BLOCK_ID) {
    NextBlock(window, set);
  } else {
    return false;
  }
  return true;
}

void StartShow(HWND window, BLOCKSET *set) {
  BLOCK header;
  if (GetHeaderBlock(BlockIndex(window), set, &header)) {
    set->backgroundColour = header.headHeader.backgroundColour;
    set->backgroundBrush = CreateSolidBrush(set->backgroundColour);
    set->screenWidth = GetSystemMetrics(SM_CXSCREEN);
    set->screenHeight = GetSystemMetrics(SM_CYSCREEN);
    set->blockCount = static_cast<LONG>(SendMessageA(BlockIndex(window), LB_GETCOUNT, 0, 0));
    set->applet = &theApplet;
    set->savedBackground = nullptr;
    set->currentBlock = -1;
    std::memset(&set->block, 0, sizeof(set->block));
    std::memset(&set->cell, 0, sizeof(set->cell));
    std::memset(&theApplet, 0, sizeof(theApplet));
    pass = PASSSTATE{};
    pace = PACE{};
    BeginShuffle(BlockIndex(window), set->blockCount, &header);
    DropPictureJob(&nextPicture);
    screens = {header.headHeader.designWidth, header.headHeader.designHeight, set->screenWidth, set->screenHeight};
    shown = PREPAREDPICTURE{};
    PostSignal(window, NEXT_BLOCK_ID);
  }
}

void CloseShow(HWND window) {
  BLOCKSET *set = LockBlockSet(window);
  if (set) {
    APPLETKillSound(window);
    // The completion notices would reach a window that is going away:
    // release the devices and the sound copies now.
    APPLETFreeSounds(window);
    KillBlockTimers(window, &set->block);
    EndPictureExtras(window);
    ReleaseCell(&set->cell);
    ReleaseApplet(set);
    // The worker reads a stored picture: it ends before the blocks go.
    DropPictureJob(&nextPicture);
    if (set->savedBackground) DeleteObject(set->savedBackground);
    set->savedBackground = nullptr;
    // The background brush goes with the show (nothing draws with it after
    // this), so a process that runs the saver again leaks none.
    if (set->backgroundBrush) DeleteObject(set->backgroundBrush);
    set->backgroundBrush = nullptr;
    UnlockBlockSet(window);
  }
  set = LockBlockSet(window);
  if (set) {
    FreeBlocks(window, set);
    UnlockBlockSet(window);
  }
  HGLOBAL record = ULongToHandle(static_cast<ULONG>(GetWindowLongA(window, GWL_USERDATA)));
  if (record) GlobalFree(record);
  SetWindowLongA(window, GWL_USERDATA, 0);
  RemovePendingInput(window);
  UINT scratch = 0;
  SystemParametersInfoA(SPI_SCREENSAVERRUNNING, FALSE, &scratch, 0);
}

}  // namespace

APPLETFINISHEDPROC appletfinishedhook = nullptr;

LRESULT CALLBACK ScreenSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // End-of-sound notices are taken first; every message then goes on here.
  if (APPLETHandleMessage(window, message, wParam, lParam)) return 0;
  if (pass.resting && EndsRest(message)) {
    pass.resting = false;
    pass.resuming = true;
    PostSignal(window, NEXT_BLOCK_ID);
  }
  switch (message) {
    case WM_CREATE: {
      UINT scratch = 0;
      SystemParametersInfoA(SPI_SCREENSAVERRUNNING, TRUE, &scratch, 0);
      break;
    }
    case WM_ERASEBKGND: {
      BLOCKSET *set = LockBlockSet(window);
      if (set) {
        if (set->backgroundBrush) {
          RECT client;
          GetClientRect(window, &client);
          FillRect(reinterpret_cast<HDC>(wParam), &client, set->backgroundBrush);
        }
        UnlockBlockSet(window);
      }
      return 1;
    }
    case WM_SYSCOMMAND:
      if (wParam == SC_SCREENSAVE) return 0;
      // A close request is decided as input is (DefScreenSaverProc).
      if ((wParam & 0xFFF0) == SC_CLOSE) return DefScreenSaverProc(window, message, wParam, lParam);
      break;
    case SSM_START: {
      BLOCKSET *set = LockBlockSet(window);
      if (!set) return 0;
      StartShow(window, set);
      UnlockBlockSet(window);
      InvalidateRect(window, nullptr, TRUE);
      UpdateWindow(window);
      return 0;
    }
    case SSM_NEXTLINE: {
      BLOCKSET *set = LockBlockSet(window);
      if (!set) return 0;
      int result = APPLETProcessLine(set->applet, window);
      if (result == 0 && CheckForAbort(window) == 0) {
        PostMessageA(window, SSM_NEXTLINE, 0, 0);
      } else {
        // Tools watching applets see the finished one before it is freed.
        if (result != 0 && appletfinishedhook) appletfinishedhook(window, set->applet, result);
        PostSignal(window, NEXT_BLOCK_ID);
      }
      UnlockBlockSet(window);
      return 0;
    }
    case WM_TIMER: {
      BLOCKSET *set = LockBlockSet(window);
      if (!set) return 0;
      bool handled = HandleTimer(window, set, wParam);
      UnlockBlockSet(window);
      if (handled) return 0;
      break;
    }
    case WM_DESTROY:
      CloseShow(window);
      break;
    default:
      break;
  }
  return DefScreenSaverProc(window, message, wParam, lParam);
}
