// The mode dispatcher: saving, configuration, preview and password change.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "host/config.h"
#include "applet/builtins.h"
#include "appletgfx/appletgfx.h"
#include "host/host.h"
#include "host/input.h"
#include "host/preview.h"
#include "host/saver.h"
#include "imaging/dither.h"
#include "imaging/palette.h"
#include "platform/module_file.h"
#include "showfile/blocks.h"
#include "showfile/container.h"
#include "sound/sound.h"

HINSTANCE hInst = nullptr;
HWND hMainWindow = nullptr;
HWND hCoverWindow = nullptr;
const char szSaverAppName[] = "Screen Saver.KVA Screen Saver";

namespace {

constexpr int kConfigDialog = 2003;
constexpr int kIconId = 100;
constexpr int kCursorId = 100;

// The mode letter: the first character, or the second after '/' or '-';
// lower case; 0 for none. No arguments at all (nothing but blanks), as the
// desktop's "Configure" command starts a saver, select configuration.
char ModeLetter(const char *line) {
  if (!line || line[std::strspn(line, " \t")] == '\0') return 'c';
  char c = line[0];
  // Both "/S" and "s" end as 's'. A lone "/" yields the terminator, 0, for which the dispatcher
  // does nothing.
  if (c == '/' || c == '-') c = line[1];
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// The decimal window handle on the command line: skips to the first digit.
HWND WindowArgument(const char *line) {
  while (*line && !std::isdigit(static_cast<unsigned char>(*line))) ++line;
  // "/p 1234" gives the handle 1234. Without a digit the scan stops at the terminator, atol
  // returns 0 and the callers get a null handle.
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(std::atol(line)));
}

int RunMessageLoop() {
  MSG msg;
  // GetMessageA returns 0 for WM_QUIT but -1 on an error, so testing for nonzero would keep the
  // loop spinning on a failure.
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return static_cast<int>(msg.wParam);
}

// Attaches a new block set to the saver window and loads the show into it;
// 1 when the show loaded.
int LoadShowInto(HWND window, HWND blockIndex) {
  char path[MAX_PATH + 1] = {0};
  GetModuleFileNameA(hInst, path, MAX_PATH);
  HGLOBAL record = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(BLOCKSET));
  if (!record) return 0;
  auto *set = static_cast<BLOCKSET *>(GlobalLock(record));
  if (!set) {
    GlobalFree(record);
    return 0;
  }
  std::memset(set, 0, sizeof(BLOCKSET));
  // Copying one byte less than the field holds keeps the last zero in place, so an overlong path
  // is cut but still terminated.
  std::strncpy(set->path, path, sizeof(set->path) - 1);
  // The record keeps the ANSI name; the file is opened by one that always works.
  int loaded = LoadOpenScrFile(blockIndex, set, OpenModuleFile(hInst), path);
  GlobalUnlock(record);
  // The window gets the record even when loading failed; CloseShow frees it when the window is
  // destroyed.
  SetWindowLongA(window, GWL_USERDATA, static_cast<LONG>(HandleToULong(record)));
  return loaded;
}

constexpr char kCoverClass[] = "KvaScreenSaverCoverClass";
constexpr UINT kRepaintCover = WM_USER + 1;  // posted behind SSM_START: the show's colour is known

// The background colour of the show in the saver window (black before the
// show starts, or when it did not load).
COLORREF ShowBackground() {
  HGLOBAL record = hMainWindow ? ULongToHandle(static_cast<ULONG>(GetWindowLongA(hMainWindow, GWL_USERDATA))) : nullptr;
  const BLOCKSET *set = record ? static_cast<const BLOCKSET *>(GlobalLock(record)) : nullptr;
  if (!set) return RGB(0, 0, 0);
  COLORREF colour = set->backgroundColour;
  GlobalUnlock(record);
  return colour;
}

// The cover window: the show's background colour over the whole virtual
// screen, behind the saver window on the primary monitor. It never takes
// activation; input on it goes on to the saver window, which decides.
LRESULT CALLBACK CoverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND: {
      RECT r;
      GetClientRect(window, &r);
      HBRUSH brush = CreateSolidBrush(ShowBackground());
      if (brush) {
        FillRect(reinterpret_cast<HDC>(wParam), &r, brush);
        DeleteObject(brush);
      }
      return 1;
    }
    case kRepaintCover: InvalidateRect(window, nullptr, TRUE); return 0;
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      if (!hMainWindow) return 0;
      if (message != WM_KEYDOWN && message != WM_SYSKEYDOWN) {
        POINT p = {static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
        ClientToScreen(window, &p);
        ScreenToClient(hMainWindow, &p);
        lParam = MAKELPARAM(p.x, p.y);
      }
      PostMessageA(hMainWindow, message, wParam, lParam);
      return 0;
    }
    default: return DefWindowProcA(window, message, wParam, lParam);
  }
}

// With more than one monitor, makes the cover window over the virtual
// screen (before the saver window, which then lies above it); null with one
// monitor, where the saving mode is the same as ever.
HWND CreateCoverWindow(HINSTANCE instance) {
  int x = GetSystemMetrics(SM_XVIRTUALSCREEN), y = GetSystemMetrics(SM_YVIRTUALSCREEN);
  int w = GetSystemMetrics(SM_CXVIRTUALSCREEN), h = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  if (w <= 0 || h <= 0 ||
      (x == 0 && y == 0 && w == GetSystemMetrics(SM_CXSCREEN) && h == GetSystemMetrics(SM_CYSCREEN)))
    return nullptr;
  WNDCLASSA wc = {};
  wc.lpfnWndProc = CoverProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorA(instance, MAKEINTRESOURCEA(kCursorId));
  wc.lpszClassName = kCoverClass;
  if (!RegisterClassA(&wc)) return nullptr;
  HWND cover = CreateWindowExA(WS_EX_TOOLWINDOW, kCoverClass, "", WS_POPUP | WS_VISIBLE, x, y, w, h, nullptr, nullptr,
                               instance, nullptr);
  if (!cover) UnregisterClassA(kCoverClass, instance);
  return cover;
}

void DestroyCoverWindow(HWND cover, HINSTANCE instance) {
  if (!cover) return;
  DestroyWindow(cover);
  UnregisterClassA(kCoverClass, instance);
}

// Stock Windows ticks every 15.6 ms, which stretches timers of 10 to 15 ms
// to the next tick. While the show plays, the saver holds the finest timer
// resolution the system offers (1 ms on every system with the multimedia
// timer, never coarser than 10 ms), so its pace is the one `render` shows.
// The period held (for ReleaseTimerPeriod), 0 when the system refused.
UINT HoldTimerPeriod() {
  constexpr UINT kCoarsest = 10;
  TIMECAPS caps;
  UINT period = 1;
  if (timeGetDevCaps(&caps, sizeof caps) == TIMERR_NOERROR && caps.wPeriodMin > period) period = caps.wPeriodMin;
  if (period > kCoarsest) return 0;
  return timeBeginPeriod(period) == TIMERR_NOERROR ? period : 0;
}

void ReleaseTimerPeriod(UINT period) {
  if (period) timeEndPeriod(period);
}

int RunSavingMode(HINSTANCE instance) {
  WNDCLASSA wc = {};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = ScreenSaverProc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(kIconId));
  wc.hCursor = LoadCursorA(instance, MAKEINTRESOURCEA(kCursorId));
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = "WindowsScreenSaverClass";
  if (!RegisterClassA(&wc)) return 0;
  hCoverWindow = CreateCoverWindow(instance);
  HWND window = CreateWindowExA(0, wc.lpszClassName, szSaverAppName, WS_POPUP | WS_VISIBLE, 0, 0,
                                GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                                nullptr, nullptr, instance, nullptr);
  if (!window) {
    DestroyCoverWindow(hCoverWindow, instance);
    hCoverWindow = nullptr;
    UnregisterClassA(wc.lpszClassName, instance);
    return 0;
  }
  hMainWindow = window;
  APPLETSetAbortCheck(CheckForAbort);  // sleeping applets notice input
  APPLETAddGraphicsFunctions();
  APPLETAddSoundFunctions();
  HWND blockIndex = CreateWindowExA(
      0, "LISTBOX", "", WS_CHILD | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_HASSTRINGS, 0, 0, 1, 1,
      window, reinterpret_cast<HMENU>(static_cast<uintptr_t>(BLOCK_INDEX_ID)), instance, nullptr);
  UINT period = HoldTimerPeriod();
  if (LoadShowInto(window, blockIndex)) PostMessageA(window, SSM_START, 0, 0);
  if (hCoverWindow) PostMessageA(hCoverWindow, kRepaintCover, 0, 0);
  int result = RunMessageLoop();
  DestroyCoverWindow(hCoverWindow, instance);
  hCoverWindow = nullptr;
  ReleaseTimerPeriod(period);
  UnregisterClassA(wc.lpszClassName, instance);
  return result;
}

int RunConfigurationMode(HINSTANCE instance) {
  BLOCK header;
  std::memset(&header, 0, sizeof(header));
  if (!LoadOpenHeaderBlock(&header, OpenModuleFile(instance), nullptr)) return 0;
  if (HasUnicodeTexts(&header)) {
    DialogBoxParamW(instance, MAKEINTRESOURCEW(kConfigDialog), nullptr, ScreenSaverConfigureDialog,
                    reinterpret_cast<LPARAM>(&header));
  } else {
    DialogBoxParamA(instance, MAKEINTRESOURCEA(kConfigDialog), nullptr, ScreenSaverConfigureDialog,
                    reinterpret_cast<LPARAM>(&header));
  }
  DestroyBlock(&header);
  return 0;
}

// Reduces the preview picture of a loaded header to the default palette on a
// palette display.
void ReducePreviewPicture(BLOCK *header) {
  if (devicebits > 8 || !header->data) return;
  BYTE palette[256 * 3];
  int bits = 8;
  GetDefaultPalette(palette, &bits, 6);
  HGLOBAL reduced = DitherDib(header->data, palette, bits, 0);
  // The original is freed only once its replacement exists; when the reduction fails, the header
  // keeps the picture it had.
  if (reduced) {
    GlobalFree(header->data);
    header->data = reduced;
  }
}

int RunPreviewMode(HINSTANCE instance, const char *commandLine) {
  // The two parts have 30 and 29 characters, so with the terminator they take 60 of the 128 bytes.
  static char className[128];
  std::strcpy(className, "WindowsScreenSaverPreviewClass");
  std::strcat(className, szSaverAppName);
  HWND parent = WindowArgument(commandLine);
  if (!parent) return 0;
  RECT r = {0, 0, 0, 0};
  GetWindowRect(parent, &r);
  WNDCLASSA wc = {};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = PreviewProc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(kIconId));
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = className;
  if (!RegisterClassA(&wc)) return 0;
  static BLOCK header;  // lives until the process ends
  int loaded = LoadOpenHeaderBlock(&header, OpenModuleFile(instance), nullptr);
  if (loaded) ReducePreviewPicture(&header);
  // PreviewProc keeps the pointer passed here beyond creation, so the header cannot be a local of
  // shorter life. When loading failed it gets null and paints neither picture nor title.
  HWND window = CreateWindowExA(0, className, szSaverAppName, WS_CHILD | WS_VISIBLE, 0, 0,
                                r.right - r.left, r.bottom - r.top, parent, nullptr, instance,
                                loaded ? &header : nullptr);
  if (!window) {
    UnregisterClassA(className, instance);
    return 0;
  }
  int result = RunMessageLoop();
  UnregisterClassA(className, instance);
  return result;
}

int RunPasswordChangeMode(const char *commandLine) {
  HWND parent = WindowArgument(commandLine);
  // Without a handle on the command line, the window in front becomes the owner of the message
  // boxes and the password dialog.
  if (!parent) parent = GetForegroundWindow();
  HMODULE library = LoadLibraryA("MPR.DLL");
  if (!library) {
    MessageBoxA(parent, "Error loading library", "Message", MB_ICONINFORMATION);
    return 0;
  }
  typedef DWORD(WINAPI * ChangeProc)(LPCSTR, HWND, DWORD, LPVOID);
  auto change = reinterpret_cast<ChangeProc>(
      reinterpret_cast<void *>(GetProcAddress(library, "PwdChangePasswordA")));
  if (!change) {
    MessageBoxA(parent, "Damaged library", "Message", MB_ICONINFORMATION);
    FreeLibrary(library);
    return 0;
  }
  change("SCRSAVE", parent, 0, nullptr);
  // Unloaded only after the call has returned, because the function's code lives in this library.
  FreeLibrary(library);
  return 0;
}

}  // namespace

int CreateScreenSaverWindow(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine,
                            int showCommand) {
  switch (ModeLetter(commandLine)) {
    case 's':
      return RunSavingMode(instance);
    case 'c':
      return RunConfigurationMode(instance);
    case 'p':
    case 'l':
      return RunPreviewMode(instance, commandLine);
    case 'a':
      return RunPasswordChangeMode(commandLine);
    default:
      return 0;
  }
}
