// The preview window: the show's preview picture centred, or its title
// scrolling from right to left, each pass in a new colour.
#include "host/preview.h"

#include <cstring>

#include "imaging/dib.h"
#include "showfile/blocks.h"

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

// One step of the title scroller.
void DrawScrollingTitle(HDC dc, LONG width) {
  // The title gives at most its size less one characters, so six blanks and the terminator fit in
  // the 8 extra bytes.
  char text[sizeof(previewBlock->headHeader.title) + 8];
  std::memset(text, 0, sizeof(text));
  std::memcpy(text, previewBlock->headHeader.title, sizeof(previewBlock->headHeader.title));
  text[sizeof(previewBlock->headHeader.title) - 1] = '\0';
  // The window is not erased between steps; these blanks, drawn in the background colour, wipe
  // what the moving text leaves behind.
  std::strcat(text, "      ");
  HFONT font = CreateFontA(112, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0, "Times New Roman");
  if (colourChoice == -1) colourChoice = NextRandom() % 7;
  HGDIOBJ previous = SelectObject(dc, font);
  SetTextColor(dc, previewColours[colourChoice]);
  SetBkColor(dc, previewBlock->headHeader.backgroundColour);
  int length = static_cast<int>(std::strlen(text));
  TextOutA(dc, -scrollPosition, 0, text, length);
  scrollPosition += kScrollStep;
  SIZE extent = {0, 0};
  GetTextExtentPointA(dc, text, length, &extent);
  if (scrollPosition >= extent.cx) {
    // The text has left on the left side, so it re-enters at the right: with a width of 150 the
    // position becomes -146 and the next step draws at x = 146. Setting the colour to -1 makes
    // that step choose a new one.
    scrollPosition = kScrollStep - width;
    colourChoice = -1;
  }
  // The font must be out of the device context before it is deleted.
  SelectObject(dc, previous);
  DeleteObject(font);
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
