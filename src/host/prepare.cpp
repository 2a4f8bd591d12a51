// Making pictures ready for the screen: the play-time fit of pictures with a
// FIT record, the classic reduction and crop, and the worker thread that
// makes the next fitted picture while the current one is shown.
#include "host/prepare.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "imaging/dib.h"
#include "imaging/dither.h"
#include "imaging/jpeg.h"
#include "imaging/palette.h"
#include "showfile/container.h"
#include "showfile/objects.h"

namespace {

constexpr DWORD kRemapFlag = 0x4;
constexpr LONG kSmallestDesign = 16, kLargestDesign = 16384;

// v x num / den rounded to the nearest (halves away from zero), held to the
// 32-bit range.
LONG ScaleBy(int64_t v, int64_t num, int64_t den) {
  int64_t twice = 2 * v * num;
  int64_t r = twice >= 0 ? (twice + den) / (2 * den) : -((-twice + den) / (2 * den));
  return r > INT32_MAX ? INT32_MAX : (r < INT32_MIN ? INT32_MIN : LONG(r));
}

// Where a side of 'side' pixels starts inside a scaled side of 'scaled'
// pixels so that its centre is at 'focus' (in kExtensionUnit), kept inside.
LONG CropStart(LONG scaled, LONG side, LONG focus) {
  double f = focus < 0 ? 0.0 : (focus > kExtensionUnit ? 1.0 : double(focus) / kExtensionUnit);
  double start = std::floor(f * scaled - side / 2.0 + 0.5);
  double last = double(scaled - side);
  return LONG(start < 0 ? 0 : (start > last ? last : start));
}

bool SensibleDesign(const SCREENPAIR *s) {
  return s->designWidth >= kSmallestDesign && s->designWidth <= kLargestDesign &&
         s->designHeight >= kSmallestDesign && s->designHeight <= kLargestDesign && s->width > 0 && s->height > 0;
}

// The classic steps: the picture 'source' reduced to the default palette on
// palette displays (remapped when 'remap'), else copied; cropped to the
// centre of the screen when it is larger. A new picture, or 0.
HGLOBAL ReduceAndCrop(HGLOBAL source, bool remap, LONG screenW, LONG screenH) {
  BYTE palette[256 * 3];
  int bits = 8;
  GetDefaultPalette(palette, &bits, 6);
  HGLOBAL picture;
  if (devicebits <= 8) {
    picture = remap ? RemapDib(source, palette, bits, 0) : DitherDib(source, palette, bits, 0);
  } else {
    picture = DuplicateObject(source);
  }
  if (!picture) return nullptr;
  LONG w = 0;
  LONG h = 0;
  if (!GetBitmapDimensions(picture, &w, &h, nullptr, nullptr)) return picture;
  if (w <= screenW && h <= screenH) return picture;
  RECT crop;
  crop.left = screenW < w ? (w - screenW) / 2 : 0;
  crop.right = screenW < w ? crop.left + screenW : w;
  crop.top = screenH < h ? (h - screenH) / 2 : 0;
  crop.bottom = screenH < h ? crop.top + screenH : h;
  HGLOBAL cropped = CropImage(picture, &crop);
  if (!cropped) return picture;
  GlobalFree(picture);
  return cropped;
}

// 1 when the block's picture may move on this display (a MOTN record on a
// display of more than 8 bits): its frames are then made from the decoded
// picture, and a prepared copy would go unused.
bool MayMove(const BLOCK *block) { return devicebits > 8 && GetBlockExtension(block, EXT_MOTION, nullptr, 0) != 0; }

DWORD WINAPI PictureWorker(LPVOID arg) {
  auto *job = static_cast<PICTUREJOB *>(arg);
  HGLOBAL source = DecodeBlockPicture(&job->block);
  if (source && MayMove(&job->block)) {
    std::memset(&job->result, 0, sizeof job->result);
    job->made = 1;
  } else {
    job->made = MakePreparedPicture(&job->block, source, &job->plan, &job->screens, &job->result);
  }
  job->result.source = source;
  return 0;
}

// Frees what a prepared picture record holds and clears it.
void FreePrepared(PREPAREDPICTURE *p) {
  if (p->picture) GlobalFree(p->picture);
  if (p->source) GlobalFree(p->source);
  std::memset(p, 0, sizeof *p);
}

}  // namespace

PICTUREFIT PlanPictureFit(LONG width, LONG height, const EXTFIT *fit, const SCREENPAIR *screens, LONG offsetX,
                          LONG offsetY) {
  PICTUREFIT plan = {};
  plan.offsetX = offsetX;
  plan.offsetY = offsetY;
  const SCREENPAIR &s = *screens;
  if (fit->fit == EXTFIT_NONE || fit->fit > EXTFIT_HEIGHT || !SensibleDesign(screens) || width < 1 || height < 1 ||
      (s.width == s.designWidth && s.height == s.designHeight))
    return plan;
  // The width ratio W / DW is the smaller when W x DH < H x DW.
  bool widthSmaller = int64_t(s.width) * s.designHeight < int64_t(s.height) * s.designWidth;
  bool byWidth = fit->fit == EXTFIT_WIDTH || (fit->fit == EXTFIT_CONTAIN && widthSmaller) ||
                 (fit->fit == EXTFIT_COVER && !widthSmaller);
  const int64_t num = byWidth ? s.width : s.height, den = byWidth ? s.designWidth : s.designHeight;
  RESAMPLEWINDOW &w = plan.window;
  w.scaledWidth = ScaleBy(width, num, den);
  w.scaledHeight = ScaleBy(height, num, den);
  if (w.scaledWidth < 1) w.scaledWidth = 1;
  if (w.scaledHeight < 1) w.scaledHeight = 1;
  w.width = w.scaledWidth < s.width ? w.scaledWidth : s.width;
  w.height = w.scaledHeight < s.height ? w.scaledHeight : s.height;
  w.left = CropStart(w.scaledWidth, w.width, fit->focusX);
  w.top = CropStart(w.scaledHeight, w.height, fit->focusY);
  plan.offsetX = ScaleBy(offsetX, num, den);
  plan.offsetY = ScaleBy(offsetY, num, den);
  plan.resample = !(w.scaledWidth == width && w.scaledHeight == height && w.width == width && w.height == height);
  if (!plan.resample) plan.offsetX = offsetX, plan.offsetY = offsetY;
  return plan;
}

PICTUREFIT PlanBlockFit(const BLOCK *block, const SCREENPAIR *screens) {
  PICTUREFIT none = {};
  EXTFIT fit;
  LONG w = 0, h = 0;
  if (!GetBlockExtensionRecord(block, EXT_FIT, &fit) || !GetBitmapDimensions(block->data, &w, &h, nullptr, nullptr))
    return none;
  return PlanPictureFit(w, h, &fit, screens, block->imageHeader.offsetX, block->imageHeader.offsetY);
}

int BlockHasJpeg(const BLOCK *block) {
  return GetBlockExtension(block, EXT_JPEG, nullptr, 0) != 0 || GetBlockExtension(block, EXT_JPEG_IN_FILE, nullptr, 0) != 0;
}

HGLOBAL DecodeBlockPicture(const BLOCK *block) {
  LONG w = 0, h = 0;
  if (!block || block->blockType != TAG_IMAG || !BlockHasJpeg(block) ||
      !GetBitmapDimensions(block->data, &w, &h, nullptr, nullptr))
    return nullptr;
  HGLOBAL stream = ReadBlockJpeg(block);
  const BYTE *p = stream ? static_cast<const BYTE *>(GlobalLock(stream)) : nullptr;
  HGLOBAL picture = p ? DecodeJpegDib(p, GlobalSize(stream), w, h) : nullptr;
  if (p) GlobalUnlock(stream);
  if (stream) GlobalFree(stream);
  return picture;
}

int MakePreparedPicture(const BLOCK *block, HGLOBAL source, const PICTUREFIT *plan, const SCREENPAIR *screens,
                        PREPAREDPICTURE *out) {
  std::memset(out, 0, sizeof *out);
  if (!source) source = block->data;
  HGLOBAL fitted = plan->resample ? ResampleDib(source, &plan->window) : nullptr;
  bool remap = (block->imageHeader.flags & kRemapFlag) != 0;
  if (fitted && devicebits > 8) {
    out->picture = fitted;  // already the picture's own copy, and no larger than the screen
  } else {
    out->picture = ReduceAndCrop(fitted ? fitted : source, remap, screens->width, screens->height);
    if (fitted) GlobalFree(fitted);
  }
  if (!out->picture) return 0;
  if (fitted) {
    out->fitted = 1;
    out->width = plan->window.width;
    out->height = plan->window.height;
    out->offsetX = plan->offsetX;
    out->offsetY = plan->offsetY;
  }
  return 1;
}

void StartPictureJob(PICTUREJOB *job, HWND blockIndex, LONG current, LONG count, const SCREENPAIR *screens,
                     LONG (*itemAt)(LONG position)) {
  if (job->thread || count < 1) return;
  LONG position = current, item = 0;
  BLOCK next = {};
  for (LONG n = 0; n < count; ++n) {
    position = position + 1 >= count ? 0 : position + 1;
    item = itemAt ? itemAt(position) : position;
    if (GetBlock(blockIndex, item, &next) && next.blockType == TAG_IMAG) break;
    next.blockType = 0;
  }
  if (next.blockType != TAG_IMAG) return;
  PICTUREFIT plan = PlanBlockFit(&next, screens);
  if (!plan.resample && !BlockHasJpeg(&next)) return;
  std::memset(job, 0, sizeof *job);
  job->item = item;
  job->block = next;
  job->plan = plan;
  job->screens = *screens;
  DWORD id;
  job->thread = CreateThread(nullptr, 0, PictureWorker, job, 0, &id);
}

int TakePictureJob(PICTUREJOB *job, LONG item, PREPAREDPICTURE *out) {
  if (!job->thread || job->item != item) {
    DropPictureJob(job);
    return 0;
  }
  WaitForSingleObject(job->thread, INFINITE);
  CloseHandle(job->thread);
  int made = job->made;
  if (!made) FreePrepared(&job->result);
  *out = job->result;
  std::memset(job, 0, sizeof *job);
  return made;
}

void DropPictureJob(PICTUREJOB *job) {
  if (!job->thread) return;
  WaitForSingleObject(job->thread, INFINITE);
  CloseHandle(job->thread);
  FreePrepared(&job->result);
  std::memset(job, 0, sizeof *job);
}
