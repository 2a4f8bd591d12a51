// MessageBoxA: answers by Enter, Escape and click, the scripted answer, the
// headless rule, and the modal loop's treatment of the owner.
#include <cstring>

#include "platform/user_fixture.h"

namespace {

// Drives real MessageBoxA calls from within their own modal loop. A test registers a callback with
// KvaTestOnModalShown, then calls MessageBoxA; the callback runs once the box is up and injects
// the key or click that ends it, so the return value is the answer to check. Last() then reads the
// record of the latest box, whose automatic flag tells a user's answer from one given without
// input. Callback and records live outside the fixture, so they are reset around each test.
class MessageBoxTest : public UserTest {
 protected:
  void SetUp() override {
    UserTest::SetUp();
    KvaTestResetMessageBoxes();
  }
  void TearDown() override {
    // The callback's argument points at a local of the test body, which is gone by now; a box
    // shown later must not reach it.
    KvaTestOnModalShown(nullptr, nullptr);
    KvaTestResetMessageBoxes();
    UserTest::TearDown();
  }
  static void PressKey(HWND, void *arg) { KvaTestKeyPress(*static_cast<UINT *>(arg)); }
  KvaTestMessageBoxInfo Last() {
    // A missing record fails the expectation but does not stop the test, so the struct starts
    // zeroed.
    KvaTestMessageBoxInfo info{};
    EXPECT_TRUE(KvaTestLastMessageBox(&info));
    return info;
  }
};

TEST_F(MessageBoxTest, KeysAnswerTheDefaultButtonOrCancel) {
  struct Case {
    UINT type;
    UINT key;
    int answer;
  } cases[] = {
      {MB_OK | MB_ICONINFORMATION, VK_RETURN, IDOK},
      {MB_OK, VK_ESCAPE, IDOK},  // a plain OK box takes Escape as OK
      {MB_OKCANCEL, VK_RETURN, IDOK},
      {MB_OKCANCEL, VK_ESCAPE, IDCANCEL},
      {MB_YESNO | MB_DEFBUTTON2, VK_RETURN, IDNO},
      {MB_YESNOCANCEL, VK_ESCAPE, IDCANCEL},
  };
  for (const Case &c : cases) {
    // The callback takes a plain void pointer, so the key is copied out of the const table entry.
    UINT key = c.key;
    KvaTestOnModalShown(PressKey, &key);
    EXPECT_EQ(MessageBoxA(nullptr, "Text", "Caption", c.type), c.answer) << c.type << " " << c.key;
    // The return value alone would not prove the key arrived: Enter in the MB_DEFBUTTON2 case
    // gives IDNO, and so would the automatic default answer.
    EXPECT_FALSE(Last().automatic);
  }
  EXPECT_EQ(KvaTestLiveHandles(HK_WINDOW), 0u);  // every box went with its controls
}

TEST_F(MessageBoxTest, ClickOnAButtonAnswersIt) {
  KvaTestOnModalShown(
      [](HWND box, void *) {
        RECT r;
        // ASSERT leaves just this lambda; the test itself goes on and then fails on the answer.
        ASSERT_TRUE(GetWindowRect(GetDlgItem(box, IDCANCEL), &r));
        // GetWindowRect gives screen coordinates, so the midpoint can be used for the mouse
        // without conversion.
        int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
        KvaTestMouse(WM_LBUTTONDOWN, x, y);
        KvaTestMouse(WM_LBUTTONUP, x, y);
      },
      nullptr);
  // Cancel is not the default button, so IDCANCEL cannot come from the automatic answer.
  EXPECT_EQ(MessageBoxA(nullptr, "Go on?", "Message", MB_OKCANCEL), IDCANCEL);
}

TEST_F(MessageBoxTest, ScriptedAnswerRecordsWithoutShowing) {
  bool shown = false;
  KvaTestOnModalShown([](HWND, void *arg) { *static_cast<bool *>(arg) = true; }, &shown);
  HWND owner = Popup(WS_POPUP | WS_VISIBLE);
  // Must come before the call it answers. IDNO differs from the default, Yes, so the result shows
  // the script was used.
  KvaTestAnswerNextMessageBox(IDNO);
  EXPECT_EQ(MessageBoxA(owner, "Failed to start", "Message", MB_YESNO | MB_ICONINFORMATION), IDNO);
  EXPECT_FALSE(shown);
  KvaTestMessageBoxInfo info = Last();
  EXPECT_STREQ(info.caption, "Message");
  EXPECT_STREQ(info.text, "Failed to start");
  EXPECT_EQ(info.style, UINT(MB_YESNO | MB_ICONINFORMATION));
  EXPECT_EQ(info.owner, owner);
  EXPECT_TRUE(info.automatic);
  EXPECT_EQ(info.count, 1u);
}

TEST_F(MessageBoxTest, HeadlessBoxWithoutInputTakesItsDefaultButton) {
  // Escape does nothing in a Yes/No box; the box then runs dry and answers
  // its default button instead of waiting.
  UINT key = VK_ESCAPE;
  KvaTestOnModalShown(PressKey, &key);
  EXPECT_EQ(MessageBoxA(nullptr, "Sure?", "Message", MB_YESNO | MB_DEFBUTTON2), IDNO);
  EXPECT_TRUE(Last().automatic);
  // Without a callback the second box gets no input at all, not even an ignored key.
  KvaTestOnModalShown(nullptr, nullptr);
  EXPECT_EQ(MessageBoxA(nullptr, "Error loading library", "Message", MB_ICONINFORMATION), IDOK);
  EXPECT_TRUE(Last().automatic);
  EXPECT_EQ(Last().count, 2u);
}

TEST_F(MessageBoxTest, ShowsCaptionAndWrappedTextOverADisabledOwner) {
  HWND owner = Popup(WS_POPUP | WS_VISIBLE);
  // 60 letters without a space and 8 times 29 characters make 292, which fits the 1024-byte buffer
  // below.
  std::string text(60, 'x');
  for (int i = 0; i < 8; ++i) text += " many words that have to wrap";
  // The box is gone when MessageBoxA returns, so the callback copies what it sees in here for the
  // checks afterwards.
  struct Seen {
    HWND owner;
    std::string text;
    bool ownerEnabled = true;
    int lines = 0;
    RECT box{};
  } seenInBox{owner, text};
  KvaTestOnModalShown(
      [](HWND box, void *arg) {
        auto *s = static_cast<Seen *>(arg);
        s->ownerEnabled = IsWindowEnabled(s->owner);
        GetWindowRect(box, &s->box);
        char caption[64];
        GetWindowTextA(box, caption, sizeof caption);
        EXPECT_STREQ(caption, "Message");
        // The text is in the one static control (identifier -1), taller than one line.
        HWND label = GetDlgItem(box, -1);
        char t[1024];
        GetWindowTextA(label, t, sizeof t);
        EXPECT_EQ(std::string(t), s->text);
        RECT r;
        GetClientRect(label, &r);
        // Counts units of ten pixels, so the later check for 2 asks for a label at least 20 pixels
        // high.
        s->lines = r.bottom / 10;
        // Both messages are posted ahead of Enter, so they are queued before the box is told to
        // close.
        PostMessageA(s->owner, WM_KEYDOWN, 'A', 0);  // input meant for the owner is dropped
        PostMessageA(s->owner, WM_USER + 5, 0, 0);  // but its posted messages go on
        KvaTestKeyPress(VK_RETURN);
      },
      &seenInBox);
  EXPECT_EQ(MessageBoxA(owner, text.c_str(), "Message", MB_OK), IDOK);
  EXPECT_FALSE(seenInBox.ownerEnabled);
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_GE(seenInBox.lines, 2);
  // Centred on the screen.
  EXPECT_NEAR((seenInBox.box.left + seenInBox.box.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 1);
  // One pixel of tolerance covers the rounding when an odd sum is halved.
  EXPECT_NEAR((seenInBox.box.top + seenInBox.box.bottom) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 1);
  EXPECT_EQ(Only(WM_USER + 5).size(), 1u);
  EXPECT_TRUE(Only(WM_KEYDOWN).empty());
}

}  // namespace
