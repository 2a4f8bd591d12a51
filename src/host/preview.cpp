// The preview window: the show's preview picture centred, or its title
// scrolling from right to left, each pass in a new colour.
#include "host/preview.h"

#include <cstdlib>
#include <cstring>

#include "imaging/dib.h"
#include "showfile/blocks.h"
#include "showfile/extension.h"

namespace {

// Draws either a still picture or a moving title, as the header block handed over at creation
// decides. For a title, the timer invalidates the window and each paint draws the text once and
// moves it one step, so the scroll position and colour live in file-level state that WM_CREATE
// resets. This state serves one preview window at a time.
constexpr UINT_PTR kPreviewTimer = 4;
constexpr UINT kPreviewInterval = 8;
constexpr LONG kScrollStep = 4;
const COLORREF previewColours[7] = {0x0000FF, 0x00FF00, 0xFF0000, 0xFF00FF,
                                    0x00FFFF, 0xFF0000, 0xFFFFFF};

// Borrowed from the creator of the window, which must keep it alive while the window can paint;
// null means there is nothing to draw.
BLOCK *previewBlock = nullptr;
LONG scrollPosition = 0;
LONG colourChoice = -1;

void DrawPreviewPicture(HDC dc, LONG width, LONG height) {
  LONG w = 0;
  LONG h = 0;
  if (!previewBlock->data || !GetBitmapDimensions(previewBlock->data, &w, &h, nullptr, nullptr)) return;
  DrawBitmap(dc, (width - w) / 2, (height - h) / 2, previewBlock->data, SRCCOPY);
}

BOOL Out(HDC dc, int x, const char *text, int length) { return TextOutA(dc, x, 0, text, length); }
BOOL Out(HDC dc, int x, const WCHAR *text, int length) { return TextOutW(dc, x, 0, text, length); }
BOOL Measure(HDC dc, const char *text, int length, SIZE *extent) {
  return GetTextExtentPointA(dc, text, length, extent);
}
BOOL Measure(HDC dc, const WCHAR *text, int length, SIZE *extent) {
  return GetTextExtentPoint32W(dc, text, length, extent);
}

// One step of the title scroller with 'text' (the title and its blanks),
// bytes through the byte calls or UTF-16 through the wide-character calls.
template <class Ch>
void ScrollTitle(HDC dc, LONG width, const Ch *text, int length) {
  HFONT font = CreateFontA(112, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0, "Times New Roman");
  if (colourChoice == -1) colourChoice = NextRandom() % 7;
  HGDIOBJ previous = SelectObject(dc, font);
  SetTextColor(dc, previewColours[colourChoice]);
  SetBkColor(dc, previewBlock->headHeader.backgroundColour);
  Out(dc, -scrollPosition, text, length);
  scrollPosition += kScrollStep;
  SIZE extent = {0, 0};
  Measure(dc, text, length, &extent);
  if (scrollPosition >= extent.cx) {
    scrollPosition = kScrollStep - width;
    colourChoice = -1;
  }
  SelectObject(dc, previous);
  DeleteObject(font);
}

// The scroller's text: the header's title or, when the show has one, its
// UTF-8 title (TITL), followed by six blanks.
void DrawScrollingTitle(HDC dc, LONG width) {
  if (HGLOBAL wide = GetBlockExtensionWide(previewBlock, EXT_TITLE)) {
    const WCHAR *title = static_cast<const WCHAR *>(GlobalLock(wide));
    if (title) {
      size_t n = 0;
      while (title[n]) n++;
      WCHAR *text = static_cast<WCHAR *>(calloc(n + 7, sizeof(WCHAR)));
      if (text) {
        memcpy(text, title, n * sizeof(WCHAR));
        for (size_t i = 0; i < 6; i++) text[n + i] = WCHAR(' ');
        ScrollTitle(dc, width, text, int(n + 6));
        free(text);
      }
      GlobalUnlock(wide);
    }
    GlobalFree(wide);
    return;
  }
  char text[sizeof(previewBlock->headHeader.title) + 8];
  std::memset(text, 0, sizeof(text));
  std::memcpy(text, previewBlock->headHeader.title, sizeof(previewBlock->headHeader.title));
  text[sizeof(previewBlock->headHeader.title) - 1] = '\0';
  std::strcat(text, "      ");
  ScrollTitle(dc, width, text, static_cast<int>(std::strlen(text)));
}

void Paint(HWND window) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  RECT client;
  GetClientRect(window, &client);
  if (previewBlock) {
    if (previewBlock->headHeader.hasPreview != 0) {
      DrawPreviewPicture(dc, client.right - client.left, client.bottom - client.top);
    } else {
      DrawScrollingTitle(dc, client.right - client.left);
    }
  }
  EndPaint(window, &ps);
}

}  // namespace

LRESULT CALLBACK PreviewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      previewBlock = static_cast<BLOCK *>(reinterpret_cast<CREATESTRUCTA *>(lParam)->lpCreateParams);
      SetTimer(window, kPreviewTimer, kPreviewInterval, nullptr);
      scrollPosition = 0;
      colourChoice = -1;
      break;
    case WM_TIMER:
      if (wParam == kPreviewTimer && previewBlock && previewBlock->headHeader.hasPreview == 0) {
        InvalidateRect(window, nullptr, FALSE);
      }
      break;
    case WM_PAINT:
      Paint(window);
      return 0;
    case WM_DESTROY:
      KillTimer(window, kPreviewTimer);
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}
