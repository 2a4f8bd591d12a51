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
#include "install.h"
#include "lint.h"
#include "new.h"
#include "output.h"
#include "render.h"
#include "extension.h"
#include "saver.h"
#include "usage.h"

namespace kvamake {

namespace {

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
    // Multiplying before dividing keeps the integer division from giving 0 until the very end: 7
    // of 20 gives 30 * 7 / 20 = 10 marks. A total of 0 draws a full bar instead of dividing by
    // zero. done must not exceed total, or the count of blanks below would go negative.
    int filled = total ? static_cast<int>(width * done / total) : width;
    err << "\r" << job << " [" << std::string(static_cast<size_t>(filled), '#')
        << std::string(static_cast<size_t>(width - filled), ' ') << "] " << done << "/" << total << std::flush;
    // Back to the first column and erase to the end of the line, so that the next message starts
    // on an empty line. With a total of 0 this happens on the first call.
    if (done == total) err << "\r\033[K" << std::flush;
  }
  // The bar for `job` as a progress callback; none when quiet or not a terminal.
  ProgressFn Bar(const char *job, bool quiet) const {
    if (!fancy || quiet) return nullptr;
    // The callback holds this Terminal and the job pointer, not copies of what they point to, so
    // both must outlive it. The callers here pass string literals and use the callback before they
    // return.
    return [this, job](size_t done, size_t total) { Progress(job, done, total); };
  }
};

struct Options {
  std::string manifest, output, target, player, saver, dir;
  FolderOptions folder;
  bool quiet = false, json = false, classic = false;
  RenderArguments render;
  CheckArguments check;
  InstallArguments install, uninstall;
  std::string shell;
  std::string window;  // "": the show's own screen
  int depth = 24;
};

// Every file a build reads: the manifest, the player and the media.
std::vector<fs::path> BuildInputs(const Manifest &m, const fs::path &player) {
  // The result goes to RefuseOutputOverInputs, so any new kind of file a manifest can name has to
  // be added here too, or a build could overwrite it. The loop does not look at the block's kind
  // and adds the path fields of all kinds, so entries may be empty paths.
  std::vector<fs::path> in = {m.path, player};
  if (m.preview) in.push_back(*m.preview);
  for (const BlockEntry &b : m.blocks) {
    in.push_back(b.picture.file);
    in.push_back(b.text.file);
    in.push_back(b.sound.file);
    in.push_back(b.applet.script);
    for (const ObjectEntry &e : b.applet.pictures) in.push_back(e.file);
    for (const ObjectEntry &e : b.applet.sounds) in.push_back(e.file);
  }
  return in;
}

// The target a build is for: as given, else Windows for a NAME.scr, else Linux.
std::string BuildTarget(const Options &o, const Terminal &term) {
  // An explicit --target wins over the extension of the output.
  if (!o.target.empty()) return o.target;
  std::string ext = LowerExtension(o.output);
  // With --player the answer does not matter, because RunBuild uses the target just to find an
  // installed player. Returning here also skips the note below, which would be misleading then.
  if (ext != ".scr" || !o.player.empty()) return "linux";
  if (!o.quiet) term.err << "kvamake: building for the windows target (the output ends in .scr; --target linux for the other)\n";
  return "windows";
}

// Says what a folder scan left out and what it could not read.
void TellFolderReport(const FolderReport &report, const Terminal &term) {
  for (const std::string &w : report.warnings) term.err << "kvamake: warning: " << w << "\n";
  for (const std::string &n : report.notes) term.err << "kvamake: note: " << n << "\n";
}

// A manifest file, or a folder whose manifest is made on the way.
Manifest BuildManifest(const Options &o, const Terminal &term) {
  std::error_code ec;
  if (!fs::is_directory(o.manifest, ec)) return ParseManifest(o.manifest);
  ProgressFn progress = term.Bar("reading", o.quiet);
  FolderOptions folder = o.folder;
  folder.classic = o.classic;  // a classic saver keeps the classic pace
  FolderReport report;
  std::string text = FolderManifest(o.manifest, folder, o.manifest, progress, &report);
  TellFolderReport(report, term);
  Manifest m = ParseManifestText(text, fs::path(o.manifest) / "(folder)");
  // The manifest was never seen by the user: what is said of a block names
  // its file instead of a line of it (a caption: its picture's file).
  Origin file;
  for (BlockEntry &b : m.blocks) {
    if (b.kind == BlockKind::Picture) file = b.picture.fileAt = Origin{b.picture.file.string(), 0};
    if (b.kind == BlockKind::Sound) file = b.sound.fileAt = Origin{b.sound.file.string(), 0};
    b.at = b.text.textAt = file;
  }
  return m;
}

int RunNew(const Options &o, const Terminal &term) {
  ProgressFn progress = term.Bar("reading", o.quiet);
  fs::path out(o.output);
  RefuseOutputOverInputs(out, FolderInputs(o.manifest, o.folder));
  FolderReport report;
  std::string text = FolderManifest(o.manifest, o.folder, out.has_parent_path() ? out.parent_path() : fs::path("."),
                                    progress, &report);
  TellFolderReport(report, term);
  WriteOutputFile(out, Bytes(text.begin(), text.end()));
  if (term.fancy && !o.quiet) term.err << "kvamake: wrote " << o.output << "\n";
  return kExitOk;
}

// For `build --classic`: optional records are dropped; a show that needs
// an extension is refused, naming the manifest key that asked for it.
void RefuseExtensions(const Manifest &m, BuiltShow &show) {
  show.extension = WithoutOptionalRecords(show.extension);
  for (StoredBlock &b : show.blocks) b.extension = WithoutOptionalRecords(b.extension);
  auto refuse = [](const Origin &at, const Bytes &records) {
    std::vector<ExtensionRecord> list = ExtensionRecords(records);
    std::string key = list.empty() ? "a key" : "'" + ExtensionKey(list.front().id) + "'";
    throw Failure(at.file, at.line, key + " needs a show extension, which --classic does not write");
  };
  if (!show.extension.empty()) refuse(Origin{m.path.string(), 0}, show.extension);
  for (size_t i = 0; i < show.blocks.size(); i++)
    if (!show.blocks[i].extension.empty()) refuse(i < m.blocks.size() ? m.blocks[i].at : Origin{m.path.string(), 0}, show.blocks[i].extension);
}

int RunBuild(const Options &o, const Terminal &term, const char *self) {
  Manifest m = BuildManifest(o, term);
  m.classic = o.classic;
  for (const std::string &w : FontWarnings(m)) term.err << "kvamake: warning: " << w << "\n";
  CheckAppletScripts(m, term.err);
  std::string target = BuildTarget(o, term);
  fs::path player = o.player.empty() ? FindPlayer(target, self ? fs::path(self) : fs::path()) : fs::path(o.player);
  RefuseOutputOverInputs(o.output, BuildInputs(m, player));
  Bytes image = PlayerImage(player);
  ProgressFn progress = term.Bar("building", o.quiet);
  BuiltShow show = BuildShow(m, progress);
  if (o.classic) RefuseExtensions(m, show);
  WriteSaver(o.output, image, show);
  if (!o.quiet)
    for (const std::string &note : BuildNotes(show)) term.err << "kvamake: " << note << "\n";
  std::string warning = NeverWaitsWarning(show);
  if (!warning.empty()) term.err << "kvamake: warning: " << o.output << ": " << warning << "\n";
  if (term.fancy && !o.quiet)
    term.err << "kvamake: wrote " << o.output << " (" << show.blocks.size() << " blocks)\n";
  return kExitOk;
}

int RunInfo(const Options &o, std::ostream &out) {
  std::ostringstream text;  // nothing reaches stdout when the file cannot be read
  bool sound = WriteInfo(text, o.saver, o.json);
  out << text.str();
  // A damaged saver still gets its report on stdout; just the exit status tells it apart.
  return sound ? kExitOk : kExitError;
}

int RunRender(const Options &o, const Terminal &term, std::ostream &out) {
  RenderOptions r = ParseRenderOptions(o.render);
  const bool media = !r.video.empty() || !r.sheet.empty();
  // --video is looked at first, then --sheet; with neither, single frames are saved.
  RenderResult result = !r.video.empty() ? RenderVideo(r) : !r.sheet.empty() ? RenderSheet(r) : RenderSaver(r);
  for (const std::string &w : result.warnings) term.err << "kvamake: warning: " << w << "\n";
  // The frames' JSON line is printed even when there was a problem, while a video or sheet that
  // failed prints nothing on stdout. Either way a problem then goes to stderr and gives exit
  // status 1.
  if (result.problem.empty() || !media) out << (media ? MediaJson(result) : RenderJson(result)) << "\n";
  if (result.problem.empty()) return kExitOk;
  term.Error(result.problem);
  return kExitError;
}

int RunPlay(const Options &o) {
  PlayOptions p;
  p.saver = o.saver;
  p.depth = o.depth;
  if (o.window.empty()) {
    ShowScreenSize(p.saver, &p.width, &p.height);
  } else if (!ParseSize(o.window, &p.width, &p.height))
    throw UsageFailure("--window: '" + o.window + "' is not WxH (1 to 16384 each)");
  PlaySaver(p);
  return kExitOk;
}

void DescribePlayers(CLI::App &app, Options &o) {
  CLI::App *render = app.add_subcommand("render", "Play a saver headless in virtual time and save frames as PNG.");
  RenderArguments &r = o.render;
  render->add_option("saver", r.saver, "The saver")->required();
  render->add_option("--at", r.at, "Frame times in seconds, comma separated (e.g. 0.5,2,10)");
  render->add_option("-o,--output", r.dir, "Directory for the frames (frame-<ms>.png)");
  render->add_option("--video", r.video, "Write a video instead of frames: OUT.mp4 (H.264, AAC), OUT.webm (VP9, Opus) or OUT.gif");
  render->add_option("--fps", r.fps, "Frames per second of the video, 1 to 60 (default 25)");
  render->add_option("--sheet", r.sheet, "Write a contact sheet OUT.png: every block at its first still moment");
  render->add_option("--size", r.size,
                     "Screen size WxH (default: the screen the show was made for, 640x480 for a classic show)");
  render->add_option("--depth", r.depth, "Display depth: 1, 4, 8 or 24 (default 24)")->check(CLI::IsMember({1, 4, 8, 24}));
  render->add_option("--seed", r.seed, "Seed of the random generator (default 1)");
  render->add_option("--input", r.input, "Input events: move@S:X:Y, key@S, click@S[:X:Y], comma separated");
  render->add_option("--until", r.until, "End the run at this time (default: the last --at)");
  render->footer("A frame at T shows the screen after everything due at or before T was handled. Prints one\n"
                 "JSON line: {\"ended_at\": seconds the saver ended at or null, \"frames\": [{\"at\", \"file\"}]}.\n"
                 "Virtual time starts at 0 on 2000-01-01 00:00:00 UTC; no screen-saver password is asked.\n"
                 "The pointer starts at 0,0. As in saving mode, moving it elsewhere, a click or a key (space)\n"
                 "ends the saver (a running applet's first look at input only records the pointer).\n"
                 "Frames, videos and sheets show the screen the show was made for (its header's size, from\n"
                 "the manifest's `screen`; 640x480 when it records none of 320 to 8192 a side) unless --size\n"
                 "gives another.\n\n"
                 "--video OUT encodes the screen from 0 to --until (default 30 s) at --fps frames a second,\n"
                 "with the sounds the show played (MP4 and WebM); a GIF gets a palette of its own per frame.\n"
                 "--sheet OUT.png plays the show until every block has had its first still moment (a picture\n"
                 "in its wait phase, a text once drawn, a moving text with its middle in the middle of its\n"
                 "view, an applet a second in; at most --until, default 600 s) and lays out a labelled\n"
                 "thumbnail of each: index, kind, effects or layout.\n"
                 "Odd sizes lose their last column or row in MP4 and WebM (the encoders take even sizes).\n"
                 "Both print one JSON line: {\"ended_at\", \"video\", \"frames\", \"audio\"} or\n"
                 "{\"ended_at\", \"sheet\", \"cells\": [{\"index\", \"kind\", \"label\", \"at\", \"still\"}]}.\n"
                 "The file is put in place only when complete; a device or FIFO target is written into.");

  CLI::App *play = app.add_subcommand("play", "Play a saver in a desktop window; input ends it.");
  play->add_option("saver", o.saver, "The saver")->required();
  play->add_option("--window", o.window,
                   "Window size WxH (default: the screen the show was made for, 640x480 for a classic show)");
  play->add_option("--depth", o.depth, "Display depth: 1, 4, 8 or 24 (default 24)")->check(CLI::IsMember({1, 4, 8, 24}));
}

// The options of `new`, also taken by `build FOLDER`.
void DescribeFolder(CLI::App *cmd, FolderOptions &f, const std::string &lead) {
  cmd->add_option("--screen", f.screen, lead + "target screen WxH (default 1920x1080)");
  cmd->add_option("--wait", f.wait, lead + "seconds each picture stays (default 5)");
  cmd->add_option("--effects", f.effects, lead + "crossfade (the default: Crossfade and slow motion, the classic effects in turn as fallbacks), "
                  "classic or all (each in turn), random or Name,Name,...");
  cmd->add_option("--music", f.music, lead + "auto (the folder's music, the default), none or a file");
  cmd->add_option("--captions", f.captions, lead + "none (default), filename or exif (the EXIF description)")
      ->check(CLI::IsMember({"none", "filename", "exif"}));
  cmd->add_option("--fit", f.fit, lead + "contain (default), cover, none, width or height")
      ->check(CLI::IsMember({"contain", "cover", "none", "width", "height"}));
  cmd->add_option("--title", f.title, lead + "the show's title (default: the folder's name)");
  cmd->add_flag("!--no-recursive", f.recursive, lead + "leave out the pictures and music of subfolders");
  cmd->add_flag("--strict", f.strict, lead + "a file that cannot be read is an error (default: left out with a warning)");
  cmd->add_flag("--shuffle", f.shuffle, lead + "play the pictures in a new random order on every round");
}


void Describe(CLI::App &app, Options &o) {
  app.description("kvamake builds screen savers from a show manifest, takes them apart and plays them.");
  app.require_subcommand(1);
  app.footer("Run 'kvamake COMMAND --help' for the options of a command.");

  CLI::App *build = app.add_subcommand("build", "Build a saver: the player image followed by the show.");
  build->add_option("manifest", o.manifest, "The show manifest (TOML), or a folder of photos")->required();
  build->add_option("-o,--output", o.output, "The saver to write")->required();
  build->add_option("--target", o.target, "Player to build on: linux or windows (default: windows for NAME.scr, else linux)")
      ->check(CLI::IsMember({"linux", "windows"}));
  build->add_option("--player", o.player, "Player image to use instead of the installed one");
  build->add_flag("-q,--quiet", o.quiet, "No progress bar");
  build->add_flag("--classic", o.classic,
                  "Write no show extension (what the classic player reads, exactly); a key that needs one is an error");
  DescribeFolder(build, o.folder, "When building from a folder: ");
  build->footer("Every manifest key, its range and default: docs/manifest.md. Pictures are fitted to the\n"
                "manifest's screen (default 1920x1080) and may be up to 100 megapixels; media files at most\n"
                "256 MiB. Building from a folder makes its manifest as 'kvamake new' does.\n"
                "SOURCE_DATE_EPOCH, when set, is stored as the show's creation time.");

  CLI::App *make = app.add_subcommand("new", "Write a show manifest for a folder of photos and music.");
  make->add_option("folder", o.manifest, "The folder")->required();
  make->add_option("-o,--output", o.output, "The manifest to write (e.g. show.toml)")->required();
  make->add_flag("-q,--quiet", o.quiet, "No progress bar");
  DescribeFolder(make, o.folder, "");
  make->footer("Pictures (JPEG, PNG, GIF, BMP, WebP, TIFF, HEIC, AVIF) come in the order they were taken\n"
               "(EXIF date, else file time, else name); music files (.mp3 .m4a .aac .ogg .opus .flac\n"
               ".aiff .wav .mid) become sound blocks, the first at the start. The first photo is the preview.\n"
               "Every manifest key: docs/manifest.md.");

  CLI::App *info = app.add_subcommand("info", "Describe a saver and whether the player loads it.");
  info->add_option("saver", o.saver, "The saver")->required();
  info->add_flag("--json", o.json, "One JSON object instead of text");
  info->footer("Exit status 1 when the saver is damaged (the report says what is wrong).");

  CLI::App *extract = app.add_subcommand("extract", "Write a manifest and media files from a saver.");
  extract->add_option("saver", o.saver, "The saver")->required();
  extract->add_option("-o,--output", o.dir, "Directory to write into")->required();

  DescribePlayers(app, o);
  DescribeCheck(app, o.check);
  DescribeInstall(app, o.install, o.uninstall, o.shell);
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
  if (argc <= 1) {
    out << ShortHelp(app);
    return kExitOk;
  }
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
    t.Error(UsageErrorText(app, e, argc, argv));
    err << HelpPointer(app, argc, argv) << "\n";
    return kExitUsage;
  }
  try {
    if (app.got_subcommand("build")) return RunBuild(o, t, argc > 0 ? argv[0] : nullptr);
    if (app.got_subcommand("new")) return RunNew(o, t);
    if (app.got_subcommand("info")) return RunInfo(o, out);
    if (app.got_subcommand("extract")) {
      ExtractSaver(o.saver, o.dir);
      return kExitOk;
    }
    if (app.got_subcommand("render")) return RunRender(o, t, out);
    if (app.got_subcommand("play")) return RunPlay(o);
    if (app.got_subcommand("check")) return RunCheck(o.check, out, err);
    if (app.got_subcommand("install")) {
      InstallSaver(o.install, InstallPlaces::FromEnvironment(), out);
      return kExitOk;
    }
    if (app.got_subcommand("uninstall")) {
      UninstallSaver(o.uninstall, InstallPlaces::FromEnvironment(), out);
      return kExitOk;
    }
    if (app.got_subcommand("completions")) {
      out << CompletionScript(app, o.shell);
      return kExitOk;
    }
  } catch (const UsageFailure &e) {
    t.Error(e.what());
    err << HelpPointer(app, argc, argv) << "\n";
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
