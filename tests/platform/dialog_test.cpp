// Dialogs from registered templates: the configuration dialog 2003 (its
// controls, caption and description, Enter and Escape), dialog units and the
// read-only multi-line edit.
#include <string>
#include <vector>

#include "platform/posix/user/dialog_templates.h"
#include "platform/user_fixture.h"
#include "resources/resources.h"

namespace {

// A dialog procedure is a plain function without a context pointer, so ConfigureProc reports what
// it saw through the global run, which the fixture points at its own DialogRun for the length of a
// test. Modeless tests create the dialog and send or pump messages themselves. Modal tests must
// install their input hook first, because DialogBoxParamA returns only when the dialog has ended
// or failed.
struct DialogRun {
  std::vector<int> commands;  // WM_COMMAND identifiers the dialog procedure saw
  LPARAM initParam = 0;
};
DialogRun *run = nullptr;

// Behaves as the player's configuration dialog: fills the description and
// the caption, ends on IDOK only.
INT_PTR CALLBACK ConfigureProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // For WM_INITDIALOG, lParam is the last argument of the create call, so the tests can check that
  // it arrives.
  if (message == WM_INITDIALOG) {
    if (run) run->initParam = lParam;
    SetDlgItemTextA(dialog, IDC_DESCRIPTION, "First line\r\nSecond line");
    SetWindowTextA(dialog, "My Show");
  } else if (message == WM_COMMAND) {
    // The low word is the control identifier; the high word carries the notification code.
    if (run) run->commands.push_back(LOWORD(wParam));
    if (LOWORD(wParam) == IDOK) EndDialog(dialog, static_cast<INT_PTR>(wParam));
  }
  return 0;
}

class DialogTest : public UserTest {
 protected:
  void SetUp() override {
    UserTest::SetUp();
    KvaRegisterDialogTemplates(kvaDialogTemplates, kvaDialogTemplateCount);
    run = &state;
  }
  // The hook and the pointer are global, while state dies with the fixture, so both are cleared
  // before the fixture goes away.
  void TearDown() override {
    KvaTestOnModalShown(nullptr, nullptr);
    run = nullptr;
    UserTest::TearDown();
  }
  DialogRun state;
};

TEST_F(DialogTest, ConfigureDialogHasItsControlsCaptionAndDescription) {
  HWND dialog = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(IDD_CONFIGURE), nullptr, ConfigureProc, 42);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(state.initParam, 42);
  EXPECT_TRUE(IsWindowVisible(dialog));
  char text[256];
  GetWindowTextA(dialog, text, sizeof text);
  EXPECT_STREQ(text, "My Show");
  GetDlgItemTextA(dialog, IDC_DESCRIPTION, text, sizeof text);
  EXPECT_STREQ(text, "First line\r\nSecond line");
  EXPECT_EQ(SendDlgItemMessageA(dialog, IDC_DESCRIPTION, EM_GETLINECOUNT, 0, 0), 2);
  // Identifier, style bits that matter, and place in dialog units.
  struct Item {
    int id;
    LONG style;
    // A RECT holds edges, not a size: {124, 196, 174, 210} is a button 50 units wide and 14 high.
    RECT units;
  } items[] = {
      {IDOK, WS_TABSTOP | BS_DEFPUSHBUTTON, {124, 196, 174, 210}},
      {IDC_NOTICE, SS_LEFT, {8, 140, 288, 192}},
      {IDC_DESCRIPTION, WS_TABSTOP | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, {8, 8, 288, 132}},
      {-1, SS_ETCHEDFRAME, {4, 4, 292, 136}},
  };
  // GetWindowRect answers in screen coordinates, while the mapped units count from the dialog's
  // client corner. Subtracting that corner's screen position makes the two comparable.
  POINT origin{0, 0};
  ClientToScreen(dialog, &origin);
  for (const Item &item : items) {
    HWND control = GetDlgItem(dialog, item.id);
    ASSERT_NE(control, nullptr) << item.id;
    // The mask ignores style bits beyond the listed ones, such as WS_CHILD.
    EXPECT_EQ(GetWindowLongA(control, GWL_STYLE) & item.style, item.style) << item.id;
    RECT expected = item.units, actual;
    MapDialogRect(dialog, &expected);
    GetWindowRect(control, &actual);
    OffsetRect(&actual, -origin.x, -origin.y);
    EXPECT_TRUE(EqualRect(&expected, &actual)) << item.id;
  }
  GetDlgItemTextA(dialog, IDOK, text, sizeof text);
  EXPECT_STREQ(text, "Done");
  // The client area is 296 x 214 dialog units of the 8-point font.
  RECT client, units{0, 0, 296, 214};
  GetClientRect(dialog, &client);
  MapDialogRect(dialog, &units);
  EXPECT_TRUE(EqualRect(&client, &units));
  EXPECT_GT(units.right, 296);  // base units come from the font, not 1:1
  DestroyWindow(dialog);
}

TEST_F(DialogTest, EnterEndsWithIdokAndEscapeDoesNot) {
  // Both keys are sent from the hook, Escape first. If Escape ended the dialog, IDOK would be
  // missing from the recorded commands.
  KvaTestOnModalShown(
      [](HWND dialog, void *) {
        KvaTestKeyPress(VK_ESCAPE);
        KvaTestKeyPress(VK_RETURN);
      },
      nullptr);
  HWND owner = Popup(WS_POPUP | WS_VISIBLE);
  EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(IDD_CONFIGURE), owner, ConfigureProc, 7), IDOK);
  EXPECT_EQ(state.initParam, 7);
  EXPECT_EQ(state.commands, (std::vector<int>{IDCANCEL, IDOK}));  // Escape came first and did not end it
  // A modal dialog disables its owner while it runs; the owner has to be enabled and active again
  // afterwards.
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_EQ(GetActiveWindow(), owner);
}

TEST_F(DialogTest, ClickOnDoneEndsItAndBadTemplatesOrProceduresFail) {
  KvaTestOnModalShown(
      [](HWND dialog, void *) {
        // The point lies three pixels inside the button's top left corner. Press and release must
        // both land on the button to count as a click.
        RECT r;
        GetWindowRect(GetDlgItem(dialog, IDOK), &r);
        KvaTestMouse(WM_LBUTTONDOWN, r.left + 3, r.top + 3);
        KvaTestMouse(WM_LBUTTONUP, r.left + 3, r.top + 3);
      },
      nullptr);
  EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(IDD_CONFIGURE), nullptr, ConfigureProc, 0), IDOK);
  EXPECT_EQ(state.commands, (std::vector<int>{IDOK}));
  // Neither an unregistered number nor a template given by name can be found, and both report -1,
  // which is no control's command here.
  EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(9999), nullptr, ConfigureProc, 0), -1);
  EXPECT_EQ(DialogBoxParamA(nullptr, "NAMED", nullptr, ConfigureProc, 0), -1);
  // A dialog procedure that refuses the creation: no dialog, nothing left over.
  DLGPROC refuse = [](HWND, UINT m, WPARAM, LPARAM) -> INT_PTR { return m == WM_CREATE ? -1 : 0; };
  EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(IDD_CONFIGURE), nullptr, refuse, 0), -1);
  // A count of zero covers the refused dialog and its controls, and also the dialog that the click
  // closed earlier.
  EXPECT_EQ(KvaTestLiveHandles(HK_WINDOW), 0u);
}

TEST_F(DialogTest, ReadOnlyDescriptionScrollsByKeyboardAndTakesNoTyping) {
  HWND dialog = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(IDD_CONFIGURE), nullptr, ConfigureProc, 0);
  ASSERT_NE(dialog, nullptr);
  HWND edit = GetDlgItem(dialog, IDC_DESCRIPTION);
  std::string many;
  // Each short line ends in a line break, so the long text starts a line of its own, the 41st.
  for (int i = 0; i < 40; ++i) many += "Line " + std::to_string(i) + "\r\n";
  many += "The last line is long enough that it has to be wrapped by the control at its right edge for sure.";
  SetWindowTextA(edit, many.c_str());
  LRESULT lines = SendMessageA(edit, EM_GETLINECOUNT, 0, 0);
  EXPECT_GE(lines, 42);  // 40 short lines and at least two for the wrapped one
  SetFocus(edit);
  // Pumping until the queue is empty lets the key take full effect before the next check. The
  // messages go through IsDialogMessageA, as in a real dialog loop, and the edit receives the keys
  // because it has the focus.
  auto press = [&](UINT vk) {
    KvaTestKeyPress(vk);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) IsDialogMessageA(dialog, &m);
  };
  press(VK_DOWN);
  press(VK_DOWN);
  EXPECT_EQ(SendMessageA(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 2);
  press(VK_UP);
  EXPECT_EQ(SendMessageA(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 1);
  press(VK_END);
  // The first visible line after End is less than the line count, and serves as the limit that
  // Page Down must not pass.
  LRESULT last = SendMessageA(edit, EM_GETFIRSTVISIBLELINE, 0, 0);
  EXPECT_GT(last, 20);
  EXPECT_LT(last, lines);
  press(VK_NEXT);  // no further than the last page
  EXPECT_EQ(SendMessageA(edit, EM_GETFIRSTVISIBLELINE, 0, 0), last);
  press(VK_HOME);
  EXPECT_EQ(SendMessageA(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
  press('X');
  EXPECT_EQ(GetWindowTextLengthA(edit), static_cast<int>(many.size()));  // read-only
  DestroyWindow(dialog);
}

}  // namespace
