// The shifting effects draw a tick's steps in one go; these tests hold every
// tick's frame against a slow reference that carries out the single steps,
// one pixel shift at a time, on a copy of the picture's area.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "effects/common.h"
#include "effects/effect.h"
#include "effects_fixture.h"
#include "platform/posix/testing.h"

namespace {

using effects_test::EffectRun;
using effects_test::kBackground;
using effects_test::kOriginX;
using effects_test::kOriginY;
using effects_test::ScreenAt;

constexpr LONG kMargin = 2;  // the reference area reaches this far past the picture

// The picture's area (and kMargin around it) as the single steps leave it.
class Reference {
 public:
  Reference(const EffectRun &run, LONG w, LONG h) : w_(w), h_(h) {
    for (LONG y = 0; y < h; y++) {
      for (LONG x = 0; x < w; x++) picture_.push_back(run.Expected(x, y));
    }
    for (LONG y = -kMargin; y < h + kMargin; y++) {
      for (LONG x = -kMargin; x < w + kMargin; x++) pixels_.push_back(ScreenAt(kOriginX + x, kOriginY + y));
    }
  }

  // Moves the rectangle at (x, y) of cx x cy by (dx, dy), as a block transfer.
  void Move(LONG x, LONG y, LONG cx, LONG cy, LONG dx, LONG dy) {
    const std::vector<COLORREF> before = pixels_;
    for (LONG j = 0; j < cy; j++) {
      for (LONG i = 0; i < cx; i++) {
        if (Inside(x + i, y + j)) Set(x + i + dx, y + j + dy, before[Index(x + i, y + j)]);
      }
    }
  }
  // Copies picture pixels; those outside the picture are left out.
  void Picture(LONG x, LONG y, LONG sx, LONG sy, LONG cx, LONG cy) {
    for (LONG j = 0; j < cy; j++) {
      for (LONG i = 0; i < cx; i++) {
        if (sx + i >= 0 && sx + i < w_ && sy + j >= 0 && sy + j < h_) Set(x + i, y + j, picture_[size_t(sy + j) * size_t(w_) + size_t(sx + i)]);
      }
    }
  }
  void Fill(LONG left, LONG right, LONG top, LONG bottom) {
    for (LONG y = top; y <= bottom; y++) {
      for (LONG x = left; x <= right; x++) Set(x, y, kBackground);
    }
  }

  // The number of pixels of the area that differ from the screen.
  int Differences() const {
    int wrong = 0;
    for (LONG y = -kMargin; y < h_ + kMargin; y++) {
      for (LONG x = -kMargin; x < w_ + kMargin; x++) {
        wrong += ScreenAt(kOriginX + x, kOriginY + y) != pixels_[Index(x, y)];
      }
    }
    return wrong;
  }

 private:
  bool Inside(LONG x, LONG y) const { return x >= -kMargin && x < w_ + kMargin && y >= -kMargin && y < h_ + kMargin; }
  size_t Index(LONG x, LONG y) const { return size_t(y + kMargin) * size_t(w_ + 2 * kMargin) + size_t(x + kMargin); }
  void Set(LONG x, LONG y, COLORREF c) {
    if (Inside(x, y)) pixels_[Index(x, y)] = c;
  }

  LONG w_, h_;
  std::vector<COLORREF> picture_;
  std::vector<COLORREF> pixels_;
};

// One single step n of an arrival or a departure on the reference.
using Step = std::function<void(Reference &, LONG n, LONG w, LONG h)>;

struct StepEffect {
  LONG index;
  LONG perTick;
  bool byRows;          // the counter runs over rows (else columns)
  Step appear;
  Step disappear;
};

const StepEffect kStepEffects[] = {
    {EFFECT_WRIGHT, 6, false,
     [](Reference &r, LONG n, LONG w, LONG h) {
       r.Move(w - n, 0, n, h, -1, 0);
       r.Picture(w - 1, 0, n, 0, 1, h);
     },
     [](Reference &r, LONG n, LONG w, LONG h) {
       r.Move(1, 0, w - n, h, -1, 0);
       r.Fill(w - n, w - n, 0, h - 1);
     }},
    {EFFECT_WLEFT, 6, false,
     [](Reference &r, LONG n, LONG w, LONG h) {
       r.Move(0, 0, n + 1, h, 1, 0);
       r.Picture(1, 0, w - n - 1, 0, 1, h);
     },
     [](Reference &r, LONG n, LONG w, LONG h) {
       r.Move(n, 0, w - n, h, 1, 0);
       r.Fill(n - 1, n, 0, h - 1);
     }},
    {EFFECT_HSPLIT, 6, false,
     [](Reference &r, LONG n, LONG w, LONG h) {
       const LONG hh = h / 2;
       r.Move(w - n, 0, n, hh, -1, 0);
       r.Picture(w - 1, 0, n, 0, 1, hh);
       r.Move(0, hh, n, hh, 1, 0);
       r.Picture(0, hh, w - n - 1, hh, 1, hh);
     },
     [](Reference &r, LONG n, LONG w, LONG h) {
       const LONG hh = h / 2;
       r.Move(1, 0, w - n - 1, hh, -1, 0);
       r.Fill(w - n, w - n, 0, hh - 1);
       r.Move(n, hh, w - 1 - n, hh, 1, 0);
       r.Fill(n - 1, n, hh, h - 1);
     }},
    {EFFECT_VSPLIT, 5, true,
     [](Reference &r, LONG n, LONG w, LONG h) {
       const LONG w2 = w / 2;
       r.Picture(0, h - 1, 0, n, w2, 1);
       r.Move(0, h - n, w2, n, 0, -1);
       r.Picture(w2, 0, w2, h - n - 1, w2, 1);
       r.Move(w2, 0, w2, n, 0, 1);
     },
     [](Reference &r, LONG n, LONG w, LONG h) {
       const LONG w2 = w / 2;
       r.Move(0, n, w2, h - n, 0, 1);
       r.Fill(0, w2 - 1, n - 1, n + 1);
       r.Move(w2, 1, w - w2 + 1, h - n, 0, -1);
       r.Fill(w2, w, h - n - 1, h - n);
     }},
};

// Runs the effect tick by tick beside the reference: up to 'perTick' single
// steps a tick while below the last step (Vertical Split's arrival stops one
// row short), then the completion rule, and compares every frame.
void CompareTicks(EffectRun &run, Reference &ref, const StepEffect &e, bool arrival, LONG w, LONG h) {
  const LONG size = e.byRows ? h : w;
  const LONG last = arrival && e.index == EFFECT_VSPLIT ? size - 1 : size;
  LONG n = 0;
  for (int tick = 1; tick < 1000; tick++) {
    SCOPED_TRACE(testing::Message() << (arrival ? "arrival" : "departure") << " tick " << tick);
    WORD result = arrival ? effect[e.index].appear(run.status()) : effect[e.index].disappear(run.status());
    for (LONG i = 0; i < e.perTick && n < last; i++, n++) (arrival ? e.appear : e.disappear)(ref, n, w, h);
    bool done;
    if (arrival) {
      done = n + 1 >= size;
      if (done) ref.Picture(0, 0, 0, 0, w, h);
    } else {
      done = n >= size;
      if (done && e.index == EFFECT_WRIGHT) ref.Fill(0, 0, 0, h - 1);
      if (done && e.index == EFFECT_WLEFT) ref.Fill(w, w, 0, h - 1);
      if (done && e.index == EFFECT_HSPLIT) {
        ref.Fill(0, 0, 0, h / 2 - 1);
        ref.Fill(w, w, h / 2, h - 1);
      }
    }
    ASSERT_EQ(result, done ? PHASE_DONE : 0);
    ASSERT_EQ(ref.Differences(), 0);
    if (done) return;
  }
  FAIL() << "never done";
}

TEST(StepsTest, EveryTickShowsWhatTheSingleStepsShow) {
  const LONG sizes[][2] = {{1, 1}, {2, 3}, {7, 6}, {13, 11}, {19, 16}, {25, 21}, {6, 31}};
  for (const StepEffect &e : kStepEffects) {
    for (const auto &size : sizes) {
      const LONG w = size[0], h = size[1];
      SCOPED_TRACE(testing::Message() << effect[e.index].name << " " << w << "x" << h);
      EffectRun run(w, h, 24);
      Reference ref(run, w, h);
      ASSERT_EQ(effect[e.index].setup(run.status()), PHASE_DONE);
      CompareTicks(run, ref, e, true, w, h);
      run.status()->countdown = 0;
      ASSERT_EQ(effect[e.index].wait(run.status()), PHASE_DONE);
      CompareTicks(run, ref, e, false, w, h);
      effect[e.index].close(run.status());
    }
  }
}

// Plummet's strips come in the order of the generator's draws: reseeded
// after Setup, the reference draws the same strips. (A departure reseeds
// from the clock in its first tick, so its frames are compared with a
// single strip.)
void ComparePlummet(EffectRun &run, Reference &ref, LONG w, LONG h, bool arrival) {
  std::vector<LONG> strips;
  for (LONG x = 0; x < w; x += 16) strips.push_back(x);
  SeedRandom(77);
  std::vector<int32_t> draws;
  for (size_t i = 0; i < strips.size(); i++) draws.push_back(NextRandom());
  SeedRandom(77);
  for (size_t draw = 0; !strips.empty(); draw++) {
    const size_t k = size_t(draws[draw]) % strips.size();
    const LONG x = strips[k], sw = w - x < 16 ? w - x : 16;
    for (LONG n = 0; n < h;) {
      WORD result = arrival ? effect[EFFECT_PLUMMET].appear(run.status())
                            : effect[EFFECT_PLUMMET].disappear(run.status());
      ASSERT_EQ(result, 0);
      for (int i = 0; i < 16 && n < h; i++, n++) {
        if (arrival) {
          ref.Move(x, 0, sw, n, 0, 1);
          ref.Picture(x, 0, x, h - n - 1, sw, 1);
        } else {
          ref.Move(x, n, sw, h - 1 - n, 0, 1);
          ref.Fill(x, x + sw - 1, n, n);
        }
      }
      ASSERT_EQ(ref.Differences(), 0);
    }
    strips[k] = strips.back();
    strips.pop_back();
  }
  EXPECT_EQ(arrival ? effect[EFFECT_PLUMMET].appear(run.status())
                    : effect[EFFECT_PLUMMET].disappear(run.status()),
            PHASE_DONE);
}

TEST(StepsTest, PlummetTicksShowWhatTheSingleStepsShow) {
  for (const auto &size : {std::pair<LONG, LONG>{40, 17}, {16, 33}, {5, 3}, {49, 16}, {12, 1}}) {
    const LONG w = size.first, h = size.second;
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    EffectRun run(w, h, 24);
    Reference ref(run, w, h);
    ASSERT_EQ(effect[EFFECT_PLUMMET].setup(run.status()), PHASE_DONE);
    ComparePlummet(run, ref, w, h, true);
    if (w <= 16) {
      SCOPED_TRACE("departure");
      ComparePlummet(run, ref, w, h, false);
    }
    effect[EFFECT_PLUMMET].close(run.status());
  }
}

// Chaos and Order draws its blocks in runs; every tick must show what
// drawing each block on its own, as the permutation places it, shows.
TEST(StepsTest, ChaosAndOrderTicksShowEveryBlockInItsPlace) {
  for (const auto &size : {std::pair<LONG, LONG>{41, 27}, {17, 9}, {24, 16}, {260, 252}}) {
    const LONG w = size.first, h = size.second;
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    EffectRun run(w, h, 24);
    Reference ref(run, w, h);
    ASSERT_EQ(effect[EFFECT_SCRAMBLE].setup(run.status()), PHASE_DONE);
    const LONG b = uint64_t(w) * uint64_t(h) < 65535 ? 8 : 16;
    const LONG wr = (w + b - 1) / b * b, hr = (h + b - 1) / b * b, columns = wr / b;
    for (int tick = 1;; tick++) {
      ASSERT_LT(tick, 10000);
      auto *list = static_cast<WORKLIST *>(run.status()->workBuffer2);
      ASSERT_NE(list, nullptr);
      const std::vector<DWORD> order(ListNumbers(list), ListNumbers(list) + list->count);
      const WORD result = effect[EFFECT_SCRAMBLE].appear(run.status());
      for (DWORD i = 0; i < order.size(); i++) {
        const LONG x = wr - LONG(order[i] % columns) * b - b, y = hr - LONG(order[i] / columns) * b - b;
        ref.Picture(x, y, LONG(i % columns) * b, LONG(i / columns) * b, std::min(b, w - x), std::min(b, h - y));
      }
      ASSERT_EQ(ref.Differences(), 0) << "tick " << tick;
      if (result == PHASE_DONE) break;
      ASSERT_EQ(result, 0);
    }
    run.ExpectPicture();
    effect[EFFECT_SCRAMBLE].close(run.status());
  }
}

// Quadrants draws only the pieces that stay visible at the end of a tick;
// every tick must show what drawing all four pieces of every step shows.
TEST(StepsTest, QuadrantsTicksShowEveryStep) {
  for (const auto &size : {std::pair<LONG, LONG>{100, 40}, {7, 31}, {2, 1}, {33, 34}, {50, 50}, {3, 2}}) {
    const LONG w = size.first, h = size.second;
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    EffectRun run(w, h, 24);
    Reference ref(run, w, h);
    ASSERT_EQ(effect[EFFECT_FOURWAY].setup(run.status()), PHASE_DONE);
    const LONG steps = w > h ? w / 2 : h / 2, hw = w / 2, hh = h / 2;
    const double dx = steps ? w * 0.5 / steps : 0, dy = steps ? h * 0.5 / steps : 0;
    double cx = 0, cy = 0;
    LONG n = 0;
    for (int tick = 1;; tick++) {
      ASSERT_LT(tick, 1000);
      const WORD result = effect[EFFECT_FOURWAY].appear(run.status());
      for (int i = 0; i < 2 && n < steps; i++, n++, cx += dx, cy += dy) {
        const LONG x = LONG(cx), y = LONG(cy), ddx = LONG(dx), ddy = LONG(dy);
        ref.Picture(hw, hh, 2 * hw - x - ddx, 2 * hh - y - ddy, x, y);
        ref.Picture(hw, hh - y, 2 * hw - x - ddx, hh - y, x, y);
        ref.Picture(hw - x, hh - y, 0, 0, x, y);
        ref.Picture(hw - x, hh, 0, 2 * hh - y - ddy, x, y);
      }
      const bool done = n + 1 >= steps;
      if (done) ref.Picture(0, 0, 0, 0, w, h);
      ASSERT_EQ(result, done ? PHASE_DONE : 0) << "tick " << tick;
      ASSERT_EQ(ref.Differences(), 0) << "tick " << tick;
      if (done) break;
    }
    effect[EFFECT_FOURWAY].close(run.status());
  }
}

}  // namespace
