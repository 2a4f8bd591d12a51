// `kvamake new FOLDER`: a show manifest made from a folder of photos (and its
// music), for a person to edit or to build at once.
#pragma once
#include <string>
#include <vector>

#include "kvamake.h"
#include "saver.h"

namespace kvamake {

struct FolderOptions {
  std::string screen;            // "WxH"; empty: the default screen
  int wait = 5;                  // seconds each picture stays
  std::string effects;           // "" or "crossfade": Crossfade and motion; "classic" or "all": each effect in turn; "random"; or "Name,Name,..."
  std::string music = "auto";    // "auto": the folder's music files; "none"; or a file
  std::string captions = "none"; // none | filename | exif
  std::string title;             // empty: the folder's name
  std::string fit;               // empty: the manifest's default
  bool shuffle = false;          // `shuffle = true`: each pass in a new order
  bool classic = false;          // for `build --classic`: no `transition` (the classic pace)
  bool recursive = true;         // take the pictures and music of subfolders too
  bool strict = false;           // a file that cannot be read is an error, not a warning
};

// What a folder scan left out and why, for the author.
struct FolderReport {
  std::vector<std::string> notes;     // files left out on purpose (hidden, duplicates, videos...)
  std::vector<std::string> warnings;  // files that could not be read, each with its reason
};

// The `transition` (seconds) that `new` writes for every picture.
constexpr double kNewTransition = 1.5;

// Extensions (lower case, with the dot) taken as pictures and as music.
bool IsPictureName(const fs::path &p);
bool IsMusicName(const fs::path &p);

// The files the manifest of `folder` would name (its pictures and music);
// what cannot be read is left out, for FolderManifest to report.
std::vector<fs::path> FolderInputs(const fs::path &folder, const FolderOptions &options);

// The manifest text for the pictures and music of `folder`, in the order the
// pictures were taken; file names relative to `base` (the manifest's folder).
// Hidden files and folders (Android's ".trashed-" photos and macOS's "._"
// files among them) are left out, and a photo is taken once however many
// names it has; subfolders are taken unless `options.recursive` is false.
// A picture that cannot be read, or a name that is not UTF-8, is left out
// with a warning in `report` (a Failure naming the file with
// `options.strict`). Throws Failure for a folder without pictures. Calls
// `progress` per picture.
std::string FolderManifest(const fs::path &folder, const FolderOptions &options, const fs::path &base,
                           const ProgressFn &progress = nullptr, FolderReport *report = nullptr);

}  // namespace kvamake
