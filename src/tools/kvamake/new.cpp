// A show manifest made from a folder: its pictures in the order they were
// taken, effects in turn, its music as sound blocks, optional captions, a
// title and a preview.
#include "new.h"

#include <strings.h>
#include <sys/stat.h>
#include <zlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <sstream>
#include <tuple>

#include "import.h"
#include "render.h"

namespace kvamake {

namespace {

// Turns one folder into manifest text in a single pass. FolderManifest checks the options first,
// since they are cheap to refuse, then lists the music, reads the facts of the pictures in
// parallel and sorts them by time. Effects are chosen by position in that sorted list, so the two
// lists share their indexes. The output is then written block by block, with songs slotted in
// between pictures. Text passes ValidUtf8 before StorableText, which relies on whole, well-formed
// sequences.
bool ValidUtf8(const std::string &s) {
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    // The top bits of the lead byte give the sequence length: 0xC3 >> 5 is 6, so two bytes. A
    // stray continuation byte (0x80 to 0xBF) matches no case and gives 0, which is refused. 0xC0
    // and 0xC1 could only start overlong forms of ASCII.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (!n || i + n > s.size() || (n == 2 && c < 0xC2)) return false;
    // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. For C3 A9 that is 3, then 3 << 6 | 0x29 = 0xE9.
    uint32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (size_t k = 1; k < n; k++) {
      auto d = static_cast<unsigned char>(s[i + k]);
      if ((d >> 6) != 2) return false;
      cp = cp << 6 | (d & 0x3F);
    }
    // The length pattern alone is not enough: a value that fits a shorter sequence, a UTF-16
    // surrogate and anything above 0x10FFFF are refused too.
    if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += n;
  }
  return true;
}

// A name for messages with the bytes that are not printable ASCII escaped.
std::string Printable(const std::string &s) {
  std::string out;
  // The loop variable is unsigned so that bytes from 0x80 up print as two hex digits (\xC3) and
  // are not sign-extended.
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

struct Photo {
  fs::path path;
  std::string name;  // the file name, UTF-8
  int64_t when;      // EXIF date taken, else the file's time
  std::string description;
};

// The effects the pictures get in turn: by default the eleven real ones, all
// but Random Effect (which picks one of them as the saver plays, and so could
// repeat the one before).
constexpr int kRandomEffect = 6;
std::vector<int> EffectCycle(const std::string &spec) {
  std::vector<int> cycle;
  if (spec.empty() || spec == "all" || spec == "random" || spec == "classic" || spec == "crossfade") {
    for (int i = 0; i < 12; i++)
      if (i != kRandomEffect) cycle.push_back(i);
    return cycle;
  }
  std::stringstream in(spec);
  for (std::string name; std::getline(in, name, ',');) {
    while (!name.empty() && name.front() == ' ') name.erase(name.begin());
    while (!name.empty() && name.back() == ' ') name.pop_back();
    int found = -1;
    for (int i = 0; i < 12; i++)
      if (strcasecmp(name.c_str(), kEffectNames[i]) == 0) found = i;
    if (found < 0) throw UsageFailure("--effects: no effect named '" + name + "'");
    cycle.push_back(found);
  }
  if (cycle.empty()) throw UsageFailure("--effects: no effect given");
  return cycle;
}

// The departure of a picture whose successor arrives by `next`: that same
// effect, but never No Clear, which would leave the picture around the next
// one; None clears it at once instead.
constexpr int kNoClear = 3;
int DepartureBefore(int next) { return next == kNoClear ? 0 : next; }

// By default (and with "crossfade") the pictures crossfade and move slowly
// while they wait; the classic effects in turn are their fallbacks.
bool CrossfadeShow(const std::string &spec) { return spec.empty() || spec == "crossfade"; }

// The effect keys of a picture: Crossfade with its classic fallback, or the
// classic effect.
std::string EffectKey(const char *key, int classic, bool crossfade) {
  if (!crossfade) return std::string(key) + " = " + JsonString(kEffectNames[classic]) + "\n";
  return std::string(key) + " = \"Crossfade\"\n" + key + "_fallback = " + JsonString(kEffectNames[classic]) + "\n";
}

// The arrival effect of each of `count` pictures: in turn, or drawn at random
// (the same for every run) but never the one before again.
std::vector<int> ChooseEffects(const std::string &spec, size_t count) {
  std::vector<int> cycle = EffectCycle(spec), out;
  std::mt19937 random(1);
  for (size_t i = 0; i < count; i++) {
    // The list wraps: with eleven effects, picture 11 (counting from 0) gets the first effect
    // again.
    int e = cycle[i % cycle.size()];
    if (spec == "random") {
      // Drawing again until the effect differs ends only because the "random" list holds eleven
      // different entries; a list with a single effect would loop for ever.
      do e = cycle[random() % cycle.size()];
      while (!out.empty() && e == out.back());
    }
    out.push_back(e);
  }
  return out;
}

std::string Relative(const fs::path &file, const fs::path &base) {
  std::error_code ec;
  fs::path abs = fs::absolute(file, ec);
  fs::path rel = fs::relative(abs, fs::absolute(base, ec), ec);
  // Where no relative path can be formed, the absolute one is used. Separators are written as
  // forward slashes.
  return (ec || rel.empty() ? abs : rel).generic_string();
}

// Why a folder entry is left out of the show, for the note: its kind.
enum class Skip { Hidden, AppleDouble, Trashed, Video, Other, Duplicate };
const char *const kSkipWords[] = {"hidden", "AppleDouble", "trashed", "video", "neither picture nor music",
                                  "the same photo as another"};

bool IsVideoName(const fs::path &p) {
  static const char *const kExtensions[] = {".mov", ".mp4", ".m4v", ".avi", ".mkv", ".3gp", ".webm", ".mts", ".mpg"};
  std::string e = LowerExtension(p);
  return std::any_of(std::begin(kExtensions), std::end(kExtensions), [&](const char *x) { return e == x; });
}

// What a scan of a folder found: pictures and music in name order, and what
// it left out.
struct FolderScan {
  std::vector<fs::path> pictures, music;
  std::vector<std::pair<Skip, std::string>> skipped;  // kind, the name relative to the folder
  std::vector<std::string> warnings;
};

// Walks `folder` (and its subfolders when `recursive`): hidden entries (a
// name starting with '.') are left out, folders with everything in them.
// A name that is not UTF-8 is a warning, or a Failure when `strict`.
FolderScan ScanFolder(const fs::path &folder, bool recursive, bool strict) {
  FolderScan scan;
  std::error_code ec;
  auto leaveOut = [&](const fs::path &p, Skip why) {
    scan.skipped.emplace_back(why, p.lexically_relative(folder).generic_string());
  };
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path &p = it->path();
    std::string name = p.filename().string();
    std::error_code fileEc;
    bool isFolder = it->is_directory(fileEc);
    if (!ValidUtf8(name)) {
      if (strict) throw Failure(Printable(p.string()), 0, "the file name is not valid UTF-8; rename the file");
      scan.warnings.push_back(Printable(p.string()) + ": the name is not valid UTF-8; left out (rename it to take it)");
      if (isFolder) it.disable_recursion_pending();
      continue;
    }
    if (name[0] == '.') {
      if (isFolder) it.disable_recursion_pending();
      leaveOut(p, name.rfind("._", 0) == 0         ? Skip::AppleDouble
                  : name.rfind(".trashed-", 0) == 0 ? Skip::Trashed
                                                    : Skip::Hidden);
      continue;
    }
    if (isFolder) {
      if (!recursive) it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file(fileEc)) continue;
    if (IsPictureName(p)) {
      scan.pictures.push_back(p);
    } else if (IsMusicName(p)) {
      scan.music.push_back(p);
    } else {
      leaveOut(p, IsVideoName(p) ? Skip::Video : Skip::Other);
    }
  }
  if (ec) throw Failure(folder.string(), 0, "cannot read the folder: " + ec.message());
  std::sort(scan.pictures.begin(), scan.pictures.end());
  std::sort(scan.music.begin(), scan.music.end());
  return scan;
}

// One note per kind of file left out, naming the first few.
std::vector<std::string> SkipNotes(const std::vector<std::pair<Skip, std::string>> &skipped) {
  std::vector<std::string> notes;
  for (int kind = 0; kind < 6; kind++) {
    std::vector<std::string> names;
    for (const auto &[why, name] : skipped)
      if (static_cast<int>(why) == kind) names.push_back(name);
    if (names.empty()) continue;
    std::string note = "left out " + std::to_string(names.size()) + (names.size() == 1 ? " file" : " files") +
                       " (" + kSkipWords[kind] + "): ";
    for (size_t i = 0; i < names.size() && i < 5; i++) note += (i ? ", " : "") + names[i];
    if (names.size() > 5) note += " and " + std::to_string(names.size() - 5) + " more";
    notes.push_back(note);
  }
  return notes;
}

// The pictures' dates and descriptions, in the order they were taken; a
// picture that cannot be read is left out with a warning (a Failure when
// `strict`), and a photo found under several names (copies, links) is taken
// once, under its first name.
std::vector<Photo> ReadPhotos(const fs::path &folder, FolderScan &scan, bool strict, const ProgressFn &progress) {
  const std::vector<fs::path> &files = scan.pictures;
  std::vector<Photo> photos(files.size());
  std::vector<std::string> problems(files.size());
  std::vector<std::pair<uint64_t, uint32_t>> contents(files.size());  // size and CRC-32 of the bytes
  StartImporters();  // its start sets an environment variable: before the workers
  RunParallel(files.size(), [&](size_t i) {
    const fs::path &f = files[i];
    Origin at{f.string(), 0};
    try {
      Bytes bytes = ReadWholeFile(f, at);
      contents[i] = {bytes.size(), static_cast<uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())))};
      PictureFacts facts = ReadPictureFacts(bytes, at);
      Photo p{f, f.filename().string(), facts.taken, facts.description};
      struct stat st;
      if (p.when < 0 && stat(f.c_str(), &st) == 0) p.when = st.st_mtime;
      photos[i] = p;
    } catch (const Failure &e) {
      if (strict) throw;
      problems[i] = FailureText(e);
    }
  }, progress);
  // Of the names of one photo, the one kept is a file rather than a link,
  // then the shortest name ("IMG_1.jpg" rather than "IMG_1 copy.jpg").
  std::vector<size_t> order;
  for (size_t i = 0; i < files.size(); i++) {
    if (problems[i].empty()) order.push_back(i);
    else scan.warnings.push_back(problems[i] + "; left out");
  }
  auto rank = [&](size_t i) {
    std::error_code ec;
    std::string name = files[i].filename().string();
    return std::make_tuple(fs::is_symlink(files[i], ec), name.size(), name);
  };
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return rank(a) < rank(b); });
  std::vector<Photo> kept;
  std::vector<size_t> keptFiles;
  for (size_t i : order) {
    bool copy = false;
    for (size_t j : keptFiles)
      if (!copy && contents[j] == contents[i]) copy = ReadWholeFile(files[j], Origin{}) == ReadWholeFile(files[i], Origin{});
    if (copy) {
      scan.skipped.emplace_back(Skip::Duplicate, files[i].lexically_relative(folder).generic_string());
      continue;
    }
    keptFiles.push_back(i);
    kept.push_back(photos[i]);
  }
  if (kept.empty())
    throw Failure(folder.string(), 0, "no picture in the folder could be read (" + scan.warnings.front() + ")");
  std::stable_sort(kept.begin(), kept.end(), [](const Photo &a, const Photo &b) {
    return a.when != b.when ? a.when < b.when : a.name < b.name;
  });
  return kept;
}

std::vector<fs::path> ChooseMusic(const FolderScan &scan, const std::string &music) {
  if (music == "none") return {};
  if (music.empty() || music == "auto") return scan.music;
  fs::path f(music);
  std::error_code ec;
  if (!fs::is_regular_file(f, ec)) throw Failure(music, 0, "--music: file not found");
  if (!IsMusicName(f))
    throw Failure(music, 0, "--music: not a music file (.mp3 .m4a .aac .ogg .opus .flac .aiff .aif .wav .mid .midi)");
  return {f};
}

void SoundBlock(std::ostream &out, const fs::path &file, const fs::path &base) {
  out << "\n[[block]]\nkind = \"sound\"\nfile = " << JsonString(Relative(file, base)) << "\nhold = false\n";
}

}  // namespace

bool IsPictureName(const fs::path &p) {
  static const char *const kExtensions[] = {".jpg", ".jpeg", ".jpe", ".png", ".gif", ".bmp", ".webp",
                                            ".tif", ".tiff", ".heic", ".heif", ".avif"};
  std::string e = LowerExtension(p);
  return std::any_of(std::begin(kExtensions), std::end(kExtensions), [&](const char *x) { return e == x; });
}

bool IsMusicName(const fs::path &p) {
  static const char *const kExtensions[] = {".mp3", ".m4a", ".aac", ".ogg", ".opus", ".flac", ".aiff", ".aif", ".wav",
                                            ".mid", ".midi"};
  std::string e = LowerExtension(p);
  return std::any_of(std::begin(kExtensions), std::end(kExtensions), [&](const char *x) { return e == x; });
}

std::vector<fs::path> FolderInputs(const fs::path &folder, const FolderOptions &o) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return {};
  std::vector<fs::path> files;
  try {
    FolderScan scan = ScanFolder(folder, o.recursive, false);
    files = scan.pictures;
    for (const fs::path &f : ChooseMusic(scan, o.music)) files.push_back(f);
  } catch (const Failure &) {
    // FolderManifest says what is wrong
  }
  return files;
}

std::string FolderManifest(const fs::path &folder, const FolderOptions &o, const fs::path &base,
                           const ProgressFn &progress, FolderReport *report) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) throw Failure(folder.string(), 0, "not a folder");
  if (o.captions != "none" && o.captions != "filename" && o.captions != "exif")
    throw UsageFailure("--captions must be none, filename or exif");
  if (!o.fit.empty() && o.fit != "contain" && o.fit != "cover" && o.fit != "none" && o.fit != "width" &&
      o.fit != "height")
    throw UsageFailure("--fit must be contain, cover, none, width or height");
  int width = kDefaultScreenWidth, height = kDefaultScreenHeight;
  if (!o.screen.empty() && (!ParseSize(o.screen, &width, &height) || width < 16 || height < 16 ||
                            width > kMaxPictureSide || height > kMaxPictureSide))
    throw UsageFailure("--screen: '" + o.screen + "' is not WxH (16 to 8192 each)");
  if (o.wait < 0 || o.wait > kManifestMaxSeconds) throw UsageFailure("--wait must be 0 to 86400 seconds");
  EffectCycle(o.effects);  // checked before the pictures are read
  FolderScan scan = ScanFolder(folder, o.recursive, o.strict);
  std::vector<fs::path> music = ChooseMusic(scan, o.music);
  if (scan.pictures.empty())
    throw Failure(folder.string(), 0, "no pictures in the folder (JPEG, PNG, GIF, BMP, WebP, TIFF, HEIC, AVIF)" +
                                          std::string(o.recursive ? "" : "; its subfolders were not looked at"));
  std::vector<Photo> photos = ReadPhotos(folder, scan, o.strict, progress);
  if (report) {
    report->notes = SkipNotes(scan.skipped);
    report->warnings = scan.warnings;
  }
  std::vector<int> effects = ChooseEffects(o.effects, photos.size());

  std::string title = o.title;
  if (title.empty()) {
    fs::path whole = fs::absolute(folder, ec).lexically_normal();
    title = (whole.has_filename() ? whole : whole.parent_path()).filename().string();
  }
  if (title.empty() || !ValidUtf8(title)) title = "Photos";
  title = Utf8Prefix(title, kTitleField - 1);

  std::ostringstream out;
  out << "# Made by kvamake new from " << JsonString(Relative(folder, base)) << "; edit freely.\n"
      << "title = " << JsonString(title) << "\n"
      << "background = \"#000000\"\n"
      << "screen = [" << width << ", " << height << "]\n"
      << "# Photographs gain little from the slowest compression; \"best\" makes the saver a few per cent smaller.\n"
      << "compression = \"fast\"\n"
      << "preview = " << JsonString(Relative(photos.front().path, base)) << "\n";
  const bool crossfade = !o.classic && CrossfadeShow(o.effects);  // a classic saver: the classic effects
  if (crossfade)
    out << "# Each picture pans or zooms slowly while it waits (\"none\" keeps them still).\n"
        << "motion = \"auto\"\n";
  if (!o.classic)
    out << "# Every picture arrives and leaves in this many seconds, on any screen.\n"
        << "transition = " << kNewTransition << "\n";
  if (o.shuffle) out << "# Each round plays the pictures in a new order.\nshuffle = true\n";
  size_t nextMusic = 0;
  for (size_t i = 0; i < photos.size(); i++) {
    // The first song starts the show; the others are spread between the pictures.
    while (nextMusic < music.size() && nextMusic * photos.size() <= i * music.size())
      SoundBlock(out, music[nextMusic++], base);
    const Photo &p = photos[i];
    std::string caption = o.captions == "filename" ? p.path.stem().string()
                          : o.captions == "exif"   ? p.description
                                                   : "";
    bool captioned = !caption.empty() && ValidUtf8(caption);
    // A captioned picture stays on the screen (No Clear) while its caption shows.
    int leave = captioned ? kNoClear : DepartureBefore(effects[(i + 1) % effects.size()]);
    out << "\n[[block]]\nkind = \"picture\"\nfile = " << JsonString(Relative(p.path, base)) << "\n"
        << EffectKey("appear", effects[i], crossfade)
        << EffectKey("disappear", leave, crossfade && !captioned)
        << "wait = " << o.wait << "\n";
    if (!o.fit.empty()) out << "fit = " << JsonString(o.fit) << "\n";
    if (captioned)
      out << "\n[[block]]\nkind = \"text\"\ntext = " << JsonString(Utf8Prefix(caption, 1000)) << "\n"
          << "placement = \"bottom-left\"\noffset = [24, -24]\nsize = 28\nduration = 3\n";
  }
  while (nextMusic < music.size()) SoundBlock(out, music[nextMusic++], base);
  return out.str();
}


}  // namespace kvamake
