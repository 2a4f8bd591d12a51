// The language: line taking and cleaning, statements, expressions, the
// variable and label tables and the value stack.
#include <string>

#include "applet/fixture.h"

namespace {

// Tests the language from the bottom up: first the helpers that take a line from the script, clean
// it and cut out names and arguments, called directly on plain strings, then whole scripts run
// through the fixture's Check. The later tests go below that level again and call the stack,
// variable and label functions on a started applet. Those calls leave their code in
// applet.errorCode, which the tests set back to 0 before going on.
TEST(AppletCleanLine, Table) {
  // Cleaning drops blanks outside quotes, keeps them inside, and turns the closing quote into byte
  // 1. A semicolon starts a comment even inside quotes unless a backslash precedes it. Three
  // digits after a backslash are a decimal byte, so \065 is A, and \n becomes CR LF; \001, \300
  // and the lone \7 vanish. An escaped quote still closes the text, which is why the blank in "c
  // d" is removed.
  struct {
    const char *raw, *clean;
  } cases[] = {
      {"add( 1 ,\t2 )\r", "add(1,2)"},
      {"print(\"a b\t\")", "print(\"a b\t\x01)"},
      {"strlen(\"a;b\")", "strlen(\"a"},
      {"strlen(\"a\\;b\")", "strlen(\"a;b\x01)"},
      {"x(\"\\065\\n\\\\\\001\\300\\7x\")", "x(\"A\r\n\\x\x01)"},
      {"x(\"\\N\\q\")", "x(\"\r\nq\x01)"},
      {"\"ab\\\"c d", "\"ab\x01" "cd"},
      {"\"abc\\", "\"abc"},
      {"a\\b ; comment", "a\\b"},
      {"s(\"\xe4\") \xe4", "s(\"\xe4\x01)\xe4"},
      {"", ""},
  };
  for (const auto &c : cases) {
    char out[APPLET_MAXLINE + 1];
    EXPECT_EQ(APPLETCleanLine(out, c.raw), 1);
    EXPECT_STREQ(out, c.clean) << c.raw;
  }
}

TEST(AppletGetLine, SplitsAtLineFeedAndLength) {
  // A line takes at most 2048 characters, so the 2100 come back as 2048 and 52.
  std::string text = "ab\n" + std::string(2100, 'x') + "\nc";
  char line[APPLET_MAXLINE + 1];
  const char *p = APPLETGetLine(line, text.c_str());
  EXPECT_STREQ(line, "ab");
  p = APPLETGetLine(line, p);
  EXPECT_EQ(std::string(line), std::string(2048, 'x'));
  p = APPLETGetLine(line, p);
  EXPECT_EQ(std::string(line), std::string(52, 'x'));
  p = APPLETGetLine(line, p);
  EXPECT_STREQ(line, "c");
  EXPECT_EQ(APPLETGetLine(line, p), nullptr);

  // If the line feed were not taken along with the full line, an empty line would appear before
  // "z" and shift every later line number.
  std::string exact = std::string(2048, 'y') + "\nz";  // a full line keeps its line feed
  p = APPLETGetLine(line, exact.c_str());
  EXPECT_EQ(std::string(line), std::string(2048, 'y'));
  p = APPLETGetLine(line, p);
  EXPECT_STREQ(line, "z");

  // Two line feeds in a row must yield an empty line, since blank lines count in the numbering.
  const char block[] = {'a', 'b', '\n', '\n', 'c', 'd'};  // no NUL: the end bounds it
  const char *end = block + sizeof block;
  p = APPLETTakeLine(line, block, end);
  EXPECT_STREQ(line, "ab");
  p = APPLETTakeLine(line, p, end);
  EXPECT_STREQ(line, "");
  p = APPLETTakeLine(line, p, end);
  EXPECT_STREQ(line, "cd");
  EXPECT_EQ(APPLETTakeLine(line, p, end), nullptr);
}

TEST(AppletValues, NamesAndTexts) {
  // A name packs its first four characters into 32 bits, the first in the lowest byte: a is 0x61
  // and b is 0x62, giving 0x6261. Case matters here, unlike in function names.
  EXPECT_EQ(APPLETMakeVariableName("count"), APPLETMakeVariableName("countdown"));
  EXPECT_NE(APPLETMakeVariableName("Count"), APPLETMakeVariableName("count"));
  EXPECT_EQ(APPLETMakeVariableName("ab"), 0x6261u);
  EXPECT_EQ(APPLETGetStringLength("abc\x01)"), 3);
  EXPECT_EQ(APPLETGetStringLength("abcd"), 4);
  char out[8];
  APPLETGetStringFromString(out, "xy\x01z");
  EXPECT_STREQ(out, "xy");
  const char *args = "ab,c)";
  // The returned pointer stands on the comma or bracket that ended the argument, so the caller
  // steps over it: the second call starts at args + 3.
  EXPECT_EQ(APPLETGetArgument(out, args), args + 2);
  EXPECT_STREQ(out, "ab");
  EXPECT_EQ(APPLETGetArgument(out, args + 3), args + 4);
  EXPECT_STREQ(out, "c");
}

class AppletLanguage : public AppletTest {};

// The carriage returns of the first row disappear in cleaning. An unescaped semicolon in a text
// cuts off its closing quote, hence the 5 for "a;b". In the last row A, CR, LF, the backslash and
// x are left, five characters.
TEST_F(AppletLanguage, Statements) {
  const ScriptCase cases[] = {
      {"declareint(@i)\r\ndo()\r\ninc(@i)\r\nwhile(islessthan(@i,10))\r\n", -1, -1, "@i=10|depth=0"},
      {"declareint(@x)\n@x5", 5, 1, "@x=0"},
      {"declareint(@x)\n@x=add(2,3)", -1, -1, "@x=5"},
      {"declareint(@x)\ndeclareint(@y,7)\n@x=@y", -1, -1, "@x=7"},
      // Table operations record the line after the running one.
      {"declareint(@x)\n@x=\"a\"", 10, 2, ""},
      {"@nope=1", 9, 1, ""},
      {"declareint(@x)\n@x=@nosuch", 9, 2, ""},
      {"declareint(@x)\n\n; only a comment\n:here\n@x=3", -1, -1, "@x=3"},
      {"declareint(@x)\ngoto(:skip)\n@x=1\n:skip\ninc(@x,5)", -1, -1, "@x=5"},
      {"\"unterminated", 5, 0, ""},
      {"7", -1, -1, "ret=7"},
      {"declarestring($s)\nstrlen(\"a;b\")", 5, 1, ""},
      {"declareint(@n)\n@n=strlen(\"a\\;b\")", -1, -1, "@n=3"},
      {"declareint(@n)\n@n=strlen(\"\\065\\n\\\\\\001\\300\\7x\")", -1, -1, "@n=5"},
  };
  for (const ScriptCase &c : cases) Check(c);
}

// Numbers are read up to the first non-digit and wrap: 4294967297 is 2^32 + 1 and gives 1, a lone
// minus 0. A failed call leaves its entries behind, so foo(1) ends at depth 2, the argument and
// one entry for the call.
TEST_F(AppletLanguage, Expressions) {
  const ScriptCase cases[] = {
      {"add(add(1,2),mul(3,4))", -1, -1, "ret=15|depth=0"},
      {"ADD(1,2)", -1, -1, "ret=3"},
      {"Add( 1 , 2 )", -1, -1, "ret=3"},
      {"add(1,2)garbage", -1, -1, "ret=3"},
      {"add(-,0)", -1, -1, "ret=0"},
      {"add(12ab,0)", -1, -1, "ret=12"},
      {"add(4294967297,0)", -1, -1, "ret=1"},
      {"add(-2147483648,0)", -1, -1, "ret=-2147483648"},
      {"foo(1)", 8, 0, "depth=2"},
      {"prin(1)", 8, 0, ""},
      {"add(1,2", 5, 0, ""},
      {"add(1,,2)", 5, 0, ""},
      {"add(1,)", 11, 0, ""},
      {"add()", 11, 0, ""},
      {"add(x,1)", 5, 0, ""},
      {"add(\"1\",2)", 4, 0, ""},
      {"declareint(@x)\nadd(@x,add(1,\"2\"))", 4, 1, ""},
      {"declareint(@x,1)\nadd(@y,1)", 9, 1, ""},
  };
  for (const ScriptCase &c : cases) Check(c);
}

TEST_F(AppletLanguage, LongLineCountsAsTwoLines) {
  std::string script = "declareint(@i)\n;" + std::string(2047, 'x') + "inc(@i)\ninc(@i)\ngoto(:nowhere)\n";
  Check({script.c_str(), 14, 4, "@i=2"});
}

TEST_F(AppletLanguage, DeepNestingRunsWithinOneLine) {
  // The statement has 3 + 1600 + 2 + 400 = 2005 characters and so still fits one line of 2048.
  std::string script = "declareint(@r)\n@r=";
  for (int i = 0; i < 400; ++i) script += "abs(";
  script += "-7";
  for (int i = 0; i < 400; ++i) script += ")";
  Check({script.c_str(), -1, -1, "@r=7|depth=0"});
  // The temporary string lives until Check returns, so passing its c_str() is valid.
  Check({std::string(2048, '(').c_str(), 5, 0, ""});
}

TEST_F(AppletLanguage, NestingBeyondAnyLineIsRefused) {
  ASSERT_TRUE(Start(""));
  std::string text;
  // 20000 characters can't come from a script line, so the text goes straight to the evaluator.
  for (int i = 0; i < 5000; ++i) text += "abs(";
  applet.currentLine = 1;
  EXPECT_EQ(APPLETEvaluateExpression(&applet, window, text.c_str()), nullptr);
  EXPECT_EQ(applet.errorCode, APPLET_ESTACK);
}

// Labels are collected while starting, so a bad one stops the script before its first line runs.
// loop1 and loop2 clash because both pack to "loop", and a bare colon gives an empty name.
TEST_F(AppletLanguage, StartFailures) {
  EXPECT_FALSE(Start(":loop1\n:loop2\n"));
  EXPECT_EQ(applet.errorCode, APPLET_ELABELDECLARED);
  EXPECT_STREQ(APPLETError(&applet), "Label previously declared");
  EXPECT_FALSE(Start("add(1,2)\n:\n"));
  EXPECT_EQ(applet.errorCode, APPLET_EVALUE);
  EXPECT_STREQ(APPLETError(&applet), "Inappropriate value");
  // No payload: the start fails without a code of its own.
  APPLETFreeApplet(&applet);
  BLOCK empty{};
  // The error text stays "Ok" here, so the return value is what tells a caller that the start
  // failed.
  EXPECT_EQ(APPLETInitApplet(&applet, window, &empty, 0, 0, nullptr, 0, nullptr, 0), 0);
  EXPECT_STREQ(APPLETError(&applet), "Ok");
  EXPECT_EQ(applet.valueStack, nullptr);
}

TEST_F(AppletLanguage, EmptyScriptStartsAndEndsAtOnce) {
  ASSERT_TRUE(Start(""));
  EXPECT_EQ(applet.lineCount, 0);
  EXPECT_EQ(APPLETProcessLine(&applet, window), -1);
  EXPECT_EQ(applet.errorCode, 0);
}

TEST_F(AppletLanguage, ScriptWithoutNulIsReadWithinItsBlock) {
  const char script[] = "declareint(@x,5)\ninc(@x)";
  // Leaves the NUL out; the last line then ends where the block does.
  ASSERT_TRUE(Start(script, sizeof script - 1, 0));
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(Int("x"), 6);
}

TEST_F(AppletLanguage, EndOfScriptAndErrorTexts) {
  ASSERT_TRUE(Start("add(1,2)\nadd(3,4)"));
  EXPECT_EQ(APPLETProcessLine(&applet, window), 0);
  EXPECT_EQ(APPLETProcessLine(&applet, window), 0);
  EXPECT_EQ(APPLETProcessLine(&applet, window), -1);
  EXPECT_EQ(applet.errorCode, 0);
  EXPECT_STREQ(APPLETError(&applet), "Ok");
  Check({"div(1,0)", 12, 0, ""});
  EXPECT_STREQ(APPLETError(&applet), "Attempt to divide by zero");
  // end() finishes with -1 like running off the script, but the error text afterwards differs from
  // "Ok".
  Check({"end()", -1, kAnyLine, ""});
  EXPECT_STREQ(APPLETError(&applet), "Unknown error");
}

// Closes the window between taking the arguments and handing back the value, so the evaluator
// finds it gone in the middle of an expression.
int DestroyTheWindow(APPLET *applet, HWND window) {
  APPLETARGS args;
  int code = APPLETBeginCall(applet, &args);
  if (code != 0) return code;
  DestroyWindow(window);
  return APPLETEndCall(applet, &args, 1);
}

TEST_F(AppletLanguage, WindowGoneTerminates) {
  ASSERT_TRUE(Start("add(1,2)"));
  DestroyWindow(window);
  EXPECT_EQ(APPLETProcessLine(&applet, window), APPLET_ETERMINATED);
  // A built-in that closes the window stops the line after its own value.
  static const APPLETFUNCTION closing[] = {{"closewindow", DestroyTheWindow}, {nullptr, nullptr}};
  ASSERT_EQ(APPLETAddFunctions(closing), 1);
  window = nullptr;
  // Makes a new window for the second half; the old applet is released by the next Start.
  SetUp();
  ASSERT_TRUE(Start("add(1,add(closewindow(),2))"));
  EXPECT_EQ(APPLETProcessLine(&applet, window), APPLET_ETERMINATED);
  EXPECT_EQ(applet.stackDepth, 2);  // 1 and the closing call's result
  // The script has already destroyed this window; null keeps TearDown from doing it again.
  window = nullptr;
}

// A stack size of 0 selects 8192 entries, of which 8191 can be used. Popping an empty stack must
// fail without taking the depth below 0.
TEST_F(AppletLanguage, StackHoldsCapacityLessOne) {
  ASSERT_TRUE(Start(""));
  EXPECT_EQ(applet.stackCapacity, 8192);
  VALUE v, out;
  APPLETMakeValue(&v, VF_INTEGER, 1, 0);
  EXPECT_EQ(APPLETPop(&applet, &out), APPLET_ESTACK);
  EXPECT_EQ(applet.stackDepth, 0);
  applet.errorCode = 0;
  for (int i = 0; i < 8191; ++i) ASSERT_EQ(APPLETPush(&applet, &v), 0) << i;
  EXPECT_EQ(APPLETPush(&applet, &v), APPLET_ESTACK);
  EXPECT_EQ(applet.stackDepth, 8191);
  ASSERT_TRUE(Start("", 10000));
  EXPECT_EQ(applet.stackCapacity, 10000);
}

TEST_F(AppletLanguage, CallNeedingTheLastStackEntryFails) {
  // 8188 loop starts leave room for the 'if' line; the last line's fourth
  // entry would be the 8192nd.
  Check({"declareint(@i)\n:l\ndo()\ninc(@i)\nif(islessthan(@i,8188),:l)\nadd(1,add(1,2))", 1, 5, "depth=8191"});
}

// After an assignment each variable must own its content: changing $b or &q later may not show in
// $a or &p. Arrays need equal lengths, and a text can be assigned to itself.
TEST_F(AppletLanguage, AssigningOwnedVariablesCopiesTheirContent) {
  const ScriptCase cases[] = {
      {"declarestring($a,\"one\")\ndeclarestring($b,\"two\")\n@a=@b\nstrcat($b,\"!\")", -1, -1,
       "$a=two|$b=two!"},
      {"declarestring($a,\"x\")\n@a=@a\nstrcat($a,$a)", -1, -1, "$a=xx"},
      {"declarearray(&p,3)\ndeclarearray(&q,3)\nsetarrayvalue(&q,1,9)\n@p=@q\nsetarrayvalue(&q,1,5)\n"
       "declareint(@r)\n@r=getarrayvalue(&p,1)",
       -1, -1, "@r=9"},
      {"declarearray(&p,3)\ndeclarearray(&q,4)\n@p=@q", 10, 3, ""},
      {"declarestring($s)\n@s=@_OWN", 10, 2, ""},
      {"@_OWN=@_ORG", -1, -1, ""},
  };
  for (const ScriptCase &c : cases) Check(c);
  // Reads what the last row left, so that row must stay last.
  EXPECT_EQ(Text("_OWN"), Text("_ORG"));
}

TEST_F(AppletLanguage, TablesRefuseRepeatsAndMissingNames) {
  ASSERT_TRUE(Start(":a\n:b"));
  EXPECT_EQ(applet.labelCount, 2);
  VALUE v;
  APPLETMakeValue(&v, VF_INTEGER, 1, APPLETMakeVariableName("a"));
  EXPECT_EQ(APPLETAddVariable(&applet, &v), 0);  // labels and variables do not clash
  EXPECT_EQ(APPLETAddVariable(&applet, &v), APPLET_EDECLARED);
  applet.errorCode = 0;
  APPLETMakeValue(&v, VF_INTEGER, 1, 0);
  EXPECT_EQ(APPLETAddVariable(&applet, &v), APPLET_EVALUE);
  applet.errorCode = 0;
  // Valid indexes end at variableCount - 1, so the count itself is the first one refused.
  EXPECT_EQ(APPLETGetVariable(&applet, &v, applet.variableCount), APPLET_EVALUE);
  applet.errorCode = 0;
  EXPECT_EQ(APPLETFindLabel(&applet, &v, APPLETMakeVariableName("b")), 0);
  // A label's value is its line, counted from 0.
  EXPECT_EQ(APPLETGetIntFromValue(&v), 1);
  EXPECT_EQ(APPLETFindLabel(&applet, &v, APPLETMakeVariableName("c")), APPLET_ENOLABEL);
}

}  // namespace
