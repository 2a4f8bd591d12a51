// The keyboard on a real X display through the SDL backend (skipped without
// one, or without xdotool): passwords typed with the US, German and French
// layouts reach the check in UTF-8; the lock holds the keyboard until the
// right password, or says it cannot; and the table of keys (no display).
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/posix/display/display.h"
#include "platform/posix/display/keys.h"
#include "platform/user_fixture.h"

#include <X11/Xlib.h>  // last: its macros (None, Bool) clash with the headers above
#include <X11/keysym.h>

namespace {

TEST(KeyTranslation, EverySdlKeyAndKeysymHasItsVirtualKey) {
  struct SdlCase {
    int32_t keycode;
    SDL_Scancode scancode;
    UINT vk;
  } sdlCases[] = {
      {SDLK_a, SDL_SCANCODE_A, 'A'},
      {SDLK_z, SDL_SCANCODE_Y, 'Z'},  // German: the letter, not the position
      {SDLK_a, SDL_SCANCODE_Q, 'A'},  // French
      {SDLK_COMMA, SDL_SCANCODE_M, VK_OEM_COMMA},  // French: punctuation on a letter's place
      {'&', SDL_SCANCODE_1, '1'},  // French digits row
      {0xFC, SDL_SCANCODE_LEFTBRACKET, VK_OEM_4},  // German ü: by its place
      {'+', SDL_SCANCODE_RIGHTBRACKET, VK_OEM_PLUS},  // German: plus, comma, minus and period by character
      {'-', SDL_SCANCODE_SLASH, VK_OEM_MINUS},
      {',', SDL_SCANCODE_COMMA, VK_OEM_COMMA},
      {'.', SDL_SCANCODE_PERIOD, VK_OEM_PERIOD},
      {'#', SDL_SCANCODE_BACKSLASH, VK_OEM_5},  // the others by their place
      {';', SDL_SCANCODE_COMMA, VK_OEM_COMMA},  // French
      {SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, VK_LSHIFT},
      {SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, VK_RSHIFT},
      {SDLK_LCTRL, SDL_SCANCODE_LCTRL, VK_LCONTROL},
      {SDLK_RCTRL, SDL_SCANCODE_RCTRL, VK_RCONTROL},
      {SDLK_LALT, SDL_SCANCODE_LALT, VK_LMENU},
      {SDLK_RALT, SDL_SCANCODE_RALT, VK_RMENU},
      {SDLK_MODE, SDL_SCANCODE_RALT, VK_RMENU},  // AltGr
      {SDLK_SEMICOLON, SDL_SCANCODE_SEMICOLON, VK_OEM_1},
      {SDLK_EQUALS, SDL_SCANCODE_EQUALS, VK_OEM_PLUS},
      {SDLK_MINUS, SDL_SCANCODE_MINUS, VK_OEM_MINUS},
      {SDLK_PERIOD, SDL_SCANCODE_PERIOD, VK_OEM_PERIOD},
      {SDLK_SLASH, SDL_SCANCODE_SLASH, VK_OEM_2},
      {SDLK_BACKQUOTE, SDL_SCANCODE_GRAVE, VK_OEM_3},
      {SDLK_RIGHTBRACKET, SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6},
      {SDLK_BACKSLASH, SDL_SCANCODE_BACKSLASH, VK_OEM_5},
      {SDLK_QUOTE, SDL_SCANCODE_APOSTROPHE, VK_OEM_7},
      {SDLK_LESS, SDL_SCANCODE_NONUSBACKSLASH, VK_OEM_102},
      {SDLK_LGUI, SDL_SCANCODE_LGUI, VK_LWIN},
      {SDLK_RGUI, SDL_SCANCODE_RGUI, VK_RWIN},
      {SDLK_APPLICATION, SDL_SCANCODE_APPLICATION, VK_APPS},
      {SDLK_PRINTSCREEN, SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT},
      {SDLK_SCROLLLOCK, SDL_SCANCODE_SCROLLLOCK, VK_SCROLL},
      {SDLK_NUMLOCKCLEAR, SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK},
      {SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK, VK_CAPITAL},
      {SDLK_KP_5, SDL_SCANCODE_KP_5, VK_NUMPAD5},
      {SDLK_KP_0, SDL_SCANCODE_KP_0, VK_NUMPAD0},
      {SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, VK_RETURN},
      {SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, VK_DECIMAL},
      {SDLK_F13, SDL_SCANCODE_F13, VK_F13},
      {SDLK_AUDIOMUTE, SDL_SCANCODE_AUDIOMUTE, VK_VOLUME_MUTE},
      {SDLK_LALT, SDL_SCANCODE_UNKNOWN, VK_LMENU},  // an event without a position
      {SDLK_F4, SDL_SCANCODE_UNKNOWN, VK_F4},
      {SDLK_SCANCODE_MASK, SDL_SCANCODE_UNKNOWN, kKvaVkUnassigned},  // still a key
  };
  for (const SdlCase &c : sdlCases)
    EXPECT_EQ(KvaVirtualKeyOfSdlKey(c.keycode, c.scancode), c.vk) << std::hex << c.keycode << " at " << c.scancode;
  struct KeysymCase {
    unsigned long keysym;
    UINT vk;
  } keysymCases[] = {
      {XK_a, 'A'},           {XK_Q, 'Q'},           {XK_7, '7'},           {XK_exclam, '1'},
      {XK_semicolon, VK_OEM_1}, {XK_colon, VK_OEM_1}, {XK_asciitilde, VK_OEM_3}, {XK_bar, VK_OEM_5},
      {XK_quotedbl, VK_OEM_7}, {XK_question, VK_OEM_2}, {XK_Super_L, VK_LWIN}, {XK_Menu, VK_APPS},
      {XK_Print, VK_SNAPSHOT}, {XK_Num_Lock, VK_NUMLOCK}, {XK_KP_7, VK_NUMPAD7}, {XK_F13, VK_F13},
      {XK_ISO_Level3_Shift, VK_RMENU}, {XK_Mode_switch, VK_RMENU}, {XK_Alt_L, VK_LMENU}, {XK_Control_R, VK_RCONTROL},
      {XK_Shift_R, VK_RSHIFT}, {XK_plus, VK_OEM_PLUS}, {XK_minus, VK_OEM_MINUS},
      {XK_udiaeresis, kKvaVkUnassigned}, {XK_dead_acute, kKvaVkUnassigned},
  };
  for (const KeysymCase &c : keysymCases) EXPECT_EQ(KvaVirtualKeyOfKeysym(c.keysym), c.vk) << std::hex << c.keysym;
  for (unsigned long altGr : {XK_ISO_Level3_Shift, XK_Mode_switch}) EXPECT_TRUE(KvaKeyIsAltGr(altGr));
  for (unsigned long other : {XK_Alt_R, XK_Alt_L, XK_Control_L, XK_Super_R}) EXPECT_FALSE(KvaKeyIsAltGr(other));
}

// One step of typing, as xdotool takes it: "type" with a text, or "key"
// with key names.
struct Step {
  const char *command;
  std::string what;
};

std::string Quoted(const std::string &s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

bool Have(const char *tool) { return std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) == 0; }

// Whether the X server now has 'layout' (a server that resets when its last
// client goes would not keep it: the tests' server runs with -noreset).
bool SetLayout(const std::string &layout) {
  std::string cmd = "setxkbmap -layout " + layout + " 2>/dev/null && setxkbmap -query | grep -q '^layout: *" +
                    layout + "$'";
  return std::system(cmd.c_str()) == 0;
}

std::string rightPassword, checkedPassword;
int checks = 0;
int Checker(const char *, const char *password) {
  ++checks;
  checkedPassword = password;
  return rightPassword == password;
}

// What the shown hook types: the steps, then Return, into the saver's
// window, from a child process (the dialog's loop takes the keys meanwhile).
// A dialog that gets no answer within 20 s is cancelled.
std::vector<Step> typing;
void CancelUnanswered(HWND dialog, UINT, UINT_PTR, DWORD) {
  ADD_FAILURE() << "the typed answer did not arrive within 20 s";
  PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
}
void TypeSteps(HWND dialog, void *) {
  std::string script = "(sleep 0.3; xdotool search --name 'KVA Screen Saver' windowfocus";
  for (const Step &s : typing) {  // key names go as words of their own
    bool keys = std::string(s.command) == "key";
    script += std::string("; xdotool ") + s.command + " --delay 100 -- " + (keys ? s.what : Quoted(s.what));
  }
  script += "; xdotool key Return) >/dev/null 2>&1 &";
  ASSERT_EQ(std::system(script.c_str()), 0);
  SetTimer(dialog, 1, 20000, CancelUnanswered);
}

class SdlKeyboardTest : public UserTest {
 protected:
  void SetUp() override {
    const char *display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no X display";
    if (!Have("xdotool") || !Have("setxkbmap")) GTEST_SKIP() << "no xdotool or setxkbmap";
    KvaTestSetDisplay(320, 200, 24, "sdl");
    if (std::string(KvaDisplayBackendName()) != "sdl") GTEST_SKIP() << "SDL cannot open the display";
    UserTest::SetUp();
    KvaTestSetVirtualClock(false);  // the backend polls on real time
    KvaTestSetPasswordChecker(Checker);
    KvaTestOnModalShown(TypeSteps, nullptr);
    saver = Popup(WS_POPUP | WS_VISIBLE, nullptr, 0, 0, 320, 200);
    library = LoadLibraryA("PASSWORD.CPL");
    verify = library ? reinterpret_cast<BOOL (*)(HWND)>(
                           reinterpret_cast<void *>(GetProcAddress(library, "VerifyScreenSavePwd")))
                     : nullptr;
    ASSERT_NE(verify, nullptr);
  }
  void TearDown() override {
    if (library) FreeLibrary(library);
    KvaTestOnModalShown(nullptr, nullptr);
    KvaTestSetPasswordChecker(nullptr);
    KvaDisplayReleaseLock();
    SetLayout("us");
    if (current) UserTest::TearDown();
    KvaTestSetDisplay(640, 480, 24, "headless");
  }
  // Opens the display again (with the lock when it was asked for).
  void Reopen() { KvaTestSetDisplay(320, 200, 24, "sdl"); }

  HWND saver = nullptr;
  HMODULE library = nullptr;
  BOOL (*verify)(HWND) = nullptr;
};

TEST_F(SdlKeyboardTest, TypedPasswordsReachTheCheckInEveryLayout) {
  const std::string punctuation = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
  const std::string letters = "\u00e9\u00df\u00fc\u00f1";  // é ß ü ñ
  struct Case {
    std::string right;
    std::vector<Step> steps;
    BOOL answer;
  } cases[] = {
      {punctuation, {{"type", punctuation}}, TRUE},
      {punctuation, {{"type", punctuation.substr(0, 31)}}, FALSE},
      {"a" + letters + "Z", {{"type", "a" + letters + "Z"}}, TRUE},
      {"a" + letters + "Z", {{"type", "a\u00e8\u00df\u00fc\u00f1Z"}}, FALSE},  // è for é
      {letters, {{"key", "dead_acute e"}, {"type", "\u00df\u00fc\u00f1"}}, TRUE},
      {letters, {{"key", "dead_grave e"}, {"type", "\u00df\u00fc\u00f1"}}, FALSE},
      {"\u0416\u20ac", {{"type", "\u0416\u20ac"}}, TRUE},  // beyond the code page, and the euro sign
      {"\u0416\u20ac", {{"type", "\u0417\u20ac"}}, FALSE},
  };
  // AltGr (the right Alt with a left Ctrl) gives the layout's third level.
  const Case altGr[] = {
      {"a@\u20ac", {{"type", "a"}, {"key", "ISO_Level3_Shift+q ISO_Level3_Shift+e"}}, TRUE},
      {"a@\u20ac", {{"type", "a"}, {"key", "q e"}}, FALSE},
  };
  for (const char *layout : {"us", "de", "fr"}) {
    EXPECT_TRUE(SetLayout(layout)) << "the X server did not take the layout " << layout;
    std::vector<Case> all(std::begin(cases), std::end(cases));
    if (std::string(layout) == "de") all.insert(all.end(), std::begin(altGr), std::end(altGr));
    for (Case &c : all) {
      rightPassword = c.right;
      typing = c.steps;
      checks = 0;
      checkedPassword.clear();
      EXPECT_EQ(verify(saver), c.answer) << layout << ": " << c.steps.back().what << " checked as " << checkedPassword;
      EXPECT_EQ(checks, 1) << layout << ": " << c.steps.back().what;
    }
  }
}

// Whether another client can take the keyboard now (it gives it back).
bool OtherClientGetsTheKeyboard() {
  Display *d = XOpenDisplay(nullptr);
  if (!d) return false;
  int status = XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync, CurrentTime);
  if (status == GrabSuccess) XUngrabKeyboard(d, CurrentTime);
  XCloseDisplay(d);
  return status == GrabSuccess;
}

TEST_F(SdlKeyboardTest, TheLockHoldsTheKeyboardUntilTheRightPassword) {
  rightPassword = "right";
  KvaDisplayRequestLock();
  testing::internal::CaptureStderr();
  Reopen();
  std::string said = testing::internal::GetCapturedStderr();
  ASSERT_EQ(KvaDisplayLockState(), kvaLockHeld) << KvaDisplayBackendName() << ": " << said;
  EXPECT_FALSE(OtherClientGetsTheKeyboard());
  typing = {{"type", "wrong"}};
  EXPECT_FALSE(verify(saver));
  EXPECT_EQ(KvaDisplayLockState(), kvaLockHeld);
  EXPECT_FALSE(OtherClientGetsTheKeyboard());
  typing = {{"type", "right"}};
  EXPECT_TRUE(verify(saver));
  EXPECT_EQ(KvaDisplayLockState(), kvaLockNone);
  EXPECT_TRUE(OtherClientGetsTheKeyboard());
}

TEST_F(SdlKeyboardTest, ALockThatCannotBeHadIsNotPretended) {
  Display *other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(XGrabKeyboard(other, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync, CurrentTime),
            GrabSuccess);
  XSync(other, False);
  KvaDisplayRequestLock();
  testing::internal::CaptureStderr();
  uint64_t start = KvaTestNow();
  Reopen();
  uint64_t waited = KvaTestNow() - start;
  std::string said = testing::internal::GetCapturedStderr();
  XCloseDisplay(other);
  EXPECT_EQ(KvaDisplayLockState(), kvaLockFailed);
  EXPECT_GE(waited, 4000u);  // it retried for a while
  EXPECT_NE(said.find("cannot lock the screen"), std::string::npos) << said;
  checks = 0;
  typing.clear();
  EXPECT_TRUE(verify(saver));  // no question: the saver is not protected
  EXPECT_EQ(checks, 0);
}

}  // namespace
