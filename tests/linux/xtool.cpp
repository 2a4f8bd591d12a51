// A small X client for the desktop tests of the Linux player:
//   xtool snap OUT.png        writes the root window as an 8-bit RGB PNG
//   xtool same A.png B.png    exit 0 when both pictures are alike pixel for
//                             pixel; otherwise says how many pixels differ
//   xtool reduce IN OUT R-G-B writes IN with each channel cut to its top
//                             R, G and B bits (5-6-5: as a 16-bit visual)
//   xtool window WxH          maps a window of that size, prints its id,
//                             and destroys it when a line arrives on stdin
//   xtool resize ID WxH       resizes the window ID
//   xtool pixel X Y           prints the root window's pixel at X,Y as RRGGBB
//   xtool ontop NAME          exit 0 when the window NAME is viewable and its
//                             top-level window is the topmost viewable one
//                             on the screen;
//                             otherwise says what is on top
//   xtool grab                exit 0 when this client can take the keyboard
//                             (given back at once), 1 when another holds it
//   xtool hold                holds the keyboard (prints "held") until a line
//                             arrives on stdin
//   xtool unmaps ID           prints "watching", then a line for every unmap
//                             of the window ID, until it is killed
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

struct Picture {
  unsigned width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

bool WritePng(const char *path, const Picture &p) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = p.width;
  image.height = p.height;
  image.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&image, path, 0, p.rgb.data(), 0, nullptr) != 0;
}

bool ReadPng(const char *path, Picture *p) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path)) return false;
  image.format = PNG_FORMAT_RGB;
  p->width = image.width;
  p->height = image.height;
  p->rgb.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, p->rgb.data(), 0, nullptr) != 0;
}

// A channel of pixel `v` under `mask` as 8 bits, its own bits at the top.
uint8_t Channel(unsigned long v, unsigned long mask) {
  if (!mask) return 0;
  int shift = 0, bits = 0;
  while (!((mask >> shift) & 1)) ++shift;
  while ((mask >> (shift + bits)) & 1) ++bits;
  unsigned long value = (v & mask) >> shift;
  return uint8_t(bits >= 8 ? value >> (bits - 8) : value << (8 - bits));
}

int Snap(const char *out) {
  Display *d = XOpenDisplay(nullptr);
  if (!d) return 2;
  Window root = DefaultRootWindow(d);
  XWindowAttributes a;
  XGetWindowAttributes(d, root, &a);
  XImage *img = XGetImage(d, root, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
  if (!img) return 2;
  Picture p;
  p.width = unsigned(a.width);
  p.height = unsigned(a.height);
  p.rgb.resize(size_t(p.width) * p.height * 3);
  for (unsigned y = 0; y < p.height; ++y)
    for (unsigned x = 0; x < p.width; ++x) {
      unsigned long v = XGetPixel(img, int(x), int(y));
      uint8_t *o = &p.rgb[(size_t(y) * p.width + x) * 3];
      o[0] = Channel(v, img->red_mask);
      o[1] = Channel(v, img->green_mask);
      o[2] = Channel(v, img->blue_mask);
    }
  XDestroyImage(img);
  XCloseDisplay(d);
  return WritePng(out, p) ? 0 : 2;
}

// The picture with each channel cut to its top bits (red, green, blue), as a
// visual of fewer bits a channel holds it and Snap reads it back.
int Reduce(const char *in, const char *out, const char *bits) {
  int r = 0, g = 0, b = 0;
  if (std::sscanf(bits, "%d-%d-%d", &r, &g, &b) != 3 || r < 1 || g < 1 || b < 1 || r > 8 || g > 8 || b > 8) return 2;
  Picture p;
  if (!ReadPng(in, &p)) return 2;
  const int keep[3] = {r, g, b};
  for (size_t i = 0; i < p.rgb.size(); ++i) p.rgb[i] = uint8_t(p.rgb[i] >> (8 - keep[i % 3]) << (8 - keep[i % 3]));
  return WritePng(out, p) ? 0 : 2;
}

int Same(const char *a, const char *b) {
  Picture p, q;
  if (!ReadPng(a, &p) || !ReadPng(b, &q)) return 2;
  if (p.width != q.width || p.height != q.height) {
    std::printf("sizes differ: %ux%u and %ux%u\n", p.width, p.height, q.width, q.height);
    return 1;
  }
  size_t differ = 0, first = 0;
  for (size_t i = 0; i < p.rgb.size(); i += 3)
    if (std::memcmp(&p.rgb[i], &q.rgb[i], 3) != 0 && differ++ == 0) first = i / 3;
  if (differ == 0) return 0;
  std::printf("%zu pixels differ, the first at %zu,%zu\n", differ, first % p.width, first / p.width);
  return 1;
}

int MakeWindow(const char *size) {
  unsigned w = 0, h = 0;
  if (std::sscanf(size, "%ux%u", &w, &h) != 2) return 2;
  Display *d = XOpenDisplay(nullptr);
  if (!d) return 2;
  Window win = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, w, h, 0, 0, 0);
  XMapWindow(d, win);
  XSync(d, False);
  std::printf("%lu\n", static_cast<unsigned long>(win));
  std::fflush(stdout);
  std::string line;
  std::getline(std::cin, line);
  XDestroyWindow(d, win);
  XSync(d, False);
  XCloseDisplay(d);
  return 0;
}

int Resize(const char *id, const char *size) {
  unsigned w = 0, h = 0;
  if (std::sscanf(size, "%ux%u", &w, &h) != 2) return 2;
  Display *d = XOpenDisplay(nullptr);
  if (!d) return 2;
  XResizeWindow(d, static_cast<Window>(std::strtoul(id, nullptr, 0)), w, h);
  XSync(d, False);
  XCloseDisplay(d);
  return 0;
}

int Pixel(const char *x, const char *y) {
  Display *d = XOpenDisplay(nullptr);
  if (!d) return 2;
  XImage *img = XGetImage(d, DefaultRootWindow(d), std::atoi(x), std::atoi(y), 1, 1, AllPlanes, ZPixmap);
  if (!img) return 2;
  unsigned long v = XGetPixel(img, 0, 0);
  std::printf("%02lx%02lx%02lx\n", (v & img->red_mask) >> 16, (v & img->green_mask) >> 8, v & img->blue_mask);
  XDestroyImage(img);
  XCloseDisplay(d);
  return 0;
}

Window FindNamed(Display *d, Window from, const char *name) {
  char *own = nullptr;
  if (XFetchName(d, from, &own) && own) {
    bool same = std::strcmp(own, name) == 0;
    XFree(own);
    if (same) return from;
  }
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, from, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) found = FindNamed(d, children[i], name);
  if (children) XFree(children);
  return found;
}

// The child of the root that holds 'w' (w itself when it is one).
Window TopLevelOf(Display *d, Window w) {
  while (true) {
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    if (parent == root) return w;
    w = parent;
  }
}

int OnTop(const char *name) {
  Display *d = XOpenDisplay(nullptr);
  if (!d) return 2;
  Window w = FindNamed(d, DefaultRootWindow(d), name);
  XWindowAttributes a;
  if (!w || !XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) {
    std::printf("%s: %s\n", name, w ? "not viewable" : "no such window");
    XCloseDisplay(d);
    return 1;
  }
  Window top = TopLevelOf(d, w), root, parent, *children = nullptr, highest = 0;
  unsigned count = 0;
  XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count);
  int width = DisplayWidth(d, DefaultScreen(d)), height = DisplayHeight(d, DefaultScreen(d));
  for (unsigned i = 0; i < count; ++i)  // bottom to top; only what shows on the screen counts
    if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && a.c_class == InputOutput &&
        a.x + a.width > 0 && a.y + a.height > 0 && a.x < width && a.y < height)
      highest = children[i];
  if (children) XFree(children);
  int rc = highest == top ? 0 : 1;
  if (rc) std::printf("%s: window 0x%lx is above it\n", name, static_cast<unsigned long>(highest));
  XCloseDisplay(d);
  return rc;
}

int Grab(bool hold) {
  Display *d = XOpenDisplay(nullptr);
  if (!d) return 2;
  int status = XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync, CurrentTime);
  if (status != GrabSuccess) {
    std::printf("the keyboard is taken (grab status %d)\n", status);
    XCloseDisplay(d);
    return 1;
  }
  if (hold) {
    XSync(d, False);
    std::printf("held\n");
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
  }
  XUngrabKeyboard(d, CurrentTime);
  XCloseDisplay(d);
  return 0;
}

// Reports every unmap of window 'id' (decimal or 0x hexadecimal) as a line
// of its own, flushed at once, so that a test can count them.
int Unmaps(const char *id) {
  Display *d = XOpenDisplay(nullptr);
  if (!d) return 2;
  Window w = std::strtoul(id, nullptr, 0);
  XSelectInput(d, w, StructureNotifyMask);
  XSync(d, False);
  std::printf("watching\n");
  std::fflush(stdout);
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == UnmapNotify && e.xunmap.window == w) {
      std::printf("unmapped\n");
      std::fflush(stdout);
    }
    if (e.type == DestroyNotify && e.xdestroywindow.window == w) break;
  }
  XCloseDisplay(d);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "snap" && argc == 3) return Snap(argv[2]);
  if (cmd == "same" && argc == 4) return Same(argv[2], argv[3]);
  if (cmd == "window" && argc == 3) return MakeWindow(argv[2]);
  if (cmd == "reduce" && argc == 5) return Reduce(argv[2], argv[3], argv[4]);
  if (cmd == "resize" && argc == 4) return Resize(argv[2], argv[3]);
  if (cmd == "pixel" && argc == 4) return Pixel(argv[2], argv[3]);
  if (cmd == "ontop" && argc == 3) return OnTop(argv[2]);
  if (cmd == "grab" && argc == 2) return Grab(false);
  if (cmd == "hold" && argc == 2) return Grab(true);
  if (cmd == "unmaps" && argc == 3) return Unmaps(argv[2]);
  std::fprintf(stderr,
               "usage: xtool snap OUT.png | same A.png B.png | reduce IN OUT R-G-B | window WxH | resize ID WxH | pixel X Y"
               " | ontop NAME | grab | hold | unmaps ID\n");
  return 2;
}
