// The X11 display backend for windows of other programs: xscreensaver's
// window ($XSCREENSAVER_WINDOW, -window-id) or the root window (-root). It
// draws the changed rectangles straight into that window at its size, on
// 32- and 16-bit true-colour visuals alike; when the window's size changes
// once the show has drawn, what is on the screen is shown again scaled to
// the new size (and all that follows, the show keeping its layout). It shows
// no cursor of its own, takes no grab and delivers no input (the host program owns the window and ends the saver).
// X errors and the window's destruction become a request to end: nothing
// calls back into the X server from inside Xlib's error handler.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
  int width = 0, height = 0;  // the window's
  bool lost = false;  // an X error or the window gone: draw nothing more
  bool presented = false;  // something was drawn into the window
  bool scaled = false;  // the screen is shown scaled to the window's size
  std::vector<uint8_t> pixels;  // one rectangle in the window's format
  // The window's pixels shared with a local server (MIT-SHM): rectangles are
  // copied in and the server takes them from there, with no socket copy.
  XShmSegmentInfo shm{};
  XImage *shared = nullptr;
  bool probing = false, probeFailed = false;  // an X error while setting it up
};

X11State x11;
uint64_t target = 0;  // the window to draw into; 0: the root window

// Recorded only: the main loop sees 'lost' on its next poll and ends. The
// handler must not talk to the server (Xlib is inside a call already).
int OnXError(Display *, XErrorEvent *) {
  if (x11.probing) {
    x11.probeFailed = true;
    return 0;
  }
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

void DropShared() {
  if (!x11.shared) return;
  XShmDetach(x11.display, &x11.shm);
  XSync(x11.display, False);
  x11.shared->data = nullptr;
  XDestroyImage(x11.shared);
  shmdt(x11.shm.shmaddr);
  x11.shared = nullptr;
  x11.shm = XShmSegmentInfo{};
}

// Shares an image of the window's size with the server when it can take one
// (a local server, 32 bits a pixel in the screen's own layout); else the
// rectangles go through the connection as before.
void ShareImage() {
  DropShared();
  if (!NativeLayout(x11.visual) || x11.depth != 24 || !XShmQueryExtension(x11.display)) return;
  XImage *image = XShmCreateImage(x11.display, x11.visual, static_cast<unsigned>(x11.depth), ZPixmap, nullptr,
                                  &x11.shm, static_cast<unsigned>(x11.width), static_cast<unsigned>(x11.height));
  if (!image) return;
  if (image->bits_per_pixel != 32) {
    XDestroyImage(image);
    return;
  }
  x11.shm.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(image->height),
                         IPC_CREAT | 0600);
  void *at = x11.shm.shmid >= 0 ? shmat(x11.shm.shmid, nullptr, 0) : reinterpret_cast<void *>(-1);
  if (at == reinterpret_cast<void *>(-1)) {
    if (x11.shm.shmid >= 0) shmctl(x11.shm.shmid, IPC_RMID, nullptr);
    XDestroyImage(image);
    x11.shm = XShmSegmentInfo{};
    return;
  }
  x11.shm.shmaddr = image->data = static_cast<char *>(at);
  x11.shm.readOnly = True;
  x11.probing = true;
  x11.probeFailed = false;
  bool attached = XShmAttach(x11.display, &x11.shm);
  XSync(x11.display, False);
  x11.probing = false;
  // Marked for removal now: it goes when both sides let go, however we end.
  shmctl(x11.shm.shmid, IPC_RMID, nullptr);
  if (!attached || x11.probeFailed) {
    image->data = nullptr;
    XDestroyImage(image);
    shmdt(at);
    x11.shm = XShmSegmentInfo{};
    return;
  }
  x11.shared = image;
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
  ShareImage();
  *width = x11.width;
  *height = x11.height;
  return !x11.lost;
}

// Where the screen goes in a window of another size once it has shown
// something: scaled to fit, centred, its aspect kept.
struct Placement {
  int left, top, width, height;
};

Placement PlaceScreen(const KvaScreen *s) {
  if (!x11.scaled) return {0, 0, s->width, s->height};
  int64_t w = x11.width, h = int64_t(s->height) * x11.width / s->width;
  if (h > x11.height) {
    h = x11.height;
    w = int64_t(s->width) * x11.height / s->height;
  }
  w = std::max<int64_t>(w, 1);
  h = std::max<int64_t>(h, 1);
  return {int((x11.width - w) / 2), int((x11.height - h) / 2), int(w), int(h)};
}

// The window's pixels that show screen pixels [from, to) of a row or column
// of `screen` pixels shown over `shown` (nearest neighbour).
void ShownSpan(int from, int to, int screen, int shown, int *first, int *end) {
  *first = int((int64_t(from) * shown + screen - 1) / screen);
  *end = int((int64_t(to) * shown + screen - 1) / screen);
}

uint32_t ScreenColour(const KvaScreen *s, size_t at) { return s->depth == 24 ? s->rgb[at] : s->systemPalette[s->index[at]]; }

// Sends window rectangle (x, y, w, h), whose pixel (i, j) is `colour(i, j)`,
// in the window's own pixel layout: 32 and 16 bits a pixel directly (a 16-bit
// visual gets its 5-6-5 or 5-5-5 packing from its masks), any other through
// Xlib pixel by pixel.
template <typename Colour>
void SendRect(int x, int y, int w, int h, Colour colour) {
  XImage *image = XCreateImage(x11.display, x11.visual, static_cast<unsigned>(x11.depth), ZPixmap, 0, nullptr,
                               static_cast<unsigned>(w), static_cast<unsigned>(h), 32, 0);
  if (!image) return;
  x11.pixels.resize(static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(h));
  image->data = reinterpret_cast<char *>(x11.pixels.data());
  const uint16_t probe = 1;
  image->byte_order = *reinterpret_cast<const uint8_t *>(&probe) ? LSBFirst : MSBFirst;  // filled in our order
  bool native = NativeLayout(x11.visual);
  for (int j = 0; j < h; ++j) {
    uint8_t *row = x11.pixels.data() + static_cast<size_t>(j) * static_cast<size_t>(image->bytes_per_line);
    if (image->bits_per_pixel == 32) {
      uint32_t *to = reinterpret_cast<uint32_t *>(row);
      for (int i = 0; i < w; ++i) to[i] = native ? colour(i, j) & 0xFFFFFF : PixelOf(colour(i, j), x11.visual);
    } else if (image->bits_per_pixel == 16) {
      uint16_t *to = reinterpret_cast<uint16_t *>(row);
      for (int i = 0; i < w; ++i) to[i] = static_cast<uint16_t>(PixelOf(colour(i, j), x11.visual));
    } else {
      for (int i = 0; i < w; ++i) XPutPixel(image, i, j, PixelOf(colour(i, j), x11.visual));
    }
  }
  XPutImage(x11.display, x11.window, x11.gc, image, 0, 0, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
  image->data = nullptr;  // ours, not Xlib's to free
  XDestroyImage(image);
}

// Sends one rectangle of the screen as the window shows it. A 32-bit window
// of the screen's own layout and size takes the screen's rows as they are.
void Upload(const KvaScreen *s, const RECT &r) {
  int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return;
  if (x11.shared && !x11.scaled && s->depth == 24 && s->width == x11.shared->width && s->height == x11.shared->height) {
    // The screen lives in the shared image itself (SharedPixelsX11), else a copy goes there.
    if (reinterpret_cast<char *>(s->rgb) != x11.shared->data)
      for (int y = r.top; y < r.bottom; ++y)
        std::memcpy(x11.shared->data + static_cast<size_t>(y) * static_cast<size_t>(x11.shared->bytes_per_line) +
                        static_cast<size_t>(r.left) * 4,
                    s->rgb + static_cast<size_t>(y) * static_cast<size_t>(s->width) + static_cast<size_t>(r.left),
                    static_cast<size_t>(w) * 4);
    XShmPutImage(x11.display, x11.window, x11.gc, x11.shared, r.left, r.top, r.left, r.top, static_cast<unsigned>(w),
                 static_cast<unsigned>(h), False);
    return;
  }
  if (!x11.scaled && s->depth == 24 && NativeLayout(x11.visual) && x11.depth == 24) {
    XImage *image = XCreateImage(x11.display, x11.visual, static_cast<unsigned>(x11.depth), ZPixmap, 0,
                                 reinterpret_cast<char *>(s->rgb), static_cast<unsigned>(s->width),
                                 static_cast<unsigned>(s->height), 32, s->width * 4);
    bool sent = image && image->bits_per_pixel == 32;
    if (sent) {
      const uint16_t probe = 1;
      image->byte_order = *reinterpret_cast<const uint8_t *>(&probe) ? LSBFirst : MSBFirst;
      XPutImage(x11.display, x11.window, x11.gc, image, r.left, r.top, r.left, r.top, static_cast<unsigned>(w),
                static_cast<unsigned>(h));
    }
    if (image) {
      image->data = nullptr;  // the screen's, not Xlib's to free
      XDestroyImage(image);
    }
    if (sent) return;
  }
  Placement p = PlaceScreen(s);
  int x0, x1, y0, y1;
  ShownSpan(r.left, r.right, s->width, p.width, &x0, &x1);
  ShownSpan(r.top, r.bottom, s->height, p.height, &y0, &y1);
  if (x1 <= x0 || y1 <= y0) return;
  size_t width = static_cast<size_t>(s->width);
  SendRect(p.left + x0, p.top + y0, x1 - x0, y1 - y0, [&](int i, int j) {
    size_t sx = static_cast<size_t>(int64_t(x0 + i) * s->width / p.width);
    size_t sy = static_cast<size_t>(int64_t(y0 + j) * s->height / p.height);
    return ScreenColour(s, sy * width + sx);
  });
}

// The window around the scaled screen, black.
void FillBorders(const KvaScreen *s) {
  Placement p = PlaceScreen(s);
  XSetForeground(x11.display, x11.gc, BlackPixel(x11.display, DefaultScreen(x11.display)));
  XRectangle sides[4] = {
      {0, 0, static_cast<unsigned short>(x11.width), static_cast<unsigned short>(p.top)},
      {0, static_cast<short>(p.top + p.height), static_cast<unsigned short>(x11.width),
       static_cast<unsigned short>(x11.height - p.top - p.height)},
      {0, static_cast<short>(p.top), static_cast<unsigned short>(p.left), static_cast<unsigned short>(p.height)},
      {static_cast<short>(p.left + p.width), static_cast<short>(p.top),
       static_cast<unsigned short>(x11.width - p.left - p.width), static_cast<unsigned short>(p.height)},
  };
  XFillRectangles(x11.display, x11.window, x11.gc, sides, 4);
}

void PresentX11(const KvaScreen *s, const RECT *rects, int count) {
  if (!x11.display || x11.lost) return;
  if (!x11.scaled && (s->width != x11.width || s->height != x11.height)) return;
  for (int i = 0; i < count; ++i) Upload(s, rects[i]);
  if (count > 0) x11.presented = true;
  // The server has read the shared image once it answers: the next present
  // may write into it again.
  if (x11.shared && count > 0)
    XSync(x11.display, False);
  else
    XFlush(x11.display);
}

// The window took a new size: before anything was shown the screen is made
// again at that size (the show has not drawn yet); after, what is on the
// screen is shown again scaled to the window, and so is all that follows.
void Resized(int width, int height) {
  x11.width = width;
  x11.height = height;
  if (!x11.presented) {
    KvaDisplayResize(width, height);
    ShareImage();
    return;
  }
  x11.scaled = true;
  const KvaScreen *s = KvaScreenGet();
  if (s->width == width && s->height == height) x11.scaled = false;
  if (x11.scaled) FillBorders(s);
  KvaScreenMarkDirty(0, 0, s->width, s->height);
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
          Resized(e.xconfigure.width, e.xconfigure.height);
        }
        break;
      case Expose:
        if (e.xexpose.window != x11.window) break;
        if (x11.scaled) {
          const KvaScreen *s = KvaScreenGet();
          FillBorders(s);
          KvaScreenMarkDirty(0, 0, s->width, s->height);
        } else {
          KvaScreenMarkDirty(e.xexpose.x, e.xexpose.y, e.xexpose.x + e.xexpose.width, e.xexpose.y + e.xexpose.height);
        }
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

// The shared image's pixels for a screen of its size and layout (rows of
// exactly 'width' words), so that presenting copies nothing.
uint32_t *SharedPixelsX11(int width, int height) {
  if (!x11.shared || x11.shared->width != width || x11.shared->height != height ||
      x11.shared->bytes_per_line != width * 4)
    return nullptr;
  return reinterpret_cast<uint32_t *>(x11.shared->data);
}

void CloseX11() {
  if (x11.display) {
    DropShared();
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
    .sharedPixels = SharedPixelsX11,
};
