// kvamake's reading of an applet script before it runs: the errors that
// would stop the applet when their line runs, and warnings for lines that
// run without an error but do not do what they seem to.
#pragma once
#include <iosfwd>
#include <string>
#include <vector>

#include "kvamake.h"

namespace kvamake {

// One line as the interpreter splits the script, with the line of the file
// it comes from (a line cut after 2048 characters goes on as a line of its
// own, from the same file line).
struct ScriptLine {
  std::string text;  // raw, without its CR LF
  int sourceLine;    // 1-based
};

// The interpreter's lines of a script as stored (cp1252, CR LF).
std::vector<ScriptLine> SplitScript(const std::string &script);

struct ScriptProblem {
  int line = 0;          // 1-based file line
  bool error = false;    // an error stops the applet; a warning does not
  int code = 0;          // for an error: the applet error number it stops with
  std::string function;  // the built-in it concerns, or empty
  std::string message;
};

// Every problem of the script (cp1252, as stored), in line order.
std::vector<ScriptProblem> LintScript(const std::string &script);

// "error CODE: MESSAGE" or "warning: MESSAGE", with " (in FUNCTION)" when
// a built-in is concerned.
std::string ProblemBody(const ScriptProblem &p);

// "FILE:LINE: " and the body.
std::string ProblemText(const std::string &file, const ScriptProblem &p);

// The closest built-in name to 'name' (a misspelling), or empty when none
// is close enough to suggest.
std::string SuggestBuiltin(const std::string &name);

// A built-in of the applet language and the numbers of arguments it takes
// (most: kAnyCount for any number).
struct BuiltinArity {
  const char *name;
  int least, most;
};
constexpr int kAnyCount = 1 << 30;

// Every built-in, as the reading knows them.
const std::vector<BuiltinArity> &Builtins();

// Reads the manifest's applet scripts and lints each, as `build` does
// before it builds: the warnings go to 'err' ("kvamake: FILE:LINE: warning:
// ..."); the first error throws Failure (the script, its line).
void CheckAppletScripts(const Manifest &m, std::ostream &err);

}  // namespace kvamake
