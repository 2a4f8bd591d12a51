// The SDL2 display backend: a full-screen or windowed SDL window that shows
// the virtual screen (palette depths through the system palette) and turns
// SDL events into mouse and keyboard input for the window manager. Only the
// changed rectangles are copied into the window's surface and sent to the
// display. Windows of other programs are the X11 backend's (x11.cpp).
#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/posix/display/display.h"
#include "platform/posix/user/input.h"

namespace {

struct SdlState {
  SDL_Window *window = nullptr;
  int width = 0, height = 0;
  bool cursorShown = true;
  std::vector<uint32_t> row;  // conversion buffer for palette depths
  std::vector<SDL_Rect> rects;
};

SdlState sdl;

// Our process handles its own signals (kernel/ending.cpp); SDL must not.
// The window surface goes straight to the display server (shared memory
// on X11): a GL framebuffer would be a software renderer's whole-window
// copy per present on a machine without a GPU.
bool InitVideo() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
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

// The virtual key of an SDL key (0: none we deliver).
UINT VirtualKey(SDL_Keycode k) {
  if (k >= SDLK_a && k <= SDLK_z) return static_cast<UINT>('A' + (k - SDLK_a));
  if (k >= SDLK_0 && k <= SDLK_9) return static_cast<UINT>('0' + (k - SDLK_0));
  if (k >= SDLK_F1 && k <= SDLK_F12) return static_cast<UINT>(VK_F1 + (k - SDLK_F1));
  if (k >= SDLK_KP_1 && k <= SDLK_KP_9) return static_cast<UINT>(VK_NUMPAD0 + 1 + (k - SDLK_KP_1));
  switch (k) {
    case SDLK_KP_0: return VK_NUMPAD0;
    case SDLK_RETURN: case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_TAB: return VK_TAB;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_LSHIFT: case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL: case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT: case SDLK_RALT: return VK_MENU;
    case SDLK_CAPSLOCK: return VK_CAPITAL;
    case SDLK_PAUSE: return VK_PAUSE;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_UP: return VK_UP;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_HOME: return VK_HOME;
    case SDLK_END: return VK_END;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_KP_MULTIPLY: return VK_MULTIPLY;
    case SDLK_KP_PLUS: return VK_ADD;
    case SDLK_KP_MINUS: return VK_SUBTRACT;
    case SDLK_KP_PERIOD: return VK_DECIMAL;
    case SDLK_KP_DIVIDE: return VK_DIVIDE;
    default: return 0;
  }
}

UINT ButtonMessage(Uint8 button, bool down) {
  switch (button) {
    case SDL_BUTTON_LEFT: return down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
    case SDL_BUTTON_RIGHT: return down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
    case SDL_BUTTON_MIDDLE: return down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
    default: return 0;
  }
}

void PollSdl() {
  if (!sdl.window) return;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_MOUSEMOTION: UserInputMouse(WM_MOUSEMOVE, e.motion.x, e.motion.y); break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        UINT m = ButtonMessage(e.button.button, e.type == SDL_MOUSEBUTTONDOWN);
        if (m) UserInputMouse(m, e.button.x, e.button.y);
        break;
      }
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        if (UINT vk = VirtualKey(e.key.keysym.sym)) UserInputKey(vk, e.type == SDL_KEYDOWN);
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED) KvaScreenMarkDirty(0, 0, sdl.width, sdl.height);
        break;
      case SDL_QUIT: UserInputCloseRequest(); break;
      default: break;
    }
  }
}

void CloseSdl() {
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
};
