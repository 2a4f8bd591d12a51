// Scripts that once could crash the interpreter, read outside a text, share
// owned storage or overflow signed arithmetic, and what they do now.
#include <cstdlib>
#include <string>

#include "applet/fixture.h"

namespace {

class AppletCrashes : public AppletTest {};

TEST_F(AppletCrashes, Table) {
  const ScriptCase cases[] = {
      // The one quotient that does not fit wraps; its remainder is 0.
      {"div(-2147483648,-1)", -1, -1, "ret=-2147483648"},
      {"mod(-2147483648,-1)", -1, -1, "ret=0"},
      {"mul(-2147483648,-1)", -1, -1, "ret=-2147483648"},
      {"sub(0,-2147483648)", -1, -1, "ret=-2147483648"},
      {"declareint(@x)\ndec(@x,-2147483648)", -1, -1, "@x=-2147483648"},
      {"shiftleft(1,-1)", -1, -1, "ret=-2147483648"},
      {"pow(-2147483648,2)", -1, -1, "ret=0"},
      {"pow(2,63)", -1, -1, "ret=0"},
      {"pow(-2,63)", -1, -1, "ret=0"},
      {"random(-2147483648)", -1, -1, ""},
      {"add(99999999999999999999,0)", -1, -1, "ret=1661992959"},
      // strgetchar never reads outside the content.
      {"strgetchar(\"\",0)", -1, -1, "ret=0"},
      {"strgetchar(\"\",-5)", -1, -1, "ret=0"},
      {"strgetchar(\"abc\",-1)", -1, -1, "ret=97"},
      {"strgetchar(\"abc\",-2147483648)", -1, -1, "ret=97"},
      {"declarestring($d)\nstrsub($d,\"abc\",2147483647,-2147483648)", -1, -1, "$d=|ret=0"},
      // An integer argument naming a text or an array holds no number.
      {"declarestring($s,\"x\")\nadd(@s,1)", 4, 1, ""},
      {"declarearray(&a,2)\nadd(@a,1)", 4, 1, ""},
      {"declarestring($s,\"x\")\nif(@s,:l)\n:l", 4, 1, ""},
      {"declarearray(&a,3)\ngetarrayvalue(&a,@_OWN)", 4, 1, ""},
      // Malformed statements.
      {"@", 5, 0, ""},
      {"@=5", 9, 1, ""},
      {")", 5, 0, ""},
      {"(", 5, 0, ""},
      {"add(1,2))))", -1, -1, "ret=3"},
      {"\"", 5, 0, ""},
      {"declarearray(&a,-2147483648)", -1, -1, "ret=1"},
      // Markers and arguments left behind are released with the applet.
      {"do()\ngosub(:x)\n:x\nfoo(1,\"a\",2)", 8, 3, "depth=6"},
  };
  for (const ScriptCase &c : cases) Check(c);
}

TEST_F(AppletCrashes, ScriptEndsAtItsFirstNul) {
  const char script[] = "declareint(@x)\ninc(@x)\0inc(@x)\n";
  ASSERT_TRUE(Start(script, sizeof script, 0));
  EXPECT_EQ(applet.lineCount, 2);
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(Int("x"), 1);
}

TEST_F(AppletCrashes, ClearedRecordDoesNothing) {
  APPLET cleared{};
  EXPECT_EQ(APPLETFreeApplet(&cleared), 1);
  EXPECT_EQ(APPLETProcessLine(&cleared, window), -1);
  ASSERT_TRUE(Start("declarestring($s,\"x\")"));
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(APPLETFreeApplet(&applet), 1);
  EXPECT_EQ(APPLETFreeApplet(&applet), 1);  // a second release finds nothing left
  EXPECT_EQ(applet.variables, nullptr);
}

TEST_F(AppletCrashes, WhileAndReturnReleaseTheWrongEntryTheyPop) {
  for (const char *script : {"while(0)", "return()"}) {
    ASSERT_TRUE(Start(script));
    VALUE state;
    APPLETMakeValue(&state, VF_OWNED | VF_GRAPHICSTATE, 
                   reinterpret_cast<intptr_t>(APPLETAllocate(&applet, sizeof(GRAPHICSTATE), true)), 0);
    ASSERT_EQ(APPLETPush(&applet, &state), 0);
    EXPECT_EQ(Run(), std::string(script) == "while(0)" ? APPLET_EWHILE : APPLET_ECORRUPT);
    EXPECT_EQ(applet.stackDepth, 0);  // the popped state was freed (leak-checked builds)
  }
}

TEST_F(AppletCrashes, ScriptThatCannotBeLockedStopsTheApplet) {
  ASSERT_TRUE(Start("add(1,2)\nadd(1,2)"));
  EXPECT_EQ(APPLETProcessLine(&applet, window), 0);
  GlobalFree(block.data);  // the script's memory is gone
  block.data = nullptr;
  EXPECT_EQ(APPLETProcessLine(&applet, window), APPLET_EMEMORY);
  EXPECT_EQ(applet.errorCode, 0);
}

TEST_F(AppletCrashes, HugeStackRequestIsBounded) {
  ASSERT_TRUE(Start("add(1,2)", int32_t(0x7fffffff)));
  EXPECT_EQ(applet.stackCapacity, 1 << 20);
  ASSERT_TRUE(Start("add(1,2)", -1));  // a stored size above 2^31
  EXPECT_EQ(applet.stackCapacity, 1 << 20);
  EXPECT_EQ(Run(), -1);
}

}  // namespace
