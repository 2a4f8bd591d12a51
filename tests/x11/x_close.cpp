// Asks an X window, found by its name, to close as a window manager does:
// a WM_PROTOCOLS client message carrying WM_DELETE_WINDOW.
//   x_close NAME          exit 0 when sent, 1 when no such window, 2 without a display
//   x_close --find NAME   only whether the window is there (0 or 1)
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>

namespace {

Window FindNamed(Display *display, Window from, const char *name) {
  char *own = nullptr;
  if (XFetchName(display, from, &own) && own) {
    bool same = std::strcmp(own, name) == 0;
    XFree(own);
    if (same) return from;
  }
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, from, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) found = FindNamed(display, children[i], name);
  if (children) XFree(children);
  return found;
}

}  // namespace

int main(int argc, char **argv) {
  bool findOnly = argc == 3 && std::strcmp(argv[1], "--find") == 0;
  if (argc != 2 && !findOnly) {
    std::fprintf(stderr, "usage: x_close [--find] NAME\n");
    return 2;
  }
  const char *name = argv[argc - 1];
  Display *display = XOpenDisplay(nullptr);
  if (!display) return 2;
  Window target = FindNamed(display, DefaultRootWindow(display), name);
  if (!target || findOnly) {
    XCloseDisplay(display);
    return target ? 0 : 1;
  }
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = target;
  e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, target, False, NoEventMask, &e);
  XFlush(display);
  XCloseDisplay(display);
  return 0;
}
