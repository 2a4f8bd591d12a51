// A picture cell for effect tests: a picture with a colour for every pixel,
// a record placed on the headless screen, and helpers that run an effect's
// phases and compare the screen with the picture or the background.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "cells/status.h"
#include "effects/effect.h"
#include "imaging/dib.h"
#include "platform/posix/display/screen.h"
#include "platform/win32.h"

namespace effects_test {

constexpr COLORREF kBackground = RGB(10, 20, 30);  // the show's background brush
constexpr COLORREF kOutside = RGB(200, 0, 200);    // the screen around the picture
constexpr LONG kOriginX = 20;
constexpr LONG kOriginY = 30;
constexpr int kTickLimit = 100000;

// Picture colours all have an odd red part, so none equals either screen colour.
inline COLORREF PictureColour(LONG x, LONG y) {
  return RGB(1 | ((x * 37 + y * 3) & 0xfe), (y * 53 + 7) & 255, (x * y + 91) & 255);
}

// Every effect that has an arrival of its own (Random arrives as another).
inline const LONG kAllEffects[] = {EFFECT_NONE,    EFFECT_SCRAMBLE, EFFECT_HSPLIT, EFFECT_NCLEAR,
                                   EFFECT_PLUMMET, EFFECT_FOURWAY,  EFFECT_RANDOM, EFFECT_SANDBLAST,
                                   EFFECT_TILE,    EFFECT_VSPLIT,   EFFECT_WLEFT,  EFFECT_WRIGHT};

// The headless screen, 640 x 480 at 24 bits, filled with kOutside.
inline void PrepareScreen() {
  setenv("KVA_SCREEN", "640x480", 0);
  setenv("KVA_DEPTH", "24", 0);
  KvaScreen *screen = KvaScreenGet();
  ASSERT_NE(screen, nullptr);
  ASSERT_EQ(screen->depth, 24);
  const uint32_t outside = (GetRValue(kOutside) << 16) | (GetGValue(kOutside) << 8) | GetBValue(kOutside);
  for (int i = 0; i < screen->width * screen->height; i++) screen->rgb[i] = outside;
}

inline COLORREF ScreenAt(LONG x, LONG y) {
  KvaScreen *screen = KvaScreenGet();
  if (x < 0 || y < 0 || x >= screen->width || y >= screen->height) return CLR_INVALID;
  uint32_t v = screen->rgb[y * screen->width + x];
  return RGB((v >> 16) & 255, (v >> 8) & 255, v & 255);
}

class EffectRun {
 public:
  // A w x h picture of 'bits' (8 or 24) at (kOriginX, kOriginY), on a
  // freshly filled screen.
  EffectRun(LONG w, LONG h, UINT bits) : w_(w), h_(h) {
    PrepareScreen();
    BYTE palette[768];
    for (int i = 0; i < 256; i++) {
      palette[3 * i] = BYTE(1 | (2 * i));
      palette[3 * i + 1] = BYTE(3 * i);
      palette[3 * i + 2] = BYTE(255 - i);
    }
    status_.image = CreateDib(w, h, palette, bits);
    BYTE *dib = static_cast<BYTE *>(GlobalLock(status_.image));
    for (LONG y = 0; y < h; y++) {
      for (LONG x = 0; x < w; x++) {
        PutDibPixel(dib, x, y, bits == 24 ? LONG(PictureColour(x, y)) : (x * 7 + y * 13) & 255);
      }
    }
    GlobalUnlock(status_.image);
    GetBitmapDimensions(status_.image, &status_.width, &status_.height, &status_.bits, status_.palette);
    status_.background = CreateSolidBrush(kBackground);
    status_.dc = GetDC(nullptr);
    status_.originX = kOriginX;
    status_.originY = kOriginY;
    status_.activeEffect = 0xFFFF;
  }

  ~EffectRun() {
    if (status_.bitmap) DeleteObject(status_.bitmap);
    free(status_.workBuffer);
    free(status_.workBuffer2);
    GlobalFree(status_.image);
    DeleteObject(status_.background);
    ReleaseDC(nullptr, status_.dc);
  }

  STATUS *status() { return &status_; }
  int ticks() const { return ticks_; }

  // Setup, then Appear until it reports the phase done; 'ticks' counts the
  // Appear calls. False on CELL_DONE or when it never ends.
  bool Arrive(LONG index) {
    if (effect[index].setup(&status_) != PHASE_DONE) return false;
    return RunUntilDone(effect[index].appear);
  }

  bool Wait(LONG index) {
    status_.countdown = 0;
    return effect[index].wait(&status_) == PHASE_DONE;
  }

  // Disappear until done, then Close.
  bool Depart(LONG index) {
    if (!RunUntilDone(effect[index].disappear)) return false;
    return effect[index].close(&status_) == PHASE_DONE;
  }

  // Setup and 'count' Appear calls, the picture's area (border included)
  // recorded after each.
  std::vector<uint32_t> ArriveRecordingFrames(LONG index, int count) {
    std::vector<uint32_t> frames;
    if (effect[index].setup(&status_) != PHASE_DONE) return frames;
    for (int i = 0; i < count; i++) {
      frames.push_back(effect[index].appear(&status_));
      for (LONG y = -1; y <= h_; y++) {
        for (LONG x = -1; x <= w_; x++) frames.push_back(ScreenAt(kOriginX + x, kOriginY + y));
      }
    }
    return frames;
  }

  COLORREF Expected(LONG x, LONG y) const {
    const BYTE *dib = static_cast<const BYTE *>(GlobalLock(status_.image));
    LONG v = GetDibPixel(dib, x, y);
    GlobalUnlock(status_.image);
    if (status_.bits == 24) return COLORREF(v);
    return RGB(status_.palette[3 * v], status_.palette[3 * v + 1], status_.palette[3 * v + 2]);
  }

  void ExpectPicture() const {
    int wrong = 0;
    for (LONG y = 0; y < h_; y++) {
      for (LONG x = 0; x < w_; x++) {
        const COLORREF shown = ScreenAt(kOriginX + x, kOriginY + y);
        if (shown != CLR_INVALID && shown != Expected(x, y) && wrong++ < 3) {
          ADD_FAILURE() << "picture pixel " << x << "," << y;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }

  void ExpectBackground() const {
    int wrong = 0;
    for (LONG y = 0; y < h_; y++) {
      for (LONG x = 0; x < w_; x++) {
        const COLORREF shown = ScreenAt(kOriginX + x, kOriginY + y);
        if (shown != CLR_INVALID && shown != kBackground && wrong++ < 3) {
          ADD_FAILURE() << "not cleared " << x << "," << y;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }

  // The screen more than 'margin' pixels away from the picture is as it was.
  void ExpectUntouchedBeyond(LONG margin) const {
    int wrong = 0;
    for (LONG y = -kOriginY; y < h_ + 40; y++) {
      for (LONG x = -kOriginX; x < w_ + 40; x++) {
        bool near = x >= -margin && x < w_ + margin && y >= -margin && y < h_ + margin;
        const COLORREF shown = ScreenAt(kOriginX + x, kOriginY + y);
        if (!near && shown != CLR_INVALID && shown != kOutside && wrong++ < 3) {
          ADD_FAILURE() << "touched " << x << "," << y;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }

 private:
  bool RunUntilDone(EFFECTOPERATION operation) {
    ticks_ = 0;
    while (ticks_ < kTickLimit) {
      WORD result = operation(&status_);
      ticks_++;
      if (result & CELL_DONE) return false;
      if (result & PHASE_DONE) return true;
    }
    return false;
  }

  STATUS status_{};
  LONG w_;
  LONG h_;
  int ticks_ = 0;
};

}  // namespace effects_test
