// kvamake's shared records: the parsed show manifest, the failure type that
// carries a file and line, and little-endian byte helpers.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kvamake {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// A failure to report as "kvamake: FILE:LINE: what" (line 0: no line).
struct Failure : std::runtime_error {
  std::string file;
  int line;
  Failure(std::string f, int l, const std::string &what)
      : std::runtime_error(what), file(std::move(f)), line(l) {}
};

// The whole message line for a failure, without the "kvamake: " prefix.
std::string FailureText(const Failure &f);

// A JSON string literal of the UTF-8 text s, with quotes, backslashes and
// control characters escaped.
std::string JsonString(const std::string &s);

// Little-endian stores and loads into byte arrays (callers keep in range).
void Put16(Bytes &b, size_t at, uint32_t v);
void Put32(Bytes &b, size_t at, uint32_t v);
uint32_t Get16(const uint8_t *p);
uint32_t Get32(const uint8_t *p);
void PutText(Bytes &b, size_t at, const std::string &s);  // bytes, no NUL added

// Limits kvamake enforces on imported pictures (also the preview): a side
// of at most 8192 pixels and at most 16 megapixels in all (48 MiB at 24 bits).
constexpr int kMaxPictureSide = 8192;
constexpr uint64_t kMaxPicturePixels = 16u * 1024 * 1024;
// Media files larger than this are refused before they are read (256 MiB).
constexpr uint64_t kMaxMediaFile = 256u * 1024 * 1024;

// Stored field sizes of the show format, NUL included.
constexpr size_t kTitleField = 262;
constexpr size_t kDescriptionField = 1058;
constexpr size_t kFontNameField = 32;  // a face name as the system's font creation takes it

enum class BlockKind { Picture, Text, Sound, Applet };

// Where a value came from, for messages.
struct Origin {
  std::string file;
  int line = 0;
};

struct PictureEntry {
  fs::path file;
  Origin fileAt;
  int appear = 0, disappear = 0;
  int placement = 0;  // 0 centre, 1..4 corners as stored
  int offsetX = 0, offsetY = 0;
  int speed = 40;
  int wait = 5;
  uint32_t duration = 1;
  bool remap = false;
  int colours = 24;
  bool compress = true;
};

struct TextEntry {
  std::string text;  // UTF-8 as written (from `text` or read from `file`)
  Origin textAt;     // line of the text's first line
  fs::path file;     // set when the text came from a file
  int layout = 0;
  std::string font = "Arial";
  int size = 24;
  bool bold = false, italic = false, underline = false;
  uint32_t colour = 0xFFFFFF, back = 0;
  bool showBackground = false, restore = true;
  int align = 0;
  int boxWidth = 0, boxHeight = 0;
  int margin = 0;
  int placement = 0;
  int offsetX = 0, offsetY = 0;
  int speed = 40;
  uint32_t duration = 5;
};

struct SoundEntry {
  fs::path file;
  Origin fileAt;
  bool hold = false;
};

struct ObjectEntry {
  uint32_t number;
  fs::path file;
  Origin fileAt;
  int colours = 24;  // pictures only
};

struct AppletEntry {
  fs::path script;
  Origin scriptAt;
  uint32_t stack = 8192;
  bool compressPictures = true;
  std::vector<ObjectEntry> pictures, sounds;
};

struct BlockEntry {
  BlockKind kind;
  Origin at;  // the [[block]] line
  PictureEntry picture;
  TextEntry text;
  SoundEntry sound;
  AppletEntry applet;
};

struct Manifest {
  fs::path path;  // the manifest file itself
  std::string title, description;  // UTF-8
  Origin titleAt, descriptionAt;
  uint32_t background = 0;  // COLORREF
  std::optional<fs::path> preview;
  Origin previewAt;
  std::vector<BlockEntry> blocks;
};

// Parses and checks a manifest file (every key, range, file existence);
// throws Failure with the offending line.
Manifest ParseManifest(const fs::path &path);

// The twelve effect names by stored index.
extern const char *const kEffectNames[12];
// The manifest's checked ranges of offsets and box sides (±) and of seconds.
constexpr int64_t kManifestMaxOffset = 32767;
constexpr int64_t kManifestMaxSeconds = 86400;

// Reads a whole file, refusing ones larger than kMaxMediaFile; throws
// Failure(at) when it cannot be read.
Bytes ReadWholeFile(const fs::path &path, const Origin &at);
void WriteWholeFile(const fs::path &path, const Bytes &data);

}  // namespace kvamake
