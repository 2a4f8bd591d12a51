// The X11 display backend for windows of other programs: xscreensaver's
// window ($XSCREENSAVER_WINDOW, -window-id) or the root window (-root). It
// draws the changed rectangles straight into that window at its size,
// follows its size changes, shows no cursor of its own, takes no grab and
// delivers no input (the host program owns the window and ends the saver).
// X errors and the window's destruction become a request to end: nothing
// calls back into the X server from inside Xlib's error handler.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/display/display.h"
#include "platform/posix/kernel/ending.h"

namespace {

struct X11State {
  Display *display = nullptr;
  Window window = 0;
  GC gc = nullptr;
  Visual *visual = nullptr;
  int depth = 0;
  int width = 0, height = 0;
  bool lost = false;  // an X error or the window gone: draw nothing more
  std::vector<uint32_t> pixels;  // one rectangle in the window's format
};

X11State x11;
uint64_t target = 0;  // the window to draw into; 0: the root window

// Recorded only: the main loop sees 'lost' on its next poll and ends. The
// handler must not talk to the server (Xlib is inside a call already).
int OnXError(Display *, XErrorEvent *) {
  x11.lost = true;
  return 0;
}

// The connection itself is gone (the X server ended): Xlib exits the process
// when this returns; the session that showed us is over anyway.
int OnXConnectionLost(Display *) {
  std::fprintf(stderr, "kvasaver: the X server connection was lost\n");
  return 0;
}

// A colour 0x00RRGGBB as a pixel of a TrueColor visual with these masks.
uint32_t PixelOf(uint32_t rgb, const Visual *v) {
  auto place = [](uint32_t value8, unsigned long mask) -> uint32_t {
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    int bits = 0;
    while ((mask >> (shift + bits)) & 1) ++bits;
    uint32_t scaled = bits >= 8 ? value8 << (bits - 8) : value8 >> (8 - bits);
    return static_cast<uint32_t>(scaled << shift) & static_cast<uint32_t>(mask);
  };
  return place((rgb >> 16) & 0xFF, v->red_mask) | place((rgb >> 8) & 0xFF, v->green_mask) |
         place(rgb & 0xFF, v->blue_mask);
}

bool NativeLayout(const Visual *v) {
  return v->red_mask == 0xFF0000 && v->green_mask == 0xFF00 && v->blue_mask == 0xFF;
}

bool OpenX11(int *width, int *height, bool) {
  std::string why;
  x11.display = KvaX11OpenDisplay(KvaDisplayAnswerMs, &why);
  if (!x11.display) {
    std::fprintf(stderr, "kvasaver: %s\n", why.c_str());
    return false;
  }
  XSetErrorHandler(OnXError);
  XSetIOErrorHandler(OnXConnectionLost);
  x11.window = target ? static_cast<Window>(target) : DefaultRootWindow(x11.display);
  XWindowAttributes a;
  bool known = XGetWindowAttributes(x11.display, x11.window, &a) != 0;
  XSync(x11.display, False);
  if (!known || x11.lost || a.width <= 0 || a.height <= 0 || a.c_class != InputOutput ||
      (a.visual->c_class != TrueColor && a.visual->c_class != DirectColor)) {
    std::fprintf(stderr, "kvasaver: window 0x%llx cannot be drawn into (%s)\n",
                 static_cast<unsigned long long>(x11.window),
                 !known || x11.lost ? "no such window" : "not a true-colour output window");
    XCloseDisplay(x11.display);
    x11 = X11State{};
    return false;
  }
  x11.visual = a.visual;
  x11.depth = a.depth;
  x11.width = a.width;
  x11.height = a.height;
  // Only structure and exposure: the pointer and keys belong to the host.
  XSelectInput(x11.display, x11.window, a.your_event_mask | StructureNotifyMask | ExposureMask);
  x11.gc = XCreateGC(x11.display, x11.window, 0, nullptr);
  XSync(x11.display, False);
  *width = x11.width;
  *height = x11.height;
  return !x11.lost;
}

// Converts one rectangle of the screen into the window's pixel format and
// sends it.
void Upload(const KvaScreen *s, const RECT &r) {
  int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return;
  x11.pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
  bool native = NativeLayout(x11.visual);
  for (int y = 0; y < h; ++y) {
    size_t from = static_cast<size_t>(r.top + y) * static_cast<size_t>(s->width) + static_cast<size_t>(r.left);
    uint32_t *to = x11.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
    for (int x = 0; x < w; ++x) {
      uint32_t rgb = s->depth == 24 ? s->rgb[from + static_cast<size_t>(x)] : s->systemPalette[s->index[from + static_cast<size_t>(x)]];
      to[x] = native ? (rgb & 0xFFFFFF) : PixelOf(rgb, x11.visual);
    }
  }
  XImage *image = XCreateImage(x11.display, x11.visual, static_cast<unsigned>(x11.depth), ZPixmap, 0,
                               reinterpret_cast<char *>(x11.pixels.data()), static_cast<unsigned>(w),
                               static_cast<unsigned>(h), 32, w * 4);
  if (!image) return;
  if (image->bits_per_pixel == 32) {
    XPutImage(x11.display, x11.window, x11.gc, image, 0, 0, r.left, r.top, static_cast<unsigned>(w),
              static_cast<unsigned>(h));
  }
  image->data = nullptr;  // ours, not Xlib's to free
  XDestroyImage(image);
}

void PresentX11(const KvaScreen *s, const RECT *rects, int count) {
  if (!x11.display || x11.lost || s->width != x11.width || s->height != x11.height) return;
  for (int i = 0; i < count; ++i) Upload(s, rects[i]);
  XFlush(x11.display);
}

// Takes the window's events: a new size re-makes the screen, an exposure
// redraws, the window's destruction (or any X error) ends the player.
void PollX11() {
  if (!x11.display) return;
  while (!x11.lost && XPending(x11.display) > 0) {
    XEvent e;
    XNextEvent(x11.display, &e);
    switch (e.type) {
      case ConfigureNotify:
        if (e.xconfigure.window == x11.window && e.xconfigure.width > 0 && e.xconfigure.height > 0 &&
            (e.xconfigure.width != x11.width || e.xconfigure.height != x11.height)) {
          x11.width = e.xconfigure.width;
          x11.height = e.xconfigure.height;
          KvaDisplayResize(x11.width, x11.height);
        }
        break;
      case Expose:
        if (e.xexpose.window == x11.window)
          KvaScreenMarkDirty(e.xexpose.x, e.xexpose.y, e.xexpose.x + e.xexpose.width, e.xexpose.y + e.xexpose.height);
        break;
      case DestroyNotify:
        if (e.xdestroywindow.window == x11.window) x11.lost = true;
        break;
      default:
        break;
    }
  }
  if (x11.lost) KvaRequestEnd("the window is gone");
}

void CloseX11() {
  if (x11.display) {
    if (x11.gc) XFreeGC(x11.display, x11.gc);
    XCloseDisplay(x11.display);
  }
  x11 = X11State{};
}

// What the opening thread hands over; shared, so that a thread that is
// given up on can still finish with it.
struct Opening {
  std::mutex lock;
  std::condition_variable done;
  bool finished = false;
  bool abandoned = false;
  Display *display = nullptr;
};

}  // namespace

void KvaX11SetTarget(uint64_t window) { target = window; }

Display *KvaX11OpenDisplay(int withinMs, std::string *why) {
  const char *name = std::getenv("DISPLAY");
  if (!name || !*name) {
    if (why) *why = "no X display (DISPLAY is not set)";
    return nullptr;
  }
  auto opening = std::make_shared<Opening>();
  std::string shown = name;
  // XOpenDisplay may wait for minutes on a server that does not answer;
  // the attempt runs aside and is left to itself after the time limit.
  std::thread([opening, shown] {
    Display *d = XOpenDisplay(shown.c_str());
    std::lock_guard<std::mutex> guard(opening->lock);
    if (opening->abandoned) {
      if (d) XCloseDisplay(d);
      return;
    }
    opening->display = d;
    opening->finished = true;
    opening->done.notify_all();
  }).detach();
  std::unique_lock<std::mutex> guard(opening->lock);
  if (!opening->done.wait_for(guard, std::chrono::milliseconds(withinMs), [&] { return opening->finished; })) {
    opening->abandoned = true;
    if (why) *why = "the X display '" + shown + "' did not answer within " + std::to_string(withinMs / 1000) + " s";
    return nullptr;
  }
  if (!opening->display && why) *why = "the X display '" + shown + "' cannot be opened";
  return opening->display;
}

bool KvaDisplayAnswers(std::string *why) {
  const char *x11name = std::getenv("DISPLAY");
  if (!x11name || !*x11name) return std::getenv("WAYLAND_DISPLAY") != nullptr;
  Display *d = KvaX11OpenDisplay(KvaDisplayAnswerMs, why);
  if (!d) return false;
  XCloseDisplay(d);
  return true;
}

const KvaDisplayBackend kvaX11Backend = {
    .name = "x11",
    .open = OpenX11,
    .present = PresentX11,
    .poll = PollX11,
    .close = CloseX11,
    .pollIntervalMs = 20,
    .refreshHz = nullptr,
};
