// Rectangle helpers: exclusive edges, empty results set to zeros, and the
// cases where SubtractRect can and cannot cut.
#include <gtest/gtest.h>

#include "platform/win32.h"

namespace {

// EqualRect compares all four edges, so an expected {0, 0, 0, 0} matches only a zeroed result, not
// just any empty rectangle.
bool Same(const RECT &a, const RECT &b) { return EqualRect(&a, &b) != 0; }

TEST(RectTest, IntersectUnionAndSubtract) {
  struct Case {
    RECT a, b;
    BOOL meets;
    RECT common, both, less;
  } cases[] = {
      {{0, 0, 10, 10}, {5, 5, 15, 15}, TRUE, {5, 5, 10, 10}, {0, 0, 15, 15}, {0, 0, 10, 10}},
      {{0, 0, 10, 10}, {10, 0, 20, 10}, FALSE, {0, 0, 0, 0}, {0, 0, 20, 10}, {0, 0, 10, 10}},  // edges touch
      {{0, 0, 10, 10}, {0, 0, 10, 4}, TRUE, {0, 0, 10, 4}, {0, 0, 10, 10}, {0, 4, 10, 10}},
      {{0, 0, 10, 10}, {6, -5, 20, 20}, TRUE, {6, 0, 10, 10}, {0, -5, 20, 20}, {0, 0, 6, 10}},
      {{0, 0, 10, 10}, {3, 3, 6, 6}, TRUE, {3, 3, 6, 6}, {0, 0, 10, 10}, {0, 0, 10, 10}},  // a hole: no cut
      {{0, 0, 10, 10}, {0, 0, 0, 0}, FALSE, {0, 0, 0, 0}, {0, 0, 10, 10}, {0, 0, 10, 10}},
  };
  for (const Case &c : cases) {
    RECT r;
    EXPECT_EQ(IntersectRect(&r, &c.a, &c.b), c.meets);
    EXPECT_TRUE(Same(r, c.common));
    EXPECT_TRUE(UnionRect(&r, &c.a, &c.b));
    EXPECT_TRUE(Same(r, c.both));
    // A cut needs b to span a's full width or height. In row three b covers x 0..10 and y 0..4,
    // leaving {0, 4, 10, 10}; in row one the overlap {5, 5, 10, 10} spans neither, so a comes back
    // whole.
    SubtractRect(&r, &c.a, &c.b);
    EXPECT_TRUE(Same(r, c.less)) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
  }
  RECT all = {0, 0, 10, 10}, gone;
  EXPECT_FALSE(SubtractRect(&gone, &all, &all));
  EXPECT_TRUE(IsRectEmpty(&gone));
}

TEST(RectTest, MovingGrowingAndPoints) {
  RECT r;
  SetRect(&r, 1, 2, 3, 4);
  OffsetRect(&r, 10, -2);
  InflateRect(&r, 1, 2);
  // {1, 2, 3, 4} moved by (10, -2) is {11, 0, 13, 2}; growing each side by 1 and 2 gives {10, -2,
  // 14, 4}.
  RECT want = {10, -2, 14, 4};
  EXPECT_TRUE(Same(r, want));
  EXPECT_TRUE(PtInRect(&r, POINT{10, -2}));
  EXPECT_FALSE(PtInRect(&r, POINT{14, 0}));  // the right edge is outside
  // Left 10 becomes 13 and right 14 becomes 11: the edges cross, which counts as empty though they
  // are not zeros.
  InflateRect(&r, -3, 0);
  EXPECT_TRUE(IsRectEmpty(&r));
  SetRectEmpty(&r);
  RECT zero = {0, 0, 0, 0};
  EXPECT_TRUE(Same(r, zero));
}

}  // namespace
