// The SDL2 display backend: a full-screen or windowed SDL window that shows
// the virtual screen (palette depths through the system palette; only the
// changed rectangles are uploaded) and turns SDL events into mouse and
// keyboard input for the window manager. Run by xscreensaver, it draws into
// the window that $XSCREENSAVER_WINDOW names, at that window's size, and
// delivers no input there: the host program owns it and ends the saver.
#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/posix/display/display.h"
#include "platform/posix/user/input.h"

namespace {

struct SdlState {
  SDL_Window *window = nullptr;
  SDL_Renderer *renderer = nullptr;
  SDL_Texture *texture = nullptr;
  int width = 0, height = 0;
  bool cursorShown = true;
  bool foreign = false;  // drawing into another program's window
  std::vector<uint32_t> row;  // conversion buffer for palette depths
};

SdlState sdl;

// The X window id in $XSCREENSAVER_WINDOW (decimal or 0x hexadecimal), 0
// when it is unset or not a number.
uintptr_t ForeignWindowId() {
  const char *value = std::getenv("XSCREENSAVER_WINDOW");
  if (!value || !*value) return 0;
  char *end = nullptr;
  unsigned long long id = std::strtoull(value, &end, 0);
  return end && *end == 0 ? static_cast<uintptr_t>(id) : 0;
}

// Wraps the foreign window; the screen takes its size. False when there is
// none or SDL cannot use it (the caller then makes its own window).
bool OpenForeign(int *width, int *height) {
  uintptr_t id = ForeignWindowId();
  if (!id) return false;
  sdl.window = SDL_CreateWindowFrom(reinterpret_cast<void *>(id));
  if (!sdl.window) return false;
  int w = 0, h = 0;
  SDL_GetWindowSize(sdl.window, &w, &h);
  if (w <= 0 || h <= 0) {
    SDL_DestroyWindow(sdl.window);
    sdl.window = nullptr;
    return false;
  }
  *width = w;
  *height = h;
  sdl.foreign = true;
  return true;
}

bool OpenSdl(int *width, int *height, bool fullScreen) {
  // Signals are the process's own business, not SDL's: a SIGTERM must not
  // arrive as a close request (which the saver treats as input).
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  if (OpenForeign(width, height)) {
    fullScreen = false;
  } else if (fullScreen) {
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
      *width = mode.w;
      *height = mode.h;
    }
  }
  Uint32 flags = fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0;
  if (!sdl.window)
    sdl.window = SDL_CreateWindow("KVA Screen Saver", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, *width, *height,
                                flags);
  if (sdl.window) sdl.renderer = SDL_CreateRenderer(sdl.window, -1, 0);
  if (sdl.renderer) {
    SDL_RenderSetLogicalSize(sdl.renderer, *width, *height);
    sdl.texture = SDL_CreateTexture(sdl.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, *width, *height);
  }
  if (!sdl.texture) {
    if (sdl.renderer) SDL_DestroyRenderer(sdl.renderer);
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

// Uploads one rectangle; palette depths are converted row by row.
void Upload(const KvaScreen *s, const RECT &r) {
  SDL_Rect area{r.left, r.top, r.right - r.left, r.bottom - r.top};
  if (area.w <= 0 || area.h <= 0 || s->width != sdl.width || s->height != sdl.height) return;
  if (s->depth == 24) {
    const uint32_t *first = s->rgb + static_cast<size_t>(r.top) * s->width + r.left;
    SDL_UpdateTexture(sdl.texture, &area, first, s->width * 4);
    return;
  }
  sdl.row.resize(static_cast<size_t>(area.w) * area.h);
  for (int y = 0; y < area.h; ++y) {
    const uint8_t *src = s->index + static_cast<size_t>(r.top + y) * s->width + r.left;
    uint32_t *dst = sdl.row.data() + static_cast<size_t>(y) * area.w;
    for (int x = 0; x < area.w; ++x) dst[x] = s->systemPalette[src[x]];
  }
  SDL_UpdateTexture(sdl.texture, &area, sdl.row.data(), area.w * 4);
}

void PresentSdl(const KvaScreen *s, const RECT *rects, int count) {
  if (!sdl.texture) return;
  for (int i = 0; i < count; ++i) Upload(s, rects[i]);
  bool show = UserCursorShown() && GetCursor() != nullptr;
  if (show != sdl.cursorShown) {
    SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
    sdl.cursorShown = show;
  }
  SDL_RenderClear(sdl.renderer);
  SDL_RenderCopy(sdl.renderer, sdl.texture, nullptr, nullptr);
  SDL_RenderPresent(sdl.renderer);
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
    bool input = e.type == SDL_MOUSEMOTION || e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP ||
                 e.type == SDL_KEYDOWN || e.type == SDL_KEYUP;
    if (sdl.foreign && input) continue;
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
  if (sdl.texture) SDL_DestroyTexture(sdl.texture);
  if (sdl.renderer) SDL_DestroyRenderer(sdl.renderer);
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
    .pollIntervalMs = 5,
};
