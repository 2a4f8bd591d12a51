// `kvamake new FOLDER`: a show manifest made from a folder of photos (and its
// music), for a person to edit or to build at once.
#pragma once
#include <string>

#include "kvamake.h"
#include "saver.h"

namespace kvamake {

struct FolderOptions {
  std::string screen;            // "WxH"; empty: the default screen
  int wait = 5;                  // seconds each picture stays
  std::string effects;           // "" or "all": each effect in turn; "random"; or "Name,Name,..."
  std::string music = "auto";    // "auto": the folder's music files; "none"; or a file
  std::string captions = "none"; // none | filename | exif
  std::string title;             // empty: the folder's name
  std::string fit;               // empty: the manifest's default
  bool shuffle = false;          // `shuffle = true`: each pass in a new order
  bool classic = false;          // for `build --classic`: no `transition` (the classic pace)
};

// The `transition` (seconds) that `new` writes for every picture.
constexpr double kNewTransition = 1.5;

// Extensions (lower case, with the dot) taken as pictures and as music.
bool IsPictureName(const fs::path &p);
bool IsMusicName(const fs::path &p);

// The manifest text for the pictures and music of `folder`, in the order the
// pictures were taken; file names relative to `base` (the manifest's folder).
// Throws Failure naming the file for a picture that cannot be read, a name
// that is not UTF-8, or a folder without pictures. Calls `progress` per picture.
std::string FolderManifest(const fs::path &folder, const FolderOptions &options, const fs::path &base,
                           const ProgressFn &progress = nullptr);

}  // namespace kvamake
