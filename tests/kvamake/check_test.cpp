// kvamake check: scripts run by the player's own saving mode, the way they
// end and the source line of their errors; the command line's text, JSON,
// variable listing and trace.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>

#include "check.h"
#include "cli.h"
#include "fixtures.h"

namespace {

using fixtures::TempDir;

struct ScriptCase {
  const char *name;
  std::string script;
  const char *result;
  int code;
  int line;  // 0: none
};

// A comment of 2100 characters that the interpreter reads as two lines,
// both comments.
std::string LongComment() { return ";" + std::string(2047, 'x') + ";" + std::string(51, 'y') + "\n"; }

// How scripts end, and which line an error names: the line of the file that
// was running (blank and comment lines, CR LF endings and a line the
// interpreter cuts in two count as the file has them).
TEST(Check, ReportsHowTheScriptEnded) {
  const ScriptCase cases[] = {
      {"runs past its end", "declareint(@x,5)\n@x=add(@x,1)\n", "ok", 0, 0},
      {"end", "declareint(@x)\nend()\n@x=1\n", "end", -1, 0},
      {"runtime error", "; divide\n\ndiv(1,0)\n", "error", 12, 3},
      {"crlf", "declareint(@x)\r\n\r\nnosuch(1)\r\n", "error", 8, 3},
      {"after a cut line", "declareint(@x)\n" + LongComment() + "div(1,0)\n", "error", 12, 3},
      {"declared twice", "declareint(@x)\ndeclareint(@x)\n", "error", 3, 2},
      {"undeclared", "\n@y=1\n", "error", 9, 2},
      {"error inside a loop", ":top\ndeclareint(@n)\ngoto(:top)\n", "error", 3, 2},
      {"label declared twice", ":loop1\n\n:loop2\n", "error", 13, 3},
      {"empty label", "declareint(@x)\n:\n", "error", 4, 2},
      {"busy loop", ":top\ngoto(:top)\n", "timeout", 0, 0},
      {"sleeps", ":top\nsleep(100)\ngoto(:top)\n", "timeout", 0, 0},
  };
  TempDir dir;
  for (const ScriptCase &c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::WriteText(dir / "s.kva", c.script);
    kvamake::CheckOptions o;
    o.script = dir / "s.kva";
    o.runMs = 1000;
    kvamake::CheckResult r = kvamake::CheckScript(o);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.line, c.line);
  }
}

// The variables of the script itself (the user and organisation names come
// from the account and are left out of the comparisons). Names are packed
// to their first four characters.
const char kVarsScript[] =
    "declareint(@count,2)\n"
    "@count=mul(@count,21)\n"
    "declarestring($name,\"a \\034b\\034\")\n"
    "declarearray(&list,3)\n"
    "setarrayvalue(&list,2,-7)\n"
    "div(@count,0)\n";

TEST(Check, TextAndVariables) {
  TempDir dir;
  fixtures::WriteText(dir / "v.kva", kVarsScript);
  fixtures::Result r = fixtures::Kvamake({"check", (dir / "v.kva").string(), "--vars"});
  EXPECT_EQ(r.code, 1) << "an error of the script";
  EXPECT_EQ(r.err, "");
  std::istringstream lines(r.out);
  std::string first;
  std::getline(lines, first);
  EXPECT_EQ(first, "error 12 \"Attempt to divide by zero\" at " + (dir / "v.kva").string() + ":6 in div");
  EXPECT_NE(r.out.find("\ncoun = 42\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nname = \"a \\\"b\\\"\"\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nlist = [0, 0, -7]\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n_OWN = \""), std::string::npos) << r.out;
}

TEST(Check, JsonObject) {
  TempDir dir;
  fixtures::WriteText(dir / "v.kva", kVarsScript);
  fixtures::Result r = fixtures::Kvamake({"check", (dir / "v.kva").string(), "--json"});
  EXPECT_EQ(r.code, 1);
  const std::string head = "{\"result\": \"error\", \"code\": 12, \"message\": \"Attempt to divide by zero\", "
                           "\"line\": 6, \"function\": \"div\", \"vars\": {\"_OWN\": \"";
  EXPECT_EQ(r.out.substr(0, head.size()), head) << r.out;
  EXPECT_NE(r.out.find(", \"coun\": 42, \"name\": \"a \\\"b\\\"\", \"list\": [0, 0, -7]}}\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line";

  fixtures::WriteText(dir / "ok.kva", "declareint(@x)\n");
  r = fixtures::Kvamake({"check", (dir / "ok.kva").string(), "--json"});
  EXPECT_EQ(r.code, 0);
  const std::string ok =
      "{\"result\": \"ok\", \"code\": 0, \"message\": \"Ok\", \"line\": null, \"function\": null, \"vars\": {";
  EXPECT_EQ(r.out.substr(0, ok.size()), ok);
}

TEST(Check, TraceShowsEachLineAsItRuns) {
  TempDir dir;
  fixtures::WriteText(dir / "t.kva", "declareint(@i)\n:again\n@i=add(@i,1)\nif(islessthan(@i,2),:again)\n");
  fixtures::Result r = fixtures::Kvamake({"check", (dir / "t.kva").string(), "--trace"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out,
            "1: declareint(@i)\n2: :again\n3: @i=add(@i,1)\n4: if(islessthan(@i,2),:again)\n"
            "2: :again\n3: @i=add(@i,1)\n4: if(islessthan(@i,2),:again)\nok\n");
  r = fixtures::Kvamake({"check", (dir / "t.kva").string(), "--trace", "--json"});
  EXPECT_EQ(r.err.substr(0, 18), "1: declareint(@i)\n") << "with --json the trace goes to stderr";
  EXPECT_EQ(r.out.substr(0, 16), "{\"result\": \"ok\",");
}

TEST(Check, RunTimeLimit) {
  TempDir dir;
  fixtures::WriteText(dir / "s.kva", "sleep(1500)\n");
  EXPECT_EQ(fixtures::Kvamake({"check", (dir / "s.kva").string(), "--run", "1"}).out, "timeout\n");
  EXPECT_EQ(fixtures::Kvamake({"check", (dir / "s.kva").string(), "--run", "2"}).out, "ok\n");
  EXPECT_EQ(fixtures::Kvamake({"check", (dir / "s.kva").string()}).out, "ok\n") << "10 seconds by default";
}

// The real-time guard is not the run's own time: a run it stops is
// "stalled", with a message saying so, in text and in JSON.
TEST(Check, RealTimeGuardReportsAStall) {
  TempDir dir;
  fixtures::WriteText(dir / "s.kva", ":top\ngoto(:top)\n");
  kvamake::CheckOptions o;
  o.script = dir / "s.kva";
  o.runMs = uint64_t(1) << 40;  // far more virtual time than the guard allows
  o.realLimitMs = 300;
  kvamake::CheckResult r = kvamake::CheckScript(o);
  EXPECT_EQ(r.result, "stalled");
  EXPECT_NE(r.message.find("300 ms of real time"), std::string::npos) << r.message;
  std::ostringstream text, json;
  kvamake::WriteCheckResult(text, r, false, false);
  kvamake::WriteCheckResult(json, r, false, true);
  EXPECT_EQ(text.str(), "stalled \"" + r.message + "\"\n");
  EXPECT_EQ(json.str().substr(0, 21), "{\"result\": \"stalled\",");
}

// Scripts that would take all the memory there is stop at the applet's
// budget with error 2; the real command stays well under 1 GiB.
TEST(Check, MemoryHungryScriptsStopAtTheBudget) {
  struct HungryCase {
    const char *name;
    std::string script;
    std::string out;
  };
  TempDir dir;
  const std::string at = "error 2 \"Error allocating memory\" at " + (dir / "s.kva").string() + ":";
  const HungryCase cases[] = {
      {"doubling text", "declarestring($s,\"abcdefgh\")\n:top\nstrcat($s,$s)\ngoto(:top)\n", at + "3 in strcat\n"},
      {"piled screens",
       ":top\nsavescreenarea(0,0,getscreenwidth(),getscreendepth())\n"
       "savescreenarea(0,0,getscreenwidth(),getscreendepth())\n"
       "savescreenarea(0,0,getscreenwidth(),getscreendepth())\ngoto(:top)\n",
       at},
      // Each size a font of its own, kept by a saved state, its glyphs drawn.
      {"fonts of changing sizes",
       "declareint(@i,16)\n:top\nsetfont(\"Arial\",@i,1,1,0)\n"
       "print(\"ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz 0123456789 !?@#%&*()[]{}\")\n"
       "savegraphicstate()\ninc(@i)\ngoto(:top)\n",
       at},
      // 64 MiB of line ends laid out and drawn, then 128 MiB of them
      // printed, before the text outgrows the budget.
      {"texts laid out whole",
       "declarestring($s,\"\\n\")\ndeclareint(@i)\n:grow\nstrcat($s,$s)\ninc(@i)\n"
       "if(islessthan(@i,25),:grow)\nparagraphtext($s,0,0,600,0)\nstrcat($s,$s)\nprint($s)\nstrcat($s,$s)\n",
       at + "10 in strcat\n"},
  };
  for (const HungryCase &c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::WriteText(dir / "s.kva", c.script);
    long peak = 0;
    EXPECT_EQ(fixtures::RunKvamakeProgram({"check", (dir / "s.kva").string()}, dir / "out.txt", &peak), 1);
    const auto written = fixtures::Read(dir / "out.txt");
    const std::string out(written.begin(), written.end());
    EXPECT_EQ(out.substr(0, c.out.size()), c.out);
    EXPECT_LT(peak, 640L * 1024) << "peak KiB";  // budget 256 MiB, and the run's own needs
  }
}

TEST(Check, BadOptionsAndFiles) {
  TempDir dir;
  fixtures::WriteText(dir / "s.kva", "declareint(@x)\n");
  fixtures::WriteText(dir / "not.png", "not a picture");
  const std::string script = (dir / "s.kva").string();
  struct Case {
    std::vector<std::string> args;
    int status;
    const char *says;
  } cases[] = {
      {{"check", script, "--run", "0"}, 2, "--run"},
      {{"check", script, "--run", "soon"}, 2, "--run"},
      {{"check", script, "--pictures", "x=a.png"}, 2, "--pictures"},
      {{"check", script, "--pictures", "0=a.png"}, 2, "--pictures"},
      {{"check", script, "--sounds", "1=a.wav", "1=b.wav"}, 2, "given twice"},
      {{"check", (dir / "missing.kva").string()}, 1, "missing.kva"},
      {{"check", script, "--pictures", "1=" + (dir / "not.png").string()}, 1, "not.png"},
      {{"check", script, "--sounds", "1=" + (dir / "not.png").string()}, 1, "not a WAV"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args.back());
    fixtures::Result r = fixtures::Kvamake(c.args);
    EXPECT_EQ(r.code, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("kvamake: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

// The applet block carries the pictures given: object 1 is there with its
// size and depth, object 2 is not.
TEST(Check, PictureObjectsReachTheApplet) {
  TempDir dir;
  fixtures::Write(dir / "ball.png", fixtures::Png(3, 2, kvamake::Bytes(24, 255)));
  fixtures::WriteText(dir / "s.kva",
                      "declareint(@w)\ndeclareint(@h)\ndeclareint(@b)\ndeclareint(@x)\n"
                      "getpicturedimensions(1,@w,@h,@b)\ngetpicturedimensions(2,@x,@x,@x)\n");
  kvamake::CheckOptions o;
  o.script = dir / "s.kva";
  o.pictures = {"1=" + (dir / "ball.png").string()};
  kvamake::CheckResult r = kvamake::CheckScript(o);
  if (r.code == 8) GTEST_SKIP() << "getpicturedimensions is not in the interpreter yet";
  EXPECT_EQ(r.result, "error");
  EXPECT_EQ(r.code, 16);
  EXPECT_EQ(r.line, 6);
  std::map<std::string, int32_t> values;
  for (const kvamake::CheckVariable &v : r.vars) values[v.name] = v.integer;
  EXPECT_EQ(values["w"], 3);
  EXPECT_EQ(values["h"], 2);
  EXPECT_EQ(values["b"], 24);
}

}  // namespace
