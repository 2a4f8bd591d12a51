// The virtual screen (KvaScreenGet, KvaScreenMarkDirty) made from the
// environment (KVA_DISPLAY, KVA_SCREEN, KVA_DEPTH) or the test API's choice,
// its dirty rectangles and the presenting and polling rhythm of the backends.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>

#include "platform/posix/display/display.h"
#include "platform/posix/kernel/clock.h"
#include "platform/posix/user/input.h"

namespace {

// Presenting while a loop never idles: at most this often (real ms).
constexpr uint64_t kBusyPresentMs = 40;
// Presenting at all: no more often than the display refreshes, and at most
// this many times a second.
constexpr int kMaxPresentsPerSecond = 60;
constexpr size_t kMaxDirty = 32;

// A lock held only for a few instructions: GDI marks every piece it draws,
// so taking it must cost little more than one atomic exchange.
struct SpinLock {
  std::atomic<bool> held{false};
  void lock() {
    while (held.exchange(true, std::memory_order_acquire)) {
      while (held.load(std::memory_order_relaxed)) std::this_thread::yield();
    }
  }
  void unlock() { held.store(false, std::memory_order_release); }
};

struct Display {
  std::mutex lock;
  bool made = false;
  int wantWidth = 0, wantHeight = 0, wantDepth = 0;
  std::string wantBackend;
  KvaOutput output = kvaOutputDefault;
  uint64_t foreignWindow = 0;
  KvaScreen screen{};
  // The screen once made (null while it is being made or re-made), so that
  // KvaScreenGet needs no lock.
  std::atomic<KvaScreen *> ready{nullptr};
  const KvaDisplayBackend *backend = nullptr;
  SpinLock dirtyLock;  // guards 'dirty' and 'markedPixels'; taken after 'lock'
  std::vector<RECT> dirty;
  std::vector<RECT> presenting;  // the rectangles being presented; guarded by 'lock'
  uint64_t markedPixels = 0;
  std::vector<RECT> *recordedMarks = nullptr;  // guarded by 'dirtyLock'
  uint64_t lastPoll = 0;
  uint64_t lastPresent = 0;
  uint64_t frames = 0;
  bool sharedPixels = false;  // the screen's pixels are the backend's (never freed here)
};

Display &TheDisplay() {
  static Display *d = new Display;
  return *d;
}

}  // namespace

bool KvaParseScreenSize(const char *text, int *w, int *h) {
  if (!text) return false;
  int a = 0, b = 0;
  char x = 0, rest = 0;
  if (std::sscanf(text, "%d%c%d%c", &a, &x, &b, &rest) != 3 || (x != 'x' && x != 'X')) return false;
  if (a < 1 || b < 1 || a > 16384 || b > 16384) return false;
  *w = a;
  *h = b;
  return true;
}

namespace {

int ParseDepth(const char *text) {
  if (!text) return 0;
  int d = std::atoi(text);
  return (d == 1 || d == 4 || d == 8 || d == 24) ? d : 0;
}

// The 16 colours of a 4-bit display and the 20 reserved ones of an 8-bit
// display (first ten and last ten entries), before any palette is realised.
void DefaultSystemPalette(KvaScreen *s) {
  static const uint32_t kVga[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                    0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                    0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  static const uint32_t kLow[10] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080,
                                    0x800080, 0x008080, 0xC0C0C0, 0xC0DCC0, 0xA6CAF0};
  static const uint32_t kHigh[10] = {0xFFFBF0, 0xA0A0A4, 0x808080, 0xFF0000, 0x00FF00,
                                     0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  std::memset(s->systemPalette, 0, sizeof s->systemPalette);
  if (s->depth == 1) {
    s->systemPalette[1] = 0xFFFFFF;
  } else if (s->depth == 4) {
    std::memcpy(s->systemPalette, kVga, sizeof kVga);
  } else if (s->depth == 8) {
    std::memcpy(s->systemPalette, kLow, sizeof kLow);
    std::memcpy(s->systemPalette + 246, kHigh, sizeof kHigh);
  }
}

void AllocatePixels(KvaScreen *s) {
  std::free(s->rgb);
  std::free(s->index);
  s->rgb = nullptr;
  s->index = nullptr;
  size_t n = static_cast<size_t>(s->width) * static_cast<size_t>(s->height);
  if (s->depth == 24) s->rgb = static_cast<uint32_t *>(KvaAllocatePixels(n * sizeof(uint32_t)));
  else s->index = static_cast<uint8_t *>(KvaAllocatePixels(n));
  if (!s->rgb && !s->index) {
    std::fprintf(stderr, "kva: no memory for a %dx%d screen\n", s->width, s->height);
    std::abort();
  }
  DefaultSystemPalette(s);
}

// The window of another program the output goes to: the chosen one, or
// $XSCREENSAVER_WINDOW by default; 0 for none (or the root window when that
// was chosen).
bool ForeignTarget(const Display &d, uint64_t *window) {
  *window = 0;
  if (d.output == kvaOutputRoot) return true;
  if (d.output == kvaOutputForeign) {
    *window = d.foreignWindow;
    return true;
  }
  return d.output == kvaOutputDefault && KvaParseWindowId(std::getenv("XSCREENSAVER_WINDOW"), window);
}

const KvaDisplayBackend *ChooseBackend(const Display &d) {
  std::string name = d.wantBackend;
  if (name.empty()) {
    const char *env = std::getenv("KVA_DISPLAY");
    if (env && *env) name = env;
  }
  uint64_t window = 0;
  bool foreign = ForeignTarget(d, &window);
  if (name.empty()) {
    bool haveDisplay = (std::getenv("DISPLAY") && *std::getenv("DISPLAY")) ||
                       (std::getenv("WAYLAND_DISPLAY") && *std::getenv("WAYLAND_DISPLAY"));
    name = haveDisplay || d.output == kvaOutputForeign || d.output == kvaOutputRoot ? "sdl" : "headless";
  }
  if (name == "sdl" || name == "x11") {
    if (!foreign && name == "sdl") return &kvaSdlBackend;
    KvaX11SetTarget(window);
    return &kvaX11Backend;
  }
  if (name != "headless") std::fprintf(stderr, "kva: unknown KVA_DISPLAY '%s', using headless\n", name.c_str());
  return &kvaHeadlessBackend;
}

// Makes the screen on first use; the lock is held.
void Make(Display &d) {
  if (d.made) return;
  d.made = true;
  // Room for the most rectangles there can be, so marking never allocates.
  d.dirty.reserve(kMaxDirty + 1);
  d.presenting.reserve(kMaxDirty + 1);
  KvaScreen &s = d.screen;
  int w = d.wantWidth, h = d.wantHeight;
  bool sized = w > 0 && h > 0;
  if (!sized) sized = KvaParseScreenSize(std::getenv("KVA_SCREEN"), &w, &h);
  s.depth = d.wantDepth ? d.wantDepth : ParseDepth(std::getenv("KVA_DEPTH"));
  if (!s.depth) s.depth = 24;
  d.backend = ChooseBackend(d);
  if (!sized) {
    w = 640;
    h = 480;
  }
  // An SDL output without a chosen size covers the desktop (the saver);
  // with one it is a window of that size (authors), unless the entry chose.
  bool fullScreen = d.output == kvaOutputFullScreen || (d.output == kvaOutputDefault && !sized);
  fullScreen = fullScreen && d.backend == &kvaSdlBackend;
  if (!d.backend->open(&w, &h, fullScreen)) {
    std::fprintf(stderr, "kva: display '%s' cannot be opened, using headless\n", d.backend->name);
    d.backend = &kvaHeadlessBackend;
    if (!sized) w = 640, h = 480;
    d.backend->open(&w, &h, false);
  }
  s.width = w;
  s.height = h;
  if (d.sharedPixels) s.rgb = nullptr;  // the closed backend's, gone with it
  uint32_t *shared = s.depth == 24 && d.backend->sharedPixels ? d.backend->sharedPixels(w, h) : nullptr;
  d.sharedPixels = shared != nullptr;
  if (shared) {
    std::free(s.rgb);
    std::free(s.index);
    s.rgb = shared;
    s.index = nullptr;
    DefaultSystemPalette(&s);
  } else {
    AllocatePixels(&s);
  }
  d.ready.store(&s, std::memory_order_release);
}

void PresentLocked(Display &d) {
  d.lastPresent = KvaClockRealNow();
  std::vector<RECT> &rects = d.presenting;
  rects.clear();  // keeps its storage, which goes back to 'dirty' next time
  {
    std::lock_guard<SpinLock> guard(d.dirtyLock);
    rects.swap(d.dirty);
  }
  if (rects.empty()) return;
  d.backend->present(&d.screen, rects.data(), static_cast<int>(rects.size()));
  ++d.frames;
}

}  // namespace

KvaScreen *KvaScreenGet() {
  Display &d = TheDisplay();
  if (KvaScreen *s = d.ready.load(std::memory_order_acquire)) return s;
  std::lock_guard<std::mutex> guard(d.lock);
  Make(d);
  return &d.screen;
}

// Clips to the screen and records the rectangle, cheaply since GDI marks
// every piece it draws: one inside the newest rectangle is dropped, one that
// extends it by whole rows or columns is merged into it, and beyond
// kMaxDirty rectangles the newest two become their bounding box. The
// rectangles together always cover every marked pixel.
void KvaScreenMarkDirty(int left, int top, int right, int bottom) {
  Display &d = TheDisplay();
  KvaScreen *s = KvaScreenGet();
  RECT r{std::max(left, 0), std::max(top, 0), std::min(right, s->width), std::min(bottom, s->height)};
  if (r.right <= r.left || r.bottom <= r.top) return;
  std::lock_guard<SpinLock> guard(d.dirtyLock);
  d.markedPixels += uint64_t(r.right - r.left) * uint64_t(r.bottom - r.top);
  if (d.recordedMarks) d.recordedMarks->push_back(r);
  if (!d.dirty.empty()) {
    RECT &e = d.dirty.back();
    if (r.left >= e.left && r.top >= e.top && r.right <= e.right && r.bottom <= e.bottom) return;
    bool sameColumns = r.left == e.left && r.right == e.right;
    bool sameRows = r.top == e.top && r.bottom == e.bottom;
    if ((sameColumns && r.top <= e.bottom && r.bottom >= e.top) ||
        (sameRows && r.left <= e.right && r.right >= e.left)) {
      e = RECT{std::min(e.left, r.left), std::min(e.top, r.top), std::max(e.right, r.right),
               std::max(e.bottom, r.bottom)};
      return;
    }
  }
  d.dirty.push_back(r);
  if (d.dirty.size() <= kMaxDirty) return;
  RECT &a = d.dirty[d.dirty.size() - 2];
  RECT &b = d.dirty.back();
  a = RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
  d.dirty.pop_back();
}

void KvaScreenRecordMarks(std::vector<RECT> *sink) {
  Display &d = TheDisplay();
  std::lock_guard<SpinLock> guard(d.dirtyLock);
  d.recordedMarks = sink;
}

uint64_t KvaScreenMarkedPixels() {
  Display &d = TheDisplay();
  std::lock_guard<SpinLock> guard(d.dirtyLock);
  return d.markedPixels;
}

void KvaDisplayPump() {
  Display &d = TheDisplay();
  const KvaDisplayBackend *backend;
  {
    std::lock_guard<std::mutex> guard(d.lock);
    Make(d);
    uint64_t now = KvaClockRealNow();
    bool changed;
    {
      std::lock_guard<SpinLock> dirtyGuard(d.dirtyLock);
      changed = !d.dirty.empty();
    }
    if (changed && now - d.lastPresent >= kBusyPresentMs) PresentLocked(d);
    backend = d.backend;
    if (backend->pollIntervalMs <= 0 || now - d.lastPoll < static_cast<uint64_t>(backend->pollIntervalMs)) return;
    d.lastPoll = now;
  }
  backend->poll();  // delivers input through the window manager, without our lock
}

namespace {

// Milliseconds between presents of a backend that shows the screen.
uint64_t PresentGapMs(const Display &d) {
  int hz = d.backend->refreshHz ? d.backend->refreshHz() : 0;
  if (hz <= 0 || hz > kMaxPresentsPerSecond) hz = kMaxPresentsPerSecond;
  return static_cast<uint64_t>((1000 + hz - 1) / hz);
}

bool ChangesWait(Display &d) {
  std::lock_guard<SpinLock> dirtyGuard(d.dirtyLock);
  return !d.dirty.empty();
}

}  // namespace

void KvaDisplayIdle() {
  Display &d = TheDisplay();
  const KvaDisplayBackend *backend;
  {
    std::lock_guard<std::mutex> guard(d.lock);
    Make(d);
    // The headless screen is read by tests, which expect every idle turn
    // to present; a shown screen waits for its display's next refresh.
    if (d.backend == &kvaHeadlessBackend || KvaClockRealNow() - d.lastPresent >= PresentGapMs(d)) PresentLocked(d);
    backend = d.backend;
    d.lastPoll = KvaClockRealNow();
  }
  backend->poll();
}

uint64_t KvaDisplayNextPresentDue() {
  Display &d = TheDisplay();
  std::lock_guard<std::mutex> guard(d.lock);
  if (!d.made || d.backend == &kvaHeadlessBackend || !ChangesWait(d)) return UINT64_MAX;
  return d.lastPresent + PresentGapMs(d);
}

void KvaDisplayChooseOutput(KvaOutput output, uint64_t window) {
  Display &d = TheDisplay();
  std::lock_guard<std::mutex> guard(d.lock);
  d.output = output;
  d.foreignWindow = window;
}

bool KvaParseWindowId(const char *text, uint64_t *id) {
  if (!text || !*text) return false;
  bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char *digits = hex ? text + 2 : text;
  if (!*digits) return false;
  uint64_t value = 0;
  for (const char *p = digits; *p; ++p) {
    int v;
    if (*p >= '0' && *p <= '9') v = *p - '0';
    else if (hex && *p >= 'a' && *p <= 'f') v = *p - 'a' + 10;
    else if (hex && *p >= 'A' && *p <= 'F') v = *p - 'A' + 10;
    else return false;
    uint64_t base = hex ? 16 : 10;
    if (value > (UINT64_MAX - static_cast<uint64_t>(v)) / base) return false;
    value = value * base + static_cast<uint64_t>(v);
  }
  if (value == 0 || value > 0xFFFFFFFFu) return false;  // X ids are 29 bits
  *id = value;
  return true;
}

void KvaDisplayResize(int width, int height) {
  Display &d = TheDisplay();
  int oldWidth, oldHeight;
  {
    std::lock_guard<std::mutex> guard(d.lock);
    if (!d.made || width < 1 || height < 1 || width > 16384 || height > 16384) return;
    KvaScreen &s = d.screen;
    oldWidth = s.width;
    oldHeight = s.height;
    if (width == oldWidth && height == oldHeight) return;
    d.ready.store(nullptr, std::memory_order_release);
    KvaScreen old = s;
    bool oldShared = d.sharedPixels;
    d.sharedPixels = false;  // a new size gets pixels of its own
    s.rgb = nullptr;
    s.index = nullptr;
    s.width = width;
    s.height = height;
    AllocatePixels(&s);
    std::memcpy(s.systemPalette, old.systemPalette, sizeof s.systemPalette);
    size_t cell = s.depth == 24 ? 4 : 1;
    int rows = std::min(oldHeight, height), columns = std::min(oldWidth, width);
    for (int y = 0; y < rows; ++y) {
      const uint8_t *from = (old.depth == 24 ? reinterpret_cast<uint8_t *>(old.rgb) : old.index) +
                            static_cast<size_t>(y) * static_cast<size_t>(oldWidth) * cell;
      uint8_t *to = (s.depth == 24 ? reinterpret_cast<uint8_t *>(s.rgb) : s.index) +
                    static_cast<size_t>(y) * static_cast<size_t>(width) * cell;
      std::memcpy(to, from, static_cast<size_t>(columns) * cell);
    }
    if (!oldShared) std::free(old.rgb);
    std::free(old.index);
    {
      std::lock_guard<SpinLock> dirtyGuard(d.dirtyLock);
      d.dirty.clear();
    }
    d.ready.store(&s, std::memory_order_release);
  }
  KvaScreenMarkDirty(0, 0, width, height);
  UserFitScreenWindows(oldWidth, oldHeight, width, height);
}

void KvaDisplayFlush() {
  Display &d = TheDisplay();
  std::lock_guard<std::mutex> guard(d.lock);
  Make(d);
  PresentLocked(d);
}

int KvaDisplayPollIntervalMs() {
  Display &d = TheDisplay();
  std::lock_guard<std::mutex> guard(d.lock);
  Make(d);
  return d.backend->pollIntervalMs;
}

const char *KvaDisplayBackendName() {
  Display &d = TheDisplay();
  std::lock_guard<std::mutex> guard(d.lock);
  Make(d);
  return d.backend->name;
}

uint64_t KvaDisplayFrames() {
  Display &d = TheDisplay();
  std::lock_guard<std::mutex> guard(d.lock);
  return d.frames;
}

void KvaDisplayConfigure(int width, int height, int depth, const char *backend) {
  Display &d = TheDisplay();
  std::lock_guard<std::mutex> guard(d.lock);
  if (width > 0 && height > 0 && width <= 16384 && height <= 16384) {
    d.wantWidth = width;
    d.wantHeight = height;
  }
  if (depth == 1 || depth == 4 || depth == 8 || depth == 24) d.wantDepth = depth;
  if (backend) d.wantBackend = backend;
  if (!d.made) return;
  // Re-made at once: the backend is closed and opened again with the new
  // choice and the pixel buffers are allocated anew.
  d.ready.store(nullptr, std::memory_order_release);
  d.backend->close();
  d.made = false;
  {
    std::lock_guard<SpinLock> dirtyGuard(d.dirtyLock);
    d.dirty.clear();
  }
  Make(d);
}

int64_t KvaScreenPixel(int x, int y) {
  KvaScreen *s = KvaScreenGet();
  if (x < 0 || y < 0 || x >= s->width || y >= s->height) return -1;
  size_t i = static_cast<size_t>(y) * static_cast<size_t>(s->width) + static_cast<size_t>(x);
  return s->depth == 24 ? (s->rgb[i] & 0xFFFFFF) : (s->systemPalette[s->index[i]] & 0xFFFFFF);
}

void *KvaAllocatePixels(size_t bytes) {
  constexpr size_t kHugePage = size_t(2) << 20;
  if (bytes < kHugePage) return std::calloc(bytes ? bytes : 1, 1);
  void *p = nullptr;
  if (posix_memalign(&p, kHugePage, bytes) != 0) return nullptr;
  madvise(p, bytes / kHugePage * kHugePage, MADV_HUGEPAGE);  // only advice: fine if refused
  std::memset(p, 0, bytes);
  return p;
}
