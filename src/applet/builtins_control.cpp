// Control-flow built-ins: jumps to labels, subroutines, do/while loops, the
// explicit end and sleep. Jumps move currentLine; loops and subroutines keep
// their markers on the value stack.
#include "applet/builtins.h"

namespace {

// Jumps to the label named 'name'; its line index, or 0 when there is none
// (error 14). Once an error has been recorded nothing is looked up, so a
// bad label argument keeps its own error 4.
int32_t JumpToLabel(APPLET *applet, uint32_t name) {
  if (applet->errorCode != 0) return 0;
  VALUE label;
  if (APPLETFindLabel(applet, &label, name) != 0) return 0;
  applet->currentLine = APPLETGetIntFromValue(&label);
  return applet->currentLine;
}

// Pops the top of the stack and returns its value if it has 'kind'; else
// records 'mismatch' (an empty stack records 1), releases what the popped
// entry owned, and returns -1.
int32_t PopMarker(APPLET *applet, uint32_t kind, int mismatch) {
  VALUE top;
  if (APPLETPop(applet, &top) != 0) return -1;
  if (top.flags & kind) return APPLETGetIntFromValue(&top);
  APPLETReleaseStackValue(applet, &top);
  APPLETRecordError(applet, mismatch);
  return -1;
}

int APPLETGoTo(APPLET *applet, HWND) {
  APPLETARGS args;
  int code = APPLETBeginCall(applet, &args);
  if (code != 0) return code;
  int32_t result = 0;
  if (APPLETCheckCount(applet, &args, 1, 1)) result = JumpToLabel(applet, APPLETTargetArgument(applet, &args, 0, VF_LABEL));
  return APPLETEndCall(applet, &args, result);
}

int APPLETIf(APPLET *applet, HWND) {
  APPLETARGS args;
  int code = APPLETBeginCall(applet, &args);
  if (code != 0) return code;
  int32_t condition = 0;
  if (APPLETCheckCount(applet, &args, 2, 2)) {
    condition = APPLETIntArgument(applet, &args, 0, 0);
    uint32_t name = APPLETTargetArgument(applet, &args, 1, VF_LABEL);
    if (condition != 0) JumpToLabel(applet, name);
  }
  return APPLETEndCall(applet, &args, condition);
}

int APPLETGoSub(APPLET *applet, HWND) {
  APPLETARGS args;
  int code = APPLETBeginCall(applet, &args);
  if (code != 0) return code;
  int32_t result = 0;
  if (APPLETCheckCount(applet, &args, 1, 1)) {
    uint32_t name = APPLETTargetArgument(applet, &args, 0, VF_LABEL);
    VALUE back;
    APPLETMakeValue(&back, VF_RETURNLINE, applet->currentLine, 0);
    APPLETPush(applet, &back);
    result = JumpToLabel(applet, name);
  }
  return APPLETEndCall(applet, &args, result);
}

// return() and do() do their stack work even after a wrong count.
int APPLETReturn(APPLET *applet, HWND) {
  APPLETARGS args;
  int code = APPLETBeginCall(applet, &args);
  if (code != 0) return code;
  APPLETCheckCount(applet, &args, 0, 0);
  int32_t line = PopMarker(applet, VF_RETURNLINE, APPLET_ECORRUPT);
  if (line >= 0) applet->currentLine = line;
  return APPLETEndCall(applet, &args, 1);
}

int APPLETDo(APPLET *applet, HWND) {
  APPLETARGS args;
  int code = APPLETBeginCall(applet, &args);
  if (code != 0) return code;
  APPLETCheckCount(applet, &args, 0, 0);
  VALUE start;
  APPLETMakeValue(&start, VF_LOOPSTART, applet->currentLine, 0);
  APPLETPush(applet, &start);
  return APPLETEndCall(applet, &args, 1);
}

// A true condition goes back to the 'do' line itself, which pushes a fresh
// loop start; a false one leaves the loop with its start consumed.
int APPLETWhile(APPLET *applet, HWND) {
  APPLETARGS args;
  int code = APPLETBeginCall(applet, &args);
  if (code != 0) return code;
  int32_t condition = 0;
  if (APPLETCheckCount(applet, &args, 1, 1)) {
    condition = APPLETIntArgument(applet, &args, 0, 0);
    int32_t start = PopMarker(applet, VF_LOOPSTART, APPLET_EWHILE);
    if (start >= 0 && condition != 0) applet->currentLine = start - 1;
  }
  return APPLETEndCall(applet, &args, condition);
}

int APPLETFunctionEnd(APPLET *applet, HWND) {
  APPLETARGS args;
  int code = APPLETBeginCall(applet, &args);
  if (code != 0) return code;
  if (APPLETCheckCount(applet, &args, 0, 0)) applet->errorCode = APPLET_ENDED;
  return APPLETEndCall(applet, &args, 1);
}

// Waits in slices of at most 100 ms while the window exists, stopping early
// (without an error) when the abort check reports input.
int APPLETSleep(APPLET *applet, HWND window) {
  APPLETARGS args;
  int code = APPLETBeginCall(applet, &args);
  if (code != 0) return code;
  if (APPLETCheckCount(applet, &args, 1, 1)) {
    int32_t remaining = APPLETIntArgument(applet, &args, 0, 0);
    if (remaining > 0) ++APPLETactivity;
    while (remaining > 0 && IsWindow(window) && !APPLETCheckAbort(window)) {
      int32_t slice = remaining > 100 ? 100 : remaining;
      Sleep(DWORD(slice));
      remaining -= slice;
    }
  }
  return APPLETEndCall(applet, &args, 1);
}

}  // namespace

const APPLETFUNCTION appletControlFunctions[] = {
    {"do", APPLETDo},
    {"end", APPLETFunctionEnd},
    {"gosub", APPLETGoSub},
    {"goto", APPLETGoTo},
    {"if", APPLETIf},
    {"return", APPLETReturn},
    {"sleep", APPLETSleep},
    {"while", APPLETWhile},
    {nullptr, nullptr},
};
