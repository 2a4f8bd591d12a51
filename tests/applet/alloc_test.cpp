// Allocation-failure sweep over starting an applet: each platform allocation
// it makes (drawing objects, registry keys of the name lookup) fails in turn;
// the applet must still start or report why, and leave no handle behind.
#include <string>

#include "applet/fixture.h"
#include "platform/posix/testing.h"

namespace {

struct LiveHandles {
  size_t memory, fonts, brushes, pens;
  bool operator==(const LiveHandles &) const = default;
};

LiveHandles CountLive() {
  return {KvaTestLiveHandles(HK_MEMORY), KvaTestLiveHandles(HK_FONT), KvaTestLiveHandles(HK_BRUSH),
          KvaTestLiveHandles(HK_PEN)};
}

const char kScript[] = ":top\ndeclareint(@i,2)\n:next\ndeclarestring($s,\"abc\")\ndeclarearray(&a,4)\ninc(@i)";

class AppletAllocation : public AppletTest {
 protected:
  void SetUp() override {
    AppletTest::SetUp();
    ASSERT_TRUE(Start(kScript));  // makes the block; the applet itself is released below
    APPLETFreeApplet(&applet);
    applet = {};
  }
};

// A drawing object that cannot be made is no reason not to run.
TEST_F(AppletAllocation, StartSurvivesEveryFailure) {
  const LiveHandles before = CountLive();
  uint64_t refused = 0;
  for (uint64_t n = 1; n < 200; ++n) {
    SCOPED_TRACE(n);
    KvaTestFailAllocation(n, false);
    int ok = APPLETInitApplet(&applet, window, &block, 0, 0, nullptr, 0, nullptr, 0);
    uint64_t failures = KvaTestAllocationFailures();
    KvaTestResetAllocationFaults();
    EXPECT_EQ(ok, 1) << APPLETError(&applet);
    EXPECT_EQ(Run(), -1) << APPLETError(&applet);
    EXPECT_EQ(Int("i"), 3);
    APPLETFreeApplet(&applet);
    applet = {};
    EXPECT_TRUE(CountLive() == before);
    if (failures == 0) {
      EXPECT_GE(refused, 4u);  // the font, the two brushes and the pen at least
      return;
    }
    refused += failures;
  }
  ADD_FAILURE() << "the sweep did not finish";
}

}  // namespace
