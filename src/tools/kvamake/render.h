// kvamake's player runs: `render` plays a saver headless in virtual time and
// saves frames, `play` plays it in a desktop window. Both run the real player
// code in this process.
#pragma once
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "kvamake.h"

namespace kvamake {

// A command line that names impossible values (exit status 2).
struct UsageFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One input event of `--input`: kind@SECONDS[:X:Y].
struct RenderInput {
  enum Kind { Move, Key, Click } kind;
  uint64_t at;           // virtual milliseconds
  bool hasPoint = false;  // move always has one; click may
  int x = 0, y = 0;
};

struct RenderOptions {
  fs::path saver, dir;
  std::vector<uint64_t> at;  // frame times in milliseconds, ascending, no repeats
  int width = 640, height = 480, depth = 24;
  uint32_t seed = 1;
  std::vector<RenderInput> input;  // in time order
  uint64_t until = 0;              // milliseconds; the run ends after this
};

// The raw option texts of `render` as the command line gives them.
struct RenderArguments {
  std::string saver, dir, at, size = "640x480", input, until;
  int depth = 24;
  int64_t seed = 1;
};

// Checks and converts the arguments; throws UsageFailure naming the option.
RenderOptions ParseRenderOptions(const RenderArguments &a);

// Seconds with up to three decimals ("2.5") as whole milliseconds; false for
// anything else (negative, empty, more than a million seconds).
bool ParseSeconds(const std::string &text, uint64_t *ms);

struct RenderedFrame {
  uint64_t at;    // milliseconds
  fs::path file;
};

struct RenderResult {
  std::optional<uint64_t> endedAt;  // virtual ms at which the saver window went
  std::vector<RenderedFrame> frames;
  std::string problem;              // why the run was cut short; empty when it was not
  std::vector<std::string> warnings;
};

// Plays the saver headless with the player's saving mode and writes
// DIR/frame-<ms>.png for every time. Throws Failure when the saver cannot
// be read or the directory not made.
RenderResult RenderSaver(const RenderOptions &o);

// The result line: {"ended_at": seconds or null, "frames": [{"at": s, "file": "..."}]}.
std::string RenderJson(const RenderResult &r);

// Sets up the player's process-wide state as its program entry does, with
// the show read from 'saver' and the generator seeded with 'seed', and runs
// its saving mode on the display and clock as configured. Returns the
// saving mode's result.
int RunPlayerOn(const fs::path &saver, uint32_t seed);

struct PlayOptions {
  fs::path saver;
  int width = 640, height = 480, depth = 24;
};

// Parses "WxH" (each 1 … 16384); false when it is not that.
bool ParseSize(const std::string &text, int *width, int *height);

// Plays the saver in a desktop window with the real clock until input ends
// it. Throws Failure when no display is available.
void PlaySaver(const PlayOptions &o);

}  // namespace kvamake
