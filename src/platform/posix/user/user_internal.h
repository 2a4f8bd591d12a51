// Internals shared by the window manager files: the window and class records,
// the process-wide window state and the hooks between the files.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/posix/api/kernel.h"
#include "platform/posix/api/user.h"
#include "platform/posix/kernel/handles.h"

struct UserQueue;

struct UserClass {
  std::string name;
  WNDCLASSA wc;  // lpszClassName/lpszMenuName point into our own storage
  ATOM atom;
  bool system;   // predefined (LISTBOX): never unregistered
  int windows;   // live windows of this class
};

struct UserWindow {
  uint32_t handle;
  UserClass *cls;
  WNDPROC proc;
  DWORD style;
  DWORD exStyle;
  uint32_t parent;  // WS_CHILD: the parent; otherwise the owner (0 = none)
  std::vector<uint32_t> children;  // in z-order, topmost first
  RECT rect;        // window rectangle; children: in the parent's client coordinates
  LONG id;          // GWL_ID (child windows)
  LONG userData;    // GWL_USERDATA
  HINSTANCE instance;
  std::string text;
  std::u16string wideText;     // set by SetWindowTextW: 'text' is then its cp1252 form
  std::vector<uint8_t> extra;  // cbWndExtra bytes
  UserQueue *queue;            // the queue of the creating thread
  bool destroying;
  // Painting: the update region is kept as its bounding rectangle (client coordinates).
  bool hasUpdate;
  bool eraseNeeded;
  RECT update;
  // Control state (the list box) and how to free it when the window goes.
  void *control;
  void (*freeControl)(void *);
};

// Classes (classes.cpp): lookup by name or atom, and removal of every
// registered class that has no windows (test reset).
UserClass *UserFindClass(LPCSTR name);
void UserResetClasses();

// Process-wide window manager state (single GUI thread in practice; 'lock'
// guards freeing windows against PostMessageA from other threads).
struct UserState {
  std::mutex lock;
  std::vector<uint32_t> topLevel;  // z-order, topmost first
  uint32_t active = 0;
  uint32_t foreground = 0;
  uint32_t focus = 0;
};
UserState &User();
// The sibling list a window is in (its parent's children or the top level).
std::vector<uint32_t> &UserSiblingsOf(const UserWindow *w);
// Wide window texts (widetext.cpp), carried by two messages of the layer's
// own that DefWindowProcA and the edit control answer:
//   KVA_WM_SETTEXTW: lParam a NUL-terminated UTF-16 text; the byte text
//     becomes UserWideShadow of it. TRUE.
//   KVA_WM_GETTEXTW: wParam the room in units (NUL included), lParam the
//     buffer (null: only the length); the units copied, or -1 when the
//     window keeps no wide text.
constexpr UINT KVA_WM_SETTEXTW = 0x03F0;
constexpr UINT KVA_WM_GETTEXTW = 0x03F1;
// The byte form of a wide text: one cp1252 byte per UTF-16 unit ('?' when
// cp1252 lacks it), so that both have their line breaks at the same places.
std::string UserWideShadow(const std::u16string &wide);
// Copies 'wide' into the buffer of a KVA_WM_GETTEXTW message.
LRESULT UserCopyWideText(const std::u16string &wide, WPARAM room, LPARAM buffer);
// The wide text the window keeps, false when it keeps none.
bool UserWindowWideText(HWND window, std::u16string *out);
bool UserDefaultTextMessage(UserWindow *w, UINT message, WPARAM wParam, LPARAM lParam, LRESULT *result);
void UserResetWindows();

// The window record of a live window handle, null for anything else.
UserWindow *UserWindowOf(HWND window);
inline HWND UserHandleOf(const UserWindow *w) { return HandleFromValue<HWND>(w->handle); }

// The predefined list box class (listbox.cpp).
LRESULT ListBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Window geometry helpers (window.cpp): the client rectangle in the window's
// own coordinates and the window's and client's origins on the screen.
RECT UserClientRect(const UserWindow *w);
POINT UserClientOrigin(const UserWindow *w);
RECT UserScreenRect(const UserWindow *w);
// Visible with every parent.
bool UserReallyVisible(const UserWindow *w);

// Message queue hooks (message.cpp).
UserQueue *UserCurrentQueue();
void UserForgetWindow(UserWindow *w);  // drops the timers of a dying window (timer.cpp)
void UserWakeQueue(UserQueue *q);
// The primary monitor's size for GetSystemMetrics; 0, 0: the whole screen (system.cpp).
void UserSetPrimaryMonitor(int width, int height);

// Painting hooks (paint.cpp): invalidates the part of the screen rectangle 'r'
// that each visible window other than 'except' covers.
void UserInvalidateScreenArea(const RECT &r, uint32_t except);
void UserInvalidateClient(UserWindow *w, const RECT *clientRect, bool erase);

// Activation (window.cpp): makes a top-level window the active/foreground one.
void UserActivate(HWND window, bool sendMessages);

// Stand-in parents for foreign window handles (standin.cpp): whether a value
// is of the foreign form; the stand-in's rectangle (false: not foreign); the
// stand-in itself, made on first use (null: not foreign or not made); and
// the hook FreeWindow calls when a child of 'parent' has gone.
bool UserIsForeignWindow(HWND window);
bool UserStandInRect(HWND foreign, RECT *rect);
HWND UserStandInFor(HWND foreign);
void UserStandInChildGone(uint32_t parent);
