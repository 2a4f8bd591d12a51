// kvamake's three jobs on savers: building one from a manifest, describing
// one (structure walk plus the player's own loaders), taking one apart.
#pragma once
#include <functional>
#include <ostream>

#include "kvamake.h"

namespace kvamake {

// ---- build ----

// One block ready for the show writer: its filled stored header and its
// payload as stored (already compressed where its flags say so).
struct StoredBlock {
  Bytes header;
  Bytes payload;
};

// A show made from a manifest, ready for the show writer.
struct BuiltShow {
  std::string title, description;  // cp1252
  uint32_t background = 0;
  Bytes preview;                    // packed DIB, empty when none
  std::vector<StoredBlock> blocks;
};

// The creation time stored in a show: SOURCE_DATE_EPOCH when set (for
// reproducible builds), else now.
uint32_t ShowCreationTime();

// Called after each finished piece of work with (done, total).
using ProgressFn = std::function<void(size_t, size_t)>;

// Imports and stores every block of the manifest, one worker per core.
// Throws the failure of the first block (in manifest order) that fails.
BuiltShow BuildShow(const Manifest &manifest, const ProgressFn &progress = nullptr);

// The player image to put in front of a show: FILE itself (a player that
// already carries a show gives only its image), or for a target ("linux" or
// "windows") the player installed beside `self` (kvamake's own path) or in
// the build tree. Throws when none is found.
fs::path FindPlayer(const std::string &target, const fs::path &self);
Bytes PlayerImage(const fs::path &player);

// Writes player image + show to `out` (made executable); throws on failure.
void WriteSaver(const fs::path &out, const Bytes &player, const BuiltShow &show);

// ---- structure walk (info, extract) ----

struct WalkedBlock {
  uint64_t offset = 0;  // from the start of the file
  uint32_t tag = 0, length = 0;
  Bytes header;         // the stored header (as much as the block holds)
  Bytes payload;        // stored payload (compressed as stored)
  Bytes picture;        // IMAG: the packed DIB, expanded
  struct Object {
    uint32_t type, number;
    Bytes data;         // expanded for compressed pictures
  };
  std::vector<Object> pictures, sounds;
  Bytes script;         // APPL
};

struct Walk {
  uint64_t fileSize = 0, showOffset = 0, showStart = 0;
  bool trailer = false, headerOk = false, imageCheckOk = false;
  bool isSigned = false;  // the show lies in front of a certificate table
  Bytes headHeader;     // 2148 bytes when read
  Bytes preview;        // packed DIB, empty when none
  std::vector<WalkedBlock> blocks;  // HEAD first, ENDB last when reached
  std::string error;    // first problem found, in words; empty when none
};

// Walks a saver's stored structure the way the player reads it, recording
// every block and, in words, the first thing that is wrong.
Walk WalkSaver(const fs::path &path);

// The `info` report: text, or the JSON object. True when nothing is wrong
// (the player loads the saver and the walk found no damage).
bool WriteInfo(std::ostream &out, const fs::path &path, bool json);

// Writes DIR/show.toml and media from which `build` makes an equivalent show.
void ExtractSaver(const fs::path &path, const fs::path &dir);

// Writes a packed DIB (1, 4, 8 or 24 bits) as a PNG: paletted up to 8 bits.
Bytes DibToPng(const Bytes &dib);
// Wraps stored wave data (format record + samples) in a RIFF WAVE file.
Bytes WaveToWav(const Bytes &wave);

}  // namespace kvamake
