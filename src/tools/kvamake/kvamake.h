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

// Several failures of one input, told together (a manifest's errors, by
// line); it is the first of them, for those who take one.
struct Failures : Failure {
  std::vector<Failure> all;
  size_t more = 0;  // found past those kept
  Failures(std::vector<Failure> list, size_t notKept) : Failure(list.at(0)), all(std::move(list)), more(notKept) {}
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

// Limits on imported pictures: a source of up to 100 megapixels (checked
// from its header before it is decoded), and a stored picture of at most
// 8192 pixels a side (fitted pictures are at most the target screen).
constexpr int kMaxPictureSide = 8192;
constexpr int kMaxInputSide = 1 << 20;
constexpr uint64_t kMaxInputPixels = 100'000'000;
// Media files larger than this are refused before they are read (256 MiB).
constexpr uint64_t kMaxMediaFile = 256u * 1024 * 1024;

// Stored field sizes of the show format, NUL included.
constexpr size_t kTitleField = 262;
constexpr size_t kOwnerField = 262;  // ownerName and organisationName
constexpr size_t kDescriptionField = 1058;
constexpr size_t kFontNameField = 32;  // a face name as the system's font creation takes it

enum class BlockKind { Picture, Text, Sound, Applet };

// How a picture is fitted to the target screen on import: inside it, scaled
// down only (Contain); filling it, cropped at the focus (Cover); stored as it
// is (None); its width or its height made the screen's, the other side
// cropped to the screen at the focus (Width, Height).
enum class FitMode { Contain, Cover, None, Width, Height };
struct Fit {
  FitMode mode = FitMode::None;
  int screenWidth = 1920, screenHeight = 1080;
  double focusX = 0.5, focusY = 0.5;  // the crop's centre, 0..1 of the scaled picture
};
constexpr int kDefaultScreenWidth = 1920, kDefaultScreenHeight = 1080;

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
  FitMode fit = FitMode::Contain;
  double focusX = 0.5, focusY = 0.5;
  // Effects beyond the classic table (EXTEFFECT_ of showfile/extension.h;
  // 1 Crossfade): `appear`/`disappear` then hold the classic fallback.
  uint32_t appearNewer = 0, disappearNewer = 0;
  Origin effectAt;              // the line that asked for one
  // The slow pan and zoom while the picture waits: a MotionKind; -1 takes the
  // manifest's header default.
  int motion = -1;
  Origin motionAt;
  double motionMargin = 0;      // stored size per screen size; 0: kvamake's choice
  std::optional<std::vector<double>> motionFrom, motionTo;  // x, y, w, h fractions; unset: kvamake's choice
  bool speedGiven = false;  // `speed` was written (the block keeps the classic pace)
  bool speedStored = false; // `stored = { speed = N }`: the classic speed as it is
  // `transition`: seconds of the arrival and of the departure; unset: the
  // classic pace of `speed`.
  std::optional<std::pair<double, double>> transition;
  // How the picture is stored: `store` (a PictureStore), and the JPEG quality
  // (`quality`; 0 takes the manifest's header default).
  int store = 0;
  Origin storeAt;
  int quality = 0;
};
// `store`: kvamake's choice (JPEG for photographs), or forced either way.
enum PictureStore { kStoreAuto = 0, kStoreJpeg = 1, kStoreDib = 2 };
constexpr int kDefaultJpegQuality = 90;
// The manifest's motions, by the EXTMOTION_ numbers, then "auto" (one chosen
// per picture when the saver is built).
enum MotionKind { kMotionNone = 0, kMotionZoomIn = 1, kMotionZoomOut = 2, kMotionPan = 3, kMotionAuto = 4 };
extern const char *const kMotionKeyNames[5];

struct TextEntry {
  std::string text;  // UTF-8 as written (from `text` or read from `file`)
  Origin textAt;     // line of the text's first line
  fs::path file;     // set when the text came from a file
  int layout = 0;
  std::string font = "Arial";
  Origin fontAt;  // the `font` key's line; line 0 when the default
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
  bool speedGiven = false, speedStored = false;
  double scroll = 0;  // `scroll`: seconds to cross the screen's width; 0: the classic pace
};

// The part of a sampled sound to keep, in seconds: from `start`, `length`
// seconds long (0: to the end). `at` is the manifest line that asked.
struct SoundCut {
  double start = 0, length = 0;
  Origin at;
  bool Any() const { return start > 0 || length > 0; }
};

// `store` of a sound: "pcm" or "vorbis" (the default: by its source).
enum class SoundStore { Default, Pcm, Vorbis };

struct SoundEntry {
  fs::path file;
  Origin fileAt;
  bool hold = false;
  SoundCut cut;
  SoundStore store = SoundStore::Default;
};

struct ObjectEntry {
  uint32_t number;
  fs::path file;
  Origin fileAt;
  int colours = 24;  // pictures only
  SoundCut cut;      // sounds only
  SoundStore store = SoundStore::Default;  // sounds only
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

// How hard build compresses: libdeflate's best level (the smallest savers),
// or its quick one (for folders of photographs, which gain little from it).
enum class Compression { Best, Fast };

struct Manifest {
  fs::path path;  // the manifest file itself
  std::string title, description;  // UTF-8
  Origin titleAt, descriptionAt;
  std::string owner, organisation;  // UTF-8; empty unless the manifest names them
  Origin ownerAt, organisationAt;
  uint32_t background = 0;  // COLORREF
  std::optional<fs::path> preview;
  Origin previewAt;
  int screenWidth = kDefaultScreenWidth, screenHeight = kDefaultScreenHeight;
  Compression compression = Compression::Best;
  int motion = kMotionNone;  // the pictures' default MotionKind
  Origin motionAt;
  // The header's default `transition` for pictures that give neither
  // `speed` nor `transition`.
  std::optional<std::pair<double, double>> transition;
  bool shuffle = false;
  int quality = kDefaultJpegQuality;  // the pictures' default JPEG quality
  bool classic = false;  // `build --classic`: photographs as DIBs, sounds as PCM
  std::vector<BlockEntry> blocks;
};

// Parses and checks a manifest file (every key, range, file existence);
// throws Failure with the offending line.
Manifest ParseManifest(const fs::path &path);
// The same for manifest text; `path` names it in messages, and files are
// found beside it.
Manifest ParseManifestText(const std::string &text, const fs::path &path);

// The twelve effect names by stored index.
extern const char *const kEffectNames[12];
// The manifest's checked ranges of offsets and box sides (±) and of seconds.
constexpr int64_t kManifestMaxOffset = 32767;
constexpr int64_t kManifestMaxSeconds = 86400;

// Reads a whole file, refusing ones larger than kMaxMediaFile; throws
// Failure(at) when it cannot be read.
Bytes ReadWholeFile(const fs::path &path, const Origin &at);
void WriteWholeFile(const fs::path &path, const Bytes &data);

// The path's extension (with its dot) in ASCII lower case.
std::string LowerExtension(const fs::path &p);

}  // namespace kvamake
