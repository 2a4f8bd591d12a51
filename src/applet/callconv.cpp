// The table of built-ins (a list of families) with its lookup, the abort
// check that 'sleep' uses, and the argument helpers of the calling convention.
#include <cstdlib>

#include "applet/builtins.h"

// Families are searched from the front, so the first one to hold a name wins. The extra entry
// stays null even when the table is full, and this null is what ends the loop in
// APPLETFindFunction.
const APPLETFUNCTION *function[APPLET_MAXFAMILIES + 1] = {
    appletArithFunctions,
    appletControlFunctions,
    appletVariableFunctions,
    appletStringFunctions,
};

// Adding a family twice is harmless and returns 1; 0 means the table is full. Only the pointer is
// kept, so the rows must outlive their use.
int APPLETAddFunctions(const APPLETFUNCTION *family) {
  for (int i = 0; i < APPLET_MAXFAMILIES; ++i) {
    if (function[i] == family) return 1;
    if (!function[i]) {
      function[i] = family;
      return 1;
    }
  }
  return 0;
}

namespace {

char LowerCase(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Whether the 'length' characters at 'name' spell the lower-case 'row' in full.
bool NameMatches(const char *row, const char *name, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (row[i] != LowerCase(name[i])) return false;  // also stops at the row's end
  }
  return row[length] == '\0';
}

// Stands in when no check is set, so abortCheck can be called without a null test.
int NoInput(HWND) { return 0; }
APPLETABORTCHECK abortCheck = NoInput;

}  // namespace

// The name need not end in a NUL: the evaluator passes a pointer into the line and the length up
// to the "(".
const APPLETFUNCTION *APPLETFindFunction(const char *name, size_t length) {
  if (length == 0) return nullptr;
  for (int f = 0; function[f]; ++f) {
    for (const APPLETFUNCTION *row = function[f]; row->name; ++row) {
      if (row->name[0] == LowerCase(name[0]) && NameMatches(row->name, name, length)) return row;
    }
  }
  return nullptr;
}

void APPLETSetAbortCheck(APPLETABORTCHECK check) { abortCheck = check ? check : NoInput; }

int APPLETCheckAbort(HWND window) { return abortCheck(window); }

// Takes the arguments off the value stack, where the count lies on top. For f(7,8) the stack holds
// 7, 8, count 2. On failure no block is left behind, so a built-in returns the code at once
// without calling APPLETEndCall.
int APPLETBeginCall(APPLET *applet, APPLETARGS *args) {
  args->count = 0;
  args->slot = args->inline_;
  VALUE count;
  int code = APPLETPop(applet, &count);
  if (code != 0) return code;
  if (count.flags != VF_ARGCOUNT) return APPLET_ECORRUPT;
  int32_t n = APPLETGetIntFromValue(&count);
  if (n < 0) return APPLET_ECORRUPT;
  if (n > APPLET_INLINEARGS) {
    args->slot = static_cast<VALUE *>(APPLETAllocate(applet, size_t(n) * sizeof(VALUE), false));
    if (!args->slot) {
      // Leaves no null slot pointer behind in args.
      args->slot = args->inline_;
      return APPLET_EMEMORY;
    }
  }
  args->count = n;
  // The last argument was pushed last, so filling from the end restores the script's order.
  for (int32_t i = n - 1; i >= 0; --i) {
    code = APPLETPop(applet, &args->slot[i]);
    if (code != 0) {
      if (args->slot != args->inline_) APPLETRelease(applet, args->slot);
      args->slot = args->inline_;
      args->count = 0;
      return code;
    }
  }
  return 0;
}

// Handing back errorCode lets built-ins ignore failures of the argument helpers until here, since
// the evaluator stops at a nonzero code.
int APPLETEndCall(APPLET *applet, APPLETARGS *args, int32_t result) {
  if (args->slot != args->inline_) APPLETRelease(applet, args->slot);
  args->slot = args->inline_;
  args->count = 0;
  APPLETMakeValue(&returnvalue, VF_INTEGER, result, 0);
  return applet->errorCode;
}

bool APPLETCheckCount(APPLET *applet, const APPLETARGS *args, int32_t min, int32_t max) {
  if (args->count >= min && args->count <= max) return true;
  APPLETRecordError(applet, APPLET_EARGCOUNT);
  return false;
}

// A variable named by @name yields an integer only when it is an integer
// variable; texts and arrays hold pointers, which are no script numbers.
int32_t APPLETIntArgument(APPLET *applet, const APPLETARGS *args, int index, int32_t fallback) {
  // The index is not checked here; callers pass APPLETCheckCount first.
  const VALUE *v = &args->slot[index];
  if (v->flags & VF_INTEGER) return APPLETGetIntFromValue(v);
  if (v->flags & VF_INTVAR) {
    VALUE variable;
    if (APPLETFindVariable(applet, &variable, uint32_t(v->value)) != 0) return fallback;
    if (variable.flags & VF_INTEGER) return APPLETGetIntFromValue(&variable);
  }
  APPLETRecordError(applet, APPLET_EVALUE);
  return fallback;
}

// The result is never null, but it is borrowed: it points into the line or into the variable's
// block, so it must be neither freed nor kept.
const char *APPLETTextArgument(APPLET *applet, const APPLETARGS *args, int index) {
  static const char empty[] = {APPLET_ENDMARK, '\0'};
  const VALUE *v = &args->slot[index];
  if (v->flags & VF_TEXT) return reinterpret_cast<const char *>(v->value);
  if (v->flags & VF_STRINGVAR) {
    VALUE variable;
    if (APPLETFindVariable(applet, &variable, uint32_t(v->value)) != 0) return empty;
    if ((variable.flags & (VF_STRINGVAR | VF_TEXT)) && variable.value != 0)
      return reinterpret_cast<const char *>(variable.value);
  }
  APPLETRecordError(applet, APPLET_EVALUE);
  return empty;
}

uint32_t APPLETTargetArgument(APPLET *applet, const APPLETARGS *args, int index, uint32_t kind) {
  const VALUE *v = &args->slot[index];
  // Yields the packed name held by the reference, without looking the variable up, so a
  // declaration can name one that does not exist yet.
  if (v->flags & kind) return uint32_t(v->value);
  APPLETRecordError(applet, APPLET_EVALUE);
  return 0;
}
