// Stand-in parents for child windows of foreign windows (CreateWindowExA and
// GetWindowRect with a parent handle this window manager cannot know).
//
// A preview is started with the decimal handle of a window of the program
// that shows it ("/p 1234"). Here no other program's window can be a parent,
// so a handle value of a form our handle table never issues (nonzero, with a
// generation field of 0: below 2^20, as numbers typed on a command line and
// Win32 window handles are) stands for a foreign window. GetWindowRect of
// such a value reports the rectangle of its stand-in: 152 x 112 pixels, the
// classic preview size, centred on the screen. The first WS_CHILD window
// created with that value as parent makes the stand-in: a visible,
// frameless, black pop-up there (on the SDL window or the headless screen,
// wherever the display is) that becomes the child's parent. The stand-in is
// destroyed when its last child goes; closing it (as closing the SDL window
// does to the foreground window) destroys the children with it. Every other
// invalid handle, stale handles of our own windows included, still fails as
// on Win32.
#include <utility>
#include <vector>

#include "platform/posix/api/gdi.h"
#include "platform/posix/display/screen.h"
#include "platform/posix/user/user_internal.h"

namespace {

constexpr int kStandInWidth = 152;
constexpr int kStandInHeight = 112;
const char kStandInClass[] = "KvaPreviewStandIn";

// Foreign handle values and their stand-ins (handle values), while they live.
std::vector<std::pair<uint32_t, uint32_t>> &StandIns() {
  static auto *list = new std::vector<std::pair<uint32_t, uint32_t>>;
  return *list;
}

// Forgets the stand-ins that have been destroyed.
void DropDeadStandIns() {
  auto &list = StandIns();
  for (size_t i = list.size(); i-- > 0;) {
    if (!UserWindowOf(HandleFromValue<HWND>(list[i].second)))
      list.erase(list.begin() + static_cast<ptrdiff_t>(i));
  }
}

HWND LiveStandInOf(uint32_t foreign) {
  DropDeadStandIns();
  for (const auto &e : StandIns())
    if (e.first == foreign) return HandleFromValue<HWND>(e.second);
  return nullptr;
}

RECT StandInPlace() {
  KvaScreen *screen = KvaScreenGet();
  int x = (screen->width - kStandInWidth) / 2;
  int y = (screen->height - kStandInHeight) / 2;
  return RECT{x, y, x + kStandInWidth, y + kStandInHeight};
}

// The stand-in class, registered again after a test reset removed it.
bool HaveStandInClass() {
  if (UserFindClass(kStandInClass)) return true;
  WNDCLASSA wc = {};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = kStandInClass;
  return RegisterClassA(&wc) != 0;
}

}  // namespace

bool UserIsForeignWindow(HWND window) {
  uint32_t value = HandleValue(window);
  return value != 0 && (value >> kHandleSlotBits) == 0;
}

bool UserStandInRect(HWND foreign, RECT *rect) {
  if (!UserIsForeignWindow(foreign)) return false;
  HWND standIn = LiveStandInOf(HandleValue(foreign));
  UserWindow *w = UserWindowOf(standIn);
  *rect = w ? UserScreenRect(w) : StandInPlace();
  return true;
}

// The stand-in of a foreign handle value, made (shown and activated) when it
// has none yet; null when the value is not foreign or the window cannot be made.
HWND UserStandInFor(HWND foreign) {
  if (!UserIsForeignWindow(foreign)) return nullptr;
  if (HWND existing = LiveStandInOf(HandleValue(foreign))) return existing;
  if (!HaveStandInClass()) return nullptr;
  RECT r = StandInPlace();
  HWND standIn = CreateWindowExA(0, kStandInClass, "Preview", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, r.left,
                                 r.top, r.right - r.left, r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
  if (standIn) StandIns().emplace_back(HandleValue(foreign), HandleValue(standIn));
  return standIn;
}

void UserStandInChildGone(uint32_t parent) {
  for (const auto &e : StandIns()) {
    if (e.second != parent) continue;
    UserWindow *w = UserWindowOf(HandleFromValue<HWND>(parent));
    if (w && !w->destroying && w->children.empty()) DestroyWindow(HandleFromValue<HWND>(parent));
    return;
  }
}
