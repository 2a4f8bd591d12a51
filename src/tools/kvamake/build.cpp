// `kvamake build`: the blocks imported and compressed in parallel (one
// worker per core) within a window that moves as they are written, in show
// order, through the show writer's stream to the output.
#include <malloc.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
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
#include "pe_image.h"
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
constexpr int kLargeBuffer = 1 << 20;  // bytes from which a buffer is mapped on its own
constexpr size_t kCopyChunk = 1 << 20;  // bytes a saver is copied by into a target written into

// The show file's compressor for the manifest's choice: libdeflate's best
// level, or its quick one; a standard zlib stream either way.
int CompressionLevel(const Manifest &m) { return m.compression == Compression::Fast ? COMPRESS_FAST : COMPRESS_BEST; }

// zlib-compresses bytes through the show file's compressor.
Bytes Compress(const Bytes &in, int level, const Origin &at) {
  // The size is handed over as a 32-bit DWORD, so a larger payload would lose its high bits in the
  // cast below: 0x100000005 bytes would be passed on as 5.
  if (in.size() > 0xFFFFFFFFu) throw Failure(at.file, at.line, "payload too large");
  auto size = static_cast<DWORD>(in.size());
  // 'size' goes in as the input length and comes back as the compressed length, which is why the
  // copy below takes its end from it.
  BYTE *out = CompressBytes(in.data(), &size, level);
  if (!out) throw Failure(at.file, at.line, "compression failed");
  Bytes b(out, out + size);
  free(out);
  return b;
}

// Copies the struct's raw memory, so T must be a plain stored header. Padding and unset fields are
// copied too, which is why the callers zero their headers first.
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
  // A rate of 0 marks MIDI data, which has no format record to read and no rate to divide by.
  if (s.rate == 0) {
    snprintf(text, sizeof text, "MIDI, %.1f kB", static_cast<double>(s.data.size()) / 1e3);
  } else {
    // Wave data begin with the 16-byte PCMWAVEFORMAT record, whose last word, at offset 14, is the
    // bits per sample.
    uint32_t bits = Get16(s.data.data() + 14);
    snprintf(text, sizeof text, "%u-bit %u Hz %s, %.2f s, %.1f MB", bits, s.rate, s.channels == 2 ? "stereo" : "mono",
             static_cast<double>(s.frames) / s.rate, mb);
  }
  return file.filename().string() + ": " + text;
}

// A sound stored compressed keeps its Ogg stream in a VORB record of
// `records` (sound `number`), and its data becomes the classic stand-in.
// The note then tells both sizes.
void CompressSound(Sound &sound, uint32_t number, const Origin &at, Bytes &records, std::string &note) {
  Bytes ogg = CompressedStream(sound, at);
  char text[96];
  const double size = static_cast<double>(ogg.size());  // in kB while under a tenth of a megabyte
  if (size < 1e5) snprintf(text, sizeof text, "; stored as Ogg Vorbis, %.1f kB", size / 1e3);
  else snprintf(text, sizeof text, "; stored as Ogg Vorbis, %.1f MB", size / 1e6);
  note += text;
  Bytes record = SoundStreamRecord(sound, number, ogg);
  records.insert(records.end(), record.begin(), record.end());
  sound.data = SilentStandIn(sound);
}

StoredBlock SoundBlock(const SoundEntry &s, const Manifest &m) {
  Sound sound = ImportSound(s.file, s.fileAt, s.cut);
  std::string note = SoundNote(s.file, sound);
  Bytes records;
  if (StoresCompressed(sound, s.store, m.classic && s.store != SoundStore::Vorbis))
    CompressSound(sound, 0, s.fileAt, records, note);
  SOUNDHEADER h;
  memset(&h, 0, sizeof h);
  h.tag = TAG_SOND;
  h.flags = BLOCK_HAS_PAYLOAD | (s.hold ? SOUND_HOLD : 0);
  h.soundKind = MakeTag(sound.kind[0], sound.kind[1], sound.kind[2], sound.kind[3]);
  h.dataSize = static_cast<DWORD>(sound.data.size());
  StoredBlock block{HeaderBytes(h), std::move(sound.data), {"sound " + note}};
  block.extension = std::move(records);
  return block;
}

// Appends one object as its fixed record followed directly by its data, without padding. dataSize
// counts the bytes as stored, so for a compressed picture it is the compressed length.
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
  Bytes payload, records;
  std::vector<std::string> notes;
  for (const ObjectEntry &o : a.pictures) {
    Bytes dib = ImportPicture(o.file, m.background, o.colours, Fit{}, o.fileAt);  // applets draw them at their size
    AppendObject(payload, TAG_PICT, o.number, a.compressPictures ? Compress(dib, CompressionLevel(m), o.fileAt) : dib);
  }
  for (const ObjectEntry &o : a.sounds) {
    Sound s = ImportSound(o.file, o.fileAt, o.cut);
    std::string note = SoundNote(o.file, s);
    if (StoresCompressed(s, o.store, m.classic && o.store != SoundStore::Vorbis))
      CompressSound(s, o.number, o.fileAt, records, note);
    notes.push_back("applet sound " + std::to_string(o.number) + " " + note);
    AppendObject(payload, MakeTag(s.kind[0], s.kind[1], s.kind[2], s.kind[3]), o.number, s.data);
  }
  Bytes file = ReadWholeFile(a.script, a.scriptAt);
  std::string script = ToCp1252(std::string(file.begin(), file.end()), Origin{a.script.string(), 1}, true);
  payload.insert(payload.end(), script.begin(), script.end());
  payload.push_back(0);
  StoredBlock block{HeaderBytes(h), std::move(payload), std::move(notes)};
  block.extension = std::move(records);
  return block;
}

StoredBlock MakeBlock(const BlockEntry &b, const Manifest &m) {
  StoredBlock stored;
  switch (b.kind) {
    case BlockKind::Picture: stored = PictureBlock(b.picture, m); break;
    case BlockKind::Text: stored = TextBlock(b.text, m); break;
    case BlockKind::Sound: stored = SoundBlock(b.sound, m); break;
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
  // hardware_concurrency may return 0 when the count is unknown; the maximum with 1 keeps
  // RunParallel from starting no thread at all.
  return std::max(1u, std::thread::hardware_concurrency());
}

std::vector<std::string> FontWarnings(const Manifest &m) {
  std::vector<std::string> warnings, asked;
  for (const BlockEntry &b : m.blocks) {
    if (b.kind != BlockKind::Text || std::find(asked.begin(), asked.end(), b.text.font) != asked.end()) continue;
    asked.push_back(b.text.font);
    const Origin &at = b.text.fontAt.line > 0 ? b.text.fontAt : b.at;  // the font's line, else the block's
    std::string standIn = FontStandIn(ToCp1252(b.text.font, at, false).c_str());
    if (!standIn.empty())
      warnings.push_back(FailureText(
          Failure(at.file, at.line,
                  "font '" + b.text.font + "' is not on this machine; '" + standIn + "' will stand in for it")));
  }
  return warnings;
}

uint32_t ShowCreationTime() {
  if (const char *s = getenv("SOURCE_DATE_EPOCH")) {
    char *end = nullptr;
    unsigned long long v = strtoull(s, &end, 10);
    // The variable counts only when it is non-empty, numeric to its end and fits 32 bits, at most
    // 4294967295. Otherwise, as with "12x", the current time is used.
    if (*s && !*end && v <= 0xFFFFFFFFull) return static_cast<uint32_t>(v);
  }
  return static_cast<uint32_t>(time(nullptr));
}

namespace {

// The show's own fields, as the manifest gives them (no preview, no blocks).
BuiltShow ShowFields(const Manifest &m) {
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
  return show;
}

// The jobs of a RunInOrder and the window they move in: job j starts only
// while fewer than `window` jobs from `handed` on are done or running.
struct Pipeline {
  std::mutex lock;
  std::condition_variable finished, moved;  // a job ended; the window moved or the run stops
  size_t count = 0, window = 1, next = 0, handed = 0, done = 0;
  std::vector<char> ended;
  std::vector<std::exception_ptr> errors;
  bool stop = false;
};

// Takes the jobs the window allows and runs them until none is left or the
// run stops.
void RunJobs(Pipeline &p, const std::function<void(size_t)> &job, const ProgressFn &progress,
             std::mutex &progressLock) {
  for (;;) {
    size_t i;
    {
      std::unique_lock<std::mutex> hold(p.lock);
      p.moved.wait(hold, [&] { return p.stop || p.next >= p.count || p.next < p.handed + p.window; });
      if (p.stop || p.next >= p.count) return;
      i = p.next++;
    }
    std::exception_ptr error;
    try {
      job(i);
    } catch (...) {
      error = std::current_exception();
    }
    size_t d;
    {
      std::lock_guard<std::mutex> hold(p.lock);
      p.errors[i] = error;
      p.ended[i] = 1;
      d = ++p.done;
    }
    p.finished.notify_all();
    if (progress) {
      std::lock_guard<std::mutex> hold(progressLock);
      progress(d, p.count);
    }
  }
}

// The workers of a pipeline; on the way out (done, failed or thrown past)
// they are stopped and joined.
struct Crew {
  Pipeline &pipeline;
  std::vector<std::thread> threads;
  ~Crew() {
    {
      std::lock_guard<std::mutex> hold(pipeline.lock);
      pipeline.stop = true;
    }
    pipeline.moved.notify_all();
    for (std::thread &t : threads) t.join();
  }
};

}  // namespace

void RunInOrder(size_t count, size_t window, const std::function<void(size_t)> &job,
                const std::function<void(size_t)> &handed, const ProgressFn &progress) {
  Pipeline p;
  p.count = count;
  p.window = std::max<size_t>(1, window);
  p.ended.assign(count, 0);
  p.errors.assign(count, nullptr);
  std::mutex progressLock;
  Crew crew{p, {}};
  for (size_t t = 0; t < std::min(WorkerCount(), count); t++)
    crew.threads.emplace_back([&] { RunJobs(p, job, progress, progressLock); });
  for (size_t i = 0; i < count; i++) {
    {
      std::unique_lock<std::mutex> hold(p.lock);
      p.finished.wait(hold, [&] { return p.ended[i] != 0; });
      if (p.errors[i]) std::rethrow_exception(p.errors[i]);
    }
    if (handed) handed(i);
    {
      std::lock_guard<std::mutex> hold(p.lock);
      p.handed = i + 1;
    }
    p.moved.notify_all();
  }
}

void RunParallel(size_t count, const std::function<void(size_t)> &job, const ProgressFn &progress) {
  RunInOrder(count, count, job, nullptr, progress);
}

namespace {

// Whether building the show imports a picture (a script alone does not
// start the picture library).
bool ImportsPictures(const Manifest &m) {
  if (m.preview) return true;
  for (const BlockEntry &b : m.blocks)
    if (b.kind == BlockKind::Picture || (b.kind == BlockKind::Applet && !b.applet.pictures.empty())) return true;
  return false;
}

}  // namespace

size_t BuildWindow() { return 2 * WorkerCount(); }

// Large buffers (a picture's pixels, its stored form) are mapped on their
// own and given back once freed: else the heap of each worker keeps the most
// its largest picture needed, and a build's memory grows with its cores far
// past what the window holds.
void ReturnLargeBuffers() {
  static std::once_flag once;
  std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, kLargeBuffer); });
}

void StreamShow(const Manifest &m, const ShowSink &sink, const ProgressFn &progress, size_t window) {
  ReturnLargeBuffers();
  BuiltShow show = ShowFields(m);
  std::vector<StoredBlock> blocks(m.blocks.size());
  auto job = [&](size_t i) {
    if (i == 0) {
      // Fitted to the preview window, however large the picture.
      Fit fit{FitMode::Contain, kPreviewWidth, kPreviewHeight, 0.5, 0.5};
      if (m.preview) show.preview = ImportPicture(*m.preview, m.background, 24, fit, m.previewAt);
      return;
    }
    blocks[i - 1] = MakeBlock(m.blocks[i - 1], m);
  };
  // The picture library's start sets an environment variable: here, before the workers.
  if (ImportsPictures(m)) StartImporters();
  RunInOrder(m.blocks.size() + 1, window ? window : BuildWindow(), job, [&](size_t i) {
    if (i == 0) {
      if (sink.start) sink.start(show);
    } else {
      if (sink.block) sink.block(i - 1, blocks[i - 1]);
      blocks[i - 1] = StoredBlock{};
    }
  }, progress);
}

BuiltShow BuildShow(const Manifest &m, const ProgressFn &progress) {
  BuiltShow built;
  ShowSink keep;
  keep.start = [&](BuiltShow &show) {
    built = std::move(show);
    built.blocks.resize(m.blocks.size());
  };
  keep.block = [&](size_t i, StoredBlock &b) { built.blocks[i] = std::move(b); };
  StreamShow(m, keep, progress);
  return built;
}

std::vector<std::string> BuildNotes(const BuiltShow &show) {
  std::vector<std::string> notes;
  for (size_t i = 0; i < show.blocks.size(); i++)
    for (const std::string &n : show.blocks[i].notes) notes.push_back("block " + std::to_string(i + 1) + ": " + n);
  return notes;
}

void BeginShowWriter(SHOWWRITER *w, const BuiltShow &show) {
  ShowWriterBegin(w);
  w->head.created = ShowCreationTime();
  // A saver goes to other people: the builder's login and organisation stay
  // out of it unless the manifest names them.
  std::memset(w->head.ownerName, 0, sizeof w->head.ownerName);
  std::memset(w->head.organisationName, 0, sizeof w->head.organisationName);
  std::memcpy(w->head.ownerName, show.owner.data(), std::min(show.owner.size(), sizeof w->head.ownerName - 1));
  std::memcpy(w->head.organisationName, show.organisation.data(),
              std::min(show.organisation.size(), sizeof w->head.organisationName - 1));
  w->head.designWidth = show.screenWidth;  // the screen the show was made for
  w->head.designHeight = show.screenHeight;
  ShowWriterSetTitle(w, show.title.c_str(), show.description.c_str());
  ShowWriterSetBackground(w, show.background);
  if (!show.preview.empty()) ShowWriterSetPreview(w, show.preview.data(), show.preview.size());
}

namespace {

// A show writer streaming into an output file; a failure of the file is
// kept for the caller to throw. A target that is not a regular file (a
// FIFO, a device) is written into, not replaced: the saver is streamed into
// a scratch file (unnamed, never put in place) and copied into the target
// once whole, so that such a target too gets nothing of a failed build.
struct SaverStream {
  OutputFile file;
  std::unique_ptr<OutputFile> scratch;  // for a target written into, else null
  SHOWWRITER writer{};                  // begun with the show's header once the preview is made
  std::exception_ptr error;             // what the file threw
  PeSum sum;                            // of a Windows saver, as it is written
  bool pe = false;
  explicit SaverStream(const fs::path &out) : file(out, 0755) {
    if (file.kind == OutputFile::kInto) scratch = std::make_unique<OutputFile>(ScratchDirectory() / "kvamake-saver", 0600);
  }
  ~SaverStream() { ShowWriterEnd(&writer); }
  SaverStream(const SaverStream &) = delete;
  SaverStream &operator=(const SaverStream &) = delete;

  static int Sink(void *context, const BYTE *bytes, size_t size) {
    auto *s = static_cast<SaverStream *>(context);
    try {
      (s->scratch ? *s->scratch : s->file).Write(bytes, size);
      if (s->pe) AddToPeSum(&s->sum, bytes, size);
      return 1;
    } catch (...) {
      s->error = std::current_exception();
      return 0;
    }
  }
  // Throws the reason when a writer call failed ('ok' 0).
  void Check(int ok) {
    if (ok) return;
    if (error) std::rethrow_exception(error);
    throw Failure(file.target.string(), 0, "cannot write the saver (a show and its player of at most 2 GiB)");
  }
  // Stores a Windows saver's PE checksum, which covers the whole file (the
  // player's self-check counts it as zero).
  void StoreChecksum() {
    if (!pe) return;
    BYTE field[4];
    const uint32_t value = PeSumValue(sum);
    for (int i = 0; i < 4; ++i) field[i] = BYTE(value >> (8 * i));
    const OutputFile &f = scratch ? *scratch : file;
    if (pwrite(f.fd(), field, sizeof field, off_t(sum.checksumAt)) != ssize_t(sizeof field))
      throw Failure(f.target.string(), 0, std::string("cannot write the saver: ") + std::strerror(errno));
  }
  // Puts the whole saver in place (through the scratch file's copy).
  void Commit() {
    StoreChecksum();
    if (scratch) {
      if (lseek(scratch->fd(), 0, SEEK_SET) != 0)
        throw Failure(scratch->path().string(), 0, std::string("cannot read the saver back: ") + std::strerror(errno));
      Bytes chunk(kCopyChunk);
      for (ssize_t n; (n = read(scratch->fd(), chunk.data(), chunk.size())) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw Failure(scratch->path().string(), 0, std::string("cannot read the saver back: ") + std::strerror(errno));
        file.Write(chunk.data(), static_cast<size_t>(n));
      }
    }
    file.Commit();
  }
};

}  // namespace

BuiltShow BuildSaver(const fs::path &out, const Bytes &player, const Manifest &m, const ProgressFn &progress,
                     const ShowSink &filter, size_t window) {
  SaverStream stream(out);
  SHOWWRITER *w = &stream.writer;
  BuiltShow built;
  ShowSink write;
  write.start = [&](BuiltShow &show) {
    if (filter.start) filter.start(show);
    built = std::move(show);
    built.blocks.resize(m.blocks.size());
    BeginShowWriter(w, built);
    stream.pe = BeginPeSum(&stream.sum, player.data(), player.size());
    stream.Check(ShowWriterStream(w, player.data(), player.size(), SaverStream::Sink, &stream));
    stream.Check(ShowWriterAddExtension(w, EXTENSION_SCOPE_SHOW, built.extension.data(), built.extension.size()));
  };
  write.block = [&](size_t i, StoredBlock &b) {
    if (filter.block) filter.block(i, b);
    stream.Check(ShowWriterAddExtension(w, EXTENSION_SCOPE_NEXT, b.extension.data(), b.extension.size()));
    stream.Check(ShowWriterAddBlock(w, b.header.data(), static_cast<DWORD>(b.header.size()), b.payload.data(),
                                    b.payload.size()));
    b.payload = Bytes();  // written: the header, notes and records stay for what is said after
    built.blocks[i] = std::move(b);
  };
  StreamShow(m, write, progress, window);
  stream.Check(ShowWriterClose(w));
  stream.Commit();
  return built;
}

}  // namespace kvamake
