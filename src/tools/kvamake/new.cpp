// A show manifest made from a folder: its pictures in the order they were
// taken, effects in turn, its music as sound blocks, optional captions, a
// title and a preview.
#include "new.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <sstream>

#include "import.h"
#include "render.h"

namespace kvamake {

namespace {

bool ValidUtf8(const std::string &s) {
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (!n || i + n > s.size() || (n == 2 && c < 0xC2)) return false;
    uint32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (size_t k = 1; k < n; k++) {
      auto d = static_cast<unsigned char>(s[i + k]);
      if ((d >> 6) != 2) return false;
      cp = cp << 6 | (d & 0x3F);
    }
    if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += n;
  }
  return true;
}

// A name for messages with the bytes that are not printable ASCII escaped.
std::string Printable(const std::string &s) {
  std::string out;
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

// Text the stored show can hold (cp1252): characters it cannot are '?'.
std::string StorableText(const std::string &utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    auto c = static_cast<unsigned char>(utf8[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
    std::string one = utf8.substr(i, n);
    try {
      ToCp1252(one, Origin{}, false);
      out += one;
    } catch (const Failure &) {
      out += '?';
    }
    i += n;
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
  if (spec.empty() || spec == "all" || spec == "random") {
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

// The arrival effect of each of `count` pictures: in turn, or drawn at random
// (the same for every run) but never the one before again.
std::vector<int> ChooseEffects(const std::string &spec, size_t count) {
  std::vector<int> cycle = EffectCycle(spec), out;
  std::mt19937 random(1);
  for (size_t i = 0; i < count; i++) {
    int e = cycle[i % cycle.size()];
    if (spec == "random") {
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
  return (ec || rel.empty() ? abs : rel).generic_string();
}

std::vector<fs::path> FolderFiles(const fs::path &folder, bool (*want)(const fs::path &)) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const fs::directory_entry &e : fs::directory_iterator(folder, ec)) {
    std::error_code fileEc;
    if (e.is_regular_file(fileEc) && want(e.path())) files.push_back(e.path());
  }
  if (ec) throw Failure(folder.string(), 0, "cannot read the folder: " + ec.message());
  std::sort(files.begin(), files.end());
  for (const fs::path &f : files)
    if (!ValidUtf8(f.filename().string()))
      throw Failure(Printable(f.string()), 0, "the file name is not valid UTF-8; rename the file");
  return files;
}

std::vector<Photo> ReadPhotos(const fs::path &folder, const ProgressFn &progress) {
  std::vector<fs::path> files = FolderFiles(folder, IsPictureName);
  if (files.empty())
    throw Failure(folder.string(), 0, "no pictures in the folder (JPEG, PNG, GIF, BMP, WebP, TIFF, HEIC, AVIF)");
  std::vector<Photo> photos(files.size());
  RunParallel(files.size(), [&](size_t i) {
    const fs::path &f = files[i];
    Origin at{f.string(), 0};
    PictureFacts facts = ReadPictureFacts(ReadWholeFile(f, at), at);
    Photo p{f, f.filename().string(), facts.taken, facts.description};
    struct stat st;
    if (p.when < 0 && stat(f.c_str(), &st) == 0) p.when = st.st_mtime;
    photos[i] = p;
  }, progress);
  std::stable_sort(photos.begin(), photos.end(), [](const Photo &a, const Photo &b) {
    return a.when != b.when ? a.when < b.when : a.name < b.name;
  });
  return photos;
}

std::vector<fs::path> ChooseMusic(const fs::path &folder, const std::string &music) {
  if (music == "none") return {};
  if (music.empty() || music == "auto") return FolderFiles(folder, IsMusicName);
  fs::path f(music);
  std::error_code ec;
  if (!fs::is_regular_file(f, ec)) throw Failure(music, 0, "--music: file not found");
  if (!IsMusicName(f)) throw Failure(music, 0, "--music: not a music file (.mp3 .m4a .aac .ogg .opus .flac .aiff .wav .mid)");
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

std::string FolderManifest(const fs::path &folder, const FolderOptions &o, const fs::path &base,
                           const ProgressFn &progress) {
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
  std::vector<fs::path> music = ChooseMusic(folder, o.music);
  std::vector<Photo> photos = ReadPhotos(folder, progress);
  std::vector<int> effects = ChooseEffects(o.effects, photos.size());

  std::string title = o.title;
  if (title.empty()) {
    fs::path whole = fs::absolute(folder, ec).lexically_normal();
    title = (whole.has_filename() ? whole : whole.parent_path()).filename().string();
  }
  if (title.empty() || !ValidUtf8(title)) title = "Photos";
  title = StorableText(title).substr(0, kTitleField - 1);

  std::ostringstream out;
  out << "# Made by kvamake new from " << JsonString(Relative(folder, base)) << "; edit freely.\n"
      << "title = " << JsonString(title) << "\n"
      << "background = \"#000000\"\n"
      << "screen = [" << width << ", " << height << "]\n"
      << "# Photographs gain little from the slowest compression; \"best\" makes the saver a few per cent smaller.\n"
      << "compression = \"fast\"\n"
      << "preview = " << JsonString(Relative(photos.front().path, base)) << "\n";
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
    int leave = captioned ? 3 : effects[(i + 1) % effects.size()];
    out << "\n[[block]]\nkind = \"picture\"\nfile = " << JsonString(Relative(p.path, base)) << "\n"
        << "appear = " << JsonString(kEffectNames[effects[i]]) << "\n"
        << "disappear = " << JsonString(kEffectNames[leave]) << "\n"
        << "wait = " << o.wait << "\n";
    if (!o.fit.empty()) out << "fit = " << JsonString(o.fit) << "\n";
    if (captioned)
      out << "\n[[block]]\nkind = \"text\"\ntext = " << JsonString(StorableText(caption).substr(0, 1000)) << "\n"
          << "placement = \"bottom-left\"\noffset = [24, -24]\nsize = 28\nduration = 3\n";
  }
  while (nextMusic < music.size()) SoundBlock(out, music[nextMusic++], base);
  return out.str();
}


}  // namespace kvamake
