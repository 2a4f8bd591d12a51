// The SDL2 display backend: a full-screen or windowed SDL window that shows
// the virtual screen (palette depths through the system palette) and turns
// SDL events into mouse and keyboard input for the window manager (keys as
// virtual keys, the input method's characters as WM_UNICHAR; with the lock
// on, display/lock.cpp holds the keyboard and pointer). Only the
// changed rectangles are copied into the window's surface and sent to the
// display. Windows of other programs are the X11 backend's (x11.cpp).
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/posix/display/display.h"
#include "platform/posix/display/keys.h"
#include "platform/posix/display/lock.h"
#include "platform/posix/kernel/codepage.h"
#include "platform/posix/user/input.h"

namespace {

struct SdlState {
  SDL_Window *window = nullptr;
  int width = 0, height = 0;
  bool cursorShown = true;
  bool pointerKnown = false;  // where the pointer is (X11 tells at once; Wayland on its first motion)
  std::vector<uint32_t> row;  // conversion buffer for palette depths
  std::vector<SDL_Rect> rects;
};

SdlState sdl;

// Our process handles its own signals (kernel/ending.cpp); SDL must not.
// On X11 the window surface goes straight to the display server (shared
// memory): a GL framebuffer would be a software renderer's whole-window
// copy per present on a machine without a GPU. Wayland has no such direct
// surface, so there SDL makes its window surface through a renderer of its
// choice (the hint read when the first surface is made). A full-screen
// saver stays on the screen: SDL would minimise it when it loses the focus,
// and when Alt+Tab is pressed while it holds the keyboard (its own way out
// of a grab, which would let the lock's grabs go and unmap the window).
bool InitVideo() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  SDL_SetHint(SDL_HINT_ALLOW_ALT_TAB_WHILE_GRABBED, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  const char *driver = SDL_GetCurrentVideoDriver();
  if (driver && std::strcmp(driver, "x11") == 0) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  return true;
}

void GrabInSdl(bool on) {
  SDL_SetWindowKeyboardGrab(sdl.window, on ? SDL_TRUE : SDL_FALSE);
  SDL_SetWindowMouseGrab(sdl.window, on ? SDL_TRUE : SDL_FALSE);
}

bool OpenSdl(int *width, int *height, bool fullScreen) {
  std::string why;
  if (!KvaDisplayAnswers(&why)) {
    std::fprintf(stderr, "kva: %s\n", why.c_str());
    return false;
  }
  if (!InitVideo()) return false;
  if (fullScreen) {
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
      *width = mode.w;
      *height = mode.h;
    }
  }
  Uint32 flags = fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0;
  sdl.window = SDL_CreateWindow("KVA Screen Saver", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, *width, *height,
                                flags);
  SDL_Surface *surface = sdl.window ? SDL_GetWindowSurface(sdl.window) : nullptr;
  if (surface && fullScreen) {
    *width = surface->w;
    *height = surface->h;
  }
  if (!surface || surface->w < *width || surface->h < *height) {
    if (sdl.window) SDL_DestroyWindow(sdl.window);
    sdl = SdlState{};
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  sdl.width = *width;
  sdl.height = *height;
  // The cursor starts where the pointer really is, so that the first motion
  // event (the pointer merely being there) is not taken for a move.
  int gx = 0, gy = 0, wx = 0, wy = 0;
  SDL_GetGlobalMouseState(&gx, &gy);
  SDL_GetWindowPosition(sdl.window, &wx, &wy);
  SetCursorPos(gx - wx, gy - wy);
  // Characters come from SDL's input method (layouts, dead keys, compose);
  // the X events themselves for the keys SDL does not know, and the lock.
  SDL_StartTextInput();
  UserSetCharactersComposed(true);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  bool known = SDL_GetWindowWMInfo(sdl.window, &info) == SDL_TRUE;
  bool onX = known && info.subsystem == SDL_SYSWM_X11;
  sdl.pointerKnown = onX;
  if (onX) SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  if (KvaDisplayLockRequested()) {
    if (onX) KvaX11LockBegin(info.info.x11.display, info.info.x11.window, GrabInSdl);
    else KvaX11LockUnavailable(known ? "the display is not an X display" : SDL_GetError());
  }
  return true;
}

// Copies one rectangle into the window surface; palette depths are
// converted row by row.
void Upload(const KvaScreen *s, SDL_Surface *surface, const RECT &r) {
  int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return;
  uint8_t *to = static_cast<uint8_t *>(surface->pixels) + static_cast<size_t>(r.top) * size_t(surface->pitch) +
                static_cast<size_t>(r.left) * surface->format->BytesPerPixel;
  if (s->depth == 24) {
    const uint32_t *first = s->rgb + static_cast<size_t>(r.top) * s->width + r.left;
    SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_RGB888, first, s->width * 4, surface->format->format, to, surface->pitch);
    return;
  }
  sdl.row.resize(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    const uint8_t *src = s->index + static_cast<size_t>(r.top + y) * s->width + r.left;
    uint32_t *dst = sdl.row.data() + static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x) dst[x] = s->systemPalette[src[x]];
  }
  SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_RGB888, sdl.row.data(), w * 4, surface->format->format, to, surface->pitch);
}

void PresentSdl(const KvaScreen *s, const RECT *rects, int count) {
  if (!sdl.window || s->width != sdl.width || s->height != sdl.height) return;
  SDL_Surface *surface = SDL_GetWindowSurface(sdl.window);  // made anew after a size change
  if (!surface || surface->w < s->width || surface->h < s->height) return;
  bool locked = SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) == 0;
  sdl.rects.clear();
  for (int i = 0; i < count; ++i) {
    Upload(s, surface, rects[i]);
    sdl.rects.push_back(SDL_Rect{rects[i].left, rects[i].top, rects[i].right - rects[i].left,
                                 rects[i].bottom - rects[i].top});
  }
  if (locked) SDL_UnlockSurface(surface);
  bool show = UserCursorShown() && GetCursor() != nullptr;
  if (show != sdl.cursorShown) {
    SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
    sdl.cursorShown = show;
  }
  SDL_UpdateWindowSurfaceRects(sdl.window, sdl.rects.data(), static_cast<int>(sdl.rects.size()));
}

int RefreshSdl() {
  SDL_DisplayMode mode;
  if (!sdl.window || SDL_GetWindowDisplayMode(sdl.window, &mode) != 0) return 0;
  return mode.refresh_rate;
}

UINT ButtonMessage(Uint8 button, bool down) {
  switch (button) {
    case SDL_BUTTON_LEFT: return down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
    case SDL_BUTTON_RIGHT: return down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
    case SDL_BUTTON_MIDDLE: return down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
    default: return 0;
  }
}

// Whether the input method takes the presses of this X keysym (a dead key,
// the compose key): only their releases are reported.
bool PressTakenByInputMethod(unsigned long keysym) {
  return (keysym >= XK_dead_grave && keysym <= XK_dead_greek) || keysym == XK_Multi_key;
}

// A key going down or up ('keysym': its X keysym, 0 when unknown). The
// release of a key whose press the input method took is its press and its
// release. AltGr comes with a left Ctrl ahead of it, going down and up.
void DeliverKey(UINT vk, bool down, unsigned long keysym) {
  if (!down && PressTakenByInputMethod(keysym) && !(GetAsyncKeyState(static_cast<int>(vk)) & 0x8000))
    UserInputKey(vk, true);
  if (KvaKeyIsAltGr(keysym)) UserInputKey(VK_LCONTROL, down);
  UserInputKey(vk, down);
}

// The characters an input method composed, as UTF-8 (SDL_TEXTINPUT).
void DeliverText(const char *text) {
  size_t n = std::strlen(text);
  for (size_t i = 0; i < n;) {
    uint32_t cp = 0;
    size_t used = KvaUtf8Decode(text + i, n - i, &cp);
    if (used == 0) break;
    UserInputChar(cp);
    i += used;
  }
}

// An X key event SDL reported without a key event of its own (a key code
// SDL does not know, such as one a client mapped anew): its key is found
// from its keysym. SDL puts its key event right after the X event's.
struct RawKey {
  bool pending = false;
  bool down = false;
  unsigned long keysym = 0;
};

void FlushRawKey(RawKey *raw) {
  if (raw->pending) DeliverKey(KvaVirtualKeyOfKeysym(raw->keysym), raw->down, raw->keysym);
  raw->pending = false;
}

void NoteSystemEvent(const SDL_SysWMmsg *msg, RawKey *raw) {
  if (msg->subsystem != SDL_SYSWM_X11) return;
  XEvent x = msg->msg.x11.event;
  KvaX11LockEvent(&x);
  if ((x.type != KeyPress && x.type != KeyRelease) || x.xkey.keycode == 0) return;  // 0: an input method's result
  FlushRawKey(raw);
  raw->pending = true;
  raw->down = x.type == KeyPress;
  raw->keysym = XLookupKeysym(&x.xkey, 0);
}

void PollSdl() {
  if (!sdl.window) return;
  SDL_Event e;
  RawKey raw;
  while (SDL_PollEvent(&e)) {
    unsigned long keysym = raw.pending ? raw.keysym : 0;  // of the X event of an SDL key event
    if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) raw.pending = false;  // SDL knows the key
    else FlushRawKey(&raw);
    switch (e.type) {
      case SDL_MOUSEMOTION:
        // Wayland tells no client where the pointer is until it enters the
        // window: that first report is where it was, not a move.
        if (sdl.pointerKnown)
          UserInputMouse(WM_MOUSEMOVE, e.motion.x, e.motion.y);
        else
          SetCursorPos(e.motion.x, e.motion.y);
        sdl.pointerKnown = true;
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        UINT m = ButtonMessage(e.button.button, e.type == SDL_MOUSEBUTTONDOWN);
        if (m) UserInputMouse(m, e.button.x, e.button.y);
        break;
      }
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        DeliverKey(KvaVirtualKeyOfSdlKey(e.key.keysym.sym, e.key.keysym.scancode), e.type == SDL_KEYDOWN, keysym);
        break;
      case SDL_TEXTINPUT: DeliverText(e.text.text); break;
      case SDL_SYSWMEVENT: NoteSystemEvent(e.syswm.msg, &raw); break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED) KvaScreenMarkDirty(0, 0, sdl.width, sdl.height);
        break;
      case SDL_QUIT: UserInputCloseRequest(); break;
      default: break;
    }
  }
  FlushRawKey(&raw);
  KvaX11LockPoll();
}

void CloseSdl() {
  KvaX11LockRelease();
  UserSetCharactersComposed(false);
  if (sdl.window) SDL_DestroyWindow(sdl.window);
  if (sdl.window) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  sdl = SdlState{};
}

}  // namespace

const KvaDisplayBackend kvaSdlBackend = {
    .name = "sdl",
    .open = OpenSdl,
    .present = PresentSdl,
    .poll = PollSdl,
    .close = CloseSdl,
    .pollIntervalMs = 10,
    .refreshHz = RefreshSdl,
    .sharedPixels = nullptr,
};
