// Cursors, icons and system information: LoadCursorA, LoadIconA, SetCursor,
// GetCursor, ShowCursor, GetSystemMetrics (with the monitors' layout),
// SystemParametersInfoA, MessageBeep.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/posix/display/screen.h"
#include "platform/posix/user/user_internal.h"

#ifndef ERROR_RESOURCE_NAME_NOT_FOUND
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814
#endif

namespace {

// A cursor or icon: a stock one (no instance) or a resource of a module.
struct Pointer {
  HandleKind kind;
  uint32_t instance;
  WORD id;
  uint32_t handle;
};

struct SystemState {
  std::mutex lock;
  std::vector<Pointer *> pointers;  // loaded once and shared, as Win32's shared cursors
  std::atomic<uint32_t> cursor{0};
  std::atomic<int> showCount{0};
  std::atomic<bool> saverRunning{false};
  std::atomic<bool> saverActive{true};
  std::atomic<UINT> saverTimeout{600};
  std::atomic<unsigned> beeps{0};
};

SystemState &System() {
  static SystemState *state = new SystemState;
  return *state;
}

bool IsStockCursor(WORD id) { return (id >= 32512 && id <= 32516) || (id >= 32640 && id <= 32651); }
bool IsStockIcon(WORD id) { return id >= 32512 && id <= 32518; }

// The one shared handle of a cursor or icon. Stock ones need no instance;
// resource ones are identified by module and numeric id (named resources
// are not supported and fail like a missing resource).
uint32_t LoadPointer(HandleKind kind, HINSTANCE instance, LPCSTR name) {
  if (!name || !IS_INTRESOURCE(name)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  WORD id = static_cast<WORD>(reinterpret_cast<uintptr_t>(name));
  bool stock = kind == HK_CURSOR ? IsStockCursor(id) : IsStockIcon(id);
  if (id == 0 || (!instance && !stock)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  uint32_t module = instance ? HandleValue(instance) : 0;
  SystemState &s = System();
  std::lock_guard<std::mutex> guard(s.lock);
  for (Pointer *p : s.pointers) {
    if (p->kind == kind && p->instance == module && p->id == id) return p->handle;
  }
  auto *p = new Pointer{kind, module, id, 0};
  p->handle = HandleCreate(kind, p, false);
  if (!p->handle) {
    delete p;
    return 0;
  }
  s.pointers.push_back(p);
  return p->handle;
}

}  // namespace

HCURSOR LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName) {
  return HandleFromValue<HCURSOR>(LoadPointer(HK_CURSOR, hInstance, lpCursorName));
}

HICON LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName) {
  return HandleFromValue<HICON>(LoadPointer(HK_ICON, hInstance, lpIconName));
}

// Sets the shape of the mouse cursor (null: none); returns the previous one.
HCURSOR SetCursor(HCURSOR hCursor) {
  uint32_t value = HandleValue(hCursor);
  if (value && !HandleGet(value, HK_CURSOR)) return GetCursor();
  return HandleFromValue<HCURSOR>(System().cursor.exchange(value));
}

HCURSOR GetCursor() { return HandleFromValue<HCURSOR>(System().cursor.load()); }

// The display counter: the cursor shows while it is 0 or more.
int ShowCursor(BOOL bShow) { return bShow ? ++System().showCount : --System().showCount; }

namespace {
std::atomic<int> primaryWidth{0}, primaryHeight{0};  // 0: the whole screen
}  // namespace

void UserSetPrimaryMonitor(int width, int height) {
  primaryWidth = width;
  primaryHeight = height;
}

// The screen is the virtual screen of every monitor, with the primary one at
// its top left (the origin of the coordinates, as on Windows).
int GetSystemMetrics(int nIndex) {
  KvaScreen *screen = KvaScreenGet();
  int two = primaryWidth > 0 && primaryHeight > 0 && (primaryWidth < screen->width || primaryHeight < screen->height);
  int width = two ? primaryWidth.load() : screen->width, height = two ? primaryHeight.load() : screen->height;
  switch (nIndex) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN:
    case SM_CXMAXIMIZED: return width;
    case SM_CYSCREEN:
    case SM_CYMAXIMIZED: return height;
    case SM_CYFULLSCREEN: return height - 18;
    case SM_XVIRTUALSCREEN:
    case SM_YVIRTUALSCREEN: return 0;
    case SM_CXVIRTUALSCREEN: return screen->width;
    case SM_CYVIRTUALSCREEN: return screen->height;
    case SM_CMONITORS: return two ? 2 : 1;
    case SM_CXVSCROLL: case SM_CYHSCROLL: return 16;
    case SM_CYCAPTION: return 18;
    case SM_CXBORDER: case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME: case SM_CYDLGFRAME: return 3;
    case SM_CXFRAME: case SM_CYFRAME: return 4;
    case SM_CXICON: case SM_CYICON: case SM_CXCURSOR: case SM_CYCURSOR: return 32;
    case SM_CXSMICON: case SM_CYSMICON: return 16;
    case SM_CYMENU: return 19;
    case SM_MOUSEPRESENT: return 1;
    case SM_CMOUSEBUTTONS: return 3;
    case SM_CXMIN: return 112;
    case SM_CYMIN: return 27;
    default: return 0;
  }
}

// The screen-saver parameters. SPI_SCREENSAVERRUNNING records whether a
// saver runs (uiParam) and answers the previous state through pvParam.
BOOL SystemParametersInfoA(UINT uiAction, UINT uiParam, PVOID pvParam, UINT) {
  SystemState &s = System();
  BOOL *flag = static_cast<BOOL *>(pvParam);
  switch (uiAction) {
    case SPI_SCREENSAVERRUNNING: {
      bool old = s.saverRunning.exchange(uiParam != 0);
      if (flag) *flag = old ? TRUE : FALSE;
      return TRUE;
    }
    case SPI_GETSCREENSAVERRUNNING:
      if (!flag) break;
      *flag = s.saverRunning ? TRUE : FALSE;
      return TRUE;
    case SPI_GETSCREENSAVEACTIVE:
      if (!flag) break;
      *flag = s.saverActive ? TRUE : FALSE;
      return TRUE;
    case SPI_SETSCREENSAVEACTIVE: s.saverActive = uiParam != 0; return TRUE;
    case SPI_GETSCREENSAVETIMEOUT:
      if (!pvParam) break;
      *static_cast<int *>(pvParam) = static_cast<int>(s.saverTimeout.load());
      return TRUE;
    case SPI_SETSCREENSAVETIMEOUT: s.saverTimeout = uiParam; return TRUE;
    default: break;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

// Counts the beep (for tests) and sounds the terminal bell when the error
// stream is a terminal; there is no system sound scheme here.
BOOL MessageBeep(UINT) {
  ++System().beeps;
  if (isatty(STDERR_FILENO)) {
    std::fputc('\a', stderr);
    std::fflush(stderr);
  }
  return TRUE;
}

unsigned UserBeepCount() { return System().beeps; }
bool UserCursorShown() { return System().showCount >= 0; }
bool UserScreenSaverRunning() { return System().saverRunning; }

void UserResetSystem() {
  SystemState &s = System();
  s.cursor = 0;
  s.showCount = 0;
  s.saverRunning = false;
  s.beeps = 0;
}
