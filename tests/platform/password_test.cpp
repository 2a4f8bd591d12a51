// The built-in "PASSWORD.CPL": loadable, the dialog flow with a test checker
// (right, wrong, cancelled), the masked field, and PAM failing closed.
#include <pwd.h>
#include <unistd.h>

#include <cstring>
#include <string>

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

TEST(PasswordPam, WrongPasswordForAnUnknownServiceFailsClosed) {
  struct passwd *me = getpwuid(getuid());
  ASSERT_NE(me, nullptr);
  // The account is a real one, so the refusal does not rest on an unknown user name.
  EXPECT_EQ(KvaTestPamCheck("kvasaver-test-no-such-service", me->pw_name, "certainly not the password"), 0);
}

}  // namespace
