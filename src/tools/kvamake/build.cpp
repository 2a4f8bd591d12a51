// `kvamake build`: every block imported and compressed in parallel (one
// worker per core), then handed in show order to the show writer.
#include <sched.h>

#include <cerrno>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "extension.h"
#include "import.h"
#include "motion.h"
#include "platform/posix/gdi/font.h"
#include "output.h"
#include "saver.h"
#include "store_jpeg.h"
#include "showfile/compress.h"
#include "showfile/extension.h"
#include "showfile/format.h"
#include "showfile/objects.h"
#include "showfile/writer.h"

namespace kvamake {

namespace {

constexpr int kPreviewWidth = 152, kPreviewHeight = 112;  // the preview window

// The show file's compressor for the manifest's choice: libdeflate's best
// level, or its quick one; a standard zlib stream either way.
int CompressionLevel(const Manifest &m) { return m.compression == Compression::Fast ? COMPRESS_FAST : COMPRESS_BEST; }

// zlib-compresses bytes through the show file's compressor.
Bytes Compress(const Bytes &in, int level, const Origin &at) {
  if (in.size() > 0xFFFFFFFFu) throw Failure(at.file, at.line, "payload too large");
  auto size = static_cast<DWORD>(in.size());
  BYTE *out = CompressBytes(in.data(), &size, level);
  if (!out) throw Failure(at.file, at.line, "compression failed");
  Bytes b(out, out + size);
  free(out);
  return b;
}

template <typename T>
Bytes HeaderBytes(const T &h) {
  Bytes b(sizeof h);
  memcpy(b.data(), &h, sizeof h);
  return b;
}

// The classic speed that stands in for a pace in seconds, for a classic
// reader: the one whose classic pace moves 'pixelsPerTick' pixels a tick
// across 'width' pixels (the show's screen) in about 'seconds' — a wipe's 6
// columns for a transition, a moving text's 4 pixels for a scroll — kept in
// 1..80 (81 - speed milliseconds a tick).
int FallbackSpeed(double seconds, int width, int pixelsPerTick) {
  double interval = seconds * 1000.0 * pixelsPerTick / std::max(width, 1);
  return static_cast<int>(std::clamp(81.0 - std::round(interval), 1.0, 80.0));
}

// The records of a pace in seconds: TRAN on a picture, SCRL on a moving text.
void AddPaceRecords(StoredBlock &stored, const BlockEntry &b) {
  auto ms = [](double seconds) { return static_cast<uint32_t>(std::lround(seconds * 1000.0)); };
  if (b.kind == BlockKind::Picture && b.picture.transition) {
    const uint32_t pace[2] = {ms(b.picture.transition->first), ms(b.picture.transition->second)};
    AddExtensionRecord(stored.extension, EXT_TRANSITION, pace);
  } else if (b.kind == BlockKind::Text && b.text.scroll > 0) {
    AddExtensionRecord(stored.extension, EXT_SCROLL, ms(b.text.scroll));
  }
}

// The FIT record of a picture fitted as 'fit' says (none for "none"), so the
// player fits it again to the screen it plays on. The focus is stored as
// the fraction of the stored picture where the author's focus landed, which
// is what a crop of the stored picture keeps in view.
void AddFitRecord(Bytes &records, const Fit &fit, const FittedSize &s) {
  static const DWORD kFits[] = {EXTFIT_CONTAIN, EXTFIT_COVER, EXTFIT_NONE, EXTFIT_WIDTH, EXTFIT_HEIGHT};
  EXTFIT record = {kFits[static_cast<int>(fit.mode)], 0, 0};
  if (record.fit == EXTFIT_NONE) return;
  auto stored = [](double focus, int scaledSide, int left, int side) {
    double at = (focus * scaledSide - left) / side;
    return static_cast<LONG>(std::lround(std::clamp(at, 0.0, 1.0) * kExtensionUnit));
  };
  record.focusX = stored(fit.focusX, s.scaledWidth, s.left, s.width);
  record.focusY = stored(fit.focusY, s.scaledHeight, s.top, s.height);
  AddExtensionRecord(records, EXT_FIT, &record, sizeof record);
}

StoredBlock PictureBlock(const PictureEntry &p, const Manifest &m) {
  IMAGEHEADER h;
  memset(&h, 0, sizeof h);
  h.tag = TAG_IMAG;
  h.flags = BLOCK_HAS_PAYLOAD | (p.remap ? IMAGE_REMAP : 0) | (p.compress ? BLOCK_COMPRESSED : 0);
  h.offsetX = p.offsetX;
  h.offsetY = p.offsetY;
  h.placement = p.placement;
  h.appearEffect = p.appear;
  h.disappearEffect = p.disappear;
  h.speed = p.transition && !p.speedStored ? FallbackSpeed(p.transition->first, m.screenWidth, 6) : p.speed;
  h.waitTime = p.wait;
  h.duration = p.duration;
  Fit fit = StoredFit(p, m);
  FittedSize fitted;
  Bytes dib = ImportPicture(p.file, m.background, p.colours, fit, p.fileAt, &fitted);
  Bytes records = PictureRecords(p, m, dib);
  AddFitRecord(records, fit, fitted);
  dib = StoredPicture(p, m, std::move(dib), records);
  StoredBlock b{HeaderBytes(h), p.compress ? Compress(dib, CompressionLevel(m), p.fileAt) : std::move(dib), {}, {}};
  b.extension = std::move(records);
  return b;
}

// A text that cp1252 cannot hold (`exact` false) keeps its UTF-8 form, with
// CR LF line ends like its classic form, in record `id` of `records`.
void AddUnicodeText(Bytes &records, uint32_t id, const std::string &utf8, bool exact) {
  if (exact) return;
  std::string stored = WithCrLf(utf8);
  AddExtensionRecord(records, id, stored.data(), stored.size());
}

StoredBlock TextBlock(const TextEntry &t, const Manifest &m) {
  SCRTEXT h;
  memset(&h, 0, sizeof h);
  h.tag = TAG_TEXT;
  h.flags = BLOCK_HAS_PAYLOAD | (t.showBackground ? TEXT_SHOW_BACKGROUND : 0) | (t.bold ? TEXT_BOLD : 0) |
            (t.italic ? TEXT_ITALIC : 0) | (t.underline ? TEXT_UNDERLINE : 0) | (t.restore ? TEXT_RESTORE : 0);
  h.offsetX = t.offsetX;
  h.offsetY = t.offsetY;
  h.boxWidth = t.boxWidth;
  h.boxHeight = t.boxHeight;
  h.placement = t.placement;
  h.fontHeight = t.size;
  h.textColour = t.colour;
  h.backColour = t.back;
  h.speed = t.scroll > 0 && !t.speedStored ? FallbackSpeed(t.scroll, m.screenWidth, 4) : t.speed;
  h.duration = t.duration;
  h.kind = static_cast<DWORD>(t.layout);
  h.alignment = static_cast<DWORD>(t.align);
  h.margin = t.margin;
  std::string font = ToCp1252(t.font, t.textAt, false);
  memcpy(h.fontName, font.data(), std::min(font.size(), kFontNameField - 1));
  bool exact = true;
  std::string text = ToCp1252(t.text, t.textAt, true, &exact);
  Bytes payload(text.begin(), text.end());
  payload.push_back(0);
  StoredBlock block{HeaderBytes(h), std::move(payload)};
  AddUnicodeText(block.extension, EXT_TEXT, t.text, exact);
  return block;
}

// How a sound was stored, for the author: "song.mp3: 16-bit 44100 Hz
// stereo, 238.20 s, 42.0 MB".
std::string SoundNote(const fs::path &file, const Sound &s) {
  char text[160];
  double mb = static_cast<double>(s.data.size()) / 1e6;
  if (s.rate == 0) {
    snprintf(text, sizeof text, "MIDI, %.1f kB", static_cast<double>(s.data.size()) / 1e3);
  } else {
    uint32_t bits = Get16(s.data.data() + 14);
    snprintf(text, sizeof text, "%u-bit %u Hz %s, %.2f s, %.1f MB", bits, s.rate, s.channels == 2 ? "stereo" : "mono",
             static_cast<double>(s.frames) / s.rate, mb);
  }
  return file.filename().string() + ": " + text;
}

StoredBlock SoundBlock(const SoundEntry &s) {
  Sound sound = ImportSound(s.file, s.fileAt, s.cut);
  std::string note = SoundNote(s.file, sound);
  SOUNDHEADER h;
  memset(&h, 0, sizeof h);
  h.tag = TAG_SOND;
  h.flags = BLOCK_HAS_PAYLOAD | (s.hold ? SOUND_HOLD : 0);
  h.soundKind = MakeTag(sound.kind[0], sound.kind[1], sound.kind[2], sound.kind[3]);
  h.dataSize = static_cast<DWORD>(sound.data.size());
  return {HeaderBytes(h), std::move(sound.data), {"sound " + note}};
}

void AppendObject(Bytes &payload, DWORD type, DWORD number, const Bytes &data) {
  APPLETOBJECT o;
  memset(&o, 0, sizeof o);
  o.objectType = type;
  o.dataSize = static_cast<DWORD>(data.size());
  o.number = number;
  const auto *r = reinterpret_cast<const uint8_t *>(&o);
  payload.insert(payload.end(), r, r + sizeof o);
  payload.insert(payload.end(), data.begin(), data.end());
}

// The applet payload: picture objects, sound objects, the script with its NUL.
StoredBlock AppletBlock(const AppletEntry &a, const Manifest &m) {
  APPLETHEADER h;
  memset(&h, 0, sizeof h);
  h.tag = TAG_APPL;
  h.flags = BLOCK_HAS_PAYLOAD | (a.compressPictures ? BLOCK_COMPRESSED : 0);
  h.stackSize = a.stack;
  h.pictureCount = static_cast<DWORD>(a.pictures.size());
  h.soundCount = static_cast<DWORD>(a.sounds.size());
  Bytes payload;
  std::vector<std::string> notes;
  for (const ObjectEntry &o : a.pictures) {
    Bytes dib = ImportPicture(o.file, m.background, o.colours, Fit{}, o.fileAt);  // applets draw them at their size
    AppendObject(payload, TAG_PICT, o.number, a.compressPictures ? Compress(dib, CompressionLevel(m), o.fileAt) : dib);
  }
  for (const ObjectEntry &o : a.sounds) {
    Sound s = ImportSound(o.file, o.fileAt, o.cut);
    notes.push_back("applet sound " + std::to_string(o.number) + " " + SoundNote(o.file, s));
    AppendObject(payload, MakeTag(s.kind[0], s.kind[1], s.kind[2], s.kind[3]), o.number, s.data);
  }
  Bytes file = ReadWholeFile(a.script, a.scriptAt);
  std::string script = ToCp1252(std::string(file.begin(), file.end()), Origin{a.script.string(), 1}, true);
  payload.insert(payload.end(), script.begin(), script.end());
  payload.push_back(0);
  return {HeaderBytes(h), std::move(payload), std::move(notes)};
}

StoredBlock MakeBlock(const BlockEntry &b, const Manifest &m) {
  StoredBlock stored;
  switch (b.kind) {
    case BlockKind::Picture: stored = PictureBlock(b.picture, m); break;
    case BlockKind::Text: stored = TextBlock(b.text, m); break;
    case BlockKind::Sound: stored = SoundBlock(b.sound); break;
    case BlockKind::Applet: stored = AppletBlock(b.applet, m); break;
  }
  AddPaceRecords(stored, b);
  return stored;
}

}  // namespace

// The cores this process may run on (taskset, cgroups), at least one.
size_t WorkerCount() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<size_t>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

// Runs job(i) for i in 0..count-1 on one worker per core; rethrows the
// failure of the lowest failing job.
void RunParallel(size_t count, const std::function<void(size_t)> &job, const ProgressFn &progress) {
  std::vector<std::exception_ptr> errors(count);
  std::atomic<size_t> next{0}, done{0};
  std::mutex progressLock;
  auto worker = [&] {
    for (size_t i; (i = next++) < count;) {
      try {
        job(i);
      } catch (...) {
        errors[i] = std::current_exception();
      }
      size_t d = ++done;
      if (progress) {
        std::lock_guard<std::mutex> lock(progressLock);
        progress(d, count);
      }
    }
  };
  size_t n = WorkerCount();
  std::vector<std::thread> threads;
  for (size_t t = 0; t < std::min(n, count); t++) threads.emplace_back(worker);
  for (auto &t : threads) t.join();
  for (auto &e : errors)
    if (e) std::rethrow_exception(e);
}

std::vector<std::string> FontWarnings(const Manifest &m) {
  std::vector<std::string> warnings, asked;
  for (const BlockEntry &b : m.blocks) {
    if (b.kind != BlockKind::Text || std::find(asked.begin(), asked.end(), b.text.font) != asked.end()) continue;
    asked.push_back(b.text.font);
    std::string standIn = FontStandIn(ToCp1252(b.text.font, b.at, false).c_str());
    if (!standIn.empty())
      warnings.push_back(FailureText(Failure(b.at.file, b.at.line, "font '" + b.text.font + "' is not on this machine; '" +
                                                                       standIn + "' will stand in for it")));
  }
  return warnings;
}

uint32_t ShowCreationTime() {
  if (const char *s = getenv("SOURCE_DATE_EPOCH")) {
    char *end = nullptr;
    unsigned long long v = strtoull(s, &end, 10);
    if (*s && !*end && v <= 0xFFFFFFFFull) return static_cast<uint32_t>(v);
  }
  return static_cast<uint32_t>(time(nullptr));
}

BuiltShow BuildShow(const Manifest &m, const ProgressFn &progress) {
  BuiltShow show;
  bool exactTitle = true, exactDescription = true;
  show.title = ToCp1252(m.title, m.titleAt, true, &exactTitle);
  show.description = ToCp1252(m.description, m.descriptionAt, true, &exactDescription);
  AddUnicodeText(show.extension, EXT_TITLE, m.title, exactTitle);
  AddUnicodeText(show.extension, EXT_DESCRIPTION, m.description, exactDescription);
  show.owner = ToCp1252(m.owner, m.ownerAt, true);
  show.organisation = ToCp1252(m.organisation, m.organisationAt, true);
  show.background = m.background;
  show.screenWidth = m.screenWidth;
  show.screenHeight = m.screenHeight;
  if (m.shuffle) AddExtensionRecord(show.extension, EXT_SHUFFLE, uint32_t{1});
  show.blocks.resize(m.blocks.size());
  // Job 0 is the preview; job i + 1 is block i.
  RunParallel(m.blocks.size() + 1, [&](size_t i) {
    if (i == 0) {
      // Fitted to the preview window, however large the picture.
      Fit fit{FitMode::Contain, kPreviewWidth, kPreviewHeight, 0.5, 0.5};
      if (m.preview) show.preview = ImportPicture(*m.preview, m.background, 24, fit, m.previewAt);
      return;
    }
    show.blocks[i - 1] = MakeBlock(m.blocks[i - 1], m);
  }, progress);
  return show;
}

std::vector<std::string> BuildNotes(const BuiltShow &show) {
  std::vector<std::string> notes;
  for (size_t i = 0; i < show.blocks.size(); i++)
    for (const std::string &n : show.blocks[i].notes) notes.push_back("block " + std::to_string(i + 1) + ": " + n);
  return notes;
}

void WriteSaver(const fs::path &out, const Bytes &player, const BuiltShow &show) {
  OutputFile file(out, 0755);
  SHOWWRITER w;
  ShowWriterBegin(&w);
  w.head.created = ShowCreationTime();
  // A saver goes to other people: the builder's login and organisation stay
  // out of it unless the manifest names them.
  std::memset(w.head.ownerName, 0, sizeof w.head.ownerName);
  std::memset(w.head.organisationName, 0, sizeof w.head.organisationName);
  std::memcpy(w.head.ownerName, show.owner.data(), std::min(show.owner.size(), sizeof w.head.ownerName - 1));
  std::memcpy(w.head.organisationName, show.organisation.data(),
              std::min(show.organisation.size(), sizeof w.head.organisationName - 1));
  w.head.designWidth = show.screenWidth;  // the screen the show was made for
  w.head.designHeight = show.screenHeight;
  ShowWriterSetTitle(&w, show.title.c_str(), show.description.c_str());
  ShowWriterSetBackground(&w, show.background);
  if (!show.preview.empty()) ShowWriterSetPreview(&w, show.preview.data(), show.preview.size());
  ShowWriterAddExtension(&w, EXTENSION_SCOPE_SHOW, show.extension.data(), show.extension.size());
  for (const StoredBlock &b : show.blocks) {
    ShowWriterAddExtension(&w, EXTENSION_SCOPE_NEXT, b.extension.data(), b.extension.size());
    ShowWriterAddBlock(&w, b.header.data(), static_cast<DWORD>(b.header.size()), b.payload.data(), b.payload.size());
  }
  BYTE *saver = nullptr;
  size_t size = 0;
  errno = 0;
  int ok = ShowWriterBuild(&w, player.data(), player.size(), &saver, &size);
  int error = errno;
  ShowWriterEnd(&w);
  if (!ok) throw Failure(out.string(), 0, "cannot write the saver" + (error ? ": " + std::string(std::strerror(error)) : ""));
  std::unique_ptr<BYTE, void (*)(void *)> owned(saver, std::free);
  file.Write(saver, size);
  file.Commit();
}

}  // namespace kvamake
