// `kvamake info`: a saver's header, preview and blocks, the verdict of the
// player's own loaders, and in words what is wrong, as text or JSON.
#include <cstdio>
#include <cstring>
#include <sstream>

#include "import.h"
#include "extension.h"
#include "saver.h"
#include "showfile/blocks.h"
#include "showfile/container.h"
#include "showfile/extension.h"
#include "showfile/format.h"
#include "sound/stream.h"

namespace kvamake {

namespace {

// Holds the answers of the player's two loaders, kept apart from what WalkSaver finds. ErrorWords
// reports the walk's error first and blames the loaders only when the walk found none. Both values
// start as false, so a loader that could not be run counts as a refusal.
struct Verdict {
  bool header = false;  // LoadHeaderBlock
  bool whole = false;   // LoadScrFile
};

// Loads the saver with the player's loaders into a hidden block index.
Verdict LoadWithPlayer(const fs::path &path) {
  Verdict v;
  std::string p = path.string();
  BLOCK head;
  memset(&head, 0, sizeof head);
  // Only a result of exactly 1 counts as success, and the head is destroyed only then.
  v.header = LoadHeaderBlock(nullptr, &head, p.c_str(), nullptr) == 1;
  if (v.header) DestroyBlock(&head);
  // The list box has no visible style and no size, so nothing appears on screen. It only serves
  // LoadScrFile as the index of loaded blocks.
  HWND list = CreateWindowExA(0, "LISTBOX", "", 0, 0, 0, 0, 0, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  // Movable memory yields a handle, not an address, so it must be locked before use. If the window
  // or the memory is missing, the load is skipped and v.whole stays false.
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(BLOCKSET));
  auto *set = memory ? static_cast<BLOCKSET *>(GlobalLock(memory)) : nullptr;
  if (list && set) {
    v.whole = LoadScrFile(list, set, p.c_str()) == 1;
    // The count is taken whether or not the load succeeded, so blocks listed before a failure are
    // freed too.
    auto count = static_cast<int>(SendMessageA(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; i++) FreeBlock(list, i);
  }
  // The clean-up runs after the FreeBlock loop, which still needs the list. Each step tests its
  // own handle because any of them may be missing.
  if (set) GlobalUnlock(memory);
  if (memory) GlobalFree(memory);
  if (list) DestroyWindow(list);
  return v;
}

// A NUL-terminated stored text field as UTF-8.
std::string Field(const uint8_t *p, size_t size) {
  // A field filled to its last byte has no NUL, so the search stops at size.
  size_t n = strnlen(reinterpret_cast<const char *>(p), size);
  return FromCp1252(std::string(reinterpret_cast<const char *>(p), n), false);
}

// Red is the lowest byte of the stored value: 0x00FF8000 gives red 00, green 80, blue FF, written
// as #0080FF. The buffer holds exactly those seven characters and the NUL.
std::string Colour(uint32_t c) {
  char buf[8];
  snprintf(buf, sizeof buf, "#%02X%02X%02X", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  return buf;
}


// Fields of one block in order: name and JSON value.
using Fields = std::vector<std::pair<std::string, std::string>>;

void Num(Fields &f, const char *name, int64_t v) { f.emplace_back(name, std::to_string(v)); }
void Str(Fields &f, const char *name, const std::string &v) { f.emplace_back(name, JsonString(v)); }
int32_t S32(const Bytes &h, size_t at) { return static_cast<int32_t>(Get32(h.data() + at)); }

// Width, height and bit count sit at offsets 4, 8 and 14 of a 40-byte bitmap header. Shorter data
// adds no fields at all.
void DibFields(Fields &f, const Bytes &dib) {
  if (dib.size() < 40) return;
  Num(f, "width", S32(dib, 4));
  Num(f, "height", S32(dib, 8));
  Num(f, "bits", Get16(dib.data() + 14));
}

// The fields as the members of a JSON object.
std::string Members(const Fields &f) {
  std::string members;
  for (const auto &kv : f) members += (members.empty() ? "" : ", ") + JsonString(kv.first) + ": " + kv.second;
  return members;
}

// How sound `number` of a block (0: a sound block's own) is stored, added
// to `f`: "storage" ("vorbis", with its stream's size and the frames it
// plays; else "pcm" or "midi").
void SoundStorage(Fields &f, const Bytes &records, uint32_t number, uint32_t kind) {
  for (const ExtensionRecord &r : ExtensionRecords(records)) {
    if (r.id != EXT_SOUND_STREAM || r.data.size() < sizeof(EXTSOUNDSTREAM) || Get32(r.data.data()) != number) continue;
    Str(f, "storage", "vorbis");
    Num(f, "streamSize", static_cast<int64_t>(r.data.size() - sizeof(EXTSOUNDSTREAM)));
    Num(f, "frames", Get32(r.data.data() + 4));
    return;
  }
  Str(f, "storage", kind == TAG_MIDI ? "midi" : "pcm");
}

// How a picture block stores its picture: "jpeg" (the stream's size, and
// its classic stand-in's) or "dib"; the payload as stored and expanded.
void StorageFields(Fields &f, const WalkedBlock &b) {
  std::vector<ExtensionRecord> records = ExtensionRecords(b.extension);
  const Bytes *jpeg = FindExtensionRecord(records, EXT_JPEG);
  Str(f, "storage", jpeg ? "jpeg" : "dib");
  if (jpeg) Num(f, "jpegSize", static_cast<int64_t>(jpeg->size()));
  Num(f, "storedSize", static_cast<int64_t>(b.payload.size()));
  Num(f, "dibSize", static_cast<int64_t>(b.picture.size()));
}

Fields BlockFields(const WalkedBlock &b, size_t index) {
  Fields f;
  const Bytes &h = b.header;
  Num(f, "index", static_cast<int64_t>(index));
  Str(f, "tag", RecordName(b.tag));
  Num(f, "offset", static_cast<int64_t>(b.offset));
  Num(f, "length", b.length);
  Num(f, "flags", h.size() >= 12 ? Get32(h.data() + 8) : 0);
  if (b.tag == TAG_HEAD && h.size() >= kHeadHeaderSize) {
    Num(f, "version", Get32(h.data() + 12));
    Num(f, "designWidth", S32(h, 16));
    Num(f, "designHeight", S32(h, 20));
    Str(f, "backgroundColour", Colour(Get32(h.data() + 24)));
    Num(f, "created", Get32(h.data() + 28));
    Num(f, "hasPreview", Get16(h.data() + 40));
    Str(f, "ownerName", Field(h.data() + 42, 262));
    Str(f, "organisationName", Field(h.data() + 304, 262));
    Str(f, "title", Field(h.data() + 828, 262));
  } else if (b.tag == TAG_IMAG && h.size() >= kImageHeaderSize) {
    static const char *names[] = {"offsetX", "offsetY", "placement", "appearEffect", "disappearEffect", "speed"};
    for (int i = 0; i < 6; i++) Num(f, names[i], S32(h, 12 + 4 * static_cast<size_t>(i)));
    Num(f, "waitTime", S32(h, 40));
    Num(f, "duration", Get32(h.data() + 48));
    DibFields(f, b.picture);
    StorageFields(f, b);
  } else if (b.tag == TAG_TEXT && h.size() >= kTextHeaderSize) {
    static const char *names[] = {"offsetX", "offsetY", "boxWidth", "boxHeight", "placement", "fontHeight"};
    for (int i = 0; i < 6; i++) Num(f, names[i], S32(h, 12 + 4 * static_cast<size_t>(i)));
    Str(f, "textColour", Colour(Get32(h.data() + 36)));
    Str(f, "backColour", Colour(Get32(h.data() + 40)));
    Num(f, "speed", S32(h, 44));
    Num(f, "duration", Get32(h.data() + 48));
    Num(f, "kind", Get32(h.data() + 56));
    Num(f, "alignment", Get32(h.data() + 60));
    Num(f, "margin", S32(h, 64));
    Str(f, "fontName", Field(h.data() + 68, kTextHeaderSize - 68));
  } else if (b.tag == TAG_APPL && h.size() >= kAppletHeaderSize) {
    Num(f, "stackSize", Get32(h.data() + 12));
    Num(f, "pictureCount", Get32(h.data() + 16));
    Num(f, "soundCount", Get32(h.data() + 20));
    std::string list = "[";
    for (const auto &o : b.pictures) {
      Fields p;
      Num(p, "number", o.number);
      DibFields(p, o.data);
      list += (list.size() > 1 ? ", {" : "{") + Members(p) + "}";
    }
    f.emplace_back("pictures", list + "]");
    list = "[";
    for (const auto &o : b.sounds) {
      Fields p;
      Num(p, "number", o.number);
      Str(p, "soundKind", RecordName(o.type));
      Num(p, "dataSize", static_cast<int64_t>(o.data.size()));
      SoundStorage(p, b.extension, o.number, o.type);
      list += (list.size() > 1 ? ", {" : "{") + Members(p) + "}";
    }
    f.emplace_back("sounds", list + "]");
    Num(f, "scriptLength", static_cast<int64_t>(b.script.size()));
  } else if (b.tag == TAG_SOND && h.size() >= kSoundHeaderSize) {
    Str(f, "soundKind", RecordName(Get32(h.data() + 12)));
    Num(f, "dataSize", Get32(h.data() + 16));
    SoundStorage(f, b.extension, 0, Get32(h.data() + 12));
  }
  if (b.tag == TAG_IMAG || b.tag == TAG_TEXT || b.tag == TAG_SOND || b.tag == TAG_APPL) {
    std::string why = NotConvertible(b);
    if (!why.empty()) Str(f, "notConvertible", why);
  }
  if (!b.extension.empty()) f.emplace_back("extensions", ExtensionJson(b.extension));
  return f;
}

// An empty result means the saver is fine, and WriteInfo turns that into its return value.
std::string ErrorWords(const Walk &w, const Verdict &v) {
  if (!w.error.empty()) return w.error;
  if (!v.whole || !v.header) return "the player's loader refused the show";
  return "";
}

void WriteJson(std::ostream &out, const fs::path &path, const Walk &w, const Verdict &v) {
  const Bytes &h = w.headHeader;
  out << "{\"file\": " << JsonString(path.string()) << ", \"size\": " << w.fileSize
      << ", \"show_offset\": " << (w.trailer ? std::to_string(w.showOffset) : "null") << ", \"header\": {\"ok\": "
      << (v.header ? "true" : "false");
  if (h.size() >= kHeadHeaderSize) {
    out << ", \"title\": " << JsonString(Field(h.data() + 828, 262))
        << ", \"description\": " << JsonString(Field(h.data() + 1090, 1058))
        << ", \"background\": " << JsonString(Colour(Get32(h.data() + 24)))
        << ", \"has_preview\": " << (Get16(h.data() + 40) == 1 && (Get32(h.data() + 8) & BLOCK_HAS_PAYLOAD) ? "true" : "false");
  } else {
    out << ", \"title\": null, \"description\": null, \"background\": null, \"has_preview\": false";
  }
  out << ", \"preview\": ";
  if (w.preview.empty())
    out << "null";
  else
    out << "{\"width\": " << S32(w.preview, 4) << ", \"height\": " << S32(w.preview, 8)
        << ", \"bits\": " << Get16(w.preview.data() + 14) << "}";
  std::string error = ErrorWords(w, v), warning = NeverWaitsWarning(w);
  out << "}, \"loads\": " << (v.whole ? "true" : "false") << ", \"signed\": " << (w.isSigned ? "true" : "false")
      << ", \"image_check\": "
      << (w.imageCheckOk ? "\"ok\"" : "\"failed\"") << ", \"error\": " << (error.empty() ? "null" : JsonString(error))
      << ", \"warning\": " << (warning.empty() ? "null" : JsonString(warning))
      << ", \"extensions_ignored\": [";
  for (size_t i = 0; i < w.ignored.size(); i++) out << (i ? ", " : "") << JsonString(w.ignored[i]);
  out << "]"
      << ", \"blocks\": [";
  for (size_t i = 0; i < w.blocks.size(); i++) {
    out << (i ? ", {" : "{");
    Fields f = BlockFields(w.blocks[i], i);
    for (size_t k = 0; k < f.size(); k++) out << (k ? ", " : "") << JsonString(f[k].first) << ": " << f[k].second;
    out << "}";
  }
  out << "]}\n";
}

void WriteText(std::ostream &out, const fs::path &path, const Walk &w, const Verdict &v) {
  const Bytes &h = w.headHeader;
  out << "file         " << path.string() << " (" << w.fileSize << " bytes)\n";
  if (w.trailer) out << "show         " << w.showOffset << " bytes from offset " << w.showStart << "\n";
  if (h.size() >= kHeadHeaderSize) {
    out << "title        " << Field(h.data() + 828, 262) << "\n";
    std::string d = Field(h.data() + 1090, 1058);
    for (auto &c : d)
      if (c == '\r' || c == '\n') c = ' ';
    out << "description  " << d << "\n";
    out << "background   " << Colour(Get32(h.data() + 24)) << "\n";
  }
  if (!w.preview.empty())
    out << "preview      " << S32(w.preview, 4) << "x" << S32(w.preview, 8) << ", " << Get16(w.preview.data() + 14) << " bits\n";
  else
    out << "preview      none\n";
  for (size_t i = 0; i < w.blocks.size(); i++) {
    Fields f = BlockFields(w.blocks[i], i);
    out << "block " << i << "  " << RecordName(w.blocks[i].tag);
    for (size_t k = 2; k < f.size(); k++)
      if (f[k].first != "extensions") out << "  " << f[k].first << "=" << f[k].second;
    for (const ExtensionRecord &r : ExtensionRecords(w.blocks[i].extension)) out << "  +" << RecordName(r.id);
    out << "\n";
  }
  out << "header check " << (v.header ? "ok" : "failed") << "\n";
  out << "whole show   " << (v.whole ? "loads" : "does not load") << "\n";
  out << "image check  " << (w.imageCheckOk ? "ok" : "failed") << "\n";
  out << "signed       " << (w.isSigned ? "yes" : "no") << "\n";
  std::string error = ErrorWords(w, v);
  if (!error.empty()) out << "error        " << error << "\n";
  std::string warning = NeverWaitsWarning(w);
  if (!warning.empty()) out << "warning      " << warning << "\n";
  for (const std::string &note : w.ignored) out << "note         " << note << "\n";
}

}  // namespace

// The first block that waits settles it with an empty string. A sound counts only if its header
// reaches the flags at offset 8 and SOUND_HOLD is set. An empty list gets the warning.
std::string NeverWaitsWarning(const std::vector<std::pair<uint32_t, const Bytes *>> &blocks) {
  for (const auto &[tag, header] : blocks) {
    if (tag == TAG_IMAG || tag == TAG_TEXT || tag == TAG_APPL) return "";
    if (tag == TAG_SOND && header->size() >= 12 && (Get32(header->data() + 8) & SOUND_HOLD)) return "";
  }
  return "no block of this show waits (it has no picture, text or applet, and no sound holds it): the player "
         "plays it once, then shows nothing more until input ends it";
}

// A walk that ended in an error gives no warning, since its block list may be incomplete. The
// collected pointers refer to headers inside w and are used only during this call.
std::string NeverWaitsWarning(const Walk &w) {
  if (!w.error.empty()) return "";
  std::vector<std::pair<uint32_t, const Bytes *>> blocks;
  for (const WalkedBlock &b : w.blocks) blocks.emplace_back(b.tag, &b.header);
  return NeverWaitsWarning(blocks);
}

std::string NeverWaitsWarning(const BuiltShow &show) {
  std::vector<std::pair<uint32_t, const Bytes *>> blocks;
  // Here the tag comes from the first four header bytes, so shorter headers are passed over.
  for (const StoredBlock &b : show.blocks)
    if (b.header.size() >= 4) blocks.emplace_back(Get32(b.header.data()), &b.header);
  return NeverWaitsWarning(blocks);
}

// The report is written in full even for a broken saver. The result is false if there is an error;
// a warning alone does not change it.
bool WriteInfo(std::ostream &out, const fs::path &path, bool json) {
  Walk w = WalkSaver(path);
  Verdict v = LoadWithPlayer(path);
  if (json)
    WriteJson(out, path, w, v);
  else
    WriteText(out, path, w, v);
  return ErrorWords(w, v).empty();
}

}  // namespace kvamake
