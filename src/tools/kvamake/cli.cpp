// kvamake's command line (CLI11): build, info, extract, render, play and
// check; messages on stderr as "kvamake: FILE:LINE: what", exit 0 / 1 error /
// 2 usage.
#include "cli.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "check.h"
#include "render.h"
#include "saver.h"

namespace kvamake {

namespace {

// Levenshtein distance, for suggesting the command a typo meant.
size_t EditDistance(const std::string &a, const std::string &b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// What the terminal may show: colour (not under NO_COLOR or TERM=dumb) and
// a progress bar (whenever stderr is a terminal).
struct Terminal {
  std::ostream &err;
  bool fancy;   // the progress bar and the progress notes
  bool colour;

  void Error(const std::string &what) const {
    if (colour)
      err << "\033[1;31mkvamake:\033[0m " << what << "\n";
    else
      err << "kvamake: " << what << "\n";
  }
  // A one-line bar, redrawn in place; cleared when done == total.
  void Progress(const char *job, size_t done, size_t total) const {
    const int width = 30;
    int filled = total ? static_cast<int>(width * done / total) : width;
    err << "\r" << job << " [" << std::string(static_cast<size_t>(filled), '#')
        << std::string(static_cast<size_t>(width - filled), ' ') << "] " << done << "/" << total << std::flush;
    if (done == total) err << "\r\033[K" << std::flush;
  }
};

struct Options {
  std::string manifest, output, target = "linux", player, saver, dir;
  bool quiet = false, json = false;
  RenderArguments render;
  CheckArguments check;
  std::string window = "640x480";
  int depth = 24;
};

int RunBuild(const Options &o, const Terminal &term, const char *self) {
  Manifest m = ParseManifest(o.manifest);
  fs::path player = o.player.empty() ? FindPlayer(o.target, self ? fs::path(self) : fs::path()) : fs::path(o.player);
  Bytes image = PlayerImage(player);
  ProgressFn progress;
  if (term.fancy && !o.quiet) progress = [&](size_t d, size_t t) { term.Progress("building", d, t); };
  BuiltShow show = BuildShow(m, progress);
  WriteSaver(o.output, image, show);
  if (term.fancy && !o.quiet)
    term.err << "kvamake: wrote " << o.output << " (" << show.blocks.size() << " blocks)\n";
  return kExitOk;
}

int RunInfo(const Options &o, std::ostream &out) {
  std::ostringstream text;  // nothing reaches stdout when the file cannot be read
  bool sound = WriteInfo(text, o.saver, o.json);
  out << text.str();
  return sound ? kExitOk : kExitError;
}

int RunRender(const Options &o, const Terminal &term, std::ostream &out) {
  RenderOptions r = ParseRenderOptions(o.render);
  RenderResult result = RenderSaver(r);
  for (const std::string &w : result.warnings) term.err << "kvamake: warning: " << w << "\n";
  out << RenderJson(result) << "\n";
  if (result.problem.empty()) return kExitOk;
  term.Error(result.problem);
  return kExitError;
}

int RunPlay(const Options &o) {
  PlayOptions p;
  p.saver = o.saver;
  p.depth = o.depth;
  if (!ParseSize(o.window, &p.width, &p.height))
    throw UsageFailure("--window: '" + o.window + "' is not WxH (1 to 16384 each)");
  PlaySaver(p);
  return kExitOk;
}

void DescribePlayers(CLI::App &app, Options &o) {
  CLI::App *render = app.add_subcommand("render", "Play a saver headless in virtual time and save frames as PNG.");
  RenderArguments &r = o.render;
  render->add_option("saver", r.saver, "The saver")->required();
  render->add_option("--at", r.at, "Frame times in seconds, comma separated (e.g. 0.5,2,10)")->required();
  render->add_option("-o,--output", r.dir, "Directory for the frames (frame-<ms>.png)")->required();
  render->add_option("--size", r.size, "Screen size WxH (default 640x480)");
  render->add_option("--depth", r.depth, "Display depth: 1, 4, 8 or 24 (default 24)")->check(CLI::IsMember({1, 4, 8, 24}));
  render->add_option("--seed", r.seed, "Seed of the random generator (default 1)");
  render->add_option("--input", r.input, "Input events: move@S:X:Y, key@S, click@S[:X:Y], comma separated");
  render->add_option("--until", r.until, "End the run at this time (default: the last --at)");
  render->footer("A frame at T shows the screen after everything due at or before T was handled. Prints one\n"
                 "JSON line: {\"ended_at\": seconds the saver ended at or null, \"frames\": [{\"at\", \"file\"}]}.\n"
                 "Virtual time starts at 0 on 2000-01-01 00:00:00 UTC; no screen-saver password is asked.\n"
                 "The pointer starts at 0,0. As in saving mode, moving it elsewhere, a click or a key (space)\n"
                 "ends the saver (a running applet's first look at input only records the pointer).");

  CLI::App *play = app.add_subcommand("play", "Play a saver in a desktop window; input ends it.");
  play->add_option("saver", o.saver, "The saver")->required();
  play->add_option("--window", o.window, "Window size WxH (default 640x480)");
  play->add_option("--depth", o.depth, "Display depth: 1, 4, 8 or 24 (default 24)")->check(CLI::IsMember({1, 4, 8, 24}));
}

void Describe(CLI::App &app, Options &o) {
  app.description("kvamake builds screen savers from a show manifest, takes them apart and plays them.");
  app.require_subcommand(1);
  app.footer("Run 'kvamake COMMAND --help' for the options of a command.");

  CLI::App *build = app.add_subcommand("build", "Build a saver: the player image followed by the show.");
  build->add_option("manifest", o.manifest, "The show manifest (TOML)")->required();
  build->add_option("-o,--output", o.output, "The saver to write")->required();
  build->add_option("--target", o.target, "Player to build on: linux or windows (default linux)")
      ->check(CLI::IsMember({"linux", "windows"}));
  build->add_option("--player", o.player, "Player image to use instead of the installed one");
  build->add_flag("-q,--quiet", o.quiet, "No progress bar");
  build->footer("Pictures may be at most 8192 pixels a side and 16 megapixels in all; media files at most\n"
                "256 MiB. SOURCE_DATE_EPOCH, when set, is stored as the show's creation time.");

  CLI::App *info = app.add_subcommand("info", "Describe a saver and whether the player loads it.");
  info->add_option("saver", o.saver, "The saver")->required();
  info->add_flag("--json", o.json, "One JSON object instead of text");
  info->footer("Exit status 1 when the saver is damaged (the report says what is wrong).");

  CLI::App *extract = app.add_subcommand("extract", "Write a manifest and media files from a saver.");
  extract->add_option("saver", o.saver, "The saver")->required();
  extract->add_option("-o,--output", o.dir, "Directory to write into")->required();

  DescribePlayers(app, o);
  DescribeCheck(app, o.check);
}

// When the first argument is a word that names no subcommand: says so, with
// the subcommands there are and the nearest one. Empty otherwise.
std::string UnknownCommand(CLI::App &app, int argc, const char *const *argv) {
  if (argc < 2 || argv[1][0] == '-' || argv[1][0] == 0) return "";
  std::string word = argv[1];
  std::string names, nearest;
  size_t best = SIZE_MAX;
  for (const CLI::App *sub : app.get_subcommands({})) {
    const std::string &name = sub->get_name();
    if (name == word) return "";
    names += (names.empty() ? "" : ", ") + name;
    size_t d = EditDistance(word, name);
    if (d < best) best = d, nearest = name;
  }
  std::string text = "unknown command '" + word + "'; the commands are " + names;
  if (best <= 2) text += " (did you mean '" + nearest + "'?)";
  return text;
}

}  // namespace

int RunCommandLine(int argc, const char *const *argv, std::ostream &out, std::ostream &err, bool errIsTerminal) {
  const char *noColour = getenv("NO_COLOR");
  const char *term = getenv("TERM");
  bool dumb = term && std::string(term) == "dumb";
  Terminal t{err, errIsTerminal && !dumb, errIsTerminal && !dumb && !(noColour && *noColour)};
  Options o;
  CLI::App app{"", "kvamake"};
  Describe(app, o);
  app.set_version_flag("--version", std::string("kvamake ") + KVAMAKE_VERSION, "Print the version and exit");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp &e) {
    return app.exit(e, out, err);
  } catch (const CLI::CallForAllHelp &e) {
    return app.exit(e, out, err);
  } catch (const CLI::CallForVersion &e) {
    out << e.what() << "\n";
    return kExitOk;
  } catch (const CLI::ParseError &e) {
    std::string unknown = UnknownCommand(app, argc, argv);
    t.Error(unknown.empty() ? std::string(e.what()) : unknown);
    err << "Run 'kvamake --help' for usage.\n";
    return kExitUsage;
  }
  try {
    if (app.got_subcommand("build")) return RunBuild(o, t, argc > 0 ? argv[0] : nullptr);
    if (app.got_subcommand("info")) return RunInfo(o, out);
    if (app.got_subcommand("extract")) {
      ExtractSaver(o.saver, o.dir);
      return kExitOk;
    }
    if (app.got_subcommand("render")) return RunRender(o, t, out);
    if (app.got_subcommand("play")) return RunPlay(o);
    if (app.got_subcommand("check")) return RunCheck(o.check, out, err);
  } catch (const UsageFailure &e) {
    t.Error(e.what());
    err << "Run 'kvamake --help' for usage.\n";
    return kExitUsage;
  } catch (const Failure &f) {
    t.Error(FailureText(f));
    return kExitError;
  } catch (const std::exception &e) {
    t.Error(e.what());
    return kExitError;
  }
  return kExitUsage;
}

}  // namespace kvamake
