// kvamake's three jobs on savers: building one from a manifest, describing
// one (structure walk plus the player's own loaders), taking one apart.
#pragma once
#include <functional>
#include <ostream>

#include "kvamake.h"

struct SHOWWRITER;

namespace kvamake {

// ---- build ----

// One block ready for the show writer: its filled stored header and its
// payload as stored (already compressed where its flags say so).
struct StoredBlock {
  Bytes header;
  Bytes payload;
  std::vector<std::string> notes;  // for the author: how each sound was stored
  Bytes extension;                 // XTND records for this block (stored in front of it), or empty
};

// A show made from a manifest, ready for the show writer.
struct BuiltShow {
  std::string title, description;  // cp1252
  std::string owner, organisation;  // cp1252, stored in the header's name fields (empty: none)
  uint32_t background = 0;
  int screenWidth = kDefaultScreenWidth, screenHeight = kDefaultScreenHeight;  // what it was made for
  Bytes preview;                    // packed DIB, empty when none
  Bytes extension;                  // show-wide XTND records, or empty
  std::vector<StoredBlock> blocks;
};

// The creation time stored in a show: SOURCE_DATE_EPOCH when set (for
// reproducible builds), else now.
uint32_t ShowCreationTime();

// Called after each finished piece of work with (done, total).
using ProgressFn = std::function<void(size_t, size_t)>;

// "FILE:LINE: font 'X' is not on this machine; 'Y' will stand in for it", once
// for each font that text blocks name and the machine cannot find.
std::vector<std::string> FontWarnings(const Manifest &manifest);

// The cores this process may run on (taskset, cgroups), at least one.
size_t WorkerCount();

// Runs job(i) for i in 0..count-1 on one worker per core, none begun while
// `window` jobs from the lowest not yet handed on are done or running, and
// gives each i to `handed` (may be empty) on the calling thread in order,
// once its job and all before it are done; `progress` is called after each
// job. Throws the failure of the lowest failing job, or what `handed`
// throws, once the workers are stopped.
void RunInOrder(size_t count, size_t window, const std::function<void(size_t)> &job,
                const std::function<void(size_t)> &handed, const ProgressFn &progress);

// RunInOrder with no window and nothing handed: every job may run at once.
void RunParallel(size_t count, const std::function<void(size_t)> &job, const ProgressFn &progress);

// What a build does with the show as it is made: `start` takes the show
// (its header fields, records and preview; no blocks) before any block,
// `block` each block in show order once it and all before it are done.
// Either may change or take what it is given, or throw to stop the build.
struct ShowSink {
  std::function<void(BuiltShow &)> start;
  std::function<void(size_t, StoredBlock &)> block;
};

// The blocks a build has done or in work ahead of the one being written,
// when not told: two for each worker.
size_t BuildWindow();

// Imports and stores every block of the manifest, one worker per core,
// never more than `window` (0: BuildWindow()) ahead of the one `sink` is
// given, and hands them in show order to `sink`. Throws the failure of the
// first block (in manifest order) that fails, or what the sink throws.
void StreamShow(const Manifest &manifest, const ShowSink &sink, const ProgressFn &progress = nullptr,
                size_t window = 0);

// The whole show in memory, made by StreamShow.
BuiltShow BuildShow(const Manifest &manifest, const ProgressFn &progress = nullptr);

// The player image to put in front of a show: FILE itself (a player that
// already carries a show gives only its image), or for a target ("linux" or
// "windows") the player installed beside `self` (kvamake's own path) or in
// the build tree. Throws when none is found.
fs::path FindPlayer(const std::string &target, const fs::path &self);
Bytes PlayerImage(const fs::path &player);

// Where the certificate table of a signed bare player (a PE image whose
// table ends the file) starts; 0 when 'image' is none.
uint64_t BareCertificateTable(const Bytes &image);

// The notes of every block in show order, each "block N: …".
std::vector<std::string> BuildNotes(const BuiltShow &show);

// Begins a show writer with the header of `show`: creation time, names,
// screen, title, description, background and preview.
void BeginShowWriter(SHOWWRITER *writer, const BuiltShow &show);

// Builds the manifest's show with StreamShow and writes player image +
// show to `out` (made executable) as the blocks come: only the window's
// blocks are in memory. `filter` sees the show and each block before they
// are written. Nothing is at `out` unless the whole build succeeds (a FIFO
// or a device gets the saver from a scratch file once it is whole); throws
// on failure. Returns the show with every payload released (headers, notes
// and records kept).
BuiltShow BuildSaver(const fs::path &out, const Bytes &player, const Manifest &manifest,
                     const ProgressFn &progress = nullptr, const ShowSink &filter = {}, size_t window = 0);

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
  Bytes extension;      // the XTND records the player gives this block, or empty
};

struct Walk {
  uint64_t fileSize = 0, showOffset = 0, showStart = 0;
  bool trailer = false, headerOk = false, imageCheckOk = false;
  bool isSigned = false;  // the show lies in front of a certificate table
  Bytes headHeader;     // 2148 bytes when read
  Bytes preview;        // packed DIB, empty when none
  std::vector<WalkedBlock> blocks;  // HEAD first, ENDB last when reached (XTND blocks go to
                                    // the block they extend)
  std::vector<std::string> ignored; // XTND blocks the player passes over, and why
  std::string error;    // first problem found, in words; empty when none
};

// What `extract` calls a block: "picture", "text", "sound", "applet" or
// "other".
const char *BlockKindName(uint32_t tag);
// Why `extract` cannot turn a walked block into files (a picture that is no
// DIB, a wave sound without its format record), or "" when it can; `info`
// reports the same.
std::string NotConvertible(const WalkedBlock &b);

// A warning for a show in which no block ever waits (no picture, text or
// applet, and no sound that holds the show): the player plays it once and
// then rests until input. "" for any other show.
std::string NeverWaitsWarning(const Walk &w);
std::string NeverWaitsWarning(const BuiltShow &show);
std::string NeverWaitsWarning(const std::vector<std::pair<uint32_t, const Bytes *>> &blocks);  // tag, stored header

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
