// kvamake's player runs: `render` plays a saver headless in virtual time and
// saves frames, `play` plays it in a desktop window. Both run the real player
// code in this process.
#pragma once
#include <cstdint>
#include <functional>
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
  fs::path video, sheet;           // render_video.cpp: what to write instead of frames
  int fps = 25;
};

// The raw option texts of `render` as the command line gives them.
struct RenderArguments {
  std::string saver, dir, at, size, input, until;  // size "": the show's own screen
  int depth = 24;
  int64_t seed = 1;
  std::string video, sheet;  // the video or contact sheet to write instead of frames
  int fps = 25;
};

// Checks and converts the arguments; throws UsageFailure naming the option.
// With a video or a sheet, --at and -o are not needed.
RenderOptions ParseRenderOptions(const RenderArguments &a);

// Seconds with up to three decimals ("2.5") as whole milliseconds; false for
// anything else (negative, empty, more than a million seconds).
bool ParseSeconds(const std::string &text, uint64_t *ms);

struct RenderedFrame {
  uint64_t at;    // milliseconds
  fs::path file;
};

// One cell of a contact sheet: a block and the moment it was taken at.
struct SheetCell {
  size_t index;             // the block's place in the show, from 1
  std::string kind, label;  // "picture", and the label drawn under it
  std::optional<uint64_t> at;  // virtual ms of the thumbnail; none when the show never got there
  bool still = false;       // taken at a still moment (else the last or only screen it had)
};

struct RenderResult {
  std::optional<uint64_t> endedAt;  // virtual ms at which the saver window went
  std::vector<RenderedFrame> frames;
  std::string problem;              // why the run was cut short; empty when it was not
  std::vector<std::string> warnings;
  // Video and sheet runs: the file written and what it holds.
  fs::path written;
  uint64_t videoFrames = 0;
  bool videoSound = false;
  std::vector<SheetCell> cells;
};

// Plays the saver headless with the player's saving mode and writes
// DIR/frame-<ms>.png for every time. Throws Failure when the saver cannot
// be read or the directory not made.
RenderResult RenderSaver(const RenderOptions &o);

// The result line: {"ended_at": seconds or null, "frames": [{"at": s, "file": "..."}]}.
std::string RenderJson(const RenderResult &r);

// The result line of a video or sheet run: {"ended_at", "video" or "sheet":
// file, "frames" and "audio", or "cells": [{"index", "kind", "label", "at",
// "still"}]}.
std::string MediaJson(const RenderResult &r);

// Called from the run at a step time `at` (milliseconds; the screen as a
// frame at that time shows it): sets `next` (> at) to the next step time and
// returns true, or returns false to end the run.
using RenderStep = std::function<bool(uint64_t at, uint64_t &next)>;

// The run under RenderSaver: the frames of o.at (none when empty) and, when
// `step` is set, its steps from time 0 up to o.until.
RenderResult RunRender(const RenderOptions &o, const RenderStep &step);

// ---- render_video.cpp ----

// Default lengths of a video and of the search for every block's still moment.
constexpr uint64_t kDefaultVideoMs = 30000;
constexpr uint64_t kDefaultSheetMs = 600000;

// Encodes the run as o.video (.mp4: H.264 and AAC; .webm: VP9 and Opus;
// .gif: a palette per frame, no sound) at o.fps from 0 to o.until, written
// beside the target and renamed into place when complete. Throws Failure.
RenderResult RenderVideo(const RenderOptions &o);

// Writes o.sheet: one PNG with a labelled thumbnail of every block at its
// first still moment. Throws Failure.
RenderResult RenderSheet(const RenderOptions &o);

// The screen now as 0x00RRGGBB words, rows top-down (palette depths through
// the system palette).
void GrabScreen(std::vector<uint32_t> &pixels, int *width, int *height);

// Throws Failure when the directory `target` is to be written in does not exist.
void CheckOutputDirectory(const fs::path &target);

// Writes a file through `write(temporary path)` to a temporary file beside
// `target`, renamed over it only when write returned; removed otherwise.
void WriteAtomically(const fs::path &target, const std::function<void(const fs::path &)> &write);

// Sets up the player's process-wide state as its program entry does, with
// the show read from 'saver' and the generator seeded with 'seed', and runs
// its saving mode on the display and clock as configured. Returns the
// saving mode's result.
int RunPlayerOn(const fs::path &saver, uint32_t seed);

struct PlayOptions {
  fs::path saver;
  int width = 640, height = 480, depth = 24;
};

// The screen of a show that records none it could have been made for.
constexpr int kClassicScreenWidth = 640, kClassicScreenHeight = 480;
// The sides of a recorded screen taken as what the show was made for; a
// classic header holds other values (or none) there.
constexpr int kSensibleScreenMin = 320, kSensibleScreenMax = 8192;

// The screen `saver` was made for (its header's designWidth x designHeight),
// or 640 x 480 when the header cannot be read or holds no sensible size.
void ShowScreenSize(const fs::path &saver, int *width, int *height);

// Parses "WxH" (each 1 … 16384); false when it is not that.
bool ParseSize(const std::string &text, int *width, int *height);

// Plays the saver in a desktop window with the real clock until input ends
// it. Throws Failure when no display is available.
void PlaySaver(const PlayOptions &o);

}  // namespace kvamake
