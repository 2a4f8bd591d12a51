// kvamake render: plays a saver headless in virtual time with the player's
// own saving mode in this process, feeds it input at given times and saves
// the screen as PNG frames; also the player set-up that `play` shares.
#include "render.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "host/host.h"
#include "host/input.h"
#include "imaging/palette.h"
#include "platform/posix/display/display.h"
#include "platform/posix/kernel/clock.h"
#include "platform/posix/kernel/modules.h"
#include "platform/posix/user/input.h"
#include "platform/random.h"
#include "output.h"
#include "platform/win32.h"
#include "saver.h"

namespace kvamake {

// ---- the command line's values ----

bool ParseSeconds(const std::string &text, uint64_t *ms) {
  uint64_t whole = 0, fraction = 0, scale = 1;
  size_t i = 0, digits = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
    whole = whole * 10 + static_cast<uint64_t>(text[i] - '0');
    if (whole > 1000000) return false;
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
      if (scale < 10000) {  // a fourth decimal is kept for rounding, the rest ignored
        fraction = fraction * 10 + static_cast<uint64_t>(text[i] - '0');
        scale *= 10;
      }
    }
  }
  if (digits == 0 || i != text.size()) return false;
  while (scale < 10000) fraction *= 10, scale *= 10;
  *ms = whole * 1000 + (fraction + 5) / 10;
  return *ms <= 1000000u * 1000u;
}

bool ParseSize(const std::string &text, int *width, int *height) {
  size_t x = text.find_first_of("xX");
  if (x == std::string::npos || x == 0 || x + 1 >= text.size()) return false;
  int w = 0, h = 0;
  auto a = std::from_chars(text.data(), text.data() + x, w);
  auto b = std::from_chars(text.data() + x + 1, text.data() + text.size(), h);
  if (a.ptr != text.data() + x || b.ptr != text.data() + text.size() || a.ec != std::errc() || b.ec != std::errc())
    return false;
  if (w < 1 || h < 1 || w > 16384 || h > 16384) return false;
  *width = w;
  *height = h;
  return true;
}

namespace {

std::vector<std::string> SplitList(const std::string &text, char by) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, by)) parts.push_back(part);
  if (!text.empty() && text.back() == by) parts.emplace_back();
  return parts;
}

bool ParseInt(const std::string &text, int *value) {
  auto r = std::from_chars(text.data(), text.data() + text.size(), *value);
  return !text.empty() && r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// "move@2.5:100:80", "key@4", "click@6" or "click@6:10:20".
RenderInput ParseInputEvent(const std::string &text) {
  auto bad = [&](const char *why) {
    return UsageFailure("--input: '" + text + "': " + why +
                        " (events are move@SECONDS:X:Y, key@SECONDS or click@SECONDS[:X:Y])");
  };
  size_t atSign = text.find('@');
  if (atSign == std::string::npos) throw bad("no @TIME");
  std::string kind = text.substr(0, atSign);
  std::vector<std::string> fields = SplitList(text.substr(atSign + 1), ':');
  RenderInput e{};
  if (kind == "move") e.kind = RenderInput::Move;
  else if (kind == "key") e.kind = RenderInput::Key;
  else if (kind == "click") e.kind = RenderInput::Click;
  else throw bad("unknown event");
  if (fields.empty() || !ParseSeconds(fields[0], &e.at)) throw bad("the time is not a number of seconds");
  size_t wanted = e.kind == RenderInput::Move ? 3 : e.kind == RenderInput::Key ? 1 : fields.size();
  if (fields.size() != wanted || (e.kind == RenderInput::Click && wanted != 1 && wanted != 3))
    throw bad(e.kind == RenderInput::Key ? "a key takes no position" : "the position must be X:Y");
  if (fields.size() == 3) {
    if (!ParseInt(fields[1], &e.x) || !ParseInt(fields[2], &e.y)) throw bad("the position must be X:Y");
    e.hasPoint = true;
  }
  return e;
}

}  // namespace

RenderOptions ParseRenderOptions(const RenderArguments &a) {
  RenderOptions o;
  o.saver = a.saver;
  o.dir = a.dir;
  if (a.size.empty()) {
    ShowScreenSize(o.saver, &o.width, &o.height);
  } else if (!ParseSize(a.size, &o.width, &o.height)) {
    throw UsageFailure("--size: '" + a.size + "' is not WxH (1 to 16384 each)");
  }
  o.depth = a.depth;
  if (a.seed < 0 || a.seed > 0xFFFFFFFFll) throw UsageFailure("--seed: must be 0 to 4294967295");
  o.seed = static_cast<uint32_t>(a.seed);
  o.video = a.video;
  o.sheet = a.sheet;
  o.fps = a.fps;
  const bool frames = a.video.empty() && a.sheet.empty();
  if (!a.video.empty() && !a.sheet.empty()) throw UsageFailure("--video and --sheet: give one of them");
  if (!frames && (!a.at.empty() || !a.dir.empty()))
    throw UsageFailure(std::string(a.video.empty() ? "--sheet" : "--video") + " takes no --at or -o");
  if (frames && a.dir.empty() && a.at.empty())
    throw UsageFailure("render makes frames (--at 1,2.5 -o DIR), a video (--video OUT.mp4) or a contact sheet "
                       "(--sheet OUT.png): give one");
  if (frames && a.dir.empty()) throw UsageFailure("-o: give the directory for the frames");
  if (o.fps < 1 || o.fps > 60) throw UsageFailure("--fps: must be 1 to 60");
  if (!a.video.empty()) {
    const std::string ext = LowerExtension(o.video);
    if (ext != ".mp4" && ext != ".webm" && ext != ".gif")
      throw UsageFailure("--video: '" + a.video + "' must end in .mp4, .webm or .gif");
  }
  for (const std::string &t : SplitList(a.at, ',')) {
    uint64_t ms = 0;
    if (!ParseSeconds(t, &ms)) throw UsageFailure("--at: '" + t + "' is not a number of seconds");
    o.at.push_back(ms);
  }
  if (o.at.empty() && frames) throw UsageFailure("--at: give at least one time");
  std::sort(o.at.begin(), o.at.end());
  o.at.erase(std::unique(o.at.begin(), o.at.end()), o.at.end());
  if (!a.input.empty()) {
    for (const std::string &t : SplitList(a.input, ',')) {
      RenderInput e = ParseInputEvent(t);
      if (e.hasPoint && (e.x < 0 || e.y < 0 || e.x >= o.width || e.y >= o.height))
        throw UsageFailure("--input: '" + t + "': the point is outside the " + a.size + " screen");
      o.input.push_back(e);
    }
    std::stable_sort(o.input.begin(), o.input.end(),
                     [](const RenderInput &l, const RenderInput &r) { return l.at < r.at; });
  }
  o.until = frames ? o.at.back() : a.video.empty() ? kDefaultSheetMs : kDefaultVideoMs;
  if (!a.until.empty()) {
    if (!ParseSeconds(a.until, &o.until)) throw UsageFailure("--until: '" + a.until + "' is not a number of seconds");
    if (frames && o.until < o.at.back()) throw UsageFailure("--until: it is before the last --at time");
    if (!frames && o.until == 0) throw UsageFailure("--until: must be more than 0");
  }
  return o;
}

// ---- running the player ----

// Sets up the player's process-wide state as its program entry does, with
// the show read from 'saver', then runs the saving mode to its end. The
// password setting of the account is not consulted: the run reads an empty
// registry, so input always ends the saver.
int RunPlayerOn(const fs::path &saver, uint32_t seed) {
  std::error_code ec;
  fs::path path = fs::absolute(saver, ec);
  if (ec) path = saver;
  setenv("KVA_REGISTRY", "/dev/null", 1);
  KvaSetModuleFileName(path.c_str());
  hInst = GetModuleHandleA(nullptr);
  ResetInputState();
  SeedRandom(seed);
  devicebits = GetDisplayBits();
  char commandLine[] = "/s";
  int result = CreateScreenSaverWindow(hInst, nullptr, commandLine, SW_SHOWNORMAL);
  // Whatever the saver left in the queue goes, unhandled.
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
  }
  KvaSetModuleFileName(nullptr);
  return result;
}

namespace {

// A run with a show that never lets virtual time pass (it keeps posting work
// to itself) is stopped after this long in real time.
constexpr auto kStallLimit = std::chrono::seconds(10);

struct RenderRun;

// What an alarm does: capture a frame, inject an input event, end the run,
// or call the run's step.
struct AlarmJob {
  RenderRun *run;
  enum Kind { Frame, Input, Stop, Step } kind;
  uint64_t at;
  const RenderInput *input;
};

struct RenderRun {
  const RenderOptions *options;
  std::vector<AlarmJob> jobs;  // fixed before the alarms are set (they point in)
  std::vector<uint32_t> alarms;
  RenderResult result;
  bool stopRequested = false;
  const RenderStep *step = nullptr;
  AlarmJob stepJob{};       // moves on to the next step time each time it runs
  uint32_t stepAlarm = 0;
};

// Asks the saver window to close (as the platform's window close does), or
// ends the message loop when there is no window.
void EndPlayer() {
  if (hMainWindow && IsWindow(hMainWindow)) PostMessageA(hMainWindow, WM_CLOSE, 0, 0);
  else PostQuitMessage(0);
}

void InjectInput(const RenderInput &e) {
  POINT p{e.x, e.y};
  if (!e.hasPoint) GetCursorPos(&p);
  switch (e.kind) {
    case RenderInput::Move:
      UserInputMouse(WM_MOUSEMOVE, p.x, p.y);
      break;
    case RenderInput::Click:
      UserInputMouse(WM_LBUTTONDOWN, p.x, p.y);
      UserInputMouse(WM_LBUTTONUP, p.x, p.y);
      break;
    case RenderInput::Key:
      UserInputKey(VK_SPACE, true);
      UserInputKey(VK_SPACE, false);
      break;
  }
}

// Rows of the screen as 8-bit RGB (palette depths through the system palette).
void ScreenRow(const KvaScreen *s, int y, png_byte *out) {
  size_t at = static_cast<size_t>(y) * static_cast<size_t>(s->width);
  for (int x = 0; x < s->width; ++x, ++at) {
    uint32_t c = s->depth == 24 ? s->rgb[at] : s->systemPalette[s->index[at]];
    out[3 * x] = static_cast<png_byte>(c >> 16);
    out[3 * x + 1] = static_cast<png_byte>(c >> 8);
    out[3 * x + 2] = static_cast<png_byte>(c);
  }
}

// Writes the whole screen through 'png'; false when libpng gave up. 'row'
// holds one row of RGB (kept by the caller: nothing here may need a
// destructor, libpng leaves by longjmp).
bool WritePngRows(png_structp png, png_infop info, FILE *file, const KvaScreen *s, png_byte *row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(s->width), static_cast<png_uint_32>(s->height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < s->height; ++y) {
    ScreenRow(s, y, row);
    png_write_row(png, row);
  }
  png_write_end(png, info);
  return true;
}

// Saves the screen as an RGB PNG. Frames are many and large, so they are
// compressed quickly (zlib level 1, one cheap row filter) rather than small.
// False with the reason in 'why' when it cannot.
bool WriteScreenPng(const fs::path &path, std::string *why) {
  std::optional<OutputFile> out;
  try {
    out.emplace(path);
  } catch (const Failure &f) {
    *why = f.what();
    return false;
  }
  FILE *file = std::fopen(out->path().c_str(), "wb");
  if (!file) {
    *why = std::strerror(errno);
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  const KvaScreen *screen = KvaScreenGet();
  std::vector<png_byte> row(static_cast<size_t>(screen->width) * 3);
  bool ok = false;
  if (png && info) {
    png_set_compression_level(png, 1);
    png_set_filter(png, 0, PNG_FILTER_SUB);
    ok = WritePngRows(png, info, file, screen, row.data());
  }
  png_destroy_write_struct(&png, &info);
  errno = 0;
  ok = std::fclose(file) == 0 && ok;
  if (!ok) {
    *why = errno ? std::strerror(errno) : "the PNG could not be made";
    return false;
  }
  try {
    out->Commit();
  } catch (const Failure &f) {
    *why = f.what();
    return false;
  }
  return true;
}

std::string FrameName(uint64_t ms) { return "frame-" + std::to_string(ms) + ".png"; }

// Runs on the player's thread from its message loop (possibly inside a
// handler that sleeps): only reads the screen, injects input or posts.
void RunAlarmJob(void *arg) {
  auto *job = static_cast<AlarmJob *>(arg);
  RenderRun &run = *job->run;
  switch (job->kind) {
    case AlarmJob::Frame: {
      fs::path file = run.options->dir / FrameName(job->at);
      std::string why;
      if (WriteScreenPng(file, &why)) {
        run.result.frames.push_back(RenderedFrame{job->at, file});
      } else if (run.result.problem.empty()) {
        run.result.problem = "cannot write " + file.string() + ": " + why;
        run.stopRequested = true;
        EndPlayer();
      }
      break;
    }
    case AlarmJob::Input:
      InjectInput(*job->input);
      break;
    case AlarmJob::Stop:
      run.stopRequested = true;
      EndPlayer();
      break;
    case AlarmJob::Step: {
      run.stepAlarm = 0;
      if (run.stopRequested) break;
      uint64_t next = job->at + 1;
      if (!(*run.step)(job->at, next)) {
        run.stopRequested = true;
        EndPlayer();
      } else if (next <= run.options->until) {
        job->at = std::max(next, job->at + 1);
        run.stepAlarm = KvaClockSetAlarm(job->at + 1, RunAlarmJob, job);
      }
      break;
    }
  }
}

// The alarms of a run. A frame at T is taken at T + 1 ms: the clock stops
// there only after every message due at or before T has been handled (an
// idle loop jumps to the next timer or alarm, and alarms run before any
// message due at T + 1 is taken). Input at T is queued at T, so the saver
// sees it at T. The run ends at until + 1 ms, after the frames due then.
void ScheduleJobs(RenderRun &run) {
  const RenderOptions &o = *run.options;
  run.jobs.reserve(o.at.size() + o.input.size() + 1);
  for (const RenderInput &e : o.input)
    if (e.at <= o.until) run.jobs.push_back(AlarmJob{&run, AlarmJob::Input, e.at, &e});
  for (uint64_t t : o.at) run.jobs.push_back(AlarmJob{&run, AlarmJob::Frame, t, nullptr});
  // A step due at the end runs before the stop.
  run.jobs.push_back(AlarmJob{&run, AlarmJob::Stop, o.until + (run.step ? 1 : 0), nullptr});
  for (AlarmJob &j : run.jobs) {
    uint64_t when = j.kind == AlarmJob::Input ? j.at : j.at + 1;
    run.alarms.push_back(KvaClockSetAlarm(when, RunAlarmJob, &j));
  }
  if (run.step) {
    run.stepJob = AlarmJob{&run, AlarmJob::Step, 0, nullptr};
    run.stepAlarm = KvaClockSetAlarm(1, RunAlarmJob, &run.stepJob);
  }
}

// Watches, from its own thread, that virtual time keeps moving while the
// player runs; ends a run whose show never waits.
struct StallWatch {
  std::mutex lock;
  std::condition_variable wake;
  bool done = false, stalled = false;
  std::thread thread;

  void Start() {
    thread = std::thread([this] {
      std::unique_lock<std::mutex> guard(lock);
      uint64_t seen = KvaClockNow();
      auto since = std::chrono::steady_clock::now();
      while (!done) {
        wake.wait_for(guard, std::chrono::milliseconds(200));
        uint64_t now = KvaClockNow();
        if (now != seen) {
          seen = now;
          since = std::chrono::steady_clock::now();
        } else if (!stalled && std::chrono::steady_clock::now() - since > kStallLimit) {
          stalled = true;
          if (hMainWindow) PostMessageA(hMainWindow, WM_CLOSE, 0, 0);
        }
      }
    });
  }
  void Stop() {
    {
      std::lock_guard<std::mutex> guard(lock);
      done = true;
    }
    wake.notify_all();
    thread.join();
  }
};

std::string Seconds(uint64_t ms) {
  char text[32];
  auto r = std::to_chars(text, text + sizeof text, static_cast<double>(ms) / 1000.0);
  return std::string(text, r.ptr);
}

}  // namespace

RenderResult RenderSaver(const RenderOptions &o) {
  std::error_code ec;
  if (!fs::is_regular_file(o.saver, ec)) throw Failure(o.saver.string(), 0, "no such saver file");
  for (uint64_t at : o.at) RefuseOutputOverInputs(o.dir / FrameName(at), {o.saver});
  fs::create_directories(o.dir, ec);
  if (!fs::is_directory(o.dir, ec)) throw Failure(o.dir.string(), 0, "cannot make the directory");
  return RunRender(o, nullptr);
}

RenderResult RunRender(const RenderOptions &o, const RenderStep &step) {
  std::error_code ec;
  if (!fs::is_regular_file(o.saver, ec)) throw Failure(o.saver.string(), 0, "no such saver file");
  Walk walk = WalkSaver(o.saver);

  KvaDisplayConfigure(o.width, o.height, o.depth, "headless");
  KvaClockSetVirtual(true);
  KvaClockSetEpoch(946684800);  // 2000-01-01 00:00:00 UTC
  SetCursorPos(0, 0);           // where input events without a point happen
  RenderRun run;
  run.options = &o;
  if (!walk.error.empty())
    run.result.warnings.push_back(o.saver.string() + ": " + walk.error + "; the player shows an empty screen");
  if (step) run.step = &step;
  ScheduleJobs(run);
  StallWatch watch;
  watch.Start();
  RunPlayerOn(o.saver, o.seed);
  uint64_t end = KvaClockNow();
  watch.Stop();
  for (uint32_t id : run.alarms) KvaClockCancelAlarm(id);
  if (run.stepAlarm) KvaClockCancelAlarm(run.stepAlarm);

  if (watch.stalled) {
    run.result.problem = "the show never lets time pass (it keeps moving on without waiting); stopped at " +
                         Seconds(end) + " s";
  } else if (!run.stopRequested) {
    run.result.endedAt = end;
    size_t missing = o.at.size() - run.result.frames.size();
    if (missing)
      run.result.warnings.push_back("the saver ended at " + Seconds(end) + " s; " + std::to_string(missing) +
                                    " frame(s) at or after that were not taken");
  }
  return run.result;
}

std::string MediaJson(const RenderResult &r) {
  std::string s = "{\"ended_at\": " + (r.endedAt ? Seconds(*r.endedAt) : std::string("null"));
  if (r.cells.empty()) {
    s += ", \"video\": " + JsonString(r.written.string()) + ", \"frames\": " + std::to_string(r.videoFrames) +
         ", \"audio\": " + (r.videoSound ? "true" : "false");
    return s + "}";
  }
  s += ", \"sheet\": " + JsonString(r.written.string()) + ", \"cells\": [";
  for (size_t i = 0; i < r.cells.size(); ++i) {
    const SheetCell &c = r.cells[i];
    s += std::string(i ? ", " : "") + "{\"index\": " + std::to_string(c.index) + ", \"kind\": " + JsonString(c.kind) +
         ", \"label\": " + JsonString(c.label) + ", \"at\": " + (c.at ? Seconds(*c.at) : std::string("null")) +
         ", \"still\": " + (c.still ? "true" : "false") + "}";
  }
  return s + "]}";
}

std::string RenderJson(const RenderResult &r) {
  std::string s = "{\"ended_at\": " + (r.endedAt ? Seconds(*r.endedAt) : std::string("null")) + ", \"frames\": [";
  for (size_t i = 0; i < r.frames.size(); ++i) {
    if (i) s += ", ";
    s += "{\"at\": " + Seconds(r.frames[i].at) + ", \"file\": " + JsonString(r.frames[i].file.string()) + "}";
  }
  return s + "]}";
}

}  // namespace kvamake
