// The saver's default message handling, password question and abort check.
#include "host/input.h"

#include "host/host.h"

namespace {

struct Anchor {
  LONG x;
  LONG y;
};

Anchor cursorAnchor = {-1, -1};
Anchor abortAnchor = {-1, -1};
int checkingPassword = 0;

constexpr UINT kMouseFirst = 0x200;  // WM_MOUSEFIRST
constexpr UINT kMouseLast = 0x209;   // WM_MBUTTONDBLCLK
constexpr UINT kKeyFirst = 0x100;    // WM_KEYFIRST
constexpr UINT kKeyLast = 0x108;     // WM_KEYLAST

bool AnchorTaken(const Anchor &a) { return a.x != -1 && a.y != -1; }

void TakeCursorPosition(Anchor *a) {
  POINT p;
  if (GetCursorPos(&p)) {
    a->x = p.x;
    a->y = p.y;
  }
}

bool CursorMovedFrom(const Anchor &a) {
  POINT p;
  if (!GetCursorPos(&p)) return false;
  return p.x != a.x || p.y != a.y;
}

// Decides an end request: asks for the password and either closes the window
// or lets the show go on.
void HandleEndRequest(HWND window) {
  checkingPassword = 1;
  if (VerifyPassword(hMainWindow)) {
    PostMessageA(window, WM_CLOSE, 0, 0);
  } else {
    PostMessageA(window, SSM_KEEPRUNNING, 0, 0);
  }
  checkingPassword = 0;
  RemovePendingInput(window);
}

}  // namespace

void RemovePendingInput(HWND window) {
  MSG msg;
  while (PeekMessageA(&msg, window, kMouseFirst, kMouseLast, PM_REMOVE)) {
  }
  while (PeekMessageA(&msg, window, kKeyFirst, kKeyLast, PM_REMOVE)) {
  }
}

void ResetInputState() {
  cursorAnchor = {-1, -1};
  abortAnchor = {-1, -1};
  checkingPassword = 0;
}

LRESULT CALLBACK DefScreenSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_ACTIVATE:
      // Losing activation never ends the saver by itself: only input does.
      if (LOWORD(wParam) != WA_INACTIVE || checkingPassword) TakeCursorPosition(&cursorAnchor);
      break;
    case WM_MOUSEMOVE:
      if (checkingPassword) break;
      SetCursor(nullptr);
      if (!AnchorTaken(cursorAnchor)) {
        TakeCursorPosition(&cursorAnchor);
      } else if (CursorMovedFrom(cursorAnchor)) {
        PostMessageA(window, SSM_ENDREQUEST, 0, 0);
      }
      break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      if (!checkingPassword) PostMessageA(window, SSM_ENDREQUEST, 0, 0);
      break;
    case SSM_ENDREQUEST:
      if (!checkingPassword) HandleEndRequest(window);
      break;
    case WM_SYSCOMMAND:
      // A close request from outside (the window manager's close) is input
      // like any other: the password check decides, so it never closes the
      // window itself.
      if ((wParam & 0xFFF0) != SC_CLOSE) break;
      if (!checkingPassword) PostMessageA(window, SSM_ENDREQUEST, 0, 0);
      return 0;
    default:
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

int VerifyPassword(HWND window) {
  HKEY key;
  if (RegOpenKeyA(HKEY_CURRENT_USER, "Control Panel\\Desktop", &key) != ERROR_SUCCESS) return 1;
  BYTE value[4] = {0, 0, 0, 0};
  DWORD size = sizeof(value);
  LONG status = RegQueryValueExA(key, "ScreenSaveUsePassword", nullptr, nullptr, value, &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return 1;
  DWORD use = DWORD(value[0]) | (DWORD(value[1]) << 8) | (DWORD(value[2]) << 16) | (DWORD(value[3]) << 24);
  if (use == 0) return 1;
  HMODULE library = LoadLibraryA("PASSWORD.CPL");
  if (!library) return 1;
  typedef BOOL(WINAPI * VerifyProc)(HWND);
  auto verify = reinterpret_cast<VerifyProc>(
      reinterpret_cast<void *>(GetProcAddress(library, "VerifyScreenSavePwd")));
  if (!verify) {
    FreeLibrary(library);
    return 1;
  }
  int result = verify(window) ? 1 : 0;
  FreeLibrary(library);
  return result;
}

// Takes the next pending mouse message of 'window', else its next keyboard
// message, else (with more than one monitor) the cover window's next mouse
// message; false when there is none.
static bool TakePendingInput(HWND window, MSG *msg) {
  return PeekMessageA(msg, window, kMouseFirst, kMouseLast, PM_REMOVE) ||
         PeekMessageA(msg, window, kKeyFirst, kKeyLast, PM_REMOVE) ||
         (hCoverWindow && PeekMessageA(msg, hCoverWindow, kMouseFirst, kMouseLast, PM_REMOVE));
}

int CheckForAbort(HWND window) {
  int flag = 0;
  MSG msg;
  while (TakePendingInput(window, &msg)) {
    if (msg.message == WM_MOUSEMOVE) {
      if (!AnchorTaken(abortAnchor)) {
        TakeCursorPosition(&abortAnchor);
        continue;
      }
      if (CursorMovedFrom(abortAnchor)) {
        flag = 1;
        break;
      }
    } else if (msg.message == WM_KEYDOWN || msg.message == WM_KEYUP) {
      flag = 1;
    }
    if (!IsWindow(window) || !IsWindow(hMainWindow)) {
      flag = 1;
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  if (flag) PostMessageA(window, SSM_ENDREQUEST, 0, 0);
  return flag;
}
