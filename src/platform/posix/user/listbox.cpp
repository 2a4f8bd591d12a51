// The predefined "LISTBOX" class: an ordered list of items, each a text and
// an LPARAM-sized item value (LB_ADDSTRING, LB_INSERTSTRING, LB_DELETESTRING,
// LB_RESETCONTENT, LB_SETITEMDATA, LB_GETITEMDATA, LB_GETCOUNT, LB_GETTEXT,
// LB_GETTEXTLEN, LB_SETCURSEL, LB_GETCURSEL, LB_FINDSTRINGEXACT).
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "platform/posix/user/user_internal.h"

namespace {

struct ListItem {
  std::string text;
  LPARAM data;
};

struct ListBox {
  std::vector<ListItem> items;
  int selection = LB_ERR;
};

// More items than any list of the 32-bit systems could hold.
constexpr size_t kMaxItems = 0x7fff0000u / 4;

void FreeListBox(void *p) { delete static_cast<ListBox *>(p); }

// Owner-drawn lists without LBS_HASSTRINGS keep the lParam of LB_ADDSTRING as
// the item value and have no text.
bool KeepsStrings(DWORD style) {
  return !(style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) || (style & LBS_HASSTRINGS);
}

int CompareText(const std::string &a, const std::string &b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int ca = std::tolower(static_cast<unsigned char>(a[i]));
    int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca - cb;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Inserts an item at 'index' (-1: the end; sorted lists: the sorted place,
// after equal texts). Returns its index, LB_ERR for a bad index, LB_ERRSPACE
// when the item cannot be had.
LRESULT InsertItem(ListBox *lb, DWORD style, int index, LPARAM lParam, bool sorted) {
  ListItem item{};
  if (KeepsStrings(style)) {
    const char *s = reinterpret_cast<const char *>(lParam);
    item.text = s ? s : "";
  } else {
    item.data = lParam;
  }
  int count = static_cast<int>(lb->items.size());
  if (sorted && KeepsStrings(style)) {
    index = count;
    while (index > 0 && CompareText(lb->items[static_cast<size_t>(index - 1)].text, item.text) > 0) --index;
  } else if (index == -1) {
    index = count;
  } else if (index < 0 || index > count) {
    return LB_ERR;
  }
  if (lb->items.size() >= kMaxItems || !HandleAllocationAllowed()) return LB_ERRSPACE;
  lb->items.insert(lb->items.begin() + index, std::move(item));
  if (lb->selection >= index) ++lb->selection;
  return index;
}

LRESULT DeleteItem(ListBox *lb, WPARAM wParam) {
  int index = static_cast<int>(wParam);
  if (index < 0 || static_cast<size_t>(index) >= lb->items.size()) return LB_ERR;
  lb->items.erase(lb->items.begin() + index);
  if (lb->selection == index) lb->selection = LB_ERR;
  else if (lb->selection > index) --lb->selection;
  return static_cast<LRESULT>(lb->items.size());
}

ListItem *ItemAt(ListBox *lb, WPARAM wParam) {
  int index = static_cast<int>(wParam);
  if (index < 0 || static_cast<size_t>(index) >= lb->items.size()) return nullptr;
  return &lb->items[static_cast<size_t>(index)];
}

LRESULT GetItemText(ListBox *lb, DWORD style, WPARAM wParam, LPARAM lParam) {
  ListItem *item = ItemAt(lb, wParam);
  if (!item) return LB_ERR;
  if (!KeepsStrings(style)) {
    if (lParam) std::memcpy(reinterpret_cast<void *>(lParam), &item->data, sizeof item->data);
    return sizeof item->data;
  }
  if (lParam) std::memcpy(reinterpret_cast<char *>(lParam), item->text.c_str(), item->text.size() + 1);
  return static_cast<LRESULT>(item->text.size());
}

LRESULT FindExact(ListBox *lb, WPARAM wParam, LPARAM lParam) {
  const char *s = reinterpret_cast<const char *>(lParam);
  if (!s || lb->items.empty()) return LB_ERR;
  int count = static_cast<int>(lb->items.size());
  int start = static_cast<int>(wParam);
  if (start < -1 || start >= count) start = -1;
  for (int k = 1; k <= count; ++k) {
    int i = (start + k) % count;
    if (CompareText(lb->items[static_cast<size_t>(i)].text, s) == 0) return i;
  }
  return LB_ERR;
}

}  // namespace

// The list box window procedure. Item messages answer as Win32 does: LB_ERR
// for an index out of range, LB_ERRSPACE when an item cannot be added.
LRESULT ListBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  UserWindow *w = UserWindowOf(window);
  if (!w) return 0;
  if (message == WM_NCCREATE) {
    w->control = new ListBox;
    w->freeControl = FreeListBox;
    return TRUE;
  }
  auto *lb = static_cast<ListBox *>(w->control);
  if (!lb) return DefWindowProcA(window, message, wParam, lParam);
  switch (message) {
    case LB_ADDSTRING: return InsertItem(lb, w->style, -1, lParam, (w->style & LBS_SORT) != 0);
    case LB_INSERTSTRING: return InsertItem(lb, w->style, static_cast<int>(wParam), lParam, false);
    case LB_DELETESTRING: return DeleteItem(lb, wParam);
    case LB_RESETCONTENT:
      lb->items.clear();
      lb->selection = LB_ERR;
      return 0;
    case LB_GETCOUNT: return static_cast<LRESULT>(lb->items.size());
    case LB_SETITEMDATA: {
      ListItem *item = ItemAt(lb, wParam);
      if (!item) return LB_ERR;
      item->data = lParam;
      return TRUE;
    }
    case LB_GETITEMDATA: {
      ListItem *item = ItemAt(lb, wParam);
      return item ? item->data : LB_ERR;
    }
    case LB_GETTEXT: return GetItemText(lb, w->style, wParam, lParam);
    case LB_GETTEXTLEN: {
      ListItem *item = ItemAt(lb, wParam);
      if (!item) return LB_ERR;
      return KeepsStrings(w->style) ? static_cast<LRESULT>(item->text.size()) : sizeof item->data;
    }
    case LB_SETCURSEL: {
      int index = static_cast<int>(wParam);
      if (index < 0 || static_cast<size_t>(index) >= lb->items.size()) {
        lb->selection = LB_ERR;  // -1 clears the selection and still answers LB_ERR
        return LB_ERR;
      }
      lb->selection = index;
      return index;
    }
    case LB_GETCURSEL: return lb->selection;
    case LB_FINDSTRINGEXACT: return KeepsStrings(w->style) ? FindExact(lb, wParam, lParam) : LB_ERR;
    default: return DefWindowProcA(window, message, wParam, lParam);
  }
}
