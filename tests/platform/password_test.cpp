// The built-in "PASSWORD.CPL": loadable, the dialog flow with a test checker
// (right, wrong, cancelled), the masked field, every character reaching the
// check in UTF-8 (the US keys' punctuation, an input method's characters in
// and beyond the field's code page), and PAM failing closed.
#include <pwd.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/posix/kernel/codepage.h"
#include "platform/posix/user/dialog_internal.h"
#include "platform/user_fixture.h"

namespace {

// Runs the VerifyScreenSavePwd export of PASSWORD.CPL with a replaceable password check. A test
// hands a Typing to TypeAnswer through KvaTestOnModalShown; when the dialog is up, TypeAnswer
// notes the mask character, sends the text as key events and ends with the finish key. The library
// then calls Checker, which leaves its arguments and a call count in file-wide variables for the
// test to compare. The last test goes past the dialog and calls the PAM check directly.
struct Typing {
  const char *text;
  UINT finish;  // VK_RETURN or VK_ESCAPE
  LRESULT mask = 0;
};

// Checker is a plain function pointer without a context argument, so its results have to go into
// globals. They keep the last call's values until cleared.
std::string checkedUser, checkedPassword;
int checks = 0;

int Checker(const char *user, const char *password) {
  ++checks;
  checkedUser = user;
  checkedPassword = password;
  return std::strcmp(password, "Secret 1") == 0;
}

// Types the text into the focused field (shift for capitals) and finishes.
void TypeAnswer(HWND dialog, void *arg) {
  auto *t = static_cast<Typing *>(arg);
  // Asks whichever control has the focus, so this also shows that the password field is focused
  // when the dialog opens.
  t->mask = SendMessageA(GetFocus(), EM_GETPASSWORDCHAR, 0, 0);
  for (const char *c = t->text; *c; ++c) {
    bool upper = *c >= 'A' && *c <= 'Z';
    if (upper) KvaTestKey(VK_SHIFT, true);
    // Virtual key codes of letters and digits equal their capital ASCII codes: 'e' is sent as 'E'
    // without shift, '1' as itself. Other characters do not map this way; '!' would arrive as Page
    // Up.
    KvaTestKeyPress(upper ? static_cast<UINT>(*c) : *c == ' ' ? VK_SPACE : static_cast<UINT>(std::toupper(*c)));
    if (upper) KvaTestKey(VK_SHIFT, false);
  }
  KvaTestKeyPress(t->finish);
}

class PasswordTest : public UserTest {
 protected:
  void SetUp() override {
    UserTest::SetUp();
    KvaTestSetPasswordChecker(Checker);
    checks = 0;
    checkedUser.clear();
    checkedPassword.clear();
  }
  void TearDown() override {
    KvaTestSetPasswordChecker(nullptr);
    KvaTestOnModalShown(nullptr, nullptr);
    UserTest::TearDown();
  }
};

typedef BOOL (*VerifyProc)(HWND);

// Returns null both when the library does not load and when the export is missing. On success the
// caller owns the library and frees it after the last call through the pointer.
VerifyProc LoadVerify(HMODULE *library) {
  *library = LoadLibraryA("PASSWORD.CPL");
  if (!*library) return nullptr;
  return reinterpret_cast<VerifyProc>(reinterpret_cast<void *>(GetProcAddress(*library, "VerifyScreenSavePwd")));
}

TEST_F(PasswordTest, DialogChecksTheTypedPassword) {
  HMODULE library;
  VerifyProc verify = LoadVerify(&library);
  ASSERT_NE(verify, nullptr);
  HWND saver = Popup(WS_POPUP | WS_VISIBLE, nullptr, 0, 0, 640, 480);
  struct Case {
    Typing typing;
    BOOL answer;
    int checks;
  } cases[] = {
      {{"Secret 1", VK_RETURN}, TRUE, 1},
      {{"secret 1", VK_RETURN}, FALSE, 1},
      {{"Secret 1", VK_ESCAPE}, FALSE, 0},  // cancelled: nothing is checked
  };
  for (Case &c : cases) {
    // The table holds the number of checks for one dialog, not a running total.
    checks = 0;
    KvaTestOnModalShown(TypeAnswer, &c.typing);
    EXPECT_EQ(verify(saver), c.answer) << c.typing.text;
    EXPECT_EQ(checks, c.checks);
    EXPECT_EQ(c.typing.mask, '*');  // the field echoes masks
    EXPECT_TRUE(IsWindowEnabled(saver));
  }
  // This is the second case's text: the cancelled third one never reached Checker, so it left the
  // globals alone.
  EXPECT_EQ(checkedPassword, "secret 1");
  struct passwd *me = getpwuid(getuid());
  ASSERT_NE(me, nullptr);
  EXPECT_EQ(checkedUser, me->pw_name);
  FreeLibrary(library);
}

TEST_F(PasswordTest, UnansweredHeadlessDialogDoesNotLetTheSaverEnd) {
  HMODULE library;
  VerifyProc verify = LoadVerify(&library);
  ASSERT_NE(verify, nullptr);
  EXPECT_FALSE(verify(nullptr));  // OK with an empty field
  // One check shows that an empty field is still put to the checker, not taken as a cancel.
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(checkedPassword, "");
  FreeLibrary(library);
}

// Types with the US keys: {key, shifted}; then Return.
struct KeyStroke {
  UINT vk;
  bool shift;
};
struct KeyTyping {
  std::vector<KeyStroke> keys;
};

void TypeKeys(HWND, void *arg) {
  for (const KeyStroke &k : static_cast<KeyTyping *>(arg)->keys) {
    if (k.shift) KvaTestKey(VK_SHIFT, true);
    KvaTestKeyPress(k.vk);
    if (k.shift) KvaTestKey(VK_SHIFT, false);
  }
  KvaTestKeyPress(VK_RETURN);
}

TEST_F(PasswordTest, EveryUsPunctuationKeyTypesItsCharacter) {
  HMODULE library;
  VerifyProc verify = LoadVerify(&library);
  ASSERT_NE(verify, nullptr);
  const UINT oem[] = {VK_OEM_3, VK_OEM_MINUS, VK_OEM_PLUS, VK_OEM_4, VK_OEM_6, VK_OEM_5, VK_OEM_1,
                      VK_OEM_7, VK_OEM_COMMA, VK_OEM_PERIOD, VK_OEM_2, VK_OEM_102};
  KeyTyping typing;
  for (bool shift : {false, true})
    for (UINT vk : oem) typing.keys.push_back({vk, shift});
  for (UINT d = '0'; d <= '9'; ++d) typing.keys.push_back({d, true});
  for (UINT vk : {VK_MULTIPLY, VK_ADD, VK_SUBTRACT, VK_DECIMAL, VK_DIVIDE, VK_NUMPAD0 + 7}) typing.keys.push_back({UINT(vk), false});
  KvaTestOnModalShown(TypeKeys, &typing);
  verify(nullptr);
  EXPECT_EQ(checkedPassword, "`-=[]\\;',./\\~_+{}|:\"<>?|)!@#$%^&*(*+-./7");
  FreeLibrary(library);
}

// Types UTF-8 text as an input method delivers it (a character at a time,
// each after its key's press), with a Backspace wherever '\b' stands, and
// finishes with Return.
void TypeComposed(HWND, void *arg) {
  const std::string &text = *static_cast<std::string *>(arg);
  KvaTestSetCharactersComposed(true);
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = 0;
    size_t used = KvaUtf8Decode(text.data() + i, text.size() - i, &cp);
    ASSERT_GT(used, 0u) << text;
    if (cp == '\b') {
      KvaTestKeyPress(VK_BACK);
    } else {
      KvaTestKey(VK_OEM_8, true);  // whatever key the layout put it on
      KvaTestChar(cp);
      KvaTestKey(VK_OEM_8, false);
    }
    i += used;
  }
  KvaTestKeyPress(VK_RETURN);
}

std::string rightPassword;
int RightPasswordChecker(const char *, const char *password) { return rightPassword == password; }

TEST_F(PasswordTest, ComposedCharactersReachTheCheckInUtf8) {
  HMODULE library;
  VerifyProc verify = LoadVerify(&library);
  ASSERT_NE(verify, nullptr);
  KvaTestSetPasswordChecker(RightPasswordChecker);
  HWND saver = Popup(WS_POPUP | WS_VISIBLE, nullptr, 0, 0, 640, 480);
  const std::string punctuation = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
  struct Case {
    std::string right, typed;
    BOOL answer;
  } cases[] = {
      {punctuation, punctuation, TRUE},
      {punctuation, punctuation.substr(1), FALSE},
      {"\u00e9\u00df\u00fc\u00f1", "\u00e9\u00df\u00fc\u00f1", TRUE},  // é ß ü ñ: in the code page
      {"\u00e9\u00df\u00fc\u00f1", "e\u00df\u00fc\u00f1", FALSE},
      {"\u00e9\u00df\u00fc\u00f1", "\u00e9\u00dfu\u00f1", FALSE},
      {"\u0416\u0443\u043a \u20ac1", "\u0416\u0443\u043a \u20ac1", TRUE},  // Cyrillic: beyond it; the euro sign in it
      {"\u0416\u0443\u043a \u20ac1", "\u0416\u0443\u043b \u20ac1", FALSE},  // both shown as "???"
      {"a\U0001F600b", "a\U0001F600b", TRUE},                                // beyond 16 bits
      {"ab", "a\u0416\bb", TRUE},                                           // Backspace takes a whole character
      {"\u00f1", "\u00f1\u00f1\b", TRUE},
  };
  for (Case &c : cases) {
    rightPassword = c.right;
    checks = 0;
    KvaTestOnModalShown(TypeComposed, &c.typed);
    EXPECT_EQ(verify(saver), c.answer) << c.typed;
    EXPECT_EQ(KvaTestScreenSaverRunning(), false);
  }
  rightPassword.clear();
  FreeLibrary(library);
}

TEST_F(PasswordTest, TheFieldShowsTheCodePageAndKeepsWhatWasTyped) {
  ControlRegisterClasses();
  HWND saver = Popup(WS_POPUP | WS_VISIBLE, nullptr, 0, 0, 640, 480);
  HWND edit = CreateWindowExA(0, "edit", "", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0, 100, 20, saver,
                              nullptr, nullptr, nullptr);
  ASSERT_NE(edit, nullptr);
  SetFocus(edit);
  KvaTestSetCharactersComposed(true);
  for (uint32_t cp : {0x41u, 0x416u, 0xE9u, 0x20ACu, 0x1F600u}) KvaTestChar(cp);
  KvaTestKeyPress(VK_TAB);  // a control character of no use in a single line
  Drain();
  char shown[32] = {};
  GetWindowTextA(edit, shown, sizeof shown);
  EXPECT_STREQ(shown, "A?\xe9\x80?");
  char typed[32] = {};
  EXPECT_EQ(EditCopyTypedUtf8(edit, typed, sizeof typed), std::strlen("A\u0416\u00e9\u20ac\U0001F600"));
  EXPECT_STREQ(typed, "A\u0416\u00e9\u20ac\U0001F600");
  EXPECT_EQ(EditCopyTypedUtf8(edit, typed, 4), 3u);  // whole characters only: "A" and Ж
  EXPECT_STREQ(typed, "A\u0416");
  SetWindowTextA(edit, "x\x80");  // set as code page text
  EditCopyTypedUtf8(edit, typed, sizeof typed);
  EXPECT_STREQ(typed, "x\u20ac");
  EXPECT_EQ(EditCopyTypedUtf8(saver, typed, sizeof typed), 0u);  // not an edit control
}

TEST(PasswordPam, WrongPasswordForAnUnknownServiceFailsClosed) {
  struct passwd *me = getpwuid(getuid());
  ASSERT_NE(me, nullptr);
  // The account is a real one, so the refusal does not rest on an unknown user name.
  EXPECT_EQ(KvaTestPamCheck("kvasaver-test-no-such-service", me->pw_name, "certainly not the password"), 0);
}

}  // namespace
