// The X screen lock: keyboard and pointer grabs on the saver's window (taken
// again after an unmap), the window kept mapped, full screen and on top. The
// X clients of the same display are trusted: one may unmap us for a moment.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/posix/display/display.h"
#include "platform/posix/display/lock.h"

namespace {

struct LockRecord {
  bool requested = false;
  KvaLockState state = kvaLockNone;
  Display *display = nullptr;
  Window window = 0;
  bool fullScreen = false;  // the window had _NET_WM_STATE_FULLSCREEN when locked
  bool grabbed = false;     // both grabs are ours now
  void (*toolkitGrab)(bool on) = nullptr;
  std::chrono::steady_clock::time_point nextTry{};  // of the grabs, while they are lost
};

LockRecord lock;

constexpr int kGrabRetryMs = 50;

int IgnoreError(Display *, XErrorEvent *) { return 0; }

// Gives the focus back to the window. It may have become unviewable
// meanwhile (BadMatch): the request's error is waited for and ignored, not
// left to the toolkit's handler, which would end the process.
void TakeFocusBack() {
  XWindowAttributes a;
  if (!XGetWindowAttributes(lock.display, lock.window, &a) || a.map_state != IsViewable) return;
  XSync(lock.display, False);
  int (*previous)(Display *, XErrorEvent *) = XSetErrorHandler(IgnoreError);
  XSetInputFocus(lock.display, lock.window, RevertToParent, CurrentTime);
  XSync(lock.display, False);
  XSetErrorHandler(previous);
}

// Both grabs, or neither.
bool TryGrabs() {
  Display *d = lock.display;
  int keyboard = XGrabKeyboard(d, lock.window, True, GrabModeAsync, GrabModeAsync, CurrentTime);
  unsigned mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
  int pointer = keyboard == GrabSuccess
                    ? XGrabPointer(d, lock.window, True, mask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime)
                    : GrabFrozen;
  if (keyboard == GrabSuccess && pointer == GrabSuccess) return true;
  if (keyboard == GrabSuccess) XUngrabKeyboard(d, CurrentTime);
  XFlush(d);
  return false;
}

Atom AtomOf(const char *name) { return XInternAtom(lock.display, name, False); }

bool HasState(Atom state) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  bool found = false;
  if (XGetWindowProperty(lock.display, lock.window, AtomOf("_NET_WM_STATE"), 0, 64, False, XA_ATOM, &type, &format,
                         &count, &after, &data) == Success && data) {
    const Atom *atoms = reinterpret_cast<const Atom *>(data);
    for (unsigned long i = 0; i < count && format == 32; ++i) found = found || atoms[i] == state;
  }
  if (data) XFree(data);
  return found;
}

// Asks the window manager to keep the mapped window above the others.
void AskAbove() {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = lock.window;
  e.xclient.message_type = AtomOf("_NET_WM_STATE");
  e.xclient.format = 32;
  e.xclient.data.l[0] = 1;  // add
  e.xclient.data.l[1] = static_cast<long>(AtomOf("_NET_WM_STATE_ABOVE"));
  e.xclient.data.l[3] = 1;  // from an application
  XSendEvent(lock.display, DefaultRootWindow(lock.display), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &e);
}

// Maps the window again after an unmap (a client's unmap, a minimise). A
// window the manager withdrew comes back with its states set beforehand.
void MapAgain() {
  Atom states[2] = {AtomOf("_NET_WM_STATE_ABOVE"), AtomOf("_NET_WM_STATE_FULLSCREEN")};
  XChangeProperty(lock.display, lock.window, AtomOf("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char *>(states), lock.fullScreen ? 2 : 1);
  XMapRaised(lock.display, lock.window);
  XFlush(lock.display);
}

void Say(const char *why) {
  std::fprintf(stderr,
               "kvasaver: cannot lock the screen (%s): playing without the password, any input ends the saver\n", why);
}

}  // namespace

void KvaDisplayRequestLock() { lock.requested = true; }
bool KvaDisplayLockRequested() { return lock.requested; }
KvaLockState KvaDisplayLockState() { return lock.state; }

void KvaDisplayReleaseLock() {
  KvaX11LockRelease();
  lock.requested = false;
  lock.state = kvaLockNone;
}

void KvaX11LockUnavailable(const char *why) {
  lock.state = kvaLockFailed;
  Say(why);
}

void KvaX11LockBegin(Display *display, unsigned long window, void (*toolkitGrab)(bool on)) {
  lock.display = display;
  lock.window = window;
  lock.toolkitGrab = toolkitGrab;
  toolkitGrab(true);
  XWindowAttributes a;
  long mask = XGetWindowAttributes(display, window, &a) ? a.your_event_mask : 0;
  XSelectInput(display, window, mask | VisibilityChangeMask | StructureNotifyMask);
  lock.fullScreen = HasState(AtomOf("_NET_WM_STATE_FULLSCREEN"));
  AskAbove();
  XRaiseWindow(display, window);
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(KvaLockGrabMs);
  while (!(lock.grabbed = TryGrabs()) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(kGrabRetryMs));
  if (!lock.grabbed) {
    toolkitGrab(false);
    lock.display = nullptr;
    KvaX11LockUnavailable("another program holds the keyboard or the pointer");
    return;
  }
  lock.state = kvaLockHeld;
}

void KvaX11LockEvent(XEvent *e) {
  if (lock.state != kvaLockHeld || !lock.display) return;
  switch (e->type) {
    case UnmapNotify:
      if (e->xunmap.window != lock.window) break;
      lock.grabbed = false;  // a window that is not viewable loses its grabs
      MapAgain();
      break;
    case MapNotify:
      if (e->xmap.window != lock.window) break;
      AskAbove();
      XRaiseWindow(lock.display, lock.window);
      lock.grabbed = TryGrabs();
      break;
    case FocusOut:  // the window manager gave the focus away: the toolkit would let the grabs go
      if (e->xfocus.window == lock.window && e->xfocus.detail != NotifyInferior) {
        TakeFocusBack();
        lock.grabbed = false;  // taken again by the next poll (taking a grab one holds is harmless)
      }
      break;
    case VisibilityNotify:
      if (e->xvisibility.window == lock.window && e->xvisibility.state != VisibilityUnobscured) {
        XRaiseWindow(lock.display, lock.window);
        if (!lock.grabbed) lock.grabbed = TryGrabs();
        XFlush(lock.display);
      }
      break;
    default:
      break;
  }
}

void KvaX11LockPoll() {
  if (lock.state != kvaLockHeld || !lock.display || lock.grabbed) return;
  auto now = std::chrono::steady_clock::now();
  if (now < lock.nextTry) return;
  lock.nextTry = now + std::chrono::milliseconds(kGrabRetryMs);
  lock.grabbed = TryGrabs();
}

void KvaX11LockRelease() {
  if (lock.display && lock.state == kvaLockHeld) {
    lock.toolkitGrab(false);
    XUngrabKeyboard(lock.display, CurrentTime);
    XUngrabPointer(lock.display, CurrentTime);
    XFlush(lock.display);
  }
  lock.display = nullptr;
  lock.grabbed = false;
  if (lock.state == kvaLockHeld) lock.state = kvaLockNone;
}
