// The table of built-ins and the calling convention every built-in follows:
// arguments arrive on the value stack under their count, are taken into
// slots, fetched by the argument rules, and the result goes to returnvalue.
#pragma once
#include "applet/applet.h"

// A built-in: returns the applet's errorCode after its work (0 = go on).
typedef int (*APPLETHANDLER)(APPLET *applet, HWND window);

// One row of a family: the lower-case script name and its handler. A family
// is an array of rows closed by a row whose name is null.
struct APPLETFUNCTION {
  const char *name;
  APPLETHANDLER handler;
};

// The table of built-ins: a null-terminated list of families, searched in
// order. The interpreter's own families are always there; others (graphics,
// sound) join with APPLETAddFunctions.
constexpr int APPLET_MAXFAMILIES = 16;
extern const APPLETFUNCTION *function[APPLET_MAXFAMILIES + 1];

// The interpreter's own families.
extern const APPLETFUNCTION appletArithFunctions[];
extern const APPLETFUNCTION appletControlFunctions[];
extern const APPLETFUNCTION appletVariableFunctions[];
extern const APPLETFUNCTION appletStringFunctions[];

// Adds a family to 'function' (nothing when it is already there). 1, or 0
// when the list is full.
int APPLETAddFunctions(const APPLETFUNCTION *family);

// The row of the built-in named by the 'length' characters at 'name',
// compared without regard to ASCII case; null when there is none.
const APPLETFUNCTION *APPLETFindFunction(const char *name, size_t length);

// How 'sleep' asks whether input wants the saver to end: nonzero when it
// does. The host sets its abort check here; by default no input is seen.
typedef int (*APPLETABORTCHECK)(HWND window);
void APPLETSetAbortCheck(APPLETABORTCHECK check);
int APPLETCheckAbort(HWND window);

// The arguments of one call, slot 0 being the first argument as written.
// Up to APPLET_INLINEARGS slots need no storage of their own.
constexpr int APPLET_INLINEARGS = 8;
struct APPLETARGS {
  int32_t count;
  VALUE *slot;
  VALUE inline_[APPLET_INLINEARGS];
};

// The prologue of every built-in: pops the count (it must be exactly
// VF_ARGCOUNT, else 7) and then the arguments into 'args'. Returns 0, or the
// code of a failed pop, 7 or 2, none of which it records.
int APPLETBeginCall(APPLET *applet, APPLETARGS *args);

// The epilogue: releases the slots, sets returnvalue to {VF_INTEGER,
// result, 0} and returns errorCode.
int APPLETEndCall(APPLET *applet, APPLETARGS *args, int32_t result);

// True when the count lies in min..max; otherwise records error 11.
bool APPLETCheckCount(APPLET *applet, const APPLETARGS *args, int32_t min, int32_t max);

// The integer argument in slot 'index': a literal, or @name whose integer
// variable is used. A missing variable records 9; a variable holding no
// integer (a text or an array) and any other kind record 4. On error the
// result is 'fallback'.
int32_t APPLETIntArgument(APPLET *applet, const APPLETARGS *args, int index, int32_t fallback);

// The text argument in slot 'index': a literal, or $name whose variable
// holds a text. A missing variable records 9, anything else 4; the result
// is then an empty text. Never null.
const char *APPLETTextArgument(APPLET *applet, const APPLETARGS *args, int index);

// The packed name of a target reference in slot 'index' whose kind must
// have 'kind' (VF_INTVAR, VF_STRINGVAR, VF_ARRAY or VF_LABEL); another kind
// records 4 and gives 0.
uint32_t APPLETTargetArgument(APPLET *applet, const APPLETARGS *args, int index, uint32_t kind);
