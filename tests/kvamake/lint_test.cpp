// The reading of applet scripts before they run: what it reports for each
// kind of mistake, that its list of built-ins is the interpreter's, and that
// `build` stops on an error and `check` names the file and the built-in.
#include <gtest/gtest.h>

#include <cstring>

#include "applet/applet.h"
#include "applet/builtins.h"
#include "appletgfx/appletgfx.h"
#include "fixtures.h"
#include "lint.h"
#include "showfile/blocks.h"
#include "showfile/format.h"
#include "sound/sound.h"

namespace {

using fixtures::TempDir;

// The problems of a script as ProblemText lines of the file "s.kva".
std::vector<std::string> Problems(const std::string &script) {
  std::vector<std::string> lines;
  for (const kvamake::ScriptProblem &p : kvamake::LintScript(script)) lines.push_back(kvamake::ProblemText("s.kva", p));
  return lines;
}

TEST(Lint, ReportsEachKindOfMistake) {
  struct Case {
    const char *name;
    std::string script;
    std::vector<std::string> problems;  // exactly these, in order
  };
  const Case cases[] = {
      {"clean script", "declareint(@x,2)\r\n:top\r\n@x=add(@x,1) ; a comment\r\nif(islessthan(@x,9),:top)\r\n", {}},
      {"misspelled built-in",
       "pirnt(\"hi\")\r\n",
       {"s.kva:1: error 8: there is no built-in 'pirnt' (did you mean 'print'?)"}},
      {"nothing like a built-in", "frobnicate(1)\r\n", {"s.kva:1: error 8: there is no built-in 'frobnicate'"}},
      {"built-in names are not case-sensitive", "ClearScreen()\r\n", {}},
      {"too few arguments",
       "setfont(\"Arial\",20,0,0)\r\n",
       {"s.kva:1: error 11: takes 5 arguments, given 4 (in setfont)"}},
      {"too many, nested", "print(add(1,2,3))\r\n", {"s.kva:1: error 11: takes 2 arguments, given 3 (in add)"}},
      {"one or two", "inc()\r\n", {"s.kva:1: error 11: takes 1 or 2 arguments, given 0 (in inc)"}},
      {"infix operator",
       "declareint(@x)\r\n@x = 3 + 4\r\n",
       {"s.kva:2: warning: text after a complete expression is ignored: '+4' after 3 (there are no operators: use "
        "add(), sub(), mul(), div())"}},
      {"two calls on a line",
       "print(\"a\") print(\"b\")\r\n",
       {"s.kva:1: warning: text after a complete expression is ignored: 'print(\"b\")'"}},
      {"names alike in four characters",
       "declareint(@counter)\r\ndeclareint(@count2)\r\n",
       {"s.kva:2: warning: '@count2' and '@counter' are the same name: only the first four characters count"}},
      {"a text and a number of one name",
       "declareint(@name)\r\ndeclarestring($names)\r\n",
       {"s.kva:2: warning: '$names' and '@name' are the same name: only the first four characters count"}},
      {"semicolon inside quotes",
       "print(\"a;b\")\r\n",
       {"s.kva:1: warning: a ';' inside quotes starts a comment all the same (write \\; for a semicolon)",
        "s.kva:1: error 5: the quoted text has no closing quote: the ';' inside it ends the line (in print)"}},
      {"escaped semicolon", "print(\"a\\;b\")\r\n", {}},
      {"missing label",
       ":loop\r\ngoto(:lop)\r\n",
       {"s.kva:2: error 14: there is no label ':lop' (did you mean ':loop'?)"}},
      {"missing closing bracket",
       "print(add(1,2)\r\n",
       {"s.kva:1: error 5: the ')' that closes print( is missing (in print)"}},
      {"a name with an operator in it",
       "declareint(@x)\r\nprint(@x+1)\r\n",
       {"s.kva:2: warning: '@x+1' is read as one name (there are no operators: use add(), sub(), isequal(), ...) "
        "(in print)"}},
      {"text into an integer",
       "declareint(@x)\r\n@x=\"seven\"\r\n",
       {"s.kva:2: error 10: '=' gives integer variables whole numbers only (texts: strcpy, arrays: setarrayvalue)"}},
      {"text variable with =",
       "declarestring($s)\r\n$s=\"x\"\r\n",
       {"s.kva:2: warning: '=' assigns integer variables only: this line does nothing (use strcpy)"}},
      {"a word that is no value",
       "print(hello)\r\n",
       {"s.kva:1: error 5: 'hello' is neither a value nor a call (a value starts with a digit, -, \", @, $, & or :) "
        "(in print)"}},
      {"line numbers of the file", "; one\r\n\r\nfoo()\r\n", {"s.kva:3: error 8: there is no built-in 'foo'"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Problems(c.script), c.problems);
  }
}

// The reading knows exactly the interpreter's 102 built-ins, each with the
// numbers of arguments the interpreter takes: one fewer or one more is
// error 11 when the call runs.
class LintBuiltins : public ::testing::Test {
 protected:
  void SetUp() override {
    APPLETAddGraphicsFunctions();
    APPLETAddSoundFunctions();
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "KvaLintTestWindow";
    RegisterClassA(&wc);
    window = CreateWindowExA(0, wc.lpszClassName, "lint", WS_POPUP, 0, 0, 64, 48, nullptr, nullptr, wc.hInstance,
                             nullptr);
    ASSERT_NE(window, nullptr);
    script = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 4);
    std::memset(&block, 0, sizeof block);
    block.blockType = TAG_APPL;
    block.data = script;
  }
  void TearDown() override {
    APPLETFreeApplet(&applet);
    if (script) GlobalFree(script);
    if (window) DestroyWindow(window);
  }

  // The error code of 'line' run in a fresh applet.
  int Run(const std::string &line) {
    APPLETFreeApplet(&applet);
    if (!APPLETInitApplet(&applet, window, &block, 0, APPLET_MINSTACK, nullptr, 0, nullptr, 0)) return -100;
    std::vector<char> clean(line.size() + 1);
    APPLETCleanLine(clean.data(), line.c_str());
    return APPLETInterpretLine(&applet, window, clean.data());
  }

  HWND window = nullptr;
  HGLOBAL script = nullptr;
  BLOCK block;
  APPLET applet = {};
};

std::string CallWith(const char *name, int count) {
  std::string call = std::string(name) + "(";
  for (int i = 0; i < count; i++) call += i ? ",1" : "1";
  return call + ")";
}

TEST_F(LintBuiltins, AreTheInterpretersWithTheirCounts) {
  size_t rows = 0;
  for (int f = 0; function[f]; ++f)
    for (const APPLETFUNCTION *r = function[f]; r->name; ++r) ++rows;
  EXPECT_EQ(rows, 102u);
  EXPECT_EQ(kvamake::Builtins().size(), rows);
  for (const kvamake::BuiltinArity &b : kvamake::Builtins()) {
    SCOPED_TRACE(b.name);
    EXPECT_NE(APPLETFindFunction(b.name, std::strlen(b.name)), nullptr);
    if (b.least > 0) {
      EXPECT_EQ(Run(CallWith(b.name, b.least - 1)), APPLET_EARGCOUNT);
    }
    if (b.most != kvamake::kAnyCount) {
      // These two pop the stack all the same, and its being empty is the
      // error they end with.
      bool pops = !std::strcmp(b.name, "return") || !std::strcmp(b.name, "restoregraphicstate");
      EXPECT_EQ(Run(CallWith(b.name, b.most + 1)), pops ? APPLET_ESTACK : APPLET_EARGCOUNT);
    }
  }
}

TEST(Lint, BuildStopsOnAnErrorAndShowsTheWarnings) {
  TempDir dir;
  fixtures::WriteText(dir / "show.toml", "[[block]]\nkind = \"applet\"\nscript = \"a.kva\"\n");
  fixtures::WriteText(dir / "a.kva", "declareint(@x)\n@x = 3 + 4\nsetfont(\"Arial\",20)\n");
  fixtures::Result r = fixtures::Kvamake({"build", (dir / "show.toml").string(), "-o", (dir / "out").string()});
  EXPECT_EQ(r.code, 1);
  const std::string script = (dir / "a.kva").string();
  EXPECT_NE(r.err.find("kvamake: " + script + ":2: warning: text after a complete expression is ignored"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find(script + ":3: error 11: takes 5 arguments, given 2 (in setfont)"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "out"));
}

TEST(Lint, CheckNamesTheFileAndTheBuiltInThatFailed) {
  struct Case {
    const char *script;
    std::string out;  // after "error " ... " at FILE:"
  };
  const Case cases[] = {
      {"declareint(@x)\ndeclareint(@x)\n", "3 \"Variable previously declared\" at %:2 in declareint\n"},
      {"print(1)\nstrlen($none)\n", "9 \"Variable not declared\" at %:2 in strlen\n"},
      {"sleep(5)\nclearscreen(1,2)\n", "11 \"Incorrect number of arguments\" at %:2 in clearscreen\n"},
  };
  TempDir dir;
  const std::string file = (dir / "s.kva").string();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.script);
    fixtures::WriteText(dir / "s.kva", c.script);
    fixtures::Result r = fixtures::Kvamake({"check", file});
    EXPECT_EQ(r.code, 1);
    std::string expected = "error " + c.out;
    expected.replace(expected.find('%'), 1, file);
    EXPECT_EQ(r.out, expected);
  }
}

}  // namespace
