// Configuration mode as a whole: dialog 2003 with the show's title and
// description, centred; Done and Enter end it, Escape does not; a saver
// whose header cannot be read shows no dialog.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/player_run.h"
#include "host/show_fixture.h"
#include "platform/posix/user/dialog_templates.h"
#include "resources/resources.h"

namespace {

constexpr int kScreenW = 640;
constexpr int kScreenH = 480;

// What the shown hook saw, and whether the dialog was still up once the
// input the hook injected had been handled (a probe window paints then:
// paint messages come after input).
struct Seen {
  int shown = 0;
  std::string caption;
  std::string description;
  LRESULT lines = 0;
  RECT rect = {};
  HWND dialog = nullptr;
  HWND probe = nullptr;
  bool upAfterInput = false;
  void (*input)(HWND dialog) = nullptr;
};
Seen *seen = nullptr;

LRESULT CALLBACK ProbeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT ps;
    BeginPaint(window, &ps);
    EndPaint(window, &ps);
    if (seen && seen->dialog) seen->upAfterInput = IsWindow(seen->dialog) && IsWindowVisible(seen->dialog);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void OnShown(HWND dialog, void *) {
  Seen &s = *seen;
  ++s.shown;
  char text[2048];
  GetWindowTextA(dialog, text, sizeof text);
  s.caption = text;
  GetDlgItemTextA(dialog, IDC_DESCRIPTION, text, sizeof text);
  s.description = text;
  s.lines = SendDlgItemMessageA(dialog, IDC_DESCRIPTION, EM_GETLINECOUNT, 0, 0);
  GetWindowRect(dialog, &s.rect);
  s.dialog = dialog;
  if (s.input) s.input(dialog);
  InvalidateRect(s.probe, nullptr, FALSE);
}

class ConfigMode : public ::testing::Test {
 protected:
  void SetUp() override {
    KvaRegisterDialogTemplates(kvaDialogTemplates, kvaDialogTemplateCount);
    seen = &state;
  }
  void TearDown() override {
    KvaTestOnModalShown(nullptr, nullptr);
    KvaSetModuleFileName(nullptr);
    seen = nullptr;
  }

  // Runs the command line (configuration, "/c", unless told) on the saver
  // with a probe window beside the dialog's place.
  int Run(const std::string &path, const char *commandLine = "/c") {
    ResetPlayerPlatform(kScreenW, kScreenH, 24);
    KvaSetModuleFileName(path.c_str());
    WNDCLASSA wc = {};
    wc.lpfnWndProc = ProbeProc;
    wc.lpszClassName = "ConfigProbe";
    RegisterClassA(&wc);
    state.probe = CreateWindowExA(0, "ConfigProbe", "", WS_POPUP | WS_VISIBLE, 0, 0, 8, 8, nullptr, nullptr,
                                  nullptr, nullptr);
    KvaTestOnModalShown(OnShown, nullptr);
    std::string line = commandLine;
    int result = CreateScreenSaverWindow(hInst, nullptr, line.data(), SW_SHOWNORMAL);
    DestroyWindow(state.probe);
    return result;
  }
  Seen state;
};

void PressEnter(HWND) { KvaTestKeyPress(VK_RETURN); }
void PressEscape(HWND) { KvaTestKeyPress(VK_ESCAPE); }
void ClickDone(HWND dialog) {
  RECT r;
  GetWindowRect(GetDlgItem(dialog, IDOK), &r);
  KvaTestMouse(WM_LBUTTONDOWN, r.left + 4, r.top + 4);
  KvaTestMouse(WM_LBUTTONUP, r.left + 4, r.top + 4);
}

// The desktop's "Configure" starts a saver with no arguments: the same dialog.
TEST_F(ConfigMode, DialogShowsTitleAndDescriptionCentred) {
  SaverFile saver([](SHOWWRITER *w) { ShowWriterSetTitle(w, "Autumn Leaves", "First line\r\nSecond line"); });
  for (const char *line : {"/c", "", "  "}) {
    SCOPED_TRACE(std::string("\"") + line + "\"");
    state = Seen{};
    EXPECT_EQ(Run(saver.path, line), 0);
    EXPECT_EQ(state.shown, 1);
    EXPECT_EQ(state.caption, "Autumn Leaves");
    EXPECT_EQ(state.description, "First line\r\nSecond line");
    EXPECT_EQ(state.lines, 2);
    LONG w = state.rect.right - state.rect.left, h = state.rect.bottom - state.rect.top;
    EXPECT_GT(w, 296);
    EXPECT_EQ(state.rect.left, (kScreenW - w) / 2);
    EXPECT_EQ(state.rect.top, (kScreenH - h) / 2);
    EXPECT_EQ(KvaTestLiveHandles(HK_WINDOW), 0u) << "the dialog is gone";
  }
}

// Done and Enter end the dialog at once; Escape leaves it up (the headless
// rule then ends it with Done).
TEST_F(ConfigMode, DoneAndEnterEndItEscapeDoesNot) {
  SaverFile saver([](SHOWWRITER *w) { ShowWriterSetTitle(w, "T", "D"); });
  struct Case {
    const char *name;
    void (*input)(HWND);
    bool staysUp;
  } cases[] = {{"Enter", PressEnter, false}, {"click on Done", ClickDone, false}, {"Escape", PressEscape, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    state = Seen{};
    state.input = c.input;
    EXPECT_EQ(Run(saver.path), 0);
    EXPECT_EQ(state.shown, 1);
    EXPECT_EQ(state.upAfterInput, c.staysUp);
    EXPECT_EQ(KvaTestLiveHandles(HK_WINDOW), 0u);
  }
}

TEST_F(ConfigMode, UnreadableHeaderShowsNoDialog) {
  SaverFile broken(MakePlayerImage(4000));
  EXPECT_EQ(Run(broken.path), 0);
  EXPECT_EQ(state.shown, 0);
}

}  // namespace
