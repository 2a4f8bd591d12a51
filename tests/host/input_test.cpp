// Input handling of the saver window: the cursor anchor, the abort check
// between applet lines, and the password question through the registry and
// the password module.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>

#include "host/player_run.h"
#include "host/show_fixture.h"

namespace {

// An invisible window handled by DefScreenSaverProc, standing in for the
// saver window (never activated, so nothing anchors the cursor but moves).
struct InputWindow : ::testing::Test {
  HWND window = nullptr;

  void SetUp() override {
    ResetPlayerPlatform(80, 60, 24);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefScreenSaverProc;
    wc.hInstance = hInst;
    wc.lpszClassName = "InputTestWindow";
    ASSERT_TRUE(RegisterClassA(&wc));
    window = CreateWindowExA(0, wc.lpszClassName, "", WS_POPUP, 0, 0, 80, 60, nullptr, nullptr, hInst, nullptr);
    ASSERT_TRUE(window);
    hMainWindow = window;
  }

  // Takes every pending end request; how many there were.
  int EndRequests() {
    MSG msg;
    int n = 0;
    while (PeekMessageA(&msg, window, SSM_ENDREQUEST, SSM_ENDREQUEST, PM_REMOVE)) ++n;
    return n;
  }

  void MoveTo(int x, int y) {
    SetCursorPos(x, y);
    SendMessageA(window, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
  }
};

TEST_F(InputWindow, FirstMouseMoveOnlyAnchorsTheCursor) {
  MoveTo(10, 10);
  EXPECT_EQ(EndRequests(), 0);
  MoveTo(10, 10);
  EXPECT_EQ(EndRequests(), 0) << "a move to the anchor itself";
  MoveTo(10, 11);
  EXPECT_EQ(EndRequests(), 1);
}

TEST_F(InputWindow, KeysAndButtonsPostAnEndRequest) {
  for (UINT message : {WM_KEYDOWN, WM_SYSKEYDOWN, WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN}) {
    SendMessageA(window, message, 0, 0);
    EXPECT_EQ(EndRequests(), 1) << std::hex << message;
  }
  SendMessageA(window, WM_KEYUP, 'A', 0);
  SendMessageA(window, WM_LBUTTONUP, 0, 0);
  EXPECT_EQ(EndRequests(), 0);
  // A close request from outside asks like input and leaves the window be.
  SendMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(EndRequests(), 1);
  EXPECT_TRUE(IsWindow(window));
}

struct AbortCase {
  const char *name;
  std::function<void(HWND)> pending;  // what is waiting in the queue
  int result;
};

// CheckForAbort: keys pressed or released and moves away from its own
// anchor count as input; the first move only anchors; nothing pending is 0.
TEST_F(InputWindow, CheckForAbortResults) {
  const AbortCase cases[] = {
      {"nothing pending", [](HWND) {}, 0},
      {"key down", [](HWND w) { PostMessageA(w, WM_KEYDOWN, 'A', 0); }, 1},
      {"key up", [](HWND w) { PostMessageA(w, WM_KEYUP, 'A', 0); }, 1},
      {"first move", [](HWND w) { SetCursorPos(5, 5); PostMessageA(w, WM_MOUSEMOVE, 0, 0); }, 0},
      {"two moves to one place",
       [](HWND w) {
         SetCursorPos(5, 5);
         PostMessageA(w, WM_MOUSEMOVE, 0, 0);
         PostMessageA(w, WM_MOUSEMOVE, 0, 0);
       },
       0},
      {"not input", [](HWND w) { PostMessageA(w, WM_USER + 5, 0, 0); }, 0},
  };
  for (const AbortCase &c : cases) {
    SCOPED_TRACE(c.name);
    ResetInputState();
    c.pending(window);
    EXPECT_EQ(CheckForAbort(window), c.result);
    // A key down is also dispatched, and the window posts its own request.
    EXPECT_EQ(EndRequests() > 0, c.result == 1) << "an end request is posted exactly when the result is 1";
  }
}

TEST_F(InputWindow, CheckForAbortSeesAMoveAwayFromItsAnchor) {
  ResetInputState();
  SetCursorPos(5, 5);
  PostMessageA(window, WM_MOUSEMOVE, 0, 0);
  EXPECT_EQ(CheckForAbort(window), 0);
  SetCursorPos(6, 5);
  PostMessageA(window, WM_MOUSEMOVE, 0, 0);
  PostMessageA(window, WM_KEYDOWN, 'A', 0);
  EXPECT_EQ(CheckForAbort(window), 1);
  EXPECT_EQ(EndRequests(), 1);
  MSG msg;
  EXPECT_TRUE(PeekMessageA(&msg, window, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE))
      << "the loop stops at the move and leaves later input queued";
}

TEST_F(InputWindow, CheckForAbortEndsWhenTheSaverWindowIsGone) {
  ResetInputState();
  HWND other = CreateWindowExA(0, "InputTestWindow", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, hInst, nullptr);
  ASSERT_TRUE(other);
  hMainWindow = other;
  DestroyWindow(other);
  PostMessageA(window, WM_LBUTTONUP, 0, 0);  // input that counts for nothing by itself
  EXPECT_EQ(CheckForAbort(window), 1);
  EXPECT_EQ(EndRequests(), 1);
}

// ---- the password question ----

// The password module's checker and its dialog, driven by the test: the
// dialog gets 'typed' and Enter as soon as it is shown.
const char *typed = "";
int dialogsShown = 0;
int checks = 0;

int CheckSecret(const char *, const char *password) {
  ++checks;
  return std::strcmp(password, "secret") == 0;
}

void TypeIntoDialog(HWND, void *) {
  ++dialogsShown;
  for (const char *c = typed; *c; ++c) KvaTestKeyPress(static_cast<UINT>(std::toupper(static_cast<unsigned char>(*c))));
  KvaTestKeyPress(VK_RETURN);
}

// $KVA_REGISTRY pointed at a file of the test's own; the password module's
// checker replaced.
struct Registry : ::testing::Test {
  std::string path;
  std::string saved;
  bool hadSaved = false;

  void SetUp() override {
    const char *old = std::getenv("KVA_REGISTRY");
    hadSaved = old != nullptr;
    if (old) saved = old;
    path = WriteTempFile(Bytes(), "registry");
    setenv("KVA_REGISTRY", path.c_str(), 1);
    KvaTestSetPasswordChecker(CheckSecret);
    KvaTestOnModalShown(TypeIntoDialog, nullptr);
    dialogsShown = 0;
    checks = 0;
    typed = "";
  }
  void TearDown() override {
    KvaTestOnModalShown(nullptr, nullptr);
    KvaTestSetPasswordChecker(nullptr);
    RemoveTempFile(path);
    if (hadSaved) {
      setenv("KVA_REGISTRY", saved.c_str(), 1);
    } else {
      unsetenv("KVA_REGISTRY");
    }
  }
  void Write(const std::string &text) {
    FILE *f = std::fopen(path.c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }
};

constexpr const char *kPasswordOn = "[HKCU\\Control Panel\\Desktop]\n\"ScreenSaveUsePassword\"=dword:1\n";

TEST_F(Registry, VerifyPasswordFollowsTheSetting) {
  struct Case {
    const char *file;
    const char *typed;
    int result;
    int dialogs;
  } cases[] = {
      {"", "", 1, 0},                                      // no key
      {"[HKCU\\Control Panel\\Desktop]\n", "", 1, 0},    // no value
      {"[HKCU\\Control Panel\\Desktop]\n\"ScreenSaveUsePassword\"=dword:0\n", "", 1, 0},
      {"[HKCU\\Control Panel\\Desktop]\n\"ScreenSaveUsePassword\"=hex:00,00,00,00,01\n", "", 1, 0},  // too long
      {kPasswordOn, "wrong", 0, 1},
      {kPasswordOn, "secret", 1, 1},
      {"[HKCU\\Control Panel\\Desktop]\n\"ScreenSaveUsePassword\"=hex:00,01\n", "secret", 1, 1},
  };
  ResetPlayerPlatform(80, 60, 24);
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.file) + " typing " + c.typed);
    Write(c.file);
    dialogsShown = 0;
    typed = c.typed;
    EXPECT_EQ(VerifyPassword(nullptr), c.result);
    EXPECT_EQ(dialogsShown, c.dialogs);
  }
}

// In saving mode: without a password a key ends the saver at once; with
// the password on, the wrong one keeps the show going (and what was typed
// into the dialog does not ask again), the right one ends it. A close
// request from outside (the display's window closed) is decided the same way.
TEST_F(Registry, SavingModeEndsOnlyWithThePassword) {
  // The marker comes back every second or so: the dialog covers it, so
  // seeing it again shows that the show went on.
  SaverFile saver([](SHOWWRITER *w) { AddMarker(w, 1); });
  struct Case {
    const char *name;
    const char *file;
    const char *typed;
    bool ends;
    int dialogs;
  } cases[] = {
      {"password off", "", "", true, 0},
      {"wrong password", kPasswordOn, "wrong", false, 1},
      {"right password", kPasswordOn, "secret", true, 1},
  };
  for (bool closeRequest : {false, true}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.name) + (closeRequest ? ", close request" : ", key"));
      Write(c.file);
      dialogsShown = 0;
      typed = c.typed;
      PLAYERRUN run;
      run.untilMs = 3000;
      run.At(500, [closeRequest] {
        if (closeRequest) {
          KvaTestCloseRequest();
        } else {
          KvaTestKeyPress(VK_SPACE);
        }
      });
      bool markerLater = false;
      run.At(2500, [&] { markerLater = Pixel(1, 1) == 0x00FF00; });
      PLAYERRESULT r = RunPlayer(saver.path, "s", run);
      EXPECT_EQ(dialogsShown, c.dialogs);
      if (c.ends) {
        EXPECT_TRUE(r.endedByItself);
        EXPECT_EQ(r.endedAt, 500u);
      } else {
        EXPECT_TRUE(r.closedByHarness);
        EXPECT_TRUE(markerLater) << "the show went on";
      }
    }
  }
}

}  // namespace
