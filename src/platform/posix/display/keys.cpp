// The keyboard's translation into virtual keys: one table of SDL scan codes
// (the key's position, named after the US layout), the keys named by their
// character, and the ASCII characters' US keys, shared by the SDL key events
// and the X keysyms SDL lets through.
#include "platform/posix/display/keys.h"

#include <SDL.h>
#include <X11/keysym.h>

namespace {

struct ScancodeKey {
  SDL_Scancode scancode;
  UINT vk;
};

const ScancodeKey kScancodes[] = {
    {SDL_SCANCODE_RETURN, VK_RETURN}, {SDL_SCANCODE_ESCAPE, VK_ESCAPE}, {SDL_SCANCODE_BACKSPACE, VK_BACK},
    {SDL_SCANCODE_TAB, VK_TAB}, {SDL_SCANCODE_SPACE, VK_SPACE}, {SDL_SCANCODE_MINUS, VK_OEM_MINUS},
    {SDL_SCANCODE_EQUALS, VK_OEM_PLUS}, {SDL_SCANCODE_LEFTBRACKET, VK_OEM_4}, {SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6},
    {SDL_SCANCODE_BACKSLASH, VK_OEM_5}, {SDL_SCANCODE_NONUSHASH, VK_OEM_5}, {SDL_SCANCODE_SEMICOLON, VK_OEM_1},
    {SDL_SCANCODE_APOSTROPHE, VK_OEM_7}, {SDL_SCANCODE_GRAVE, VK_OEM_3}, {SDL_SCANCODE_COMMA, VK_OEM_COMMA},
    {SDL_SCANCODE_PERIOD, VK_OEM_PERIOD}, {SDL_SCANCODE_SLASH, VK_OEM_2}, {SDL_SCANCODE_CAPSLOCK, VK_CAPITAL},
    {SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT}, {SDL_SCANCODE_SYSREQ, VK_SNAPSHOT}, {SDL_SCANCODE_SCROLLLOCK, VK_SCROLL},
    {SDL_SCANCODE_PAUSE, VK_PAUSE}, {SDL_SCANCODE_INSERT, VK_INSERT}, {SDL_SCANCODE_HOME, VK_HOME},
    {SDL_SCANCODE_PAGEUP, VK_PRIOR}, {SDL_SCANCODE_DELETE, VK_DELETE}, {SDL_SCANCODE_END, VK_END},
    {SDL_SCANCODE_PAGEDOWN, VK_NEXT}, {SDL_SCANCODE_RIGHT, VK_RIGHT}, {SDL_SCANCODE_LEFT, VK_LEFT},
    {SDL_SCANCODE_DOWN, VK_DOWN}, {SDL_SCANCODE_UP, VK_UP}, {SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK},
    {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE}, {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY}, {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT},
    {SDL_SCANCODE_KP_PLUS, VK_ADD}, {SDL_SCANCODE_KP_ENTER, VK_RETURN}, {SDL_SCANCODE_KP_0, VK_NUMPAD0},
    {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL}, {SDL_SCANCODE_KP_COMMA, VK_SEPARATOR}, {SDL_SCANCODE_KP_EQUALS, VK_OEM_PLUS},
    {SDL_SCANCODE_NONUSBACKSLASH, VK_OEM_102}, {SDL_SCANCODE_INTERNATIONAL1, VK_OEM_102},
    {SDL_SCANCODE_INTERNATIONAL3, VK_OEM_5}, {SDL_SCANCODE_APPLICATION, VK_APPS}, {SDL_SCANCODE_MENU, VK_APPS},
    {SDL_SCANCODE_EXECUTE, VK_EXECUTE}, {SDL_SCANCODE_HELP, VK_HELP}, {SDL_SCANCODE_SELECT, VK_SELECT},
    {SDL_SCANCODE_CLEAR, VK_CLEAR}, {SDL_SCANCODE_LANG1, VK_KANA}, {SDL_SCANCODE_INTERNATIONAL4, VK_CONVERT},
    {SDL_SCANCODE_INTERNATIONAL5, VK_NONCONVERT}, {SDL_SCANCODE_MUTE, VK_VOLUME_MUTE},
    {SDL_SCANCODE_VOLUMEUP, VK_VOLUME_UP}, {SDL_SCANCODE_VOLUMEDOWN, VK_VOLUME_DOWN},
    {SDL_SCANCODE_LCTRL, VK_LCONTROL}, {SDL_SCANCODE_RCTRL, VK_RCONTROL}, {SDL_SCANCODE_LSHIFT, VK_LSHIFT},
    {SDL_SCANCODE_RSHIFT, VK_RSHIFT}, {SDL_SCANCODE_LALT, VK_LMENU}, {SDL_SCANCODE_RALT, VK_RMENU},
    {SDL_SCANCODE_MODE, VK_RMENU}, {SDL_SCANCODE_LGUI, VK_LWIN}, {SDL_SCANCODE_RGUI, VK_RWIN},
    {SDL_SCANCODE_AUDIONEXT, VK_MEDIA_NEXT_TRACK}, {SDL_SCANCODE_AUDIOPREV, VK_MEDIA_PREV_TRACK},
    {SDL_SCANCODE_AUDIOSTOP, VK_MEDIA_STOP}, {SDL_SCANCODE_AUDIOPLAY, VK_MEDIA_PLAY_PAUSE},
    {SDL_SCANCODE_AUDIOMUTE, VK_VOLUME_MUTE}, {SDL_SCANCODE_MEDIASELECT, VK_LAUNCH_MEDIA_SELECT},
    {SDL_SCANCODE_WWW, VK_BROWSER_HOME}, {SDL_SCANCODE_MAIL, VK_LAUNCH_MAIL},
    {SDL_SCANCODE_CALCULATOR, VK_LAUNCH_APP2}, {SDL_SCANCODE_COMPUTER, VK_LAUNCH_APP1},
    {SDL_SCANCODE_AC_SEARCH, VK_BROWSER_SEARCH}, {SDL_SCANCODE_AC_HOME, VK_BROWSER_HOME},
    {SDL_SCANCODE_AC_BACK, VK_BROWSER_BACK}, {SDL_SCANCODE_AC_FORWARD, VK_BROWSER_FORWARD},
    {SDL_SCANCODE_AC_STOP, VK_BROWSER_STOP}, {SDL_SCANCODE_AC_REFRESH, VK_BROWSER_REFRESH},
    {SDL_SCANCODE_AC_BOOKMARKS, VK_BROWSER_FAVORITES}, {SDL_SCANCODE_SLEEP, VK_SLEEP},
};

// The US key of a printable ASCII character other than a letter (0: none).
UINT VirtualKeyOfAscii(uint32_t c) {
  static const char *const kKeys[] = {
      /* VK_OEM_1 */ ";:", /* VK_OEM_PLUS */ "=+", /* VK_OEM_COMMA */ ",<", /* VK_OEM_MINUS */ "-_",
      /* VK_OEM_PERIOD */ ".>", /* VK_OEM_2 */ "/?", /* VK_OEM_3 */ "`~", /* VK_OEM_4 */ "[{",
      /* VK_OEM_5 */ "\\|", /* VK_OEM_6 */ "]}", /* VK_OEM_7 */ "'\""};
  static const UINT kVks[] = {VK_OEM_1, VK_OEM_PLUS, VK_OEM_COMMA, VK_OEM_MINUS, VK_OEM_PERIOD, VK_OEM_2,
                              VK_OEM_3, VK_OEM_4,    VK_OEM_5,     VK_OEM_6,     VK_OEM_7};
  static const char kShiftedDigits[] = ")!@#$%^&*(";
  if (c >= '0' && c <= '9') return c;
  if (c == ' ') return VK_SPACE;
  for (int d = 0; d < 10; ++d)
    if (static_cast<uint32_t>(kShiftedDigits[d]) == c) return static_cast<UINT>('0' + d);
  for (size_t i = 0; i < sizeof kVks / sizeof kVks[0]; ++i)
    if (static_cast<uint32_t>(kKeys[i][0]) == c || static_cast<uint32_t>(kKeys[i][1]) == c) return kVks[i];
  return 0;
}

// The keys Windows names by the character the layout puts on them, wherever
// the key is: plus, comma, minus and period (0 for any other key code).
UINT VirtualKeyOfLayoutPunctuation(int32_t keycode) {
  switch (keycode) {
    case '+': return VK_OEM_PLUS;
    case ',': return VK_OEM_COMMA;
    case '-': return VK_OEM_MINUS;
    case '.': return VK_OEM_PERIOD;
    default: return 0;
  }
}

UINT VirtualKeyOfScancode(int scancode) {
  if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) return static_cast<UINT>('A' + (scancode - SDL_SCANCODE_A));
  if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) return static_cast<UINT>('1' + (scancode - SDL_SCANCODE_1));
  if (scancode == SDL_SCANCODE_0) return '0';
  if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) return static_cast<UINT>(VK_F1 + (scancode - SDL_SCANCODE_F1));
  if (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F24) return static_cast<UINT>(VK_F13 + (scancode - SDL_SCANCODE_F13));
  if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9) return static_cast<UINT>(VK_NUMPAD1 + (scancode - SDL_SCANCODE_KP_1));
  for (const ScancodeKey &k : kScancodes)
    if (k.scancode == scancode) return k.vk;
  return kKvaVkUnassigned;
}

}  // namespace

UINT KvaVirtualKeyOfSdlKey(int32_t keycode, int scancode) {
  if (scancode == SDL_SCANCODE_UNKNOWN) {  // an event without a position: the key code's own
    scancode = (keycode & SDLK_SCANCODE_MASK) ? (keycode & ~SDLK_SCANCODE_MASK) : SDL_GetScancodeFromKey(keycode);
  }
  if (keycode >= SDLK_a && keycode <= SDLK_z) return static_cast<UINT>('A' + (keycode - SDLK_a));
  if (UINT vk = VirtualKeyOfLayoutPunctuation(keycode)) return vk;
  bool onLetter = scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z;
  // A punctuation key the layout moved onto a letter (AZERTY's comma) is
  // that punctuation's key; digit positions stay digits (AZERTY's é is 2).
  if (onLetter && keycode > ' ' && keycode < 0x7F)
    if (UINT vk = VirtualKeyOfAscii(static_cast<uint32_t>(keycode))) return vk;
  return VirtualKeyOfScancode(scancode);
}

bool KvaKeyIsAltGr(unsigned long keysym) { return keysym == XK_ISO_Level3_Shift || keysym == XK_Mode_switch; }

UINT KvaVirtualKeyOfKeysym(unsigned long k) {
  if (k >= XK_a && k <= XK_z) return static_cast<UINT>('A' + (k - XK_a));
  if (k >= XK_A && k <= XK_Z) return static_cast<UINT>(k);
  if (k > ' ' && k < 0x7F)
    if (UINT vk = VirtualKeyOfAscii(static_cast<uint32_t>(k))) return vk;
  if (k >= XK_F1 && k <= XK_F24) return static_cast<UINT>(VK_F1 + (k - XK_F1));
  if (k >= XK_KP_0 && k <= XK_KP_9) return static_cast<UINT>(VK_NUMPAD0 + (k - XK_KP_0));
  struct { unsigned long keysym; UINT vk; } const kOthers[] = {
      {XK_space, VK_SPACE}, {XK_Return, VK_RETURN}, {XK_KP_Enter, VK_RETURN}, {XK_Escape, VK_ESCAPE},
      {XK_BackSpace, VK_BACK}, {XK_Tab, VK_TAB}, {XK_ISO_Left_Tab, VK_TAB}, {XK_Shift_L, VK_LSHIFT},
      {XK_Shift_R, VK_RSHIFT}, {XK_Control_L, VK_LCONTROL}, {XK_Control_R, VK_RCONTROL}, {XK_Alt_L, VK_LMENU},
      {XK_Alt_R, VK_RMENU}, {XK_ISO_Level3_Shift, VK_RMENU}, {XK_Mode_switch, VK_RMENU}, {XK_Super_L, VK_LWIN},
      {XK_Super_R, VK_RWIN}, {XK_Meta_L, VK_LWIN}, {XK_Meta_R, VK_RWIN}, {XK_Menu, VK_APPS},
      {XK_Print, VK_SNAPSHOT}, {XK_Scroll_Lock, VK_SCROLL}, {XK_Num_Lock, VK_NUMLOCK}, {XK_Caps_Lock, VK_CAPITAL},
      {XK_Pause, VK_PAUSE}, {XK_Insert, VK_INSERT}, {XK_Delete, VK_DELETE}, {XK_Home, VK_HOME}, {XK_End, VK_END},
      {XK_Prior, VK_PRIOR}, {XK_Next, VK_NEXT}, {XK_Left, VK_LEFT}, {XK_Right, VK_RIGHT}, {XK_Up, VK_UP},
      {XK_Down, VK_DOWN}, {XK_KP_Multiply, VK_MULTIPLY}, {XK_KP_Add, VK_ADD}, {XK_KP_Subtract, VK_SUBTRACT},
      {XK_KP_Decimal, VK_DECIMAL}, {XK_KP_Divide, VK_DIVIDE}, {XK_KP_Separator, VK_SEPARATOR},
  };
  for (const auto &o : kOthers)
    if (o.keysym == k) return o.vk;
  return kKvaVkUnassigned;
}
