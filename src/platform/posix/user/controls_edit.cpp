// The "edit" control: single-line and multi-line text (CR LF line breaks,
// word wrap unless ES_AUTOHSCROLL), read-only, masked (ES_PASSWORD), typing
// at the end of the text with Backspace, and scrolling by keyboard (arrows,
// Page Up/Down, Home/End) and EM_LINESCROLL/EM_SCROLL. The caret stays at the
// end of the text: there is no selection or caret movement.
// The text is kept out of the window record and wiped whenever its storage
// is given up, so a password typed into it does not linger in freed memory.
// Characters come as WM_CHAR in the code page or as WM_UNICHAR; beside the
// code page text the control keeps what was typed in UTF-8, so characters
// the code page lacks are not lost to '?'.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "platform/posix/api/gdi.h"
#include "platform/posix/api/text.h"
#include "platform/posix/kernel/codepage.h"
#include "platform/posix/user/dialog_internal.h"

namespace {

// Starting limit in characters. EM_LIMITTEXT replaces it for later typing and WM_SETTEXT; text
// already held is not cut.
constexpr size_t kDefaultLimit = 30000;
constexpr int kMargin = 2;

// The offsets fit both the text and the string Shown gives, since masking keeps the length. Line
// break characters belong to no line, but the blanks after a wrapped word do.
struct EditLine {
  size_t start, length;  // in the text
};

struct EditState {
  std::string text;
  std::string typed;  // the same characters in UTF-8
  std::u16string wide;  // the text as SetWindowTextW gave it ('text' is its shadow), or empty
  HFONT font;
  int firstLine;
  char passwordChar;
  size_t limit;
  bool focused;
  bool layoutValid;
  int lineHeight;
  std::vector<EditLine> lines;
};

// explicit_bzero is used because a compiler may drop a plain memset on memory that is about to be
// freed.
void Wipe(std::string &s) {
  if (!s.empty()) explicit_bzero(s.data(), s.size());
  s.clear();
}

void FreeEdit(void *p) {
  auto *e = static_cast<EditState *>(p);
  Wipe(e->text);
  Wipe(e->typed);
  if (!e->wide.empty()) explicit_bzero(e->wide.data(), e->wide.size() * sizeof(char16_t));
  delete e;
}

// Makes room for 'need' bytes in 's'; the old storage is wiped when it moves.
void Reserve(std::string &s, size_t need) {
  if (need <= s.capacity()) return;
  std::string bigger;
  bigger.reserve(std::max(need, s.capacity() * 2));
  bigger.append(s);
  Wipe(s);
  s.swap(bigger);
}

// Appends one character: its code page byte to the text, its code point in
// UTF-8 to the typed copy.
void Append(EditState *e, char byte, uint32_t codePoint) {
  Reserve(e->text, e->text.size() + 1);
  e->text.push_back(byte);
  Reserve(e->typed, e->typed.size() + 4);
  KvaUtf8Append(&e->typed, codePoint);
  // A wide text keeps one unit per byte of its shadow.
  if (!e->wide.empty()) e->wide.push_back(char16_t(codePoint < 0x10000 ? codePoint : 0xFFFD));
}

// Removes the last character from the text and from the typed copy,
// wiping the bytes it leaves behind the strings' ends.
void RemoveLast(EditState *e) {
  e->text.back() = 0;
  e->text.pop_back();
  bool first = false;
  while (!e->typed.empty() && !first) {
    first = (static_cast<unsigned char>(e->typed.back()) & 0xC0) != 0x80;  // not a continuation byte
    e->typed.back() = 0;
    e->typed.pop_back();
  }
  if (!e->wide.empty()) e->wide.pop_back();
}

void SetText(EditState *e, const char *s) {
  Wipe(e->text);
  Wipe(e->typed);
  e->wide.clear();
  size_t n = s ? std::min(std::strlen(s), e->limit) : 0;
  for (size_t i = 0; i < n; ++i) Append(e, s[i], KvaCodePagePoint(static_cast<unsigned char>(s[i])));
  e->layoutValid = false;
}

bool Multi(const UserWindow *w) { return (w->style & ES_MULTILINE) != 0; }

// A wide text (KVA_WM_SETTEXTW), cut to the limit like any other.
void SetWideText(EditState *e, const char16_t *s) {
  std::u16string wide = s ? s : u"";
  if (wide.size() > e->limit) wide.resize(e->limit);
  std::string shadow = UserWideShadow(wide);
  SetText(e, shadow.c_str());
  e->wide = wide;
}

// What is drawn: the text, or one mask character for each of its characters;
// with its wide form when it has one (drawn with the wide calls; both have
// their characters at the same places).
struct ShownText {
  std::string bytes;
  std::u16string wide;
};
ShownText Shown(const UserWindow *w, const EditState *e) {
  if (e->passwordChar && !Multi(w)) return {std::string(e->text.size(), e->passwordChar), {}};
  return {e->text, e->wide};
}

int Width(HDC dc, const ShownText &s, size_t start, size_t length) {
  SIZE size{0, 0};
  if (length && !s.wide.empty()) GetTextExtentPoint32W(dc, s.wide.data() + start, static_cast<int>(length), &size);
  else if (length) GetTextExtentPoint32A(dc, s.bytes.data() + start, static_cast<int>(length), &size);
  return size.cx;
}

// The longest prefix of [start, end) that fits 'width' (at least one character).
size_t FitChars(HDC dc, const ShownText &s, size_t start, size_t end, int width) {
  size_t lo = 1, hi = end - start;
  while (lo < hi) {
    size_t mid = (lo + hi + 1) / 2;
    if (Width(dc, s, start, mid) <= width) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

// Word-wraps one paragraph [begin, end) to 'width' pixels: lines break after
// the blanks that follow a word; a word wider than a line is cut.
void WrapParagraph(HDC dc, const ShownText &text, size_t begin, size_t end, int width, std::vector<EditLine> *out) {
  const std::string &s = text.bytes;
  size_t lineStart = begin;
  while (true) {
    if (Width(dc, text, lineStart, end - lineStart) <= width) {
      out->push_back(EditLine{lineStart, end - lineStart});
      return;
    }
    size_t lastBreak = lineStart;
    for (size_t i = lineStart; i < end;) {
      size_t wordEnd = i;
      while (wordEnd < end && s[wordEnd] != ' ') ++wordEnd;
      if (wordEnd > lineStart && Width(dc, text, lineStart, wordEnd - lineStart) > width) break;
      while (wordEnd < end && s[wordEnd] == ' ') ++wordEnd;
      lastBreak = wordEnd;
      i = wordEnd;
    }
    if (lastBreak == lineStart) lastBreak = lineStart + FitChars(dc, text, lineStart, end, width);
    out->push_back(EditLine{lineStart, lastBreak - lineStart});
    lineStart = lastBreak;
  }
}

// Lays the text out in lines: CR LF (or a lone CR or LF) ends a line; a
// multi-line control without ES_AUTOHSCROLL also wraps at its width.
void Layout(HWND window, UserWindow *w, EditState *e) {
  if (e->layoutValid) return;
  e->lines.clear();
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = dc ? SelectObject(dc, ctl::FontOf(window, e->font)) : nullptr;
  TEXTMETRICA tm{};
  e->lineHeight = dc && GetTextMetricsA(dc, &tm) && tm.tmHeight > 0 ? tm.tmHeight : 13;
  ShownText text = Shown(w, e);
  const std::string &shown = text.bytes;
  if (!Multi(w)) {
    e->lines.push_back(EditLine{0, shown.size()});
  } else {
    RECT r;
    GetClientRect(window, &r);
    int width = std::max<int>(1, r.right - 2 * kMargin);
    bool wrap = !(w->style & ES_AUTOHSCROLL) && dc;
    size_t begin = 0;
    while (true) {
      size_t end = shown.find_first_of("\r\n", begin);
      size_t stop = end == std::string::npos ? shown.size() : end;
      if (wrap) WrapParagraph(dc, text, begin, stop, width, &e->lines);
      else e->lines.push_back(EditLine{begin, stop - begin});
      if (end == std::string::npos) break;
      begin = end + ((shown[end] == '\r' && end + 1 < shown.size() && shown[end + 1] == '\n') ? 2 : 1);
    }
  }
  if (dc) {
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
  }
  e->layoutValid = true;
}

// Counts whole rows only, but at least one: a height of 100 with 13-pixel lines gives 7.
int VisibleLines(HWND window, const EditState *e) {
  RECT r;
  GetClientRect(window, &r);
  return std::max(1, static_cast<int>(r.bottom) / std::max(1, e->lineHeight));
}

// Scrolls so that 'first' is the top line (clamped); returns the lines moved.
int ScrollTo(HWND window, UserWindow *w, EditState *e, int first) {
  Layout(window, w, e);
  // The last line may not rise above the bottom row: 20 lines with 7 visible give 13 at most. The
  // clamp lets callers pass 1 << 30 for "the end", and pulls the view back when the text shrinks.
  int most = std::max(0, static_cast<int>(e->lines.size()) - VisibleLines(window, e));
  first = std::clamp(first, 0, most);
  int moved = first - e->firstLine;
  if (moved) {
    e->firstLine = first;
    InvalidateRect(window, nullptr, FALSE);
  }
  return moved;
}

// Runs after each edit by typing. The parent is told last, when text and scroll position are
// settled, because its handler may query the control at once.
void Changed(HWND window, UserWindow *w, EditState *e) {
  e->layoutValid = false;
  if (Multi(w) && (w->style & ES_AUTOVSCROLL)) ScrollTo(window, w, e, 1 << 30);  // keep the end in view
  else ScrollTo(window, w, e, e->firstLine);
  InvalidateRect(window, nullptr, FALSE);
  if (HWND parent = GetParent(window))
    SendMessageA(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(window), EN_CHANGE), reinterpret_cast<LPARAM>(window));
}

void Paint(HWND window, UserWindow *w, EditState *e) {
  Layout(window, w, e);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  if (!dc) return;
  RECT r;
  GetClientRect(window, &r);
  bool grey = (w->style & (ES_READONLY | WS_DISABLED)) != 0;
  ctl::Fill(dc, r, grey ? ctl::kFace : ctl::kWindow);
  HGDIOBJ old = SelectObject(dc, ctl::FontOf(window, e->font));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, (w->style & WS_DISABLED) ? ctl::kShadow : ctl::kText);
  ShownText shown = Shown(w, e);
  int shift = 0;  // a single line scrolls sideways to keep its end in view
  if (!Multi(w)) shift = std::min(0, static_cast<int>(r.right) - 2 * kMargin - Width(dc, shown, 0, shown.bytes.size()));
  int y = Multi(w) ? 0 : std::max(0, (static_cast<int>(r.bottom) - e->lineHeight) / 2);
  for (size_t i = static_cast<size_t>(e->firstLine); i < e->lines.size() && y < r.bottom; ++i, y += e->lineHeight) {
    const EditLine &line = e->lines[i];
    if (line.length && !shown.wide.empty())
      TextOutW(dc, kMargin + shift, y, shown.wide.data() + line.start, static_cast<int>(line.length));
    else if (line.length)
      TextOutA(dc, kMargin + shift, y, shown.bytes.data() + line.start, static_cast<int>(line.length));
    if (e->focused && !(w->style & ES_READONLY) && i + 1 == e->lines.size()) {
      int x = kMargin + shift + Width(dc, shown, line.start, line.length);
      ctl::Fill(dc, RECT{x, y, x + 1, y + e->lineHeight}, ctl::kText);
    }
  }
  SelectObject(dc, old);
  EndPaint(window, &ps);
  explicit_bzero(shown.bytes.data(), shown.bytes.size());
  if (!shown.wide.empty()) explicit_bzero(shown.wide.data(), shown.wide.size() * sizeof(char16_t));
}

// One typed character, as its code page byte and its code point; Backspace
// removes the last one.
void TypeChar(HWND window, UserWindow *w, EditState *e, char byte, uint32_t cp) {
  if (w->style & ES_READONLY) return;
  if (cp == '\b') {
    if (e->text.empty()) return;
    RemoveLast(e);
    if (Multi(w) && !e->text.empty() && e->text.back() == '\r') RemoveLast(e);
  } else if (cp == '\r' && Multi(w)) {
    if (e->text.size() + 2 > e->limit) return;
    Append(e, '\r', '\r');
    Append(e, '\n', '\n');
  } else {
    if (cp < 0x20 || e->text.size() + 1 > e->limit) return;
    if ((w->style & ES_NUMBER) && !(cp >= '0' && cp <= '9')) return;
    if ((w->style & ES_UPPERCASE) && cp < 0x80) cp = static_cast<uint32_t>(std::toupper(static_cast<int>(cp)));
    if ((w->style & ES_LOWERCASE) && cp < 0x80) cp = static_cast<uint32_t>(std::tolower(static_cast<int>(cp)));
    if (cp < 0x80) byte = static_cast<char>(cp);
    Append(e, byte, cp);
  }
  Changed(window, w, e);
}

void ScrollKey(HWND window, UserWindow *w, EditState *e, WPARAM vk) {
  if (!Multi(w)) return;
  int page = VisibleLines(window, e);
  switch (vk) {
    case VK_UP: ScrollTo(window, w, e, e->firstLine - 1); break;
    case VK_DOWN: ScrollTo(window, w, e, e->firstLine + 1); break;
    case VK_PRIOR: ScrollTo(window, w, e, e->firstLine - page); break;
    case VK_NEXT: ScrollTo(window, w, e, e->firstLine + page); break;
    case VK_HOME: ScrollTo(window, w, e, 0); break;
    case VK_END: ScrollTo(window, w, e, 1 << 30); break;
    default: break;
  }
}

// wParam is the buffer size including the terminator; rejecting 0 first keeps the subtraction from
// wrapping. Five characters into a size of 4 copy 3 and return 3.
LRESULT CopyText(const EditState *e, WPARAM wParam, LPARAM lParam) {
  char *out = reinterpret_cast<char *>(lParam);
  if (!out || wParam == 0) return 0;
  size_t n = std::min(e->text.size(), static_cast<size_t>(wParam) - 1);
  std::memcpy(out, e->text.data(), n);
  out[n] = 0;
  return static_cast<LRESULT>(n);
}

LRESULT EditMessage(HWND window, UserWindow *w, EditState *e, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SETTEXT: SetText(e, reinterpret_cast<const char *>(lParam)); e->firstLine = 0; InvalidateRect(window, nullptr, FALSE); return TRUE;
    case WM_GETTEXT: return CopyText(e, wParam, lParam);
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(e->text.size());
    case KVA_WM_SETTEXTW: SetWideText(e, reinterpret_cast<const char16_t *>(lParam)); e->firstLine = 0; InvalidateRect(window, nullptr, FALSE); return TRUE;
    case KVA_WM_GETTEXTW: return e->wide.empty() ? -1 : UserCopyWideText(e->wide, wParam, lParam);
    case WM_CHAR:
      TypeChar(window, w, e, static_cast<char>(wParam), KvaCodePagePoint(static_cast<unsigned char>(wParam)));
      return 0;
    case WM_UNICHAR:
      if (wParam == UNICODE_NOCHAR) return TRUE;
      TypeChar(window, w, e, KvaCodePageByte(static_cast<uint32_t>(wParam)), static_cast<uint32_t>(wParam));
      return FALSE;
    case WM_KEYDOWN: ScrollKey(window, w, e, wParam); return 0;
    case EM_GETLINECOUNT: Layout(window, w, e); return static_cast<LRESULT>(e->lines.size());
    case EM_GETFIRSTVISIBLELINE: return Multi(w) ? e->firstLine : 0;
    case EM_LINESCROLL: if (Multi(w)) ScrollTo(window, w, e, e->firstLine + static_cast<int>(lParam)); return TRUE;
    case EM_SCROLL: {
      if (!Multi(w)) return 0;
      int page = VisibleLines(window, e);
      int step[] = {-1, 1, -page, page};
      if (wParam > SB_PAGEDOWN) return 0;
      int moved = ScrollTo(window, w, e, e->firstLine + step[wParam]);
      return MAKELONG(static_cast<WORD>(moved), TRUE);
    }
    case EM_SETPASSWORDCHAR: e->passwordChar = static_cast<char>(wParam); e->layoutValid = false; InvalidateRect(window, nullptr, FALSE); return 0;
    case EM_GETPASSWORDCHAR: return static_cast<unsigned char>(e->passwordChar);
    case EM_LIMITTEXT: e->limit = wParam ? static_cast<size_t>(wParam) : 0x7FFFFFFE; return 0;
    case EM_SETREADONLY:
      if (wParam) w->style |= ES_READONLY;
      else w->style &= ~static_cast<DWORD>(ES_READONLY);
      InvalidateRect(window, nullptr, FALSE);
      return TRUE;
    default: return -1;
  }
}

}  // namespace

// The edit window procedure. The creation text becomes the control's text.
LRESULT EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  UserWindow *w = UserWindowOf(window);
  if (!w) return 0;
  if (message == WM_NCCREATE) {
    auto *e = new EditState{};
    e->limit = kDefaultLimit;
    e->passwordChar = (w->style & ES_PASSWORD) ? '*' : 0;
    w->control = e;
    w->freeControl = FreeEdit;
    SetText(e, w->text.c_str());
    Wipe(w->text);
    return TRUE;
  }
  auto *e = static_cast<EditState *>(w->control);
  if (!e) return DefWindowProcA(window, message, wParam, lParam);
  LRESULT r = EditMessage(window, w, e, message, wParam, lParam);
  if (r != -1 || message == WM_CHAR || message == WM_UNICHAR || message == WM_KEYDOWN) return r;
  switch (message) {
    case WM_PAINT: ctl::PaintNonClient(window); Paint(window, w, e); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_SIZE: e->layoutValid = false; return 0;
    case WM_SETFONT:
      e->font = reinterpret_cast<HFONT>(wParam);
      e->layoutValid = false;
      if (lParam) InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(e->font);
    case WM_GETDLGCODE:
      return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS |
             (Multi(w) && (w->style & ES_WANTRETURN) ? DLGC_WANTALLKEYS : 0);
    case WM_LBUTTONDOWN: SetFocus(window); return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
      e->focused = message == WM_SETFOCUS;
      if (e->focused) DialogNoteFocus(window);
      InvalidateRect(window, nullptr, FALSE);
      if (HWND parent = GetParent(window))
        SendMessageA(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(window), e->focused ? EN_SETFOCUS : EN_KILLFOCUS),
                     reinterpret_cast<LPARAM>(window));
      return 0;
    }
    default: return DefWindowProcA(window, message, wParam, lParam);
  }
}

size_t EditCopyTypedUtf8(HWND edit, char *out, size_t size) {
  UserWindow *w = UserWindowOf(edit);
  if (!out || size == 0) return 0;
  out[0] = 0;
  if (!w || w->freeControl != FreeEdit || !w->control) return 0;
  const std::string &typed = static_cast<const EditState *>(w->control)->typed;
  size_t n = std::min(typed.size(), size - 1);
  while (n > 0 && n < typed.size() && (static_cast<unsigned char>(typed[n]) & 0xC0) == 0x80) --n;  // whole characters
  std::memcpy(out, typed.data(), n);
  out[n] = 0;
  return n;
}
