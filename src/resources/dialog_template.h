// Dialog templates as plain data, for targets without a resource compiler.
// The Windows player takes its dialogs from kvasaver.rc; the POSIX platform
// reads these records (dialogs.cpp holds the player's table).
#pragma once
#include "platform/win32.h"

// One control: its identifier, class ("button", "static", "edit"), the full
// window style (WS_CHILD | WS_VISIBLE included, as a resource compiler
// writes it), extended style, place and size in dialog units, and text.
struct KVADLGITEM {
  int id;
  const char *className;
  DWORD style;
  DWORD exStyle;
  short x, y, cx, cy;
  const char *text;
};

// One dialog: its resource number, styles, place and client size in dialog
// units, caption, the font (points and face) and its controls in template
// order (the first is the first in the tab order).
struct KVADLGTEMPLATE {
  int id;
  DWORD style;
  DWORD exStyle;
  short x, y, cx, cy;
  const char *caption;
  WORD pointSize;
  const char *faceName;
  const KVADLGITEM *items;
  int itemCount;
};

// The player's dialogs (dialogs.cpp).
extern const KVADLGTEMPLATE kvaDialogTemplates[];
extern const int kvaDialogTemplateCount;
