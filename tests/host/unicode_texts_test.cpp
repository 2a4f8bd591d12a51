// Titles and descriptions in any script (the show's TITL and DESC records):
// the configuration dialog holds and draws them through the wide-character
// calls, and the preview scrolls the title's own glyphs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/player_run.h"
#include "host/show_fixture.h"
#include "platform/posix/testing.h"
#include "platform/posix/user/dialog_templates.h"
#include "resources/resources.h"
#include "showfile/extension.h"

namespace {

const char kMixed[] = "\xCE\x9A\xCF\x81\xCE\xAE\xCF\x84\xCE\xB7 \xC2\xB7 \xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2"
                      "\xD0\xB0 \xC2\xB7 \xE6\x9D\xB1\xE4\xBA\xAC \xC2\xB7 \xF0\x9F\x99\x82";  // Κρήτη · Москва · 東京 · 🙂
const char kMixedClassic[] = "????? \xB7 ?????? \xB7 ?? \xB7 ?";
const char kDescription[] = "\xE6\x9D\xB1\xE4\xBA\xAC\r\n\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0 \xF0\x9F\x99\x82";
const char kDescriptionClassic[] = "??\r\n?????? ?";

std::u16string Wide(const char *utf8) {
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  std::u16string w(size_t(n), u'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8, -1, w.data(), n);
  w.pop_back();
  return w;
}

// A saver with the classic title and description and, when 'unicode' is
// set, the TITL and DESC records of their UTF-8 forms.
Bytes UnicodeShow(bool unicode, COLORREF background = RGB(0, 0, 0)) {
  return BuildSaver([&](SHOWWRITER *w) {
    ShowWriterSetTitle(w, kMixedClassic, kDescriptionClassic);
    ShowWriterSetBackground(w, background);
    if (!unicode) return;
    BYTE *records = nullptr;
    size_t size = 0, capacity = 0;
    AppendExtensionRecord(&records, &size, &capacity, EXT_TITLE, kMixed, sizeof kMixed - 1);
    AppendExtensionRecord(&records, &size, &capacity, EXT_DESCRIPTION, kDescription, sizeof kDescription - 1);
    ShowWriterAddExtension(w, EXTENSION_SCOPE_SHOW, records, size);
    std::free(records);
  });
}

// Pixels of screen rectangle 'r' that are 'colour', row by row.
std::vector<bool> Colour(const RECT &r, uint32_t colour) {
  std::vector<bool> out;
  for (LONG y = r.top; y < r.bottom; ++y)
    for (LONG x = r.left; x < r.right; ++x) out.push_back(Pixel(x, y) == colour);
  return out;
}

// What the configuration dialog held and drew.
struct Dialog {
  std::u16string caption, description;
  std::string captionBytes;
  std::vector<bool> captionInk, descriptionInk;
};
Dialog *dialogSeen = nullptr;

void OnShown(HWND dialog, void *) {
  Dialog &d = *dialogSeen;
  WCHAR text[1024];
  GetWindowTextW(dialog, text, 1024);
  d.caption = text;
  GetDlgItemTextW(dialog, IDC_DESCRIPTION, text, 1024);
  d.description = text;
  char bytes[1024];
  GetWindowTextA(dialog, bytes, sizeof bytes);
  d.captionBytes = bytes;
  HWND edit = GetDlgItem(dialog, IDC_DESCRIPTION);
  UpdateWindow(dialog);
  UpdateWindow(edit);
  RECT window, field;
  GetWindowRect(dialog, &window);
  GetWindowRect(edit, &field);
  RECT caption = {window.left + 4, window.top + 3, window.right - 4, window.top + 20};
  d.captionInk = Colour(caption, 0xFFFFFF);  // white letters on the caption colour
  d.descriptionInk = Colour(field, 0x000000);  // black letters in the field
  PostMessageA(dialog, WM_COMMAND, IDOK, 0);
}

Dialog RunDialog(const std::string &path) {
  Dialog d;
  dialogSeen = &d;
  ResetPlayerPlatform(640, 480, 24);
  KvaRegisterDialogTemplates(kvaDialogTemplates, kvaDialogTemplateCount);
  KvaSetModuleFileName(path.c_str());
  KvaTestOnModalShown(OnShown, nullptr);
  char line[] = "/c";
  CreateScreenSaverWindow(hInst, nullptr, line, SW_SHOWNORMAL);
  KvaTestOnModalShown(nullptr, nullptr);
  KvaSetModuleFileName(nullptr);
  dialogSeen = nullptr;
  return d;
}

int Count(const std::vector<bool> &m) { return int(std::count(m.begin(), m.end(), true)); }

TEST(UnicodeTexts, TheDialogHoldsAndDrawsTheTitleAndDescription) {
  SaverFile unicode(UnicodeShow(true)), classic(UnicodeShow(false));
  Dialog u = RunDialog(unicode.path), c = RunDialog(classic.path);
  EXPECT_EQ(u.caption, Wide(kMixed));
  EXPECT_EQ(u.description, Wide(kDescription));
  EXPECT_EQ(u.captionBytes, "????? \xB7 ?????? \xB7 ?? \xB7 ??") << "one byte per UTF-16 unit";
  // The classic show keeps its byte texts, read widened.
  EXPECT_EQ(c.caption, u"????? \u00B7 ?????? \u00B7 ?? \u00B7 ?");
  EXPECT_EQ(c.captionBytes, kMixedClassic);
  // Both draw letters, and not the same ones.
  EXPECT_GT(Count(u.captionInk), 100);
  EXPECT_GT(Count(u.descriptionInk), 100);
  EXPECT_GT(Count(c.captionInk), 50);
  EXPECT_NE(u.captionInk, c.captionInk);
  EXPECT_NE(u.descriptionInk, c.descriptionInk);
}

// The scroller draws the title through TextOutW in its font: the preview's
// first frame is that drawing, made here on a memory canvas.
TEST(UnicodeTexts, ThePreviewScrollsTheTitlesGlyphs) {
  constexpr int kScreenW = 320, kScreenH = 240, kW = 152, kH = 112;
  constexpr int kLeft = (kScreenW - kW) / 2, kTop = (kScreenH - kH) / 2;
  const COLORREF background = RGB(0, 0, 64);
  std::vector<bool> frames[2];
  for (bool unicode : {true, false}) {
    SaverFile saver(UnicodeShow(unicode, background));
    PLAYERRUN run;
    run.width = kScreenW;
    run.height = kScreenH;
    run.untilMs = 2000;
    run.At(4, [&] { frames[unicode] = Colour(RECT{kLeft, kTop, kLeft + kW, kTop + kH}, ScreenColour(background)); });
    run.At(1000, [] { PostMessageA(GetForegroundWindow(), WM_CLOSE, 0, 0); });
    RunPlayer(saver.path, "/p 99", run);
  }
  ASSERT_EQ(frames[1].size(), size_t(kW * kH));
  // Where the background is not, the title is.
  std::vector<bool> ink(frames[1].size());
  std::transform(frames[1].begin(), frames[1].end(), ink.begin(), [](bool paper) { return !paper; });
  EXPECT_GT(Count(ink), 500);
  EXPECT_NE(frames[1], frames[0]) << "not the classic '?' form";

  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, kW, kH);
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  HFONT font = CreateFontA(112, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0, "Times New Roman");
  HGDIOBJ oldFont = SelectObject(dc, font);
  SetTextColor(dc, RGB(255, 255, 255));
  SetBkColor(dc, RGB(0, 0, 0));
  std::u16string text = Wide(kMixed) + u"      ";
  TextOutW(dc, 0, 0, text.data(), int(text.size()));
  std::vector<bool> expected;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) expected.push_back(GetPixel(dc, x, y) == RGB(255, 255, 255));
  SelectObject(dc, oldFont);
  SelectObject(dc, oldBitmap);
  DeleteObject(font);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  EXPECT_EQ(ink, expected);
}

}  // namespace
