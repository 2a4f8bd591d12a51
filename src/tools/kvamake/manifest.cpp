// The show manifest (TOML): every key read, range-checked and reported with
// its line; unknown keys are errors, and every error of a manifest is told
// in one run, a misspelled key or value with the nearest right one.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <optional>
#include <set>
#include <toml++/toml.h>
#include <type_traits>

#include "import.h"
#include "showfile/extension.h"
#include "usage.h"

namespace kvamake {

// Turns the text of a manifest into a checked Manifest record. ParseManifestText builds the TOML
// tree, reads the top-level keys through a Reader and hands each block to ReadBlock, which picks
// the function for its kind. A Reader looks a key up, checks type and range, writes the value over
// the record's default and remembers the key as asked for; an absent optional key leaves the
// default. RejectUnknown has to come after the last lookup on a table, because it reports whatever
// was not asked for. Errors leave as Failure, so a half-filled Manifest is not returned.
const char *const kEffectNames[12] = {
    "None",      "Chaos and Order", "Horizontal Split", "No Clear",
    "Plummet",   "Quadrants",       "Random Effect",    "Sandstorm",
    "Tile",      "Vertical Split",  "Wipe in from Left", "Wipe in from Right"};

namespace {

int LineOf(const toml::node &n) { return static_cast<int>(n.source().begin.line); }

// ---- errors: every one of a manifest is told in one run ----

constexpr size_t kMostErrors = 20;

// The errors found so far, in the order found; those past kMostErrors are
// only counted.
struct ErrorList {
  std::vector<Failure> list;
  size_t more = 0;
  void Add(const Failure &f) {
    if (list.size() < kMostErrors)
      list.push_back(f);
    else
      more++;
  }
};

// A number as it is written in a manifest: 1.3, 0.5, 60 (not 1.300000).
std::string Written(double v) {
  char text[32];
  auto [end, ec] = std::to_chars(text, text + sizeof text, v);
  return ec == std::errc() ? std::string(text, end) : std::to_string(v);
}

// " (did you mean 'x'?)" for the candidate nearest to word, or "".
std::string DidYouMean(const std::string &word, const std::vector<std::string> &candidates, char quote = '\'') {
  std::string nearest = Nearest(word, candidates, word.size() <= 3 ? 1 : word.size() <= 12 ? 2 : 3);
  return nearest.empty() ? "" : std::string(" (did you mean ") + quote + nearest + quote + "?)";
}

// One manifest table being read: remembers the keys taken so that the rest
// can be reported as unknown.
struct Reader {
  const toml::table &table;
  std::string file;
  fs::path dir;
  std::set<std::string> used;
  std::string_view source;  // the manifest's text
  ErrorList *errors = nullptr;  // where errors go on; without one, the first is thrown

  // Records an error and lets the reading go on (throws without a list).
  void Note(const Failure &f) const {
    if (!errors) throw f;
    errors->Add(f);
  }
  void Note(const toml::node &n, const std::string &what) const { Note(Failure(file, LineOf(n), what)); }
  // Runs one key's reading; a failure in it is recorded, and the key left
  // as it was, so that the keys after it are read (and checked) too.
  template <typename F>
  auto Guarded(F &&body) const -> decltype(body()) {
    try {
      return body();
    } catch (const Failure &f) {
      Note(f);
      if constexpr (!std::is_void_v<decltype(body())>) return {};
    }
  }
  // A reader of a table inside this one, telling its errors to the same list.
  Reader Inner(const toml::table &t) const { return Reader{t, file, dir, {}, source, errors}; }

  // Where a string's text begins: a multi-line string's first line break
  // right after its opening quotes is not part of it.
  Origin TextAt(const toml::node &n) const {
    // Walks the source to the start of the node's line; pos becomes npos if the text has fewer
    // lines, and the node's own line is then returned.
    Origin o = At(n);
    size_t pos = 0;
    for (int line = 1; line < o.line && pos != std::string_view::npos; line++) {
      pos = source.find('\n', pos);
      if (pos != std::string_view::npos) pos++;
    }
    if (pos == std::string_view::npos) return o;
    // Columns count from 1. The min below matters because substr throws when it starts past the
    // end.
    pos += n.source().begin.column - 1;
    std::string_view rest = source.substr(std::min(pos, source.size()));
    if ((rest.rfind("\"\"\"", 0) == 0 || rest.rfind("'''", 0) == 0) &&
        (rest.substr(3, 1) == "\n" || rest.substr(3, 2) == "\r\n"))
      o.line++;
    return o;
  }

  const toml::node *Find(const std::string &key) {
    // Marks the key even when it is absent. Code that calls table.get directly skips this, so such
    // a key also needs a read through Find, or it is refused as unknown.
    used.insert(key);
    return table.get(key);
  }
  // Being noreturn, it lets callers use a value right after the check that guards it, with no else
  // branch.
  [[noreturn]] void Fail(const toml::node &n, const std::string &what) const {
    throw Failure(file, LineOf(n), what);
  }
  Origin At(const toml::node &n) const { return Origin{file, LineOf(n)}; }

  // Every key the table holds that was not read is an error, with the
  // nearest of the keys this kind of table takes (those looked for).
  void RejectUnknown() const {
    std::vector<std::string> known(used.begin(), used.end());
    for (auto &&[key, value] : table)
      if (!used.count(std::string(key.str())))
        Note(Failure(file, static_cast<int>(key.source().begin.line),
                     "unknown key '" + std::string(key.str()) + "'" + DidYouMean(std::string(key.str()), known)));
  }

  bool Int(const std::string &key, int64_t lo, int64_t hi, int64_t &out) {
    return Guarded([&] {
      const toml::node *n = Find(key);
      if (!n) return false;
      auto v = n->value_exact<int64_t>();
      if (!v) {
        auto d = n->value_exact<double>();
        Fail(*n, "'" + key + "' must be an integer" + (d ? ", not " + Written(*d) : ""));
      }
      if (*v < lo || *v > hi)
        Fail(*n, "'" + key + "' is " + std::to_string(*v) + ", out of range " + std::to_string(lo) + ".." +
                     std::to_string(hi));
      out = *v;
      return true;
    });
  }
  template <typename T>
  void Int(const std::string &key, int64_t lo, int64_t hi, T &out) {
    int64_t v;
    if (Int(key, lo, hi, v)) out = static_cast<T>(v);
  }
  void Bool(const std::string &key, bool &out) {
    Guarded([&] {
      const toml::node *n = Find(key);
      if (!n) return;
      auto v = n->value_exact<bool>();
      if (!v) Fail(*n, "'" + key + "' must be true or false");
      out = *v;
    });
  }
  bool String(const std::string &key, std::string &out, const toml::node **where = nullptr) {
    return Guarded([&] {
      const toml::node *n = Find(key);
      if (!n) return false;
      auto v = n->value_exact<std::string>();
      if (!v) Fail(*n, "'" + key + "' must be a string");
      out = *v;
      if (where) *where = n;
      return true;
    });
  }
  // A name out of `names` (case-insensitive); its index.
  void Choice(const std::string &key, const std::vector<std::string> &names, int &out) {
    Guarded([&] {
      const toml::node *n = Find(key);
      if (!n) return;
      auto v = n->value_exact<std::string>();
      if (v) {
        for (size_t i = 0; i < names.size(); i++)
          if (EqualNoCase(*v, names[i])) {
            out = static_cast<int>(i);
            return;
          }
      }
      std::string list;
      for (auto &s : names) list += (list.empty() ? "" : " | ") + s;
      Fail(*n, "'" + key + "' must be one of " + list + (v ? DidYouMean(*v, names, '"') : ""));
    });
  }
  void Colour(const std::string &key, uint32_t &out) {
    Guarded([&] {
      const toml::node *n = Find(key);
      if (!n) return;
      if (auto i = n->value_exact<int64_t>()) {
        if (*i < 0 || *i > 0xFFFFFF) Fail(*n, "'" + key + "' is out of range 0..0xFFFFFF");
        out = static_cast<uint32_t>(*i);
        return;
      }
      auto s = n->value_exact<std::string>();
      if (!s || s->size() != 7 || (*s)[0] != '#' ||
          !std::all_of(s->begin() + 1, s->end(), [](char c) { return isxdigit(static_cast<unsigned char>(c)); }))
        Fail(*n, "'" + key + "' must be a colour \"#RRGGBB\" or a COLORREF integer");
      auto rgb = static_cast<uint32_t>(std::stoul(s->substr(1), nullptr, 16));
      out = ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
    });
  }
  // A classic effect by name or index; 'other' is a further name the key
  // takes (Crossfade), for the message.
  void Effect(const std::string &key, int &out, const char *other = nullptr) {
    Guarded([&] {
      const toml::node *n = Find(key);
      if (!n) return;
      if (auto i = n->value_exact<int64_t>()) {
        if (*i < 0 || *i > 11) Fail(*n, "'" + key + "' effect index out of range 0..11");
        out = static_cast<int>(*i);
        return;
      }
      auto s = n->value_exact<std::string>();
      if (s)
        for (int i = 0; i < 12; i++)
          if (EqualNoCase(*s, kEffectNames[i])) {
            out = i;
            return;
          }
      std::vector<std::string> names(kEffectNames, kEffectNames + 12);
      if (other) names.push_back(other);
      std::string list;
      for (const std::string &name : names) list += (list.empty() ? "\"" : ", \"") + name + "\"";
      Fail(*n, "'" + key + "': no effect named " + (s ? "\"" + *s + "\"" : "so") +
                   (s ? DidYouMean(*s, names, '"') : "") + "; the effects are " + list + " (or the index 0..11)");
    });
  }
  // An [x, y] pair of integers.
  void Pair(const std::string &key, int64_t lo, int64_t hi, int &x, int &y) {
    Guarded([&] {
      const toml::node *n = Find(key);
      if (!n) return;
      const toml::array *a = n->as_array();
      if (!a || a->size() != 2 || !(*a)[0].is_integer() || !(*a)[1].is_integer())
        Fail(*n, "'" + key + "' must be a pair of integers [a, b]");
      for (int k = 0; k < 2; k++) {
        int64_t v = *(*a)[static_cast<size_t>(k)].value<int64_t>();
        if (v < lo || v > hi)
          Fail(*n, "'" + key + "' value " + std::to_string(v) + " is out of range " + std::to_string(lo) + ".." +
                       std::to_string(hi));
        (k == 0 ? x : y) = static_cast<int>(v);
      }
    });
  }
  // An [x, y] pair of numbers in lo..hi (integers allowed).
  void NumberPair(const std::string &key, double lo, double hi, double &x, double &y) {
    Guarded([&] {
      const toml::node *n = Find(key);
      if (!n) return;
      const toml::array *a = n->as_array();
      if (!a || a->size() != 2 || !(*a)[0].is_number() || !(*a)[1].is_number())
        Fail(*n, "'" + key + "' must be a pair of numbers [a, b]");
      for (int k = 0; k < 2; k++) {
        double v = *(*a)[static_cast<size_t>(k)].value<double>();
        if (!(v >= lo && v <= hi))
          Fail(*n, "'" + key + "' value " + Written(v) + " is out of range " + Written(lo) + ".." + Written(hi));
        (k == 0 ? x : y) = v;
      }
    });
  }
  // A path relative to the manifest that must name an existing file.
  bool File(const std::string &key, fs::path &out, Origin &at, bool required) {
    return Guarded([&] {
      std::string s;
      const toml::node *n = nullptr;
      if (!String(key, s, &n)) {
        if (required && !table.get(key)) throw Failure(file, LineOf(table), "missing key '" + key + "'");
        return false;
      }
      out = CheckedFile(s, *n);
      at = At(*n);
      return true;
    });
  }
  fs::path CheckedFile(const std::string &s, const toml::node &n) const {
    fs::path p = dir / fs::path(s);
    std::error_code ec;
    if (s.empty() || !fs::is_regular_file(p, ec)) Fail(n, "file not found: " + s);
    return p;
  }

  static bool EqualNoCase(const std::string &a, const std::string &b) {
    // The sizes are compared first because this form of std::equal reads as many characters from b
    // as a has. The casts keep negative char values away from tolower.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return tolower(static_cast<unsigned char>(x)) == tolower(static_cast<unsigned char>(y));
           });
  }
};

// The position in each of these lists is the number kept in the entry, so reordering a list
// changes what a manifest means.
const std::vector<std::string> kPlacements = {"centre", "top-left", "top-right", "bottom-left",
                                              "bottom-right"};
// ReadText refers to "box" as 4 and "wrap" as 5.
const std::vector<std::string> kLayouts = {"line", "band", "scroll", "ticker", "box", "wrap"};
const std::vector<std::string> kAligns = {"left", "centre", "right"};
// In FitMode order.
const std::vector<std::string> kFits = {"contain", "cover", "none", "width", "height"};
constexpr int64_t kMinScreenSide = 16;
constexpr int64_t kMaxOffset = kManifestMaxOffset;
constexpr int64_t kMaxSeconds = kManifestMaxSeconds;
// 1048576 bytes, counted after conversion to cp1252, not in the UTF-8 of the manifest.
constexpr size_t kMaxTextBytes = 1 << 20;

// `stored = { speed = -5, ... }`: values as the show stores them, read
// after the checked keys and taking their place. Any value the stored field
// can hold is accepted, so every saver's settings can be written down (what
// `extract` does with values outside the checked ranges).
struct StoredValues {
  std::optional<Reader> r;
  StoredValues(Reader &block) {
    const toml::node *n = block.Find("stored");
    if (!n) return;
    const toml::table *t = n->as_table();
    if (!t) {
      block.Note(*n, "'stored' must be a table of integers");
      return;
    }
    r.emplace(block.Inner(*t));
  }
  template <typename T>
  void Signed(const std::string &key, T &out) {
    if (r) r->Int(key, INT32_MIN, INT32_MAX, out);
  }
  template <typename T>
  void Unsigned(const std::string &key, T &out) {
    if (!r) return;
    int64_t v;
    if (r->Int(key, 0, UINT32_MAX, v)) out = static_cast<T>(static_cast<uint32_t>(v));
  }
  void Done() const {
    if (r) r->RejectUnknown();
  }
};

const char *const kMotionKeyNames[5] = {"none", "zoom-in", "zoom-out", "pan", "auto"};
const std::vector<std::string> kMotions(kMotionKeyNames, kMotionKeyNames + 5);

// `appear = "Crossfade"` (with `appear_fallback`, a classic effect, "None"
// unless given) or a classic effect; the same for `disappear`.
void PictureEffect(Reader &r, const std::string &key, int &classic, uint32_t &newer, Origin &at) {
  const std::string fallback = key + "_fallback";
  const toml::node *n = r.Find(key);
  auto name = n ? n->value_exact<std::string>() : std::nullopt;
  if (name && Reader::EqualNoCase(*name, "Crossfade")) {
    newer = EXTEFFECT_CROSSFADE;
    at = r.At(*n);
    classic = 0;
    r.Effect(fallback, classic);
    return;
  }
  if (const toml::node *f = r.Find(fallback)) r.Note(*f, "'" + fallback + "' needs " + key + " = \"Crossfade\"");
  r.Effect(key, classic, "Crossfade");
}

// Four fractions [x, y, width, height] of the stored picture.
std::optional<std::vector<double>> MotionRect(Reader &r, const std::string &key) {
  const toml::node *n = r.Find(key);
  if (!n) return std::nullopt;
  const toml::array *a = n->as_array();
  std::vector<double> v;
  if (a && a->size() == 4)
    for (const toml::node &e : *a)
      if (auto d = e.value<double>()) v.push_back(*d);
  bool ok = v.size() == 4 && v[0] >= 0 && v[1] >= 0 && v[2] > 0 && v[3] > 0 && v[0] + v[2] <= 1.0001 &&
            v[1] + v[3] <= 1.0001;
  if (!ok) r.Fail(*n, "'" + key + "' must be [x, y, width, height], fractions of the picture inside it");
  return v;
}

void ReadMotion(Reader &r, PictureEntry &p) {
  if (const toml::node *n = r.Find("motion")) {
    r.Choice("motion", kMotions, p.motion);
    p.motionAt = r.At(*n);
  }
  if (const toml::node *n = r.Find("motion_margin")) {
    std::optional<double> v = n->value<double>();
    if (!v || !(*v >= 1 && *v <= 4))
      r.Note(*n, "'motion_margin' " + (v ? "is " + Written(*v) + ", " : "must be a number, ") + "out of range 1..4");
    else
      p.motionMargin = *v;
  }
  p.motionFrom = r.Guarded([&] { return MotionRect(r, "motion_from"); });
  p.motionTo = r.Guarded([&] { return MotionRect(r, "motion_to"); });
}

// ---- pace keys: transitions and moving texts in seconds ----

constexpr double kMinTransition = 0.1, kMaxTransition = 60;
constexpr double kMinScroll = 0.5, kMaxScroll = 600;

// A number of seconds (integer or decimal) in [lo, hi], or an error naming
// the key and the range.
double PaceSeconds(const Reader &r, const toml::node &n, const std::string &key, double lo, double hi) {
  std::optional<double> v;
  if (auto i = n.value_exact<int64_t>()) v = static_cast<double>(*i);
  else if (auto f = n.value_exact<double>()) v = *f;
  char range[64];
  snprintf(range, sizeof range, "%g..%g", lo, hi);
  if (!v || !(*v >= lo && *v <= hi))
    r.Fail(n, "'" + key + "' " + (v ? "is " + Written(*v) + "; it " : "") + "must be a number of seconds in " + range);
  return *v;
}

// `transition = S` (arrival and departure) or `transition = [in, out]`.
std::optional<std::pair<double, double>> ReadTransition(Reader &r) {
  const toml::node *n = r.Find("transition");
  if (!n) return std::nullopt;
  if (const toml::array *a = n->as_array()) {
    if (a->size() != 2) r.Fail(*n, "'transition' must be seconds or a pair of seconds [in, out]");
    return std::make_pair(PaceSeconds(r, (*a)[0], "transition", kMinTransition, kMaxTransition),
                          PaceSeconds(r, (*a)[1], "transition", kMinTransition, kMaxTransition));
  }
  double s = PaceSeconds(r, *n, "transition", kMinTransition, kMaxTransition);
  return std::make_pair(s, s);
}

// Whether the block's `stored` table gives the classic speed (the fallback
// of a pace in seconds, as extract writes it).
bool SpeedStored(const Reader &r) {
  const toml::node *n = r.table.get("stored");
  return n && n->as_table() && n->as_table()->get("speed");
}

// `speed` (the classic pace) and a pace in seconds exclude each other.
void RefuseBoth(Reader &r, const std::string &key) {
  const toml::node *speed = r.table.get("speed");
  const toml::node *other = r.table.get(key);
  if (speed && other) r.Note(*other, "give one of 'speed' and '" + key + "', not both");
}

// `store` and `quality`: how a picture is stored.
void ReadStorage(Reader &r, PictureEntry &p) {
  if (const toml::node *n = r.Find("store")) {
    r.Choice("store", {"auto", "jpeg", "dib"}, p.store);
    p.storeAt = r.At(*n);
  }
  r.Int("quality", 1, 100, p.quality);
  if (p.store == kStoreJpeg && p.colours != 24) r.Fail(*r.table.get("store"), "'store = \"jpeg\"' needs 'colours = 24'");
}

void ReadPicture(Reader &r, PictureEntry &p) {
  r.File("file", p.file, p.fileAt, true);
  PictureEffect(r, "appear", p.appear, p.appearNewer, p.effectAt);
  PictureEffect(r, "disappear", p.disappear, p.disappearNewer, p.effectAt);
  ReadMotion(r, p);
  r.Choice("placement", kPlacements, p.placement);
  r.Pair("offset", -kMaxOffset, kMaxOffset, p.offsetX, p.offsetY);
  RefuseBoth(r, "transition");
  p.speedGiven = r.table.get("speed") != nullptr;
  p.speedStored = SpeedStored(r);
  r.Int("speed", 1, 80, p.speed);
  p.transition = r.Guarded([&] { return ReadTransition(r); });
  r.Int("wait", 0, kMaxSeconds, p.wait);
  r.Int("duration", 0, kMaxSeconds, p.duration);
  r.Bool("remap", p.remap);
  const toml::node *n = r.table.get("colours");
  r.Int("colours", 8, 24, p.colours);
  if (n && p.colours != 8 && p.colours != 24) r.Note(*n, "'colours' must be 24 or 8");
  r.Bool("compress", p.compress);
  int fit = static_cast<int>(p.fit);
  r.Choice("fit", kFits, fit);
  p.fit = static_cast<FitMode>(fit);
  r.NumberPair("focus", 0, 1, p.focusX, p.focusY);
  ReadStorage(r, p);
  StoredValues stored(r);
  stored.Signed("appear", p.appear);
  stored.Signed("disappear", p.disappear);
  stored.Signed("placement", p.placement);
  stored.Signed("offset_x", p.offsetX);
  stored.Signed("offset_y", p.offsetY);
  stored.Signed("speed", p.speed);
  stored.Signed("wait", p.wait);
  stored.Unsigned("duration", p.duration);
  stored.Done();
}

void ReadText(Reader &r, TextEntry &t) {
  const toml::node *textNode = nullptr;
  bool inline_ = r.String("text", t.text, &textNode);
  const toml::node *fileNode = r.table.get("file");
  Origin fileAt;
  bool fromFile = r.File("file", t.file, fileAt, false);
  if (inline_ == fromFile && !(fileNode && !fromFile))  // (a file not found is told already)
    r.Note(
        Failure(r.file, LineOf(fromFile ? *fileNode : r.table), "a text block needs exactly one of 'text' and 'file'"));
  if (inline_) {
    t.textAt = r.TextAt(*textNode);
  } else if (fromFile) {
    Bytes b = ReadWholeFile(t.file, fileAt);
    t.text.assign(b.begin(), b.end());
    t.textAt = Origin{t.file.string(), 1};
  }
  bool exact = true;  // any text: what cp1252 lacks is kept in the block's UTF8 record
  if (ToCp1252(t.text, t.textAt, true, &exact).size() > kMaxTextBytes)
    throw Failure(t.textAt.file, t.textAt.line, "text longer than " + std::to_string(kMaxTextBytes) + " bytes");
  r.Choice("layout", kLayouts, t.layout);
  const toml::node *fontNode = nullptr;
  if (r.String("font", t.font, &fontNode)) {
    t.fontAt = r.At(*fontNode);
    std::string stored = ToCp1252(t.font, t.fontAt, false);
    if (stored.size() >= kFontNameField)
      r.Note(*fontNode, "'font' is longer than " + std::to_string(kFontNameField - 1) + " characters");
  }
  r.Int("size", -1000, 1000, t.size);
  r.Bool("bold", t.bold);
  r.Bool("italic", t.italic);
  r.Bool("underline", t.underline);
  r.Colour("colour", t.colour);
  r.Colour("back", t.back);
  r.Bool("show_background", t.showBackground);
  r.Bool("restore", t.restore);
  r.Choice("align", kAligns, t.align);
  r.Pair("box", 0, kMaxOffset, t.boxWidth, t.boxHeight);
  if ((t.layout == 4 && (t.boxWidth <= 0 || t.boxHeight <= 0)) || (t.layout == 5 && t.boxWidth <= 0))
    r.Note(Failure(r.file, LineOf(r.table.get("box") ? *r.table.get("box") : r.table),
                   "layout '" + kLayouts[static_cast<size_t>(t.layout)] + "' needs a 'box' size"));
  r.Int("margin", 0, 1000, t.margin);
  r.Choice("placement", kPlacements, t.placement);
  r.Pair("offset", -kMaxOffset, kMaxOffset, t.offsetX, t.offsetY);
  RefuseBoth(r, "scroll");
  t.speedGiven = r.table.get("speed") != nullptr;
  t.speedStored = SpeedStored(r);
  r.Int("speed", 1, 80, t.speed);
  if (const toml::node *n = r.Find("scroll")) {
    if (t.layout != 2 && t.layout != 3)
      r.Note(*n, "'scroll' is for the layouts 'scroll' and 'ticker'");
    else
      t.scroll = r.Guarded([&] { return PaceSeconds(r, *n, "scroll", kMinScroll, kMaxScroll); });
  }
  r.Int("duration", 0, kMaxSeconds, t.duration);
  StoredValues stored(r);
  stored.Unsigned("layout", t.layout);
  stored.Signed("size", t.size);
  stored.Unsigned("colour", t.colour);
  stored.Unsigned("back", t.back);
  stored.Unsigned("align", t.align);
  stored.Signed("box_width", t.boxWidth);
  stored.Signed("box_height", t.boxHeight);
  stored.Signed("margin", t.margin);
  stored.Signed("placement", t.placement);
  stored.Signed("offset_x", t.offsetX);
  stored.Signed("offset_y", t.offsetY);
  stored.Signed("speed", t.speed);
  stored.Unsigned("duration", t.duration);
  stored.Done();
}

// ---- sound keys: the part of a sampled sound to keep ----

constexpr double kMaxSoundSeconds = 86400;

// A number of seconds (integer or decimal) in [lo, hi].
double SecondsValue(const Reader &r, const toml::node &n, const std::string &key, double lo, double hi) {
  std::optional<double> v;
  if (auto i = n.value_exact<int64_t>()) v = static_cast<double>(*i);
  else if (auto f = n.value_exact<double>()) v = *f;
  if (!v || !(*v >= lo && *v <= hi))
    r.Fail(n, "'" + key + "' " + (v ? "is " + Written(*v) + "; it " : "") + "must be a number of seconds in " +
                  Written(lo) + ".." + Written(hi));
  return *v;
}

// `duration_limit = SECONDS` keeps the first SECONDS; `trim = [start, end]`
// keeps the seconds from start to end. One of the two at most.
void ReadSoundCut(Reader &r, SoundCut &cut) {
  // Both keys are looked up before either is judged, so both count as known.
  const toml::node *limit = r.Find("duration_limit");
  const toml::node *trim = r.Find("trim");
  if (limit && trim) r.Fail(*trim, "give one of 'duration_limit' and 'trim', not both");
  if (limit) {
    cut.length = SecondsValue(r, *limit, "duration_limit", 0, kMaxSoundSeconds);
    // Zero lies within the range SecondsValue accepts, but a length of 0 in a SoundCut means "to
    // the end", so it has to be refused here.
    if (cut.length <= 0) r.Fail(*limit, "'duration_limit' must be more than 0 seconds");
    cut.at = r.At(*limit);
  }
  if (trim) {
    const toml::array *a = trim->as_array();
    if (!a || a->size() != 2) r.Fail(*trim, "'trim' must be a pair of seconds [start, end]");
    double start = SecondsValue(r, (*a)[0], "trim", 0, kMaxSoundSeconds);
    double end = SecondsValue(r, (*a)[1], "trim", 0, kMaxSoundSeconds);
    if (end <= start) r.Fail(*trim, "'trim' must end after it starts");
    cut.start = start;
    // Stored as start and length: `trim = [2.5, 10]` becomes start 2.5 and length 7.5. The check
    // above guarantees a length above 0.
    cut.length = end - start;
    cut.at = r.At(*trim);
  }
}

// `store = "pcm" | "vorbis"`: how a sampled sound is stored.
void ReadSoundStore(Reader &r, SoundStore &store) {
  std::string name;
  const toml::node *n = nullptr;
  if (!r.String("store", name, &n)) return;
  if (name == "pcm") store = SoundStore::Pcm;
  else if (name == "vorbis") store = SoundStore::Vorbis;
  else r.Fail(*n, "'store' of a sound must be \"pcm\" or \"vorbis\"");
}

void ReadSound(Reader &r, SoundEntry &s) {
  r.File("file", s.file, s.fileAt, true);
  r.Bool("hold", s.hold);
  r.Guarded([&] { ReadSoundCut(r, s.cut); });
  r.Guarded([&] { ReadSoundStore(r, s.store); });
}

// `pictures = { 1 = "ball.png" }`; a picture may also be { file = "…", colours = 8 }.
void ReadObjects(Reader &r, const std::string &key, bool pictures, std::vector<ObjectEntry> &out) {
  const toml::node *n = r.Find(key);
  if (!n) return;
  const toml::table *t = n->as_table();
  if (!t) r.Fail(*n, "'" + key + "' must be a table of number = \"file\"");
  for (auto &&[k, v] : *t) {
    std::string name(k.str());
    int line = static_cast<int>(k.source().begin.line);
    char *end = nullptr;
    long num = std::strtol(name.c_str(), &end, 10);
    bool digits = !name.empty() && name.size() <= 5 &&
                  std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits || *end != 0 || num < 1 || num > 16383)
      throw Failure(r.file, line, "'" + key + "' number '" + name + "' is out of range 1..16383");
    ObjectEntry o{static_cast<uint32_t>(num), {}, {}, 24, {}};
    if (auto s = v.value_exact<std::string>()) {
      o.file = r.CheckedFile(*s, v);
      o.fileAt = r.At(v);
    } else if (pictures && v.is_table()) {
      Reader sub = r.Inner(*v.as_table());
      sub.File("file", o.file, o.fileAt, true);
      const toml::node *c = sub.table.get("colours");
      sub.Int("colours", 8, 24, o.colours);
      if (c && o.colours != 8 && o.colours != 24) sub.Fail(*c, "'colours' must be 24 or 8");
      sub.RejectUnknown();
    } else if (!pictures && v.is_table()) {  // { file = "…", trim = [a, b] } or duration_limit
      Reader sub = r.Inner(*v.as_table());
      sub.File("file", o.file, o.fileAt, true);
      sub.Guarded([&] { ReadSoundCut(sub, o.cut); });
      sub.Guarded([&] { ReadSoundStore(sub, o.store); });
      sub.RejectUnknown();
    } else {
      throw Failure(r.file, line, "'" + key + "' entries must be file names");
    }
    out.push_back(o);
  }
  std::sort(out.begin(), out.end(), [](const ObjectEntry &a, const ObjectEntry &b) { return a.number < b.number; });
  for (size_t i = 1; i < out.size(); i++)
    if (out[i].number == out[i - 1].number)
      throw Failure(r.file, out[i].fileAt.line, "'" + key + "' number " + std::to_string(out[i].number) + " is given twice");
}

void ReadApplet(Reader &r, AppletEntry &a) {
  r.File("script", a.script, a.scriptAt, true);
  r.Int("stack", 1, 1 << 20, a.stack);
  r.Bool("compress_pictures", a.compressPictures);
  StoredValues stored(r);
  stored.Unsigned("stack", a.stack);
  stored.Done();
  r.Guarded([&] { ReadObjects(r, "pictures", true, a.pictures); });
  r.Guarded([&] { ReadObjects(r, "sounds", false, a.sounds); });
}

void ReadBlock(const toml::table &t, const Reader &parent, BlockEntry &b) {
  const std::string &file = parent.file;
  Reader r = parent.Inner(t);
  b.at = Origin{file, LineOf(t)};
  std::string kind;
  const toml::node *kn = nullptr;
  if (!r.String("kind", kind, &kn)) {
    if (!t.get("kind")) r.Note(Failure(file, b.at.line, "block without 'kind'"));
    return;
  }
  // A failure that stops the block's reading is told; its keys not read by
  // then are not taken for unknown.
  bool whole = r.Guarded([&] {
    if (kind == "picture") {
      b.kind = BlockKind::Picture;
      ReadPicture(r, b.picture);
    } else if (kind == "text") {
      b.kind = BlockKind::Text;
      ReadText(r, b.text);
    } else if (kind == "sound") {
      b.kind = BlockKind::Sound;
      ReadSound(r, b.sound);
    } else if (kind == "applet") {
      b.kind = BlockKind::Applet;
      ReadApplet(r, b.applet);
    } else {
      r.Fail(*kn, "'kind' must be picture | text | sound | applet" +
                      DidYouMean(kind, {"picture", "text", "sound", "applet"}, '"'));
    }
    return true;
  });
  if (whole) r.RejectUnknown();
}

// Title and description: stored as cp1252 in fixed fields (one byte per
// character; a text in other scripts also goes in the show's TITL or DESC).
void ReadHeaderText(Reader &r, const std::string &key, size_t field, std::string &out, Origin &at) {
  const toml::node *n = nullptr;
  if (!r.String(key, out, &n)) return;
  at = r.TextAt(*n);
  r.Guarded([&] {
    bool exact = true;
    std::string stored = ToCp1252(out, at, true, &exact);
    if (stored.size() >= field)
      r.Fail(*n, "'" + key + "' is " + std::to_string(stored.size()) + " bytes long; at most " +
                     std::to_string(field - 1) + " fit");
  });
}

// Every error found in a manifest, by line, as one failure (the first).
Failures ManifestErrors(const ErrorList &errors) {
  std::vector<Failure> all = errors.list;
  std::stable_sort(all.begin(), all.end(), [](const Failure &a, const Failure &b) { return a.line < b.line; });
  return Failures(all, errors.more);
}

// What the TOML reader's complaint means, in plain words: the text after
// "Error while parsing ...: " said as a writer of manifests would.
std::string PlainSyntaxError(const std::string &description) {
  auto has = [&](const char *s) { return description.find(s) != std::string::npos; };
  if (has("parsing string") || has("parsing literal string")) {
    if (has("end-of-file") || has("control characters"))
      return "missing closing quote: a string ends on the line it starts (\"\"\" ... \"\"\" holds several lines)";
  }
  if (has("as array-of-tables")) {
    size_t q = description.find('\'');
    size_t e = q == std::string::npos ? q : description.find('\'', q + 1);
    std::string name = e == std::string::npos ? "block" : description.substr(q + 1, e - q - 1);
    return "[" + name + "] should be [[" + name + "]]: each of them is written [[" + name + "]]";
  }
  if (has("parsing table header") && has("expected ']'")) return "missing closing ']' of the table header";
  if (has("parsing key-value pair") && has("expected '='")) return "missing '=' after the key (write key = value)";
  if (has("could not determine value type"))
    return "a value must be a number, true or false, a \"quoted string\", an [array] or a { table } (text needs "
           "quotes)";
  if (has("cannot redefine existing")) {
    size_t q = description.rfind('\'', description.size() - 2);
    std::string name = q == std::string::npos ? "a key" : description.substr(q);
    return "the key " + name + " is given twice";
  }
  if (has("parsing array") && has("end-of-file")) return "missing closing ']' of the array";
  if (has("parsing inline table") && has("closing '}'"))
    return "missing closing '}' of the inline table (an inline table stays on one line)";
  const std::string lead = "Error while parsing ";
  return description.rfind(lead, 0) == 0 ? "in the " + description.substr(lead.size()) : description;
}

}  // namespace

Manifest ParseManifest(const fs::path &path) {
  // The empty Origin is there because no manifest line asked for this file.
  Bytes bytes = ReadWholeFile(path, Origin{});
  return ParseManifestText(std::string(bytes.begin(), bytes.end()), path);
}

Manifest ParseManifestText(const std::string &text, const fs::path &path) {
  Manifest m;
  m.path = path;
  std::string file = path.string();
  toml::table root;
  try {
    root = toml::parse(std::string_view(text), file);
  } catch (const toml::parse_error &e) {
    throw Failure(file, static_cast<int>(e.source().begin.line), PlainSyntaxError(std::string(e.description())));
  }
  ErrorList errors;
  Reader r{root, file, path.parent_path(), {}, std::string_view(text), &errors};
  ReadHeaderText(r, "title", kTitleField, m.title, m.titleAt);
  ReadHeaderText(r, "description", kDescriptionField, m.description, m.descriptionAt);
  ReadHeaderText(r, "owner", kOwnerField, m.owner, m.ownerAt);
  ReadHeaderText(r, "organisation", kOwnerField, m.organisation, m.organisationAt);
  r.Colour("background", m.background);
  r.Pair("screen", kMinScreenSide, kMaxPictureSide, m.screenWidth, m.screenHeight);
  int compression = static_cast<int>(m.compression);
  r.Choice("compression", {"best", "fast"}, compression);
  m.compression = static_cast<Compression>(compression);
  fs::path preview;
  if (r.File("preview", preview, m.previewAt, false)) m.preview = preview;
  if (const toml::node *n = r.Find("motion")) {
    r.Choice("motion", kMotions, m.motion);
    m.motionAt = r.At(*n);
  }
  m.transition = r.Guarded([&] { return ReadTransition(r); });
  r.Bool("shuffle", m.shuffle);
  r.Int("quality", 1, 100, m.quality);
  if (const toml::node *blocks = r.Find("block")) {
    const toml::array *a = blocks->as_array();
    if (!a) r.Note(*blocks, "[block] should be [[block]]: each block is written [[block]]");
    for (size_t i = 0; a && i < a->size(); i++) {
      const toml::node &n = (*a)[i];
      if (!n.is_table()) {
        r.Note(n, "'block' must be written as [[block]] tables");
        continue;
      }
      BlockEntry b;
      ReadBlock(*n.as_table(), r, b);
      m.blocks.push_back(std::move(b));
    }
  }
  r.RejectUnknown();
  if (!errors.list.empty()) throw ManifestErrors(errors);
  // The header's defaults for the pictures that give none of their own.
  for (BlockEntry &b : m.blocks) {
    if (b.kind != BlockKind::Picture) continue;
    if (b.picture.motion < 0) {
      b.picture.motion = m.motion;
      b.picture.motionAt = m.motionAt;
    }
    if (!b.picture.speedGiven && !b.picture.transition) b.picture.transition = m.transition;
    if (b.picture.quality == 0) b.picture.quality = m.quality;
  }
  // The player steps over the header block to the next one; a show needs one.
  if (m.blocks.empty()) throw Failure(file, 0, "the show has no [[block]]");
  return m;
}

}  // namespace kvamake
