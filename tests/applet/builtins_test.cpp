// The non-graphic built-ins by family: main paths, argument rules, errors.
#include <cstring>
#include <string>

#include "applet/fixture.h"

namespace {

// Runs one short script per table row and compares how it finishes, which line is recorded and
// what it leaves in variables, on the stack and in returnvalue. Check starts a new applet for each
// row, so a row cannot lean on variables declared by an earlier one, while the state of the last
// row stays readable after the loop. The abort check and the function table are set without naming
// an applet; tests that change them depend on the order of their own steps.
class AppletBuiltins : public AppletTest {};

// Results wrap to 32 bits: 65536*65536 is 2^32 and gives 0, and 2^31 comes back as -2147483648.
// Division cuts toward zero and the remainder keeps the sign of the dividend, so 7 = (-3)*(-2) +
// 1. A shift uses the count modulo 32, which makes 33 act as 1. Negative powers keep the whole
// part of the fraction: 2^-1 gives 0, (-1)^-1 gives -1, and 0^-1 is defined as 0 instead of
// failing.
TEST_F(AppletBuiltins, Arithmetic) {
  const ScriptCase cases[] = {
      {"add(2147483647,1)", -1, -1, "ret=-2147483648"},
      {"sub(-2147483648,1)", -1, -1, "ret=2147483647"},
      {"mul(65536,65536)", -1, -1, "ret=0"},
      {"mul(-3,7)", -1, -1, "ret=-21"},
      {"div(7,-2)", -1, -1, "ret=-3"},
      {"div(-7,2)", -1, -1, "ret=-3"},
      {"mod(7,-2)", -1, -1, "ret=1"},
      {"mod(-7,2)", -1, -1, "ret=-1"},
      {"div(5,0)", 12, 0, ""},
      {"mod(5,0)", 12, 0, ""},
      {"abs(-5)", -1, -1, "ret=5"},
      {"abs(-2147483648)", -1, -1, "ret=-2147483648"},
      {"max(-1,1)", -1, -1, "ret=1"},
      {"min(-1,1)", -1, -1, "ret=-1"},
      {"pow(2,10)", -1, -1, "ret=1024"},
      {"pow(2,-1)", -1, -1, "ret=0"},
      {"pow(-1,-1)", -1, -1, "ret=-1"},
      {"pow(0,0)", -1, -1, "ret=1"},
      {"pow(2,32)", -1, -1, "ret=0"},
      {"pow(2,31)", -1, -1, "ret=-2147483648"},
      {"pow(-3,3)", -1, -1, "ret=-27"},
      {"pow(10,100)", -1, -1, "ret=0"},
      {"pow(0,-1)", -1, -1, "ret=0"},
      {"shiftleft(1,33)", -1, -1, "ret=2"},
      {"shiftleft(-1,31)", -1, -1, "ret=-2147483648"},
      {"shiftright(-8,1)", -1, -1, "ret=-4"},
      {"shiftright(-1,31)", -1, -1, "ret=-1"},
      {"bitand(2,4)", -1, -1, "ret=0"},
      {"bitor(2,4)", -1, -1, "ret=6"},
      {"bitxor(6,3)", -1, -1, "ret=5"},
      {"and(2,4)", -1, -1, "ret=1"},
      {"and(2,0)", -1, -1, "ret=0"},
      {"or(0,0)", -1, -1, "ret=0"},
      {"or(0,-3)", -1, -1, "ret=1"},
      {"not(5)", -1, -1, "ret=0"},
      {"not(0)", -1, -1, "ret=1"},
      {"isequal(3,3)", -1, -1, "ret=1"},
      {"isnotequal(3,3)", -1, -1, "ret=0"},
      {"isgreaterthan(-1,1)", -1, -1, "ret=0"},
      {"islessthan(-1,1)", -1, -1, "ret=1"},
      {"isgreaterthanorequalto(1,1)", -1, -1, "ret=1"},
      {"islessthanorequalto(2,1)", -1, -1, "ret=0"},
      {"random(1)", -1, -1, "ret=0"},
      {"random(0)", -1, -1, "ret=0"},
      {"abs(1,2)", 11, 0, ""},
      {"add(1)", 11, 0, ""},
      {"add(1,2,3)", 11, 0, ""},
      {"add($s,1)", 4, 0, ""},
      {"add(&a,1)", 4, 0, ""},
      {"add(:l,1)", 4, 0, ""},
  };
  // A script that fails to start ends just its own Check, because ASSERT returns from that
  // function alone; the remaining rows still run.
  for (const ScriptCase &c : cases) Check(c);
}

// The sign of the modulus must not matter: even rounds pass 6, odd rounds -6, and both have to
// stay within 0 to 5.
TEST_F(AppletBuiltins, RandomStaysBelowTheModulus) {
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(Start(i % 2 ? "random(-6)" : "random(6)"));
    ASSERT_EQ(Run(), -1);
    int32_t r = APPLETGetIntFromValue(&returnvalue);
    ASSERT_GE(r, 0);
    ASSERT_LT(r, 6);
  }
}

// The step defaults to 1, and the new value is both stored and returned. Three kinds of bad target
// differ: $s is the wrong sort of argument (4), @s naming a text is a variable of the wrong type
// (10), and an undeclared @y is no error but returns 1. A refused second argument must leave @x as
// it was.
TEST_F(AppletBuiltins, IncAndDec) {
  const ScriptCase cases[] = {
      {"declareint(@x,41)\ninc(@x)", -1, -1, "@x=42|ret=42"},
      {"declareint(@x,41)\ninc(@x,-5)", -1, -1, "@x=36|ret=36"},
      {"declareint(@x,41)\ndec(@x,3)", -1, -1, "@x=38|ret=38"},
      {"declareint(@x,2147483647)\ninc(@x)", -1, -1, "@x=-2147483648"},
      {"declareint(@x,-2147483648)\ndec(@x)", -1, -1, "@x=2147483647"},
      {"inc(@y)", -1, -1, "ret=1"},
      {"declarestring($s)\ninc($s)", 4, 1, ""},
      {"declarestring($s)\ninc(@s)", 10, 1, ""},
      {"declarearray(&a,2)\ndec(@a)", 10, 1, ""},
      {"declareint(@x,1)\ninc(@x,\"a\")", 4, 1, "@x=1"},
      {"declareint(@x,1)\ninc(@x,1,2)", 11, 1, "@x=1"},
  };
  for (const ScriptCase &c : cases) Check(c);
}

// do() and gosub() each leave an entry on the stack that while() or return() takes off again,
// hence the depth checks. A while() that finds the entry of a gosub() fails with 15 but has
// already popped it, so the depth is 0.
TEST_F(AppletBuiltins, ControlFlow) {
  // The label of an if() is looked up when the condition holds, so if(0,:nowhere) passes. Both
  // @x=2 rows are needed: an if() that always jumped would leave 1 in the first, one that never
  // jumped 3 in the second. In the last row the jumps go to :a, :b and :c in turn, and ret=5 is
  // the line of :c, counted from 0.
  const ScriptCase cases[] = {
      {"declareint(@i)\ndo()\ninc(@i)\nwhile(islessthan(@i,10))", -1, -1, "@i=10|depth=0"},
      {"declareint(@i)\ndo()\ninc(@i)\nwhile(0)", -1, -1, "@i=1|depth=0"},
      {"while(0)", 1, 0, ""},
      {"gosub(:s)\n:s\nwhile(0)", 15, 2, "depth=0"},
      {"declareint(@x)\ngosub(:sub)\ninc(@x,10)\nend()\n:sub\ninc(@x)\nreturn()", -1, 3, "@x=11|depth=0"},
      {"do()\nreturn()", 7, 1, "depth=0"},
      {"return()", 1, 0, ""},
      {"return(1)", 1, 0, ""},
      {"goto(:nowhere)", 14, 0, ""},
      {"if(0,:nowhere)", -1, -1, "ret=0"},
      {"if(1,:nowhere)", 14, 0, ""},
      {"if(5,3)", 4, 0, ""},
      {"goto(5)", 4, 0, ""},
      {"declareint(@x)\nif(@x,:skip)\ninc(@x)\n:skip\ninc(@x)", -1, -1, "@x=2"},
      {"declareint(@x,1)\nif(@x,:skip)\ninc(@x)\n:skip\ninc(@x)", -1, -1, "@x=2"},
      {"declareint(@x)\nend()\ninc(@x)", -1, 1, "@x=0"},
      {"end(1)", 11, 0, ""},
      {"do(1)", 11, 0, "depth=1"},
      {"sleep(-5)", -1, -1, "ret=1"},
      {"sleep(1,2)", 11, 0, ""},
      {"goto(:a)\n:b\ngoto(:c)\n:a\ngoto(:b)\n:c", -1, -1, "ret=5"},
  };
  for (const ScriptCase &c : cases) Check(c);
}

int abortCalls = 0;
int abortAfter = 0;
// Returns non-zero from call number abortAfter on. The counters sit outside the fixture because
// the hook is a plain function that receives nothing but the window.
int CountingAbortCheck(HWND) { return ++abortCalls >= abortAfter; }

TEST_F(AppletBuiltins, SleepWaitsInSlicesAndStopsOnInput) {
  APPLETSetAbortCheck(CountingAbortCheck);
  abortCalls = 0;
  // Far above the three calls expected, so the sleep runs its full time.
  abortAfter = 1000;
  Check({"sleep(250)", -1, -1, "ret=1"});
  EXPECT_EQ(abortCalls, 3);  // 100, 100 and 50 ms
  abortCalls = 0;
  // The second call asks to stop. sleep() returns 1 whether or not it was cut short, so the number
  // of calls is what shows that the remaining slices of the 100000 ms were skipped.
  abortAfter = 2;
  Check({"sleep(100000)", -1, -1, "ret=1"});
  EXPECT_EQ(abortCalls, 2);
  APPLETSetAbortCheck(nullptr);
}

TEST_F(AppletBuiltins, DeclarationsAndArrays) {
  const ScriptCase cases[] = {
      {"declareint(@x,5)", -1, -1, "@x=5|ret=5"},
      {"declareint(@x)\ndeclareint(@x)", 3, 1, ""},
      {"declareint(@counter)\ndeclareint(@countdown)", 3, 1, ""},
      {"declareint(@x)\ndeclarestring($x)", 3, 1, ""},
      {"declareint($x)", 4, 0, ""},
      {"declareint()", 11, 0, ""},
      {"declareint(@)", 4, 0, ""},
      {"declarestring($s,\"hello\")\ndeclareint(@n)\n@n=strlen($s)", -1, -1, "$s=hello|@n=5"},
      {"declarestring($s)", -1, -1, "$s="},
      {"declarestring($s,\"ab\")\ndeclarestring($t,$s)", -1, -1, "$t=ab"},
      {"declarestring($t,$nosuch)", 9, 0, ""},
      {"declarestring($t,5)", 4, 0, ""},
      {"declarestring($t,$_OWN)\ndeclareint(@e)\n@e=strcmp($t,$_OWN)", -1, -1, "@e=1"},
      {"declarearray(&a,0)\ngetarrayvalue(&a,0)", -1, -1, "ret=0"},
      {"declarearray(&a,-3)", -1, -1, "ret=1"},
      {"declarearray(&a,100000)", -1, -1, "ret=32767"},
      {"declarearray(&a,32767)\ngetarrayvalue(&a,32767)", 4, 1, ""},
      {"declarearray(&a,32767)\ngetarrayvalue(&a,32766)", -1, -1, "ret=0"},
      {"declarearray(&a,2)\ngetarrayvalue(&a,-1)", 4, 1, ""},
      {"declarearray(&a,3)\nsetarrayvalue(&a,2,-9)\ngetarrayvalue(&a,2)", -1, -1, "ret=-9"},
      {"declarearray(&a,3)\nsetarrayvalue(&a,3,1)", 4, 1, ""},
      {"getarrayvalue(&nope,0)", 9, 0, ""},
      {"declareint(@n)\ngetarrayvalue(&n,0)", 4, 1, ""},
      {"declarearray(&a,3)\ngetarrayvalue(@a,0)", 4, 1, ""},
      {"declarearray(&a,3)\ndeclarearray(&a,3)", 3, 1, ""},
      {"declareint(@i)\ndo()\ndeclareint(@j)\ninc(@i)\nwhile(islessthan(@i,3))", 3, 2, "@i=1"},
  };
  for (const ScriptCase &c : cases) Check(c);
}

// strsub() takes a start and an exclusive end, swaps them when reversed, and treats a position
// outside the text, negative ones included, as its length. For "abc" the pair -1,1 becomes 3,1,
// then 1,3, and yields "bc".
TEST_F(AppletBuiltins, StringsChange) {
  // strfromchar() keeps the low byte: 321 - 256 = 65, an A. Byte 1 gives an empty text because it
  // marks the end of a text inside a cleaned line. Case changes touch ASCII letters alone, so byte
  // 228 stays. Appending $s to itself must double it, which fails if the target is altered before
  // the source has been read.
  const ScriptCase cases[] = {
      {"declarestring($s)\nstrcat($s,\"ab\")\nstrcat($s,\"cd\")", -1, -1, "$s=abcd"},
      {"declarestring($s,\"ab\")\nstrcat($s,$s)\nstrcat($s,$s)", -1, -1, "$s=abababab"},
      {"declarestring($s)\nstrcpy($s,$_OWN)\ndeclareint(@e)\n@e=strcmp($s,$_OWN)", -1, -1, "@e=1"},
      {"strcpy($_OWN,\"x\")", 10, 0, ""},
      {"declarestring($s,\"keep\")\nstrcpy($s,5)", 4, 1, "$s=keep"},
      {"strcpy($nosuch,\"x\")", -1, -1, "ret=1"},
      {"declareint(@n)\nstrcpy($n,\"x\")", 10, 1, "@n=0"},
      {"declarearray(&n,2)\nstrcat($n,\"x\")", 10, 1, ""},
      {"declarestring($s)\nstrcpy(@s,\"x\")", 4, 1, "$s="},
      {"declarestring($d)\nstrsub($d,\"abcdef\",1,4)", -1, -1, "$d=bcd|ret=3"},
      {"declarestring($d)\nstrsub($d,\"abcdef\",4,1)", -1, -1, "$d=bcd|ret=3"},
      {"declarestring($d)\nstrsub($d,\"abc\",1,99)", -1, -1, "$d=bc|ret=2"},
      {"declarestring($d)\nstrsub($d,\"abc\",-1,1)", -1, -1, "$d=bc|ret=2"},
      {"declarestring($d)\nstrsub($d,\"\",0,5)", -1, -1, "$d=|ret=0"},
      {"declarestring($d,\"hello\")\nstrsub($d,$d,1,3)", -1, -1, "$d=el"},
      {"declarestring($d)\nstrsub($d,\"abc\",1)", 11, 1, ""},
      {"declarestring($s)\nstrfromint($s,-42)", -1, -1, "$s=-42|ret=3"},
      {"declarestring($s)\nstrfromint($s,-2147483648)", -1, -1, "$s=-2147483648|ret=11"},
      {"declarestring($s)\nstrfromchar($s,321)", -1, -1, "$s=A|ret=1"},
      {"declarestring($s,\"x\")\nstrfromchar($s,0)", -1, -1, "$s=|ret=-1"},
      {"declarestring($s,\"x\")\nstrfromchar($s,1)", -1, -1, "$s=|ret=1"},
      {"declarestring($s,\"a1\\228Z\")\nstrupr($s)", -1, -1, "$s=A1\xe4Z"},
      {"declarestring($s,\"a1\\228Z\")\nstrlwr($s)", -1, -1, "$s=a1\xe4z"},
      {"strupr($_ORG)", 10, 0, ""},
      {"declarestring($s)\nstrupr($s,1)", 11, 1, ""},
  };
  for (const ScriptCase &c : cases) Check(c);
}

TEST_F(AppletBuiltins, StrGetTimeHasTheCtimeLayout) {
  Check({"declarestring($s)\nstrgettime($s)", -1, -1, "ret=24"});
  // The applet of the last Check is still in place, so its variable can be read here.
  std::string t = Text("s");
  // Has to stop the test on a mismatch, since the lines below index up to position 19. ctime's
  // text has 24 characters before its line feed.
  ASSERT_EQ(t.size(), 24u) << t;
  EXPECT_NE(std::string("SunMonTueWedThuFriSat").find(t.substr(0, 3)), std::string::npos) << t;
  EXPECT_NE(std::string("JanFebMarAprMayJunJulAugSepOctNovDec").find(t.substr(4, 3)), std::string::npos) << t;
  EXPECT_EQ(t[3], ' ');
  EXPECT_EQ(t[13], ':');
  EXPECT_EQ(t[16], ':');
  EXPECT_EQ(t[19], ' ');
}

// strcmp() answers 1 for a match, not 0 as in C, and a first text that is a prefix of the second
// matches too, the empty text included. strgetchar() past the end gives the last character, so
// position 10 of "abc" is 99, and bytes read as unsigned.
TEST_F(AppletBuiltins, StringsInspect) {
  const ScriptCase cases[] = {
      {"strlen(\"\")", -1, -1, "ret=0"},
      {"strlen(\"a b\")", -1, -1, "ret=3"},
      {"strcmp(\"abc\",\"abcdef\")", -1, -1, "ret=1"},
      {"strcmp(\"abc\",\"abd\")", -1, -1, "ret=0"},
      {"strcmp(\"\",\"xyz\")", -1, -1, "ret=1"},
      {"strcmp(\"ABC\",\"abc\")", -1, -1, "ret=0"},
      {"strcmpi(\"ABC\",\"abc\")", -1, -1, "ret=1"},
      {"strcmpi(\"ABC\",\"abd\")", -1, -1, "ret=0"},
      {"strgetchar(\"abc\",1)", -1, -1, "ret=98"},
      {"strgetchar(\"abc\",10)", -1, -1, "ret=99"},
      {"strgetchar(\"\\255\",0)", -1, -1, "ret=255"},
      {"strlen(5)", 4, 0, ""},
      {"strlen($nosuch)", 9, 0, ""},
      {"declareint(@n)\nstrlen($n)", 4, 1, ""},
      {"strlen(\"a\",\"b\")", 11, 0, ""},
      {"strlen($_OWN)", -1, -1, ""},
  };
  for (const ScriptCase &c : cases) Check(c);
  // Reads the result of the last row, so strlen($_OWN) must stay at the end of the table.
  EXPECT_GT(APPLETGetIntFromValue(&returnvalue), 0);  // the user's name is never empty
}

TEST_F(AppletBuiltins, FamiliesCanJoinTheTable) {
  static const APPLETFUNCTION extra[] = {
      {"twice", [](APPLET *a, HWND) {
         APPLETARGS args;
         int code = APPLETBeginCall(a, &args);
         // A non-zero code means the call cannot go on; it is handed back without reaching
         // APPLETEndCall.
         if (code != 0) return code;
         // The count is checked before the argument is fetched. A wrong count still goes on to
         // APPLETEndCall, with 0 as the value.
         int32_t r = APPLETCheckCount(a, &args, 1, 1) ? 2 * APPLETIntArgument(a, &args, 0, 0) : 0;
         return APPLETEndCall(a, &args, r);
       }},
      {nullptr, nullptr},
  };
  // Must come before the table is added: the name has to be unknown (8) first, or the later
  // success would prove nothing.
  Check({"twice(4)", 8, 0, ""});
  EXPECT_EQ(APPLETAddFunctions(extra), 1);
  // Adding the same table again is accepted as well.
  EXPECT_EQ(APPLETAddFunctions(extra), 1);
  // Names match in any case, and the inner call is evaluated first: add(1,3) gives 4, doubled to
  // 8.
  Check({"TWICE(add(1,3))", -1, -1, "ret=8"});
  EXPECT_NE(APPLETFindFunction("add", 3), nullptr);
  // The length bounds the name and the whole name must match: neither a shorter nor a longer one
  // finds "add".
  EXPECT_EQ(APPLETFindFunction("ad", 2), nullptr);
  EXPECT_EQ(APPLETFindFunction("addx", 4), nullptr);
  EXPECT_EQ(APPLETExecuteFunction(&applet, window, "nosuch"), APPLET_ENOFUNCTION);
  EXPECT_EQ(applet.errorCode, APPLET_ENOFUNCTION);
}

}  // namespace
