// kvamake check: an applet script's start-up checks, then a headless run of
// it as the one block of a show, played by the player's own saving mode in
// virtual time, with how it ended, its final variables and a line trace.
#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "kvamake.h"

namespace CLI {
class App;
}

namespace kvamake {

struct CheckOptions {
  fs::path script;
  uint64_t runMs = 10000;             // virtual time the run may take
  uint64_t realLimitMs = 60000;       // real time after which the run counts as stalled
  bool trace = false, vars = false, json = false;
  std::vector<std::string> pictures;  // "N=FILE": picture objects of the applet block
  std::vector<std::string> sounds;    // "N=FILE": sound objects (any sound a build takes)
};

// One variable of the applet when it stopped.
struct CheckVariable {
  std::string name;  // the packed name: up to four characters
  enum Kind { Integer, Text, Array } kind = Integer;
  int32_t integer = 0;
  std::string text;  // cp1252, without the end mark
  std::vector<int32_t> elements;
};

struct CheckResult {
  std::string result = "timeout";  // "ok", "end", "timeout", "stalled" or "error"
  int code = 0;                    // the error code; -1 after end(); 0 otherwise
  std::string message = "Ok";      // the error's message
  int line = 0;                    // 1-based source line of an error; 0: none
  std::string file;                // the script, as named, for an error
  std::string function;            // the built-in that stopped with the error; empty: none
  std::vector<CheckVariable> vars;
};

// Called with each line as it starts to run: its 1-based number and its
// raw text (cp1252).
using CheckTraceFn = void (*)(void *context, int line, const std::string &text);

// Checks and runs the script. Throws Failure when a file cannot be read or
// imported; UsageFailure (render.h) for a malformed N=FILE option.
CheckResult CheckScript(const CheckOptions &o, CheckTraceFn trace = nullptr, void *context = nullptr);

// The result as text ("ok", "end", "timeout", `stalled "MESSAGE"`, or
// `error CODE "MESSAGE" at FILE:N in FUNCTION`) followed, with --vars, by one "NAME = VALUE" line per variable;
// or, with --json, as one object {"result", "code", "message", "line", "function", "vars"}.
void WriteCheckResult(std::ostream &out, const CheckResult &r, bool vars, bool json);

// The option texts of the `check` subcommand.
struct CheckArguments {
  std::string script, run = "10";
  bool trace = false, vars = false, json = false;
  std::vector<std::string> pictures, sounds;
};

// Adds the `check` subcommand to kvamake's command line.
void DescribeCheck(CLI::App &app, CheckArguments &a);

// Runs `check`: what a reading of the script finds (LintScript) on `err`,
// the trace (with --trace) and the result on `out` (the trace on `err` with
// --json, so that `out` holds only the object). Exit status 0 for ok, end,
// timeout and stalled, 1 for an error of the run or of the reading. Throws
// UsageFailure for bad options and Failure for unreadable files.
int RunCheck(const CheckArguments &a, std::ostream &out, std::ostream &err);

}  // namespace kvamake
