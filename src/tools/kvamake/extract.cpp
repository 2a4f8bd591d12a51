// `kvamake extract`: a saver taken apart into a manifest and media files
// (PNG, WAV, MIDI, UTF-8 texts and scripts) that `build` turns back into an
// equivalent show.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <sstream>

#include "import.h"
#include "output.h"
#include "extension.h"
#include "showfile/extension.h"
#include "saver.h"
#include "showfile/format.h"
#include "sound/stream.h"

namespace kvamake {

namespace {

// Takes a saver apart: its blocks become PNG, WAV, MIDI and text files plus a manifest, show.toml,
// that describes them. ExtractSaver walks the saver, gives each picture, text, sound or applet
// block to an Extractor method, and writes the manifest last. The Extractor gathers manifest lines
// in `toml` and out-of-range values in `stored`, so EndBlock has to close each block before the
// next one starts. Bitmaps and waves are checked before conversion, and a failure is thrown before
// the output folder is committed.
void PngWriteData(png_structp png, png_bytep data, png_size_t length) {
  auto *out = static_cast<Bytes *>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void PngFlush(png_structp) {}

// Writes the rows of `dib` (already checked) through an initialised writer.
bool PngWriteRows(png_structp png, png_infop info, const Bytes &dib, Bytes &out) {
  // libpng reports errors by jumping back here, which turns them into a false result. The caller
  // owns the writer and destroys it in either case.
  if (setjmp(png_jmpbuf(png))) return false;
  int width = static_cast<int32_t>(Get32(dib.data() + 4)), height = static_cast<int32_t>(Get32(dib.data() + 8));
  unsigned bits = Get16(dib.data() + 14);
  // Bytes of the colour table between the 40-byte header and the rows: 4 per entry, so 8 for 1
  // bit, 64 for 4 bits and 1024 for 8 bits. 24-bit pictures have none.
  size_t table = bits <= 8 ? 4u << bits : 0;
  size_t stride = DibStride(static_cast<uint64_t>(width), bits);
  png_set_write_fn(png, &out, PngWriteData, PngFlush);
  if (bits <= 8) {
    png_color palette[256];
    for (size_t i = 0; i < (1u << bits); i++) {
      const uint8_t *q = dib.data() + 40 + 4 * i;
      // The bitmap stores blue, green, red and an unused byte; PNG wants red first.
      palette[i] = png_color{q[2], q[1], q[0]};
    }
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), static_cast<int>(bits),
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, palette, 1 << bits);
  } else {
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  }
  png_write_info(png, info);
  Bytes row(stride);
  for (int y = 0; y < height; y++) {
    // Bitmap rows run from the bottom up and PNG rows from the top down, so y = 0 reads the last
    // stored row.
    const uint8_t *src = dib.data() + 40 + table + stride * static_cast<size_t>(height - 1 - y);
    // Copied because the channel swap below works in place and `dib` must stay as it is. Indexed
    // rows need no change, as both formats pack pixels from the high bit down.
    memcpy(row.data(), src, stride);
    if (bits == 24)
      for (int x = 0; x < width; x++) std::swap(row[3 * static_cast<size_t>(x)], row[3 * static_cast<size_t>(x) + 2]);
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  return true;
}

std::string TomlString(const std::string &s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // TOML forbids raw control characters in a basic string, DEL included; bytes from 0x80 up
        // belong to UTF-8 sequences and pass through.
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          snprintf(buf, sizeof buf, "\\u%04X", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// Red sits in the low byte, so 0x332211 gives "#112233". The quotes are part of the result, ready
// for the manifest, and the top byte is ignored; ColourValue keeps values that use it away from
// here.
std::string Colour(uint32_t c) {
  char buf[16];
  snprintf(buf, sizeof buf, "\"#%02X%02X%02X\"", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  return buf;
}

// Text up to its first NUL, as UTF-8 with LF line ends (an empty block has
// no bytes at all).
std::string StoredText(const Bytes &b, size_t from, size_t size) {
  if (size == 0 || from >= b.size()) return "";
  const char *p = reinterpret_cast<const char *>(b.data()) + from;
  // The length is bounded by both the field and the bytes left in `b`, so text without a closing
  // NUL stops at whichever ends first.
  return FromCp1252(std::string(p, strnlen(p, std::min(size, b.size() - from))), true);
}

const char *const kPlacementNames[] = {"centre", "top-left", "top-right", "bottom-left", "bottom-right"};

int DibBits(const Bytes &dib) { return Get16(dib.data() + 14); }

std::string Number(int n) {
  // Padded to two digits so that file names sort in block order up to 99; 100 simply takes three.
  char buf[16];
  snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

// The file names and manifest lines of one block; media written to `dir`.
// A value outside the manifest's checked range goes to the block's `stored`
// table, which takes any value the format holds.
struct Extractor {
  fs::path dir;
  std::ostringstream toml;
  // Collected apart from `toml` because a TOML inline table has to be written in one piece, after
  // the block's ordinary keys.
  std::string stored;  // the current block's `stored` entries

  void Stored(const char *key, int64_t v) { stored += (stored.empty() ? "" : ", ") + std::string(key) + " = " + std::to_string(v); }
  // `key = v` when v is in lo..hi, else a stored value.
  void Checked(const char *key, int64_t v, int64_t lo, int64_t hi) {
    // A speed of 80 with the range 1..80 becomes "speed = 80"; 81 ends up as "stored = { speed =
    // 81 }".
    if (v >= lo && v <= hi) {
      toml << key << " = " << v << "\n";
    } else {
      Stored(key, v);
    }
  }
  // A name out of `names` when v indexes one, else a stored value.
  void Named(const char *key, int64_t v, const char *const *names, int64_t count) {
    if (v >= 0 && v < count) {
      toml << key << " = " << TomlString(names[v]) << "\n";
    } else {
      Stored(key, v);
    }
  }
  // An [x, y] pair when both are in lo..hi, else stored `key_x`, `key_y`.
  void Pair(const char *key, int64_t x, int64_t y, int64_t lo, int64_t hi) {
    // One bad coordinate sends both to `stored`, so a pair is never split between the two places.
    if (x >= lo && x <= hi && y >= lo && y <= hi) {
      toml << key << " = [" << x << ", " << y << "]\n";
    } else {
      Stored((std::string(key) + "_x").c_str(), x);
      Stored((std::string(key) + "_y").c_str(), y);
    }
  }
  void ColourValue(const char *key, uint32_t c) {
    // A value with anything in its top byte has no #RRGGBB form and is kept as a plain number.
    if (c <= 0xFFFFFF) {
      toml << key << " = " << Colour(c) << "\n";
    } else {
      Stored(key, c);
    }
  }
  // Ends a block's lines with its stored values.
  void EndBlock() {
    if (!stored.empty()) toml << "stored = { " << stored << " }\n";
    // Cleared so that the next block does not inherit these values.
    stored.clear();
  }

  void Write(const std::string &name, const Bytes &data) { WriteWholeFile(dir / name, data); }
  void WriteString(const std::string &name, const std::string &s) { Write(name, Bytes(s.begin(), s.end())); }

  std::string SoundFile(const std::string &stem, uint32_t kind, const Bytes &data) {
    // MIDI data is already a complete file and is written as it is. Any other kind is treated as a
    // wave and gets a WAV header from WaveToWav, which throws when the format record is missing.
    std::string name = stem + (kind == TAG_MIDI ? ".mid" : ".wav");
    Write(name, kind == TAG_MIDI ? data : WaveToWav(data));
    return name;
  }

  // A compressed sound (the VORB record of sound `number` among the block's
  // records): its Ogg stream written out as it is stored; "" when the block
  // has none for it.
  std::string StreamFile(const std::string &stem, const Bytes &records, uint32_t number) {
    for (const ExtensionRecord &r : ExtensionRecords(records)) {
      if (r.id != EXT_SOUND_STREAM || r.data.size() <= sizeof(EXTSOUNDSTREAM) || Get32(r.data.data()) != number)
        continue;
      Write(stem + ".ogg", Bytes(r.data.begin() + sizeof(EXTSOUNDSTREAM), r.data.end()));
      return stem + ".ogg";
    }
    return "";
  }

  void Picture(const WalkedBlock &b, const std::string &stem) {
    const Bytes &h = b.header;
    auto s32 = [&](size_t at) { return static_cast<int32_t>(Get32(h.data() + at)); };
    uint32_t flags = Get32(h.data() + 8);
    std::vector<ExtensionRecord> records = ExtensionRecords(b.extension);
    // A picture stored as JPEG is written out as its stream (the classic
    // stand-in beside it is not the picture).
    const Bytes *jpeg = FindExtensionRecord(records, EXT_JPEG);
    std::string file = stem + (jpeg ? ".jpg" : ".png");
    Write(file, jpeg ? *jpeg : DibToPng(b.picture));
    toml << "kind = \"picture\"\nfile = " << TomlString(file) << "\n";
    uint32_t newer[2] = {0, 0};  // effects beyond the classic table, which the classic fields stand in for
    if (const Bytes *e = FindExtensionRecord(records, EXT_EFFECTS); e && e->size() >= sizeof newer)
      memcpy(newer, e->data(), sizeof newer);
    Effect("appear", s32(24), newer[0]);
    Effect("disappear", s32(28), newer[1]);
    Named("placement", s32(20), kPlacementNames, 5);
    Pair("offset", s32(12), s32(16), -kManifestMaxOffset, kManifestMaxOffset);
    // With a transition in seconds the classic speed is its fallback: kept
    // as stored, since `speed` and `transition` exclude each other.
    if (FindExtensionRecord(records, EXT_TRANSITION)) {
      Stored("speed", s32(32));
    } else {
      Checked("speed", s32(32), 1, 80);
    }
    Checked("wait", s32(40), 0, kManifestMaxSeconds);
    Checked("duration", Get32(h.data() + 48), 0, kManifestMaxSeconds);
    toml << "remap = " << ((flags & IMAGE_REMAP) ? "true" : "false") << "\n"
         << "colours = " << (!jpeg && DibBits(b.picture) <= 8 ? 8 : 24) << "\n"
         << "compress = " << ((flags & BLOCK_COMPRESSED) ? "true" : "false") << "\n";
    // The stored picture is already fitted: as it is, unless it is fitted
    // again where it plays (its fit and focus come with its records).
    if (!FindExtensionRecord(records, EXT_FIT)) toml << "fit = \"none\"\n";
    toml << ExtensionManifestLines(b.extension, TAG_IMAG);
  }

  // An effect key: a newer effect with the classic one that stands in for
  // it as `KEY_fallback`, or the classic one.
  void Effect(const char *key, int64_t classic, uint32_t newer) {
    if (newer == EXTEFFECT_CROSSFADE) {
      toml << key << " = \"Crossfade\"\n";
      Named((std::string(key) + "_fallback").c_str(), classic, kEffectNames, 12);
    } else {
      Named(key, classic, kEffectNames, 12);
    }
  }

  void Text(const WalkedBlock &b, const std::string &stem) {
    static const char *layouts[] = {"line", "band", "scroll", "ticker", "box", "wrap"};
    static const char *aligns[] = {"left", "centre", "right"};
    const Bytes &h = b.header;
    auto s32 = [&](size_t at) { return static_cast<int32_t>(Get32(h.data() + at)); };
    uint32_t flags = Get32(h.data() + 8), kind = Get32(h.data() + 56), align = Get32(h.data() + 60);
    std::vector<ExtensionRecord> records = ExtensionRecords(b.extension);
    const Bytes *utf8 = FindExtensionRecord(records, EXT_TEXT);
    std::string text = utf8 ? WithoutCrLf(std::string(utf8->begin(), utf8->end())) : StoredText(b.payload, 0, b.payload.size());
    if (text.find('\n') == std::string::npos && text.size() <= 200) {
      toml << "kind = \"text\"\ntext = " << TomlString(text) << "\n";
    } else {
      WriteString(stem + ".txt", text);
      toml << "kind = \"text\"\nfile = " << TomlString(stem + ".txt") << "\n";
    }
    auto flag = [&](uint32_t bit) { return (flags & bit) ? "true" : "false"; };
    // A box layout needs a box: a stored kind or box keeps the checked
    // layout out of the way.
    int64_t boxW = s32(20), boxH = s32(24);
    bool boxChecked = boxW >= 0 && boxW <= kManifestMaxOffset && boxH >= 0 && boxH <= kManifestMaxOffset;
    bool needsBox = (kind == 4 && (boxW <= 0 || boxH <= 0)) || (kind == 5 && boxW <= 0);
    if (needsBox || !boxChecked) {
      Stored("layout", kind);
    } else {
      Named("layout", kind, layouts, 6);
    }
    toml << "font = " << TomlString(StoredText(h, 68, kFontNameField - 1)) << "\n";
    Checked("size", s32(32), -1000, 1000);
    toml << "bold = " << flag(TEXT_BOLD) << "\nitalic = " << flag(TEXT_ITALIC) << "\nunderline = " << flag(TEXT_UNDERLINE) << "\n";
    ColourValue("colour", Get32(h.data() + 36));
    ColourValue("back", Get32(h.data() + 40));
    toml << "show_background = " << flag(TEXT_SHOW_BACKGROUND) << "\nrestore = " << flag(TEXT_RESTORE) << "\n";
    Named("align", align, aligns, 3);
    if (boxChecked) {
      toml << "box = [" << boxW << ", " << boxH << "]\n";
    } else {
      Stored("box_width", boxW);
      Stored("box_height", boxH);
    }
    Checked("margin", s32(64), 0, 1000);
    Named("placement", s32(28), kPlacementNames, 5);
    Pair("offset", s32(12), s32(16), -kManifestMaxOffset, kManifestMaxOffset);
    if (FindExtensionRecord(records, EXT_SCROLL)) {
      Stored("speed", s32(44));  // the fallback of `scroll`, as for pictures
    } else {
      Checked("speed", s32(44), 1, 80);
    }
    Checked("duration", Get32(h.data() + 48), 0, kManifestMaxSeconds);
    toml << ExtensionManifestLines(b.extension, TAG_TEXT);
  }

  void Sound(const WalkedBlock &b, const std::string &stem) {
    std::string stream = StreamFile(stem, b.extension, 0);
    std::string name = stream.empty() ? SoundFile(stem, Get32(b.header.data() + 12), b.payload) : stream;
    toml << "kind = \"sound\"\nfile = " << TomlString(name) << "\nhold = "
         << ((Get32(b.header.data() + 8) & SOUND_HOLD) ? "true" : "false") << "\n";
    if (!stream.empty()) toml << "store = \"vorbis\"\n";
  }

  void Applet(const WalkedBlock &b, const std::string &stem) {
    const Bytes &h = b.header;
    WriteString(stem + ".kva", StoredText(b.script, 0, b.script.size()));
    toml << "kind = \"applet\"\nscript = " << TomlString(stem + ".kva") << "\n";
    Checked("stack", Get32(h.data() + 12), 1, 1 << 20);
    toml << "compress_pictures = " << ((Get32(h.data() + 8) & BLOCK_COMPRESSED) ? "true" : "false") << "\n";
    std::string list;
    for (const auto &o : b.pictures) {
      std::string name = stem + "-picture-" + std::to_string(o.number) + ".png";
      Write(name, DibToPng(o.data));
      list += (list.empty() ? "" : ", ") + std::to_string(o.number) + " = ";
      list += DibBits(o.data) <= 8 ? "{ file = " + TomlString(name) + ", colours = 8 }" : TomlString(name);
    }
    if (!list.empty()) toml << "pictures = { " << list << " }\n";
    list.clear();
    for (const auto &o : b.sounds) {
      std::string objectStem = stem + "-sound-" + std::to_string(o.number);
      std::string stream = StreamFile(objectStem, b.extension, o.number);
      list += (list.empty() ? "" : ", ") + std::to_string(o.number) + " = ";
      list += stream.empty() ? TomlString(SoundFile(objectStem, o.type, o.data))
                             : "{ file = " + TomlString(stream) + ", store = \"vorbis\" }";
    }
    if (!list.empty()) toml << "sounds = { " << list << " }\n";
  }
};

}  // namespace

const char *BlockKindName(uint32_t tag) {
  switch (tag) {
    case TAG_IMAG: return "picture";
    case TAG_TEXT: return "text";
    case TAG_SOND: return "sound";
    case TAG_APPL: return "applet";
    default: return "other";
  }
}

namespace {

// Why `dib` is not a packed DIB this file can hold, or null.
const char *DibProblem(const Bytes &dib) {
  // The fixed header is 40 bytes, and the reads below rely on it being there.
  if (dib.size() < 40) return "the picture is not a bitmap (too short for its header)";
  int64_t width = static_cast<int32_t>(Get32(dib.data() + 4)), height = static_cast<int32_t>(Get32(dib.data() + 8));
  unsigned bits = Get16(dib.data() + 14);
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return "the picture's depth is not 1, 4, 8 or 24 bits";
  // A negative height, which marks a top-down bitmap, is refused here too; PngWriteRows counts on
  // bottom-up rows. This has to come before the casts to unsigned below.
  if (width <= 0 || height <= 0 || width > kMaxPictureSide * 4 || height > kMaxPictureSide * 4)
    return "the picture's size is out of range";
  // Header, colour table and rows, summed in 64 bits. Bytes beyond this are accepted and ignored.
  uint64_t need = 40 + (bits <= 8 ? 4ull << bits : 0) + DibStride(static_cast<uint64_t>(width), bits) * uint64_t(height);
  if (dib.size() < need) return "the picture's rows are cut short";
  return nullptr;
}

// Shared by NotConvertible and WaveToWav, so both give the same reason.
const char *const kNoFormatRecord = "a wave sound without its format record";

}  // namespace

// What DibToPng and WaveToWav would refuse, found without making the files.
std::string NotConvertible(const WalkedBlock &b) {
  if (b.tag == TAG_IMAG)
    if (const char *problem = DibProblem(b.picture)) return problem;
  // The header must reach 16 bytes before the kind at offset 12 can be read. MIDI payloads are not
  // tested, since they are copied unchanged.
  if (b.tag == TAG_SOND && b.header.size() >= 16 && Get32(b.header.data() + 12) == TAG_WAVE && b.payload.size() < 16)
    return kNoFormatRecord;
  if (b.tag == TAG_APPL) {
    // An applet's objects get the same tests as whole blocks, with the object's number put in
    // front of the reason. The first problem found is the one returned.
    for (const auto &o : b.pictures)
      if (const char *problem = DibProblem(o.data)) return "picture object " + std::to_string(o.number) + ": " + problem;
    for (const auto &o : b.sounds)
      if (o.type == TAG_WAVE && o.data.size() < 16)
        return "sound object " + std::to_string(o.number) + ": " + kNoFormatRecord;
  }
  return "";
}

Bytes DibToPng(const Bytes &dib) {
  // PngWriteRows reads the bitmap without further tests, so this check has to come first.
  if (const char *problem = DibProblem(dib)) throw Failure("", 0, problem);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  Bytes out;
  bool ok = info && PngWriteRows(png, info, dib, out);
  // Runs on success and failure alike, before any throw, so the writer is released either way.
  png_destroy_write_struct(&png, info ? &info : nullptr);
  if (!ok) throw Failure("", 0, "cannot make a PNG of a picture");
  return out;
}

// The payload is a 16-byte format record followed by the samples; a 44-byte header is built around
// them. For 21 bytes there are 5 samples bytes: the data size is 5, a padding byte follows, the
// RIFF size is 36 + 5 + 1 = 42, and the file is 50 bytes long.
Bytes WaveToWav(const Bytes &wave) {
  if (wave.size() < 16) throw Failure("", 0, kNoFormatRecord);
  size_t samples = wave.size() - 16;
  Bytes f(44, 0);
  memcpy(f.data(), "RIFF", 4);
  Put32(f, 4, static_cast<uint32_t>(36 + samples + (samples & 1)));
  memcpy(f.data() + 8, "WAVEfmt ", 8);
  Put32(f, 16, 16);
  memcpy(f.data() + 20, wave.data(), 16);
  memcpy(f.data() + 36, "data", 4);
  Put32(f, 40, static_cast<uint32_t>(samples));
  f.insert(f.end(), wave.begin() + 16, wave.end());
  // RIFF chunks are padded to an even length. The padding counts in the RIFF size but not in the
  // data chunk's own size.
  if (samples & 1) f.push_back(0);
  return f;
}

void ExtractSaver(const fs::path &path, const fs::path &dir) {
  Walk w = WalkSaver(path);
  if (!w.error.empty() && !(w.headerOk && w.blocks.size() > 1 && w.blocks.back().tag == TAG_ENDB))
    throw Failure(path.string(), 0, "cannot take the saver apart: " + w.error);
  RefuseOutputOverInputs(dir, {path});
  OutputFolder folder(dir);
  Extractor x{folder.path(), {}};
  const Bytes &h = w.headHeader;
  std::vector<ExtensionRecord> records = ExtensionRecords(w.blocks[0].extension);
  auto text = [&](uint32_t id, size_t at, size_t size) {
    const Bytes *utf8 = FindExtensionRecord(records, id);
    return utf8 ? WithoutCrLf(std::string(utf8->begin(), utf8->end())) : StoredText(h, at, size);
  };
  x.toml << "# Show taken from " << path.filename().string() << " by kvamake extract.\n"
         << "title = " << TomlString(text(EXT_TITLE, 828, kTitleField - 1)) << "\n"
         << "description = " << TomlString(text(EXT_DESCRIPTION, 1090, kDescriptionField - 1)) << "\n"
         << "background = " << Colour(Get32(h.data() + 24)) << "\n"
         << ExtensionManifestLines(w.blocks[0].extension, TAG_HEAD);
  std::string owner = StoredText(h, 42, kOwnerField - 1), organisation = StoredText(h, 304, kOwnerField - 1);
  if (!owner.empty()) x.toml << "owner = " << TomlString(owner) << "\n";
  if (!organisation.empty()) x.toml << "organisation = " << TomlString(organisation) << "\n";
  // Pictures fitted where they play were fitted to the show's own screen;
  // moving pictures were stored for it too.
  bool refitted = false;
  for (const WalkedBlock &b : w.blocks) {
    std::vector<ExtensionRecord> own = ExtensionRecords(b.extension);
    refitted = refitted || FindExtensionRecord(own, EXT_FIT) || FindExtensionRecord(own, EXT_MOTION);
  }
  int32_t designW = static_cast<int32_t>(Get32(h.data() + 16)), designH = static_cast<int32_t>(Get32(h.data() + 20));
  if (refitted && designW > 0 && designH > 0) x.toml << "screen = [" << designW << ", " << designH << "]\n";
  if (!w.preview.empty()) {
    x.Write("preview.png", DibToPng(w.preview));
    x.toml << "preview = \"preview.png\"\n";
  }
  int n = 0;
  for (size_t index = 0; index < w.blocks.size(); ++index) {
    const WalkedBlock &b = w.blocks[index];
    if (b.tag != TAG_IMAG && b.tag != TAG_TEXT && b.tag != TAG_SOND && b.tag != TAG_APPL) continue;
    std::string stem = "block-" + Number(++n);
    x.toml << "\n[[block]]\n";
    try {
      std::string why = NotConvertible(b);
      if (!why.empty()) throw Failure("", 0, why);
      if (b.tag == TAG_IMAG) x.Picture(b, stem);
      if (b.tag == TAG_TEXT) x.Text(b, stem);
      if (b.tag == TAG_SOND) x.Sound(b, stem);
      if (b.tag == TAG_APPL) x.Applet(b, stem);
      x.EndBlock();
    } catch (const Failure &f) {
      throw Failure(path.string(), 0, "block " + std::to_string(index) + " (" + BlockKindName(b.tag) +
                                          ") cannot be extracted: " + f.what() + "; nothing was written");
    }
  }
  x.WriteString("show.toml", x.toml.str());
  folder.Commit();
}

}  // namespace kvamake
