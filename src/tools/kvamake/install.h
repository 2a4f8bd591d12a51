// Installing a built Linux saver as an xscreensaver hack, and taking it out
// again: the executable, a `programs:` entry in ~/.xscreensaver (per user),
// or the hack and its settings description in xscreensaver's own folders
// (system-wide).
#pragma once
#include <optional>
#include <ostream>
#include <string>

#include "kvamake.h"

namespace CLI {
class App;
}

namespace kvamake {

struct InstallArguments {
  std::string saver;  // install: the saver file; uninstall: the name
  std::string name;   // install: --name (default: the saver's file name without extension)
  bool user = false, system = false;  // --user is the default
  bool select = false;  // install --select: make it the one hack shown (as when the file is made)
};

// Where per-user savers go, under $HOME (the shell completions list it too).
constexpr const char *kUserSaversFolder = ".local/share/kvasaver/savers";

// Where things go. Defaults: $HOME, xscreensaver's folders on Debian, and
// $DESTDIR in front of the system folders (for staging and tests).
struct InstallPlaces {
  fs::path home;
  fs::path hackDir = "/usr/libexec/xscreensaver";
  fs::path configDir = "/usr/share/xscreensaver/config";
  fs::path appDefaults = "/etc/X11/app-defaults/XScreenSaver";  // the daemon's default list
  static InstallPlaces FromEnvironment();
};

// Both print one line per change to `out` and throw Failure on errors.
// Running either twice in a row changes nothing the second time.
void InstallSaver(const InstallArguments &a, const InstallPlaces &places, std::ostream &out);
void UninstallSaver(const InstallArguments &a, const InstallPlaces &places, std::ostream &out);

// The install and uninstall subcommands, and the hidden `completions SHELL`
// that prints a completion script for bash, zsh or fish made from `app`'s own
// subcommands and options.
void DescribeInstall(CLI::App &app, InstallArguments &install, InstallArguments &uninstall, std::string &shell);
std::string CompletionScript(const CLI::App &app, const std::string &shell);

// ---- the ~/.xscreensaver edits, as text in and text out ----

// The programs: entry that runs `command` under the list name `label`, as one
// continued line of the resource (no line break at its end).
std::string ProgramEntry(const std::string &label, const std::string &command, bool last);

// The file with an entry for `command` added as the first program. Every
// other byte stays as it was, except when the programs: line holds its list on
// that one line: the line is then continued and the list moves to the next.
// Nothing when the file has no programs: resource.
std::optional<std::string> AddProgramEntry(const std::string &file, const std::string &label,
                                           const std::string &command);

// The file without the entries that run `command` (with or without more
// options after it), in every form the daemon's settings dialog writes them:
// disabled, with a visual, with or without the list name, wrapped over
// several lines. The entry before ours ends the list when ours did. Nothing
// when there is no such entry.
std::optional<std::string> RemoveProgramEntry(const std::string &file, const std::string &command);

// The file with the daemon showing only the program at `index` of its list
// (mode: one, selected: INDEX), each resource replaced where it is or added
// at the end.
std::string SelectProgram(const std::string &file, int index);

// The text of a new ~/.xscreensaver whose programs: list is the daemon's
// default list (from its app-defaults file, when readable) with no entry of ours.
std::string NewXscreensaverFile(const std::string &appDefaults);

// xscreensaver's settings description for one saver.
std::string SettingsXml(const std::string &name, const std::string &label, const std::string &description);

}  // namespace kvamake
