// The running applet as a whole: starting it from its block (lines, labels,
// the predeclared names), running one line, releasing it, and error texts.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "applet/builtins.h"
#include "showfile/blocks.h"
#include "showfile/names.h"

namespace {

// The most value-stack entries an applet header may ask for; a larger
// request gets this many (ample for any script, and bounded memory).
constexpr uint32_t kMaxStack = 1u << 20;

// Indexed by error code, so the order is fixed: 4 gives "Inappropriate value", 9 "Variable not
// declared". A new code needs its text at the matching place.
const char *const kErrorText[] = {
    "Ok",
    "Stack overflow",
    "Error allocating memory",
    "Variable previously declared",
    "Inappropriate value",
    "Syntax error",
    "Terminated",
    "Stack corrupted",
    "No function by that name",
    "Variable not declared",
    "Invalid assignment",
    "Incorrect number of arguments",
    "Attempt to divide by zero",
    "Label previously declared",
    "Label not declared",
    "While encountered before Do",
    "Sound or picture not found",
    "Too many animations running",
};

// Creates the default drawing objects and state; failures are ignored.
void SetUpDrawingState(APPLET *applet, COLORREF saverColour) {
  applet->font = CreateFontA(16, 0, 0, 0, 400, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "ARIAL");
  applet->brush = CreateSolidBrush(0xFFFFFF);
  applet->backgroundBrush = CreateSolidBrush(saverColour);
  applet->pen = CreatePen(PS_SOLID, 1, 0xFFFFFF);
  applet->textForeColour = 0xFFFFFF;
  applet->textBackColour = 0;
  applet->backgroundMode = 2;
  applet->saverColour = saverColour;
  // The memory budget is computed from these two sizes, so they must be set before
  // APPLETInitApplet asks for it.
  applet->screenWidth = GetSystemMetrics(SM_CXSCREEN);
  applet->screenDepth = GetSystemMetrics(SM_CYSCREEN);
}

// Whether the raw line of 'length' bytes cleans to a label line: its first
// character that cleaning keeps (above the space) is the colon.
bool IsLabelLine(const char *raw, size_t length) {
  size_t i = 0;
  while (i < length && raw[i] != '\0' && uint8_t(raw[i]) <= 32) ++i;
  return i < length && raw[i] == ':';
}

// Lines read between two looks at input while an applet starts, and bytes
// of the script looked over at a time before it is read line by line.
constexpr int32_t kLinesPerLook = 1 << 16;
constexpr size_t kScanBytes = size_t(1) << 20;

// Whether to look at input at line 'i' and input waits: the start is then
// given up ("Terminated"), so that a script of millions of lines is no long
// wait for a key.
bool StartInterrupted(APPLET *applet, int32_t i) {
  if (i == 0 || i % kLinesPerLook != 0 || !GetInputState()) return false;
  APPLETRecordError(applet, APPLET_ETERMINATED);
  return true;
}

// Looks over the script's 'size' bytes before it is read line by line: every
// line feed ends a line, and a feed followed by a colon starts a label, so
// that the line table and label table it will need cannot cost less than
// this. The look stops (false) as soon as that least cost is beyond the
// budget, the line table alone (nothing recorded) or with the labels (out of
// memory), well before a script of hundreds of megabytes is read whole.
bool ScriptMayFit(APPLET *applet, const char *script, size_t size) {
  const uint64_t room = applet->memoryBudget - applet->memoryUsed;
  const uint64_t perLabel = sizeof(VALUE) + 2 * sizeof(APPLETSLOT);  // an entry and its two index slots
  uint64_t feeds = 0, labels = script[0] == ':' ? 1 : 0;
  for (size_t from = 0; from < size; from += kScanBytes) {
    const size_t to = std::min(size, from + kScanBytes);
    const size_t pairs = std::min(to, size - 1);  // a feed and the byte after it
    for (size_t i = from; i < pairs; ++i) labels += (script[i] == '\n') & (script[i + 1] == ':');
    feeds += uint64_t(std::count(script + from, script + to, '\n'));
    if ((feeds + 1) * sizeof(DWORD) > room) return false;
    if ((feeds + 1) * sizeof(DWORD) + labels * perLabel > room) {
      APPLETRecordError(applet, APPLET_EMEMORY);
      return false;
    }
  }
  return true;
}

// Counts the lines of the script, stores their offsets and registers the
// labels. 1, or 0 when the start must be given up (the script cannot fit
// the budget, or input waits).
int ReadLines(APPLET *applet, const char *script, const char *end) {
  static_assert(APPLET_MAXLINE < 4096, "line buffers live on the stack");
  char clean[APPLET_MAXLINE + 1];
  const size_t size = strnlen(script, size_t(end - script));
  if (size > 0 && !ScriptMayFit(applet, script, size)) return 0;
  int32_t labels = 0;
  size_t length = 0;
  for (const char *p = script, *next; (next = APPLETNextLine(p, end, &length)) != nullptr; p = next) {
    if (StartInterrupted(applet, applet->lineCount)) return 0;
    ++applet->lineCount;
    labels += IsLabelLine(p, length);
  }
  if (applet->lineCount == 0) return 1;  // an empty script starts and ends at once
  // One more entry keeps the size of the script, which bounds every line.
  const uint64_t tableBytes = (uint64_t(applet->lineCount) + 1) * sizeof(DWORD);
  if (!APPLETCharge(applet, tableBytes)) return 0;
  applet->lineOffsets = static_cast<DWORD *>(std::calloc(size_t(applet->lineCount) + 1, sizeof(DWORD)));
  DWORD *offsets = applet->lineOffsets;
  if (!offsets) {
    APPLETRefund(applet, tableBytes);
    return 0;
  }
  offsets[applet->lineCount] = DWORD(end - script);
  if (labels > 0 && APPLETReserveLabels(applet, labels) != 0) return 0;
  const char *p = script;
  int ok = 1;
  for (int32_t i = 0; ok && i < applet->lineCount; ++i) {
    if (StartInterrupted(applet, i)) return 0;
    offsets[i] = DWORD(p - script);
    const char *line = p;
    p = APPLETNextLine(p, end, &length);
    if (!IsLabelLine(line, length)) continue;
    APPLETCleanSpan(clean, line, line + length);
    VALUE label;
    APPLETMakeValue(&label, VF_LABEL, i, APPLETMakeVariableName(clean + 1));
    ok = APPLETAddLabel(applet, &label) == 0;
  }
  return ok;
}

// Declares the owned text variable 'name' holding 'content'. 1 or 0.
int DeclareName(APPLET *applet, const char *name, const char *content) {
  // Applies to the organisation as well as to the user.
  if (content[0] == '\0') content = "UNKNOWN USER";
  char *copy = APPLETNewText(applet, content, int64_t(std::strlen(content)));
  if (!copy) return 0;
  VALUE v;
  APPLETMakeValue(&v, VF_OWNED | VF_TEXT, reinterpret_cast<intptr_t>(copy), APPLETMakeVariableName(name));
  if (APPLETAddVariable(applet, &v) != 0) {
    // A refused variable has not taken over the copy, so it is released here.
    APPLETRelease(applet, copy);
    return 0;
  }
  return 1;
}

// The program part of a start: the stack, the lines and labels, and the
// predeclared user and organisation names. 1, or 0 to give up.
int PrepareProgram(APPLET *applet, const BLOCK *block, uint32_t stackSize) {
  // The size arrives as a signed number cast to unsigned, so -1 becomes 4294967295 and is cut to
  // kMaxStack, while 0 is raised to APPLET_MINSTACK.
  uint32_t capacity = stackSize > uint32_t(APPLET_MINSTACK) ? stackSize : uint32_t(APPLET_MINSTACK);
  if (capacity > kMaxStack) capacity = kMaxStack;
  applet->stackCapacity = int32_t(capacity);
  if (!APPLETCharge(applet, uint64_t(capacity) * sizeof(VALUE))) return 0;
  applet->valueStack = static_cast<VALUE *>(std::calloc(capacity, sizeof(VALUE)));
  if (!applet->valueStack) {
    APPLETRefund(applet, uint64_t(capacity) * sizeof(VALUE));
    return 0;
  }
  // The handle is borrowed from the block: APPLETFreeApplet does not free it, and it must stay
  // valid as long as lines are run.
  applet->scriptText = block ? block->data : nullptr;
  // Stays -1 when the start fails before any line has run.
  applet->errorLine = -1;
  if (!applet->scriptText) return 0;
  const char *script = static_cast<const char *>(GlobalLock(applet->scriptText));
  if (!script) return 0;
  // The size of the global block bounds the script, so the text need not end in a NUL.
  int ok = ReadLines(applet, script, script + GlobalSize(applet->scriptText));
  GlobalUnlock(applet->scriptText);
  if (!ok) return 0;
  char owner[MAX_PATH + 1] = "";
  char organisation[MAX_PATH + 1] = "";
  GetMachineName(owner, organisation);
  // Guarantees an end for the strlen in DeclareName even if a name fills its buffer.
  owner[MAX_PATH] = organisation[MAX_PATH] = '\0';
  return DeclareName(applet, "_OWN", owner) && DeclareName(applet, "_ORG", organisation);
}

}  // namespace

int APPLETInitApplet(APPLET *applet, HWND window, const BLOCK *block, COLORREF saverColour,
                     int32_t stackSize, HGLOBAL pictureObjects, int32_t pictureObjectCount,
                     HGLOBAL soundObjects, int32_t soundObjectCount) {
  std::memset(applet, 0, sizeof(*applet));
  applet->window = window;
  SetUpDrawingState(applet, saverColour);
  applet->pictureObjects = pictureObjects;
  applet->pictureObjectCount = pictureObjectCount;
  applet->soundObjects = soundObjects;
  applet->soundObjectCount = soundObjectCount;
  applet->extension = block ? block->extraData : nullptr;
  applet->memoryBudget = APPLETMemoryBudget(applet->screenWidth, applet->screenDepth);
  if (!APPLETHoldFont(applet, applet->font)) {
    DeleteObject(applet->font);  // as if it could not be made
    applet->font = nullptr;
  }
  if (PrepareProgram(applet, block, uint32_t(stackSize))) return 1;
  // Keep the reason across the release, which may record errors of its own.
  int32_t code = applet->errorCode;
  int32_t line = applet->errorLine;
  APPLETFreeApplet(applet);
  applet->errorCode = code;
  applet->errorLine = line;
  return 0;
}

// When set, it is called with the line's index before that line is read.
APPLETLINEPROC APPLETlinehook = nullptr;
unsigned APPLETactivity = 0;

// Runs the line at currentLine and returns its error code, 0 to go on, or APPLET_ENDED once
// currentLine lies outside the script. The caller repeats the call to run the script.
int APPLETProcessLine(APPLET *applet, HWND window) {
  if (applet->currentLine < 0 || applet->currentLine >= applet->lineCount) return APPLET_ENDED;
  if (APPLETlinehook) APPLETlinehook(applet, applet->currentLine);
  const char *script = static_cast<const char *>(GlobalLock(applet->scriptText));
  if (!script) return APPLET_EMEMORY;
  DWORD offset = applet->lineOffsets[applet->currentLine];
  // String literals reach the built-ins as pointers into this buffer, so they are valid only until
  // the line has run.
  char clean[APPLET_MAXLINE + 1];
  const char *end = script + applet->lineOffsets[applet->lineCount];
  int result = APPLET_ENDED;
  if (APPLETTakeCleanLine(clean, script + offset, end)) result = APPLETInterpretLine(applet, window, clean);
  GlobalUnlock(applet->scriptText);
  return result;
}

int APPLETFreeApplet(APPLET *applet) {
  APPLETDropFont(applet, applet->font);
  if (applet->brush) DeleteObject(applet->brush);
  if (applet->backgroundBrush) DeleteObject(applet->backgroundBrush);
  if (applet->pen) DeleteObject(applet->pen);
  applet->font = nullptr;
  applet->brush = applet->backgroundBrush = nullptr;
  applet->pen = nullptr;
  for (int32_t i = 0; applet->valueStack && i < applet->stackDepth; ++i)
    APPLETReleaseStackValue(applet, &applet->valueStack[i]);
  applet->stackDepth = 0;
  // The tables give back what they counted; the owned blocks do so as they go.
  if (applet->valueStack) APPLETRefund(applet, uint64_t(applet->stackCapacity) * sizeof(VALUE));
  if (applet->lineOffsets) APPLETRefund(applet, (uint64_t(applet->lineCount) + 1) * sizeof(DWORD));
  std::free(applet->valueStack);
  for (int32_t i = 0; applet->variables && i < applet->variableCount; ++i) {
    const VALUE &v = applet->variables[i];
    if ((v.flags & VF_OWNED) && v.value != 0) APPLETRelease(applet, reinterpret_cast<void *>(v.value));
  }
  APPLETReleaseTable(applet, &applet->variables, &applet->variableIndex);
  APPLETReleaseTable(applet, &applet->labels, &applet->labelIndex);
  APPLETReleaseFontTable(applet);
  std::free(applet->lineOffsets);
  applet->valueStack = nullptr;
  applet->lineOffsets = nullptr;
  applet->variableCount = applet->labelCount = applet->lineCount = 0;
  return 1;
}

const char *APPLETError(const APPLET *applet) {
  if (applet->errorCode < 0 || applet->errorCode > APPLET_ENOOBJECT) return "Unknown error";
  return kErrorText[applet->errorCode];
}

// Interprets an assignment "@name=expression".
static int InterpretAssignment(APPLET *applet, HWND window, const char *line) {
  // The first "=" ends the name.
  const char *equals = std::strchr(line, '=');
  if (!equals) {
    APPLETRecordError(applet, APPLET_ESYNTAX);
    applet->errorLine = applet->currentLine - 1;
    return APPLET_ESYNTAX;
  }
  uint32_t target = 0;
  // Packs up to four characters, lowest byte first: "@ab=" gives 0x6261. Further characters are
  // ignored, so "@count1" and "@count2" are the same variable.
  for (int i = 0; i < 4 && line + 1 + i < equals; ++i) target |= uint32_t(uint8_t(line[1 + i])) << (8 * i);
  if (!APPLETEvaluateExpression(applet, window, equals + 1) || applet->errorCode != 0) return applet->errorCode;
  // A copy, because returnvalue is shared and each finished call overwrites it.
  VALUE result = returnvalue;
  // In "@a=@b" the evaluator yields only a reference to b, so its value is fetched here before
  // assigning.
  if (result.flags & VF_INTVAR) {
    if (APPLETFindVariable(applet, &result, uint32_t(result.value)) != 0) return applet->errorCode;
  }
  return APPLETAssignVariable(applet, target, &result);
}

int APPLETInterpretLine(APPLET *applet, HWND window, const char *line) {
  ++applet->currentLine;
  switch (line[0]) {
    case '\0':
    case ':':
      return applet->errorCode;
    case '@':
      return InterpretAssignment(applet, window, line);
    default:
      // The returned position is not needed, since a failure shows in errorCode.
      APPLETEvaluateExpression(applet, window, line);
      return applet->errorCode;
  }
}
