// Window classes: RegisterClassA, UnregisterClassA and the predefined
// "LISTBOX" class. Names are compared without regard to case.
#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/posix/user/user_internal.h"

namespace {

struct ClassTable {
  std::vector<std::unique_ptr<UserClass>> classes;
  ATOM nextAtom = 0xC000;  // the range Win32 uses for registered names
};

bool SameName(const std::string &a, const char *b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

UserClass *AddClass(ClassTable &t, const WNDCLASSA &wc, bool system) {
  auto c = std::make_unique<UserClass>();
  c->name = wc.lpszClassName;
  c->wc = wc;
  c->wc.lpszClassName = c->name.c_str();
  c->wc.lpszMenuName = nullptr;  // menus are not part of this window manager
  c->atom = t.nextAtom++;
  c->system = system;
  c->windows = 0;
  t.classes.push_back(std::move(c));
  return t.classes.back().get();
}

ClassTable &Classes() {
  static ClassTable *table = [] {
    auto *t = new ClassTable;
    WNDCLASSA lb = {};
    lb.style = CS_DBLCLKS | CS_PARENTDC;
    lb.lpfnWndProc = ListBoxProc;
    lb.lpszClassName = "LISTBOX";
    AddClass(*t, lb, true);
    return t;
  }();
  return *table;
}

}  // namespace

UserClass *UserFindClass(LPCSTR name) {
  if (!name) return nullptr;
  ClassTable &t = Classes();
  for (auto &c : t.classes) {
    if (IS_INTRESOURCE(name) ? c->atom == static_cast<ATOM>(reinterpret_cast<uintptr_t>(name))
                             : SameName(c->name, name))
      return c.get();
  }
  return nullptr;
}

// Registers a class under its name; fails (0) for a missing procedure or
// name and for a name that is already registered.
ATOM RegisterClassA(const WNDCLASSA *lpWndClass) {
  if (!lpWndClass || !lpWndClass->lpfnWndProc || !lpWndClass->lpszClassName ||
      IS_INTRESOURCE(lpWndClass->lpszClassName) || lpWndClass->lpszClassName[0] == 0 ||
      lpWndClass->cbWndExtra < 0 || lpWndClass->cbClsExtra < 0 || lpWndClass->cbWndExtra > 40000) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (UserFindClass(lpWndClass->lpszClassName)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  return AddClass(Classes(), *lpWndClass, false)->atom;
}

// Removes a registered class; refused while windows of it exist and for the
// predefined classes.
BOOL UnregisterClassA(LPCSTR lpClassName, HINSTANCE) {
  ClassTable &t = Classes();
  UserClass *c = UserFindClass(lpClassName);
  if (!c || c->system) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  if (c->windows > 0) {
    SetLastError(ERROR_CLASS_HAS_WINDOWS);
    return FALSE;
  }
  for (size_t i = 0; i < t.classes.size(); ++i) {
    if (t.classes[i].get() == c) {
      t.classes.erase(t.classes.begin() + static_cast<ptrdiff_t>(i));
      break;
    }
  }
  return TRUE;
}

void UserResetClasses() {
  ClassTable &t = Classes();
  for (size_t i = t.classes.size(); i-- > 0;) {
    if (!t.classes[i]->system && t.classes[i]->windows == 0)
      t.classes.erase(t.classes.begin() + static_cast<ptrdiff_t>(i));
  }
}
