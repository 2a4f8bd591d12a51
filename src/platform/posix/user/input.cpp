// Mouse and keyboard input: routing input events from the display backend
// (or the test API) to the window under the cursor or with the focus, the
// cursor position and key states (GetCursorPos, SetCursorPos, GetKeyState,
// GetAsyncKeyState), TranslateMessage and the characters an input method
// composed (WM_UNICHAR).
#include <atomic>
#include <cctype>

#include "platform/posix/user/input.h"
#include "platform/posix/user/queue.h"

#ifndef HTCLIENT
#define HTCLIENT 1
#endif

namespace {

struct InputState {
  std::atomic<int> x{0}, y{0};
  std::atomic<uint8_t> async[256];  // bit 0x80: down now (as the events arrive)
  uint8_t synced[256];              // as of the messages taken from the queue; 0x01 toggles
};

InputState &Input() {
  static InputState *state = [] {
    auto *s = new InputState;
    for (auto &k : s->async) k = 0;
    for (auto &k : s->synced) k = 0;
    return s;
  }();
  return *state;
}

bool ContainsPoint(const RECT &r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// The deepest visible window under a screen point, topmost first.
UserWindow *WindowAt(const std::vector<uint32_t> &list, int x, int y) {
  for (uint32_t h : list) {
    UserWindow *w = UserWindowOf(HandleFromValue<HWND>(h));
    if (!w || !(w->style & WS_VISIBLE) || (w->style & WS_DISABLED)) continue;
    if (!ContainsPoint(UserScreenRect(w), x, y)) continue;
    UserWindow *child = WindowAt(w->children, x, y);
    return child ? child : w;
  }
  return nullptr;
}

WPARAM MouseKeys() {
  InputState &s = Input();
  WPARAM keys = 0;
  if (s.async[VK_LBUTTON] & 0x80) keys |= MK_LBUTTON;
  if (s.async[VK_RBUTTON] & 0x80) keys |= MK_RBUTTON;
  if (s.async[VK_MBUTTON] & 0x80) keys |= MK_MBUTTON;
  if (s.async[VK_SHIFT] & 0x80) keys |= MK_SHIFT;
  if (s.async[VK_CONTROL] & 0x80) keys |= MK_CONTROL;
  return keys;
}

void NoteButton(UINT message) {
  InputState &s = Input();
  switch (message) {
    case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: s.async[VK_LBUTTON] = 0x80; break;
    case WM_LBUTTONUP: s.async[VK_LBUTTON] = 0; break;
    case WM_RBUTTONDOWN: case WM_RBUTTONDBLCLK: s.async[VK_RBUTTON] = 0x80; break;
    case WM_RBUTTONUP: s.async[VK_RBUTTON] = 0; break;
    case WM_MBUTTONDOWN: case WM_MBUTTONDBLCLK: s.async[VK_MBUTTON] = 0x80; break;
    case WM_MBUTTONUP: s.async[VK_MBUTTON] = 0; break;
    default: break;
  }
}

// The US layout's characters of the punctuation keys: {key, plain, shifted}.
struct KeyChars {
  UINT vk;
  char plain, shifted;
};
const KeyChars kPunctuation[] = {
    {VK_OEM_1, ';', ':'},     {VK_OEM_PLUS, '=', '+'},  {VK_OEM_COMMA, ',', '<'}, {VK_OEM_MINUS, '-', '_'},
    {VK_OEM_PERIOD, '.', '>'}, {VK_OEM_2, '/', '?'},    {VK_OEM_3, '`', '~'},     {VK_OEM_4, '[', '{'},
    {VK_OEM_5, '\\', '|'},    {VK_OEM_6, ']', '}'},     {VK_OEM_7, '\'', '"'},    {VK_OEM_102, '\\', '|'},
    {VK_SPACE, ' ', ' '},     {VK_MULTIPLY, '*', '*'},  {VK_ADD, '+', '+'},       {VK_SUBTRACT, '-', '-'},
    {VK_DECIMAL, '.', '.'},   {VK_DIVIDE, '/', '/'},
};

// The characters every layout gives a key (Ctrl+letter aside): 0 for none.
char ControlCharOfKey(UINT vk) {
  switch (vk) {
    case VK_RETURN: return '\r';
    case VK_BACK: return '\b';
    case VK_TAB: return '\t';
    case VK_ESCAPE: return 0x1b;
    default: return 0;
  }
}

// US keyboard characters of a virtual key (0: none).
char CharOfKey(UINT vk, bool shift) {
  static const char kShiftedDigits[] = ")!@#$%^&*(";
  if (vk >= 'A' && vk <= 'Z') {
    bool caps = (Input().synced[VK_CAPITAL] & 1) != 0;
    return static_cast<char>((shift != caps) ? vk : std::tolower(static_cast<int>(vk)));
  }
  if (vk >= '0' && vk <= '9') return shift ? kShiftedDigits[vk - '0'] : static_cast<char>(vk);
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return static_cast<char>('0' + (vk - VK_NUMPAD0));
  for (const KeyChars &k : kPunctuation)
    if (k.vk == vk) return shift ? k.shifted : k.plain;
  return ControlCharOfKey(vk);
}

// The side-neutral key of a left or right Shift, Ctrl or Alt (0: none).
UINT NeutralKeyOf(UINT vk) {
  switch (vk) {
    case VK_LSHIFT: case VK_RSHIFT: return VK_SHIFT;
    case VK_LCONTROL: case VK_RCONTROL: return VK_CONTROL;
    case VK_LMENU: case VK_RMENU: return VK_MENU;
    default: return 0;
  }
}

// The scan code and extended-key bits of a key message's lParam for a
// left or right modifier (0 for other keys).
DWORD SideBitsOf(UINT sided) {
  switch (sided) {
    case VK_LSHIFT: return 0x2Au << 16;
    case VK_RSHIFT: return 0x36u << 16;
    case VK_LCONTROL: return 0x1Du << 16;
    case VK_RCONTROL: return 0x1Du << 16 | 1u << 24;
    case VK_LMENU: return 0x38u << 16;
    case VK_RMENU: return 0x38u << 16 | 1u << 24;
    default: return 0;
  }
}

// The left or right key of a modifier's message, read from its lParam (0:
// the message names no side).
UINT SidedKeyOf(UINT vk, LPARAM lParam) {
  DWORD scan = (static_cast<DWORD>(lParam) >> 16) & 0xFF;
  bool extended = (static_cast<DWORD>(lParam) >> 24) & 1;
  if (vk == VK_SHIFT && scan == 0x2A) return VK_LSHIFT;
  if (vk == VK_SHIFT && scan == 0x36) return VK_RSHIFT;
  if (vk == VK_CONTROL && scan == 0x1D) return extended ? VK_RCONTROL : VK_LCONTROL;
  if (vk == VK_MENU && scan == 0x38) return extended ? VK_RMENU : VK_LMENU;
  return 0;
}

// The other side's key of a left or right modifier (they pair as 0xA0/0xA1 ...).
UINT OtherSideOf(UINT sided) { return sided ^ 1u; }

// A key message taken: 'vk''s state follows it (down, and its toggle).
void SyncKey(uint8_t *synced, UINT vk, bool down) {
  if (down) {
    if (!(synced[vk] & 0x80)) synced[vk] ^= 1;
    synced[vk] |= 0x80;
  } else {
    synced[vk] &= 1;
  }
}

// Set by a display whose input method reports the characters of keys.
bool charactersComposed = false;

}  // namespace

// A mouse event at a screen point: the cursor moves there and the message
// goes to the window under it, with client coordinates in lParam.
void UserInputMouse(UINT message, int x, int y) {
  InputState &s = Input();
  s.x = x;
  s.y = y;
  NoteButton(message);
  UserWindow *target = WindowAt(User().topLevel, x, y);
  if (!target) return;
  POINT o = UserClientOrigin(target);
  MSG m{};
  m.hwnd = UserHandleOf(target);
  m.message = message;
  m.wParam = MouseKeys();
  m.lParam = MAKELONG(static_cast<SHORT>(x - o.x), static_cast<SHORT>(y - o.y));
  m.time = GetTickCount();
  m.pt = POINT{x, y};
  UserQueueInput(target, m);
}

// A key going down or up; it goes to the focus window, else the active one.
// With Alt held (or for F10) it is a WM_SYSKEYDOWN/WM_SYSKEYUP.
void UserInputKey(UINT vk, bool down) {
  InputState &s = Input();
  vk &= 0xFF;
  bool wasDown = (s.async[vk] & 0x80) != 0;
  s.async[vk] = down ? 0x80 : 0;
  DWORD sideBits = SideBitsOf(vk);
  if (UINT neutral = NeutralKeyOf(vk)) {
    s.async[neutral] = down || (s.async[OtherSideOf(vk)] & 0x80) ? 0x80 : 0;
    vk = neutral;
  }
  UserState &u = User();
  UserWindow *target = UserWindowOf(HandleFromValue<HWND>(u.focus ? u.focus : u.active));
  if (!target) return;
  bool alt = (s.async[VK_MENU] & 0x80) != 0;
  bool sys = alt || vk == VK_F10;
  MSG m{};
  m.hwnd = UserHandleOf(target);
  m.message = sys ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
  m.wParam = vk;
  DWORD flags = 1 | sideBits;  // repeat count
  if (alt) flags |= 1u << 29;
  if (wasDown) flags |= 1u << 30;
  if (!down) flags |= 1u << 31 | 1u << 30;
  m.lParam = static_cast<LPARAM>(static_cast<LONG>(flags));
  m.time = GetTickCount();
  m.pt = POINT{s.x, s.y};
  UserQueueInput(target, m);
}

// A character the display's input method composed: WM_UNICHAR with its
// code point to the focus window, else the active one, in input order.
void UserInputChar(uint32_t codePoint) {
  InputState &s = Input();
  UserState &u = User();
  UserWindow *target = UserWindowOf(HandleFromValue<HWND>(u.focus ? u.focus : u.active));
  if (!target || codePoint == UNICODE_NOCHAR) return;
  MSG m{};
  m.hwnd = UserHandleOf(target);
  m.message = WM_UNICHAR;
  m.wParam = codePoint;
  m.lParam = 1;  // repeat count
  m.time = GetTickCount();
  m.pt = POINT{s.x, s.y};
  UserQueueInput(target, m);
}

void UserInputCloseRequest() {
  if (HWND w = GetForegroundWindow()) PostMessageA(w, WM_SYSCOMMAND, SC_CLOSE, 0);
  else PostQuitMessage(0);
}

// A message was taken from the queue: key states follow it, and the window
// under a mouse message is asked for its cursor.
void UserNoteMessageTaken(const MSG &m) {
  InputState &s = Input();
  UINT vk = static_cast<UINT>(m.wParam & 0xFF);
  switch (m.message) {
    case WM_KEYDOWN: case WM_SYSKEYDOWN:
    case WM_KEYUP: case WM_SYSKEYUP: {
      bool down = m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN;
      UINT sided = SidedKeyOf(vk, m.lParam);
      if (sided) SyncKey(s.synced, sided, down);
      // The neutral key stays down while the other side is.
      SyncKey(s.synced, vk, down || (sided && (s.synced[OtherSideOf(sided)] & 0x80)));
      break;
    }
    default:
      if (m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST && IsWindow(m.hwnd))
        SendMessageA(m.hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(m.hwnd), MAKELONG(HTCLIENT, m.message));
      break;
  }
}

BOOL GetCursorPos(LPPOINT lpPoint) {
  if (!lpPoint) return FALSE;
  lpPoint->x = Input().x;
  lpPoint->y = Input().y;
  return TRUE;
}

BOOL SetCursorPos(int X, int Y) {
  Input().x = X;
  Input().y = Y;
  return TRUE;
}

short GetKeyState(int nVirtKey) {
  uint8_t k = Input().synced[nVirtKey & 0xFF];
  return static_cast<short>(((k & 0x80) ? 0x8000 : 0) | (k & 1));
}

short GetAsyncKeyState(int vKey) { return (Input().async[vKey & 0xFF] & 0x80) ? static_cast<short>(0x8000) : 0; }

// Puts WM_CHAR (WM_SYSCHAR) for a key-down with a character at the head of
// the queue, so that the next retrieval returns it. With a display that
// composes characters (UserSetCharactersComposed) only the keys no input
// method reports get one here: Return, Backspace, Tab, Escape and
// Ctrl+letter; the others come as WM_UNICHAR of their own. Ctrl+Alt (AltGr)
// makes none.
BOOL TranslateMessage(const MSG *lpMsg) {
  if (!lpMsg) return FALSE;
  UINT msg = lpMsg->message;
  if (msg != WM_KEYDOWN && msg != WM_SYSKEYDOWN) return msg == WM_KEYUP || msg == WM_SYSKEYUP;
  UINT vk = static_cast<UINT>(lpMsg->wParam);
  bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
  bool control = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
  bool alt = (GetKeyState(VK_MENU) & 0x8000) != 0;
  char c = charactersComposed ? ControlCharOfKey(vk) : CharOfKey(vk, shift);
  if (control && vk >= 'A' && vk <= 'Z') c = static_cast<char>(vk - 'A' + 1);
  if (control && alt) c = 0;  // the US layout has nothing there; AltGr's characters come composed
  if (c == 0) return TRUE;
  UserQueue *q = UserCurrentQueue();
  MSG m = *lpMsg;
  m.message = msg == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
  m.wParam = static_cast<unsigned char>(c);
  std::lock_guard<std::mutex> guard(q->lock);
  q->posted.push_front(m);
  return TRUE;
}

void UserSetCharactersComposed(bool on) { charactersComposed = on; }

void UserResetInput() {
  InputState &s = Input();
  charactersComposed = false;
  for (auto &k : s.async) k = 0;
  for (auto &k : s.synced) k = 0;
  s.x = 0;
  s.y = 0;
}
