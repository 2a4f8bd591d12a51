// kvamake's side of show extensions: records made for build, described for
// info (JSON) and turned back into manifest keys for extract.
#include "extension.h"

#include <cstdio>
#include <cstring>

#include "imaging/jpeg.h"
#include "showfile/extension.h"
#include "sound/stream.h"

namespace kvamake {

namespace {

const char *const kFitNames[] = {"none", "contain", "cover", "width", "height"};
const char *const kMotionNames[] = {"none", "zoom-in", "zoom-out", "pan"};
const char *const kExtEffectNames[] = {"classic", "Crossfade"};

template <size_t N>
const char *NameOf(const char *const (&names)[N], uint32_t v) {
  return v < N ? names[v] : nullptr;
}

std::string Number(double v) {
  char buf[32];
  snprintf(buf, sizeof buf, "%.4g", v);
  return buf;
}
std::string Fraction(int32_t v) { return Number(double(v) / kExtensionUnit); }
std::string Seconds(uint32_t ms) { return Number(ms / 1000.0); }

template <typename T>
bool Read(const Bytes &data, T *out) {
  if (data.size() < sizeof(T)) return false;
  std::memcpy(out, data.data(), sizeof(T));
  return true;
}

using Fields = std::vector<std::pair<std::string, std::string>>;  // name, JSON value

std::string RectJson(const EXTRECT &r) {
  return "{\"x\": " + Fraction(r.x) + ", \"y\": " + Fraction(r.y) + ", \"width\": " + Fraction(r.width) +
         ", \"height\": " + Fraction(r.height) + "}";
}

// What one record says: its fields (for info) and its manifest lines (for
// extract; empty when no key writes it).
struct RecordView {
  Fields fields;
  std::string toml;
};

RecordView ViewTransition(const Bytes &d) {
  uint32_t ms[2] = {0, 0};
  if (!Read(d, &ms)) return {};
  std::string toml = ms[0] == ms[1] ? "transition = " + Seconds(ms[0]) + "\n"
                                    : "transition = [" + Seconds(ms[0]) + ", " + Seconds(ms[1]) + "]\n";
  return {{{"arrival_ms", std::to_string(ms[0])}, {"departure_ms", std::to_string(ms[1])}}, toml};
}

// "[a, b, ...]": a TOML or JSON list of values already written out.
std::string List(std::initializer_list<std::string> items) {
  std::string out(1, '[');
  for (const std::string &item : items) {
    if (out.size() > 1) out += ", ";
    out += item;
  }
  return out += ']';
}

RecordView ViewFit(const Bytes &d) {
  EXTFIT f;
  const char *name = Read(d, &f) ? NameOf(kFitNames, f.fit) : nullptr;
  if (!name) return {};
  const std::string focus = List({Fraction(f.focusX), Fraction(f.focusY)});
  return {{{"fit", JsonString(name)}, {"focus", focus}}, "fit = \"" + std::string(name) + "\"\nfocus = " + focus + "\n"};
}

RecordView ViewEffects(const Bytes &d) {
  uint32_t e[2] = {0, 0};
  if (!Read(d, &e) || !NameOf(kExtEffectNames, e[0]) || !NameOf(kExtEffectNames, e[1])) return {};
  // The picture's own keys name these effects (extract writes them there).
  return {{{"arrival", JsonString(kExtEffectNames[e[0]])}, {"departure", JsonString(kExtEffectNames[e[1]])}}, ""};
}

RecordView ViewMotion(const Bytes &d) {
  EXTMOTION m;
  const char *name = Read(d, &m) ? NameOf(kMotionNames, m.motion) : nullptr;
  if (!name) return {};
  auto rect = [](const EXTRECT &r) { return List({Fraction(r.x), Fraction(r.y), Fraction(r.width), Fraction(r.height)}); };
  return {{{"motion", JsonString(name)}, {"margin", Number(m.margin / 1000.0)}, {"from", RectJson(m.from)},
           {"to", RectJson(m.to)}},
          "motion = \"" + std::string(name) + "\"\nmotion_margin = " + Number(m.margin / 1000.0) +
              "\nmotion_from = " + rect(m.from) + "\nmotion_to = " + rect(m.to) + "\n"};
}

RecordView ViewScroll(const Bytes &d) {
  uint32_t ms = 0;
  if (!Read(d, &ms)) return {};
  return {{{"crossing_ms", std::to_string(ms)}}, "scroll = " + Seconds(ms) + "\n"};
}

RecordView ViewShuffle(const Bytes &d) {
  uint32_t flags = 0;
  if (!Read(d, &flags)) return {};
  bool on = flags & 1;
  return {{{"shuffle", on ? "true" : "false"}}, on ? "shuffle = true\n" : ""};
}

// A compressed sound (sound/stream.h): its number, frames and stream size;
// extract writes the stream out as a file of its own.
RecordView ViewSoundStream(const Bytes &d) {
  EXTSOUNDSTREAM s;
  if (!Read(d, &s)) return {};
  return {{{"number", std::to_string(s.number)}, {"frames", std::to_string(s.frames)},
           {"streamSize", std::to_string(d.size() - sizeof s)}},
          ""};
}

// The JPEG stream's size as its frame header declares it (extract writes the
// stream out as the picture's file, and `store = "jpeg"` with it).
RecordView ViewJpeg(const Bytes &d) {
  LONG w = 0, h = 0;
  if (!JpegDimensions(d.data(), d.size(), &w, &h)) return {};
  return {{{"width", std::to_string(w)}, {"height", std::to_string(h)}}, "store = \"jpeg\"\n"};
}

RecordView ViewUtf8(const Bytes &d) {
  return {{{"text", JsonString(std::string(d.begin(), d.end()))}}, ""};
}

struct RecordKind {
  uint32_t id;
  const char *key;  // the manifest key that asks for it
  RecordView (*view)(const Bytes &);
  bool optional;    // --classic drops it
};

const RecordKind kRecordKinds[] = {
    {EXT_TITLE, "title", ViewUtf8},
    {EXT_DESCRIPTION, "description", ViewUtf8},
    {EXT_SHUFFLE, "shuffle", ViewShuffle},
    {EXT_TRANSITION, "transition", ViewTransition},
    {EXT_FIT, "fit", ViewFit, true},
    {EXT_EFFECTS, "appear", ViewEffects},
    {EXT_MOTION, "motion", ViewMotion},
    {EXT_JPEG, "store", ViewJpeg},
    {EXT_TEXT, "text", ViewUtf8},
    {EXT_SCROLL, "scroll", ViewScroll},
    {EXT_SOUND_STREAM, "store", ViewSoundStream},
};

const RecordKind *KindOf(uint32_t id) {
  for (const RecordKind &k : kRecordKinds)
    if (k.id == id) return &k;
  return nullptr;
}

}  // namespace

void AddExtensionRecord(Bytes &records, uint32_t id, const void *data, size_t size) {
  EXTENSIONRECORD record = {id, static_cast<DWORD>(size)};
  const auto *r = reinterpret_cast<const uint8_t *>(&record);
  records.insert(records.end(), r, r + sizeof record);
  const auto *p = static_cast<const uint8_t *>(data);
  if (size) records.insert(records.end(), p, p + size);
  records.resize(records.size() + ((4 - size % 4) % 4), 0);
}

std::vector<ExtensionRecord> ExtensionRecords(const Bytes &records) {
  std::vector<ExtensionRecord> out;
  if (!CheckExtensionRecords(records.data(), records.size())) return out;
  for (size_t at = 0; at < records.size();) {
    ExtensionRecord r;
    r.id = Get32(records.data() + at);
    uint32_t size = Get32(records.data() + at + 4);
    r.data.assign(records.begin() + static_cast<std::ptrdiff_t>(at + 8),
                  records.begin() + static_cast<std::ptrdiff_t>(at + 8 + size));
    out.push_back(std::move(r));
    at += 8 + ((size + 3) & ~3u);
  }
  return out;
}

const Bytes *FindExtensionRecord(const std::vector<ExtensionRecord> &records, uint32_t id) {
  for (const ExtensionRecord &r : records)
    if (r.id == id) return &r.data;
  return nullptr;
}

std::string RecordName(uint32_t id) {
  std::string s;
  for (int i = 0; i < 4; i++) {
    char c = static_cast<char>(id >> (8 * i));
    s += (c >= 32 && c < 127) ? c : '?';
  }
  return s;
}

std::string ExtensionKey(uint32_t id) {
  const RecordKind *k = KindOf(id);
  return k ? k->key : RecordName(id);
}

bool ExtensionOptional(uint32_t id) {
  const RecordKind *k = KindOf(id);
  return k && k->optional;
}

Bytes WithoutOptionalRecords(const Bytes &records) {
  Bytes out;
  for (const ExtensionRecord &r : ExtensionRecords(records))
    if (!ExtensionOptional(r.id)) AddExtensionRecord(out, r.id, r.data.data(), r.data.size());
  return out;
}

std::string ExtensionJson(const Bytes &records) {
  std::string out = "[";
  for (const ExtensionRecord &r : ExtensionRecords(records)) {
    out += (out.size() > 1 ? ", {" : "{") + std::string("\"record\": ") + JsonString(RecordName(r.id)) +
           ", \"size\": " + std::to_string(r.data.size());
    const RecordKind *k = KindOf(r.id);
    RecordView view = k ? k->view(r.data) : RecordView{};
    if (k && view.fields.empty()) out += ", \"damaged\": true";
    for (const auto &[name, value] : view.fields) out += ", " + JsonString(name) + ": " + value;
    out += "}";
  }
  return out + "]";
}

std::string ExtensionManifestLines(const Bytes &records, uint32_t tag) {
  std::string out;
  for (const ExtensionRecord &r : ExtensionRecords(records))
    if (const RecordKind *k = KindOf(r.id)) out += k->view(r.data).toml;
  return out;
}

}  // namespace kvamake
