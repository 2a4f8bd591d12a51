// kvamake's command line (CLI11): build, info and extract; messages on
// stderr as "kvamake: FILE:LINE: what", exit 0 / 1 error / 2 usage.
#include "cli.h"

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <sstream>

#include "saver.h"

namespace kvamake {

namespace {

// What the terminal may show: colour and a progress bar.
struct Terminal {
  std::ostream &err;
  bool fancy;

  void Error(const std::string &what) const {
    if (fancy)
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

void Describe(CLI::App &app, Options &o) {
  app.description("kvamake builds screen savers from a show manifest and takes them apart.");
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
}

}  // namespace

int RunCommandLine(int argc, const char *const *argv, std::ostream &out, std::ostream &err, bool errIsTerminal) {
  const char *noColour = getenv("NO_COLOR");
  const char *term = getenv("TERM");
  Terminal t{err, errIsTerminal && !(noColour && *noColour) && !(term && std::string(term) == "dumb")};
  Options o;
  CLI::App app{"", "kvamake"};
  Describe(app, o);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp &e) {
    return app.exit(e, out, err);
  } catch (const CLI::CallForAllHelp &e) {
    return app.exit(e, out, err);
  } catch (const CLI::ParseError &e) {
    t.Error(e.what());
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
