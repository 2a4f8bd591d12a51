// kvamake check: runs an applet script's start-up (its labels) as the player
// does, then plays it as the one applet block of a show with the player's
// own saving mode, headless in virtual time, and reports how it ended.
#include "check.h"

#include <CLI/CLI.hpp>

#include <array>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <unistd.h>

#include "applet/applet.h"
#include "host/host.h"
#include "host/saver.h"
#include "appletgfx/appletgfx.h"
#include "import.h"
#include "lint.h"
#include "output.h"
#include "platform/posix/display/display.h"
#include "platform/posix/kernel/clock.h"
#include "platform/win32.h"
#include "render.h"
#include "saver.h"
#include "showfile/blocks.h"
#include "showfile/format.h"
#include "sound/sound.h"

namespace kvamake {

namespace {

// Virtual time an applet line costs: without it a script that never sleeps
// would run without time passing, and no run could time out.
constexpr unsigned kLinesPerMillisecond = 10;

// "N=FILE" objects of one kind; numbers 1 .. 16383, each once.
std::vector<ObjectEntry> ParseObjects(const std::vector<std::string> &items, const char *option) {
  std::vector<ObjectEntry> objects;
  std::set<uint32_t> seen;
  for (const std::string &item : items) {
    size_t eq = item.find('=');
    uint32_t number = 0;
    auto r = std::from_chars(item.data(), item.data() + (eq == std::string::npos ? 0 : eq), number);
    if (eq == std::string::npos || eq == 0 || r.ptr != item.data() + eq || r.ec != std::errc() || number < 1 ||
        number > 16383 || eq + 1 >= item.size())
      throw UsageFailure(std::string(option) + ": '" + item + "' is not N=FILE with N from 1 to 16383");
    if (!seen.insert(number).second)
      throw UsageFailure(std::string(option) + ": object " + std::to_string(number) + " is given twice");
    ObjectEntry o;
    o.number = number;
    o.file = item.substr(eq + 1);
    o.fileAt = Origin{o.file.string(), 0};
    objects.push_back(o);
  }
  return objects;
}

// The script as the show stores it: cp1252, line feeds made CR LF.
std::string StoredScript(const fs::path &path) {
  Bytes file = ReadWholeFile(path, Origin{path.string(), 0});
  return ToCp1252(std::string(file.begin(), file.end()), Origin{path.string(), 1}, true);
}

// The file line of interpreter line 'index' (0-based); 0 when out of range.
int SourceLineOf(const std::vector<ScriptLine> &lines, int32_t index) {
  return index >= 0 && size_t(index) < lines.size() ? lines[size_t(index)].sourceLine : 0;
}

std::string MessageOf(int code) {
  APPLET a;
  std::memset(&a, 0, sizeof a);
  a.errorCode = code;
  return APPLETError(&a);
}

// The file line of the first label the start-up refuses: an empty name,
// or a name that packs like an earlier one. 0 when there is none.
int RefusedLabelLine(const std::vector<ScriptLine> &lines) {
  std::set<uint32_t> names;
  for (const ScriptLine &line : lines) {
    std::vector<char> clean(line.text.size() + 1);
    APPLETCleanLine(clean.data(), line.text.c_str());
    if (clean[0] != ':') continue;
    if (clean[1] == '\0' || !names.insert(APPLETMakeVariableName(clean.data() + 1)).second) return line.sourceLine;
  }
  return 0;
}

// Starts the applet as the sequencer would; a result "error" when that
// fails, else a result "ok" (nothing to report).
CheckResult CheckStartUp(const std::string &script, const std::vector<ScriptLine> &lines) {
  CheckResult r;
  r.result = "ok";
  HGLOBAL text = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, script.size() + 1);
  char *p = text ? static_cast<char *>(GlobalLock(text)) : nullptr;
  if (!p) {
    if (text) GlobalFree(text);
    throw Failure("", 0, "out of memory");
  }
  std::memcpy(p, script.c_str(), script.size() + 1);
  GlobalUnlock(text);
  BLOCK block;
  std::memset(&block, 0, sizeof block);
  block.blockType = TAG_APPL;
  block.data = text;
  APPLET applet;
  std::memset(&applet, 0, sizeof applet);
  if (!APPLETInitApplet(&applet, nullptr, &block, 0, APPLET_MINSTACK, nullptr, 0, nullptr, 0)) {
    r.result = "error";
    r.code = applet.errorCode;
    r.message = APPLETError(&applet);
    r.line = (r.code == APPLET_ELABELDECLARED || r.code == APPLET_EVALUE) ? RefusedLabelLine(lines) : 0;
  }
  APPLETFreeApplet(&applet);
  GlobalFree(text);
  return r;
}

// The applet's variables as they are now.
std::vector<CheckVariable> ReadVariables(const APPLET *applet) {
  std::vector<CheckVariable> vars;
  for (int32_t i = 0; applet && applet->variables && i < applet->variableCount; ++i) {
    const VALUE &v = applet->variables[i];
    CheckVariable c;
    for (int b = 0; b < 4 && ((v.name >> (8 * b)) & 0xFF); ++b) c.name += static_cast<char>((v.name >> (8 * b)) & 0xFF);
    if (v.flags & VF_ARRAY) {
      c.kind = CheckVariable::Array;
      const auto *elements = reinterpret_cast<const int32_t *>(v.value);
      for (uint32_t k = 0; elements && k < (v.flags >> 16); ++k) c.elements.push_back(elements[k]);
    } else if (v.flags & (VF_STRINGVAR | VF_TEXT)) {
      c.kind = CheckVariable::Text;
      const char *text = reinterpret_cast<const char *>(v.value);
      if (text) c.text.assign(text, static_cast<size_t>(APPLETGetStringLength(text)));
    } else if (v.flags & VF_INTEGER) {
      c.integer = APPLETGetIntFromValue(&v);
    } else {
      continue;
    }
    vars.push_back(c);
  }
  return vars;
}

// The built-in that is running, to name it in an error. For the run each
// family of the table is replaced by a copy whose handlers note their row
// and call the real one; a handler that returns without an error clears
// the note, so after an error it names the built-in that failed (none when
// the error is the evaluator's own).
constexpr size_t kMaxRows = 160;
APPLETHANDLER realHandler[kMaxRows];
const char *rowName[kMaxRows];
int runningRow = -1;

template <size_t N>
int NotingHandler(APPLET *applet, HWND window) {
  runningRow = int(N);
  int code = realHandler[N](applet, window);
  if (code == 0) runningRow = -1;
  return code;
}

template <size_t... N>
constexpr std::array<APPLETHANDLER, sizeof...(N)> NotingHandlers(std::index_sequence<N...>) {
  return {NotingHandler<N>...};
}
constexpr std::array<APPLETHANDLER, kMaxRows> kNotingHandlers = NotingHandlers(std::make_index_sequence<kMaxRows>());

// Puts the noting copies in place of every family for its lifetime.
struct NotingTable {
  const APPLETFUNCTION *saved[APPLET_MAXFAMILIES + 1];
  std::vector<std::vector<APPLETFUNCTION>> copies;
  NotingTable() {
    APPLETAddGraphicsFunctions();
    APPLETAddSoundFunctions();
    std::memcpy(saved, ::function, sizeof saved);
    size_t row = 0;
    for (int f = 0; ::function[f]; ++f) {
      std::vector<APPLETFUNCTION> copy;
      for (const APPLETFUNCTION *r = ::function[f]; r->name; ++r) {
        if (row == kMaxRows) {
          copy.push_back(*r);
          continue;
        }
        realHandler[row] = r->handler;
        rowName[row] = r->name;
        copy.push_back(APPLETFUNCTION{r->name, kNotingHandlers[row++]});
      }
      copy.push_back(APPLETFUNCTION{nullptr, nullptr});
      copies.push_back(std::move(copy));
    }
    for (size_t f = 0; f < copies.size(); ++f) ::function[f] = copies[f].data();
  }
  ~NotingTable() { std::memcpy(::function, saved, sizeof saved); }
  NotingTable(const NotingTable &) = delete;
  NotingTable &operator=(const NotingTable &) = delete;
};

// The one run in progress: the hooks and alarms reach it through here.
struct CheckRun {
  CheckResult result;
  bool done = false;
  bool stalled = false;   // real time ran out
  int32_t lastLine = -1;  // index of the line that ran last
  unsigned linesRun = 0;
  const std::vector<ScriptLine> *lines = nullptr;
  CheckTraceFn trace = nullptr;
  void *context = nullptr;
};
CheckRun *theRun = nullptr;

void EndRun(HWND window) {
  if (window && IsWindow(window)) PostMessageA(window, WM_CLOSE, 0, 0);
}

void OnLine(const APPLET *, int32_t line) {
  CheckRun &run = *theRun;
  if (run.done) return;
  run.lastLine = line;
  runningRow = -1;
  if (run.trace && line >= 0 && size_t(line) < run.lines->size()) {
    const ScriptLine &l = (*run.lines)[size_t(line)];
    run.trace(run.context, l.sourceLine, l.text);
  }
  if (++run.linesRun % kLinesPerMillisecond == 0) KvaClockAdvance(1);
}

void OnFinished(HWND window, const APPLET *applet, int result) {
  CheckRun &run = *theRun;
  if (run.done) return;
  run.done = true;
  CheckResult &r = run.result;
  if (result == APPLET_ENDED && applet->errorCode == APPLET_ENDED) {
    r.result = "end";
    r.code = APPLET_ENDED;
    r.message = "Ended";
  } else if (result == APPLET_ENDED && applet->errorCode == 0) {
    r.result = "ok";
  } else {
    r.result = "error";
    r.code = applet->errorCode > 0 ? applet->errorCode : result;
    r.message = MessageOf(r.code);
    r.line = SourceLineOf(*run.lines, run.lastLine);
    if (runningRow >= 0) r.function = rowName[runningRow];
  }
  r.vars = ReadVariables(applet);
  EndRun(window);
}

// The run's time is up: what the applet holds now, then the saver closes.
void OnTimeout(void *) {
  CheckRun &run = *theRun;
  if (run.done) return;
  run.done = true;
  run.result.result = "timeout";
  if (hMainWindow && IsWindow(hMainWindow)) {
    BLOCKSET *set = LockBlockSet(hMainWindow);
    if (set) {
      run.result.vars = ReadVariables(set->applet);
      UnlockBlockSet(hMainWindow);
    }
  }
  EndRun(hMainWindow);
}

// A temporary saver file, removed when it goes.
struct TempSaver {
  fs::path path;
  TempSaver() {
    std::string t = (ScratchDirectory() / "kvamake-check-XXXXXX").string();
    int fd = mkstemp(t.data());
    if (fd < 0) throw Failure(t, 0, "cannot make a temporary file");
    close(fd);
    path = t;
  }
  ~TempSaver() {
    std::error_code ec;
    fs::remove(path, ec);
  }
};

// The one-block show: the script with its objects, imported as `build` does.
void WriteCheckSaver(const CheckOptions &o, const fs::path &out) {
  Manifest m;
  m.path = o.script;
  BlockEntry b;
  b.kind = BlockKind::Applet;
  b.at = Origin{o.script.string(), 0};
  b.applet.script = o.script;
  b.applet.scriptAt = Origin{o.script.string(), 0};
  b.applet.pictures = ParseObjects(o.pictures, "--pictures");
  b.applet.sounds = ParseObjects(o.sounds, "--sounds");
  m.blocks.push_back(b);
  BuildSaver(out, Bytes(16, 0), m);
}

// Plays the saver until the applet finishes or the time is up.
void PlayCheck(const fs::path &saver, const CheckOptions &o) {
  KvaDisplayConfigure(640, 480, 24, "headless");
  KvaClockSetVirtual(true);
  KvaClockSetEpoch(946684800);  // 2000-01-01 00:00:00 UTC, as render
  uint32_t alarm = KvaClockSetAlarm(o.runMs, OnTimeout, nullptr);
  std::mutex lock;
  std::condition_variable wake;
  bool finished = false;
  std::thread guard([&] {
    std::unique_lock<std::mutex> hold(lock);
    if (!wake.wait_for(hold, std::chrono::milliseconds(o.realLimitMs), [&] { return finished; })) {
      theRun->stalled = true;
      if (hMainWindow) PostMessageA(hMainWindow, WM_CLOSE, 0, 0);
    }
  });
  APPLETlinehook = OnLine;
  appletfinishedhook = OnFinished;
  RunPlayerOn(saver, 1);
  APPLETlinehook = nullptr;
  appletfinishedhook = nullptr;
  {
    std::lock_guard<std::mutex> hold(lock);
    finished = true;
  }
  wake.notify_all();
  guard.join();
  KvaClockCancelAlarm(alarm);
}

std::string JsonText(const std::string &cp1252) { return JsonString(FromCp1252(cp1252, false)); }

std::string ValueText(const CheckVariable &v, bool json) {
  switch (v.kind) {
    case CheckVariable::Integer:
      return std::to_string(v.integer);
    case CheckVariable::Text:
      return JsonText(v.text);
    case CheckVariable::Array: {
      std::string s = "[";
      for (size_t i = 0; i < v.elements.size(); ++i) s += (i ? ", " : "") + std::to_string(v.elements[i]);
      return s + "]";
    }
  }
  return json ? "null" : "";
}

}  // namespace

CheckResult CheckScript(const CheckOptions &o, CheckTraceFn trace, void *context) {
  std::string script = StoredScript(o.script);
  std::vector<ScriptLine> lines = SplitScript(script);
  CheckResult startUp = CheckStartUp(script, lines);
  startUp.file = o.script.string();
  if (startUp.result == "error") return startUp;
  TempSaver saver;
  WriteCheckSaver(o, saver.path);
  CheckRun run;
  run.lines = &lines;
  run.trace = trace;
  run.context = context;
  run.result.file = o.script.string();
  theRun = &run;
  {
    NotingTable noting;
    PlayCheck(saver.path, o);
  }
  theRun = nullptr;
  if (!run.done && run.stalled) {
    // The real-time guard, not the run's own time: the script's lines took
    // longer in real time than the machine could give them.
    run.result.result = "stalled";
    const uint64_t limit = o.realLimitMs;
    run.result.message = "stopped after " +
                         (limit % 1000 ? std::to_string(limit) + " ms" : std::to_string(limit / 1000) + " s") +
                         " of real time, " + std::to_string(run.linesRun) + " lines run, before its time was up";
  } else if (!run.done) {
    // The saver went away while the applet still ran.
    run.result.result = "error";
    run.result.code = APPLET_ETERMINATED;
    run.result.message = MessageOf(APPLET_ETERMINATED);
    run.result.line = SourceLineOf(lines, run.lastLine);
  }
  return run.result;
}

void WriteCheckResult(std::ostream &out, const CheckResult &r, bool vars, bool json) {
  if (json) {
    out << "{\"result\": \"" << r.result << "\", \"code\": " << r.code << ", \"message\": " << JsonText(r.message)
        << ", \"line\": " << (r.line > 0 ? std::to_string(r.line) : std::string("null"))
        << ", \"function\": " << (r.function.empty() ? std::string("null") : JsonString(r.function)) << ", \"vars\": {";
    for (size_t i = 0; i < r.vars.size(); ++i)
      out << (i ? ", " : "") << JsonText(r.vars[i].name) << ": " << ValueText(r.vars[i], true);
    out << "}}\n";
    return;
  }
  out << r.result;
  if (r.result == "error") {
    out << " " << r.code << " \"" << r.message << "\"";
    if (!r.file.empty()) out << (r.line > 0 ? " at " : " in ") << r.file;
    if (r.line > 0) out << (r.file.empty() ? " at line " : ":") << r.line;
    if (!r.function.empty()) out << " in " << r.function;
  } else if (r.result == "stalled") {
    out << " \"" << r.message << "\"";
  }
  out << "\n";
  if (!vars) return;
  for (const CheckVariable &v : r.vars) out << FromCp1252(v.name, false) << " = " << ValueText(v, false) << "\n";
}

void DescribeCheck(CLI::App &app, CheckArguments &a) {
  CLI::App *check = app.add_subcommand("check", "Check an applet script: its labels, then a headless run of it.");
  check->add_option("script", a.script, "The applet script")->required();
  check->add_option("--run", a.run, "Seconds of virtual time the run may take (default 10)");
  check->add_flag("--trace", a.trace, "Print each line as it runs (\"LINE: text\")");
  check->add_flag("--vars", a.vars, "List the variables as the run left them");
  check->add_flag("--json", a.json, "One JSON object: result, code, message, line, vars");
  check->add_option("--pictures", a.pictures, "Picture objects N=FILE (PNG, JPEG, GIF, BMP)");
  check->add_option("--sounds", a.sounds, "Sound objects N=FILE (any sound build takes: MIDI, WAV, MP3, FLAC, ...)");
  check->footer("The script is read first, as build reads it: errors (an unknown built-in, a wrong number\n"
                "of arguments, a missing label or quote) and warnings (ignored text, names alike in their\n"
                "first four characters, a ';' inside quotes) go to stderr as FILE:LINE: lines. Then it\n"
                "runs as the one applet block of a show, played by the player on a 640x480\n"
                "true-colour screen in virtual time (each line takes 0.1 ms, sleep() its time). Results:\n"
                "ok (ran past its last line), end (end() was called), timeout (still running when the time\n"
                "was up), stalled \"MESSAGE\" (60 s of real time went by before that), or error CODE\n"
                "\"MESSAGE\" at FILE:N in FUNCTION (the line that was running, the built-in that failed).\n"
                "Exit status 1 for an error of the reading or the run, else 0. With --json the trace goes\n"
                "to stderr.");
}

namespace {

void PrintTraceLine(void *context, int line, const std::string &text) {
  *static_cast<std::ostream *>(context) << line << ": " << FromCp1252(text, false) << "\n";
}

}  // namespace

int RunCheck(const CheckArguments &a, std::ostream &out, std::ostream &err) {
  CheckOptions o;
  o.script = a.script;
  if (!ParseSeconds(a.run, &o.runMs) || o.runMs == 0)
    throw UsageFailure("--run: '" + a.run + "' is not a number of seconds above 0");
  o.trace = a.trace;
  o.vars = a.vars;
  o.json = a.json;
  o.pictures = a.pictures;
  o.sounds = a.sounds;
  bool readingFailed = false;
  for (const ScriptProblem &p : LintScript(StoredScript(o.script))) {
    err << "kvamake: " << ProblemText(o.script.string(), p) << "\n";
    readingFailed |= p.error;
  }
  std::ostream &traceTo = a.json ? err : out;
  CheckResult r = CheckScript(o, a.trace ? PrintTraceLine : nullptr, &traceTo);
  WriteCheckResult(out, r, a.vars, a.json);
  return r.result == "error" || readingFailed ? 1 : 0;
}

}  // namespace kvamake
