// Declaration and array built-ins: integer, string and array variables are
// declared once each; array elements are read and written by index.
#include <cstdlib>

#include "applet/builtins.h"

namespace {

// Adds the variable 'v'; on failure frees the block it would have owned.
void Declare(APPLET *applet, VALUE *v) {
  // Once added, the block belongs to the variable table, and APPLETFreeApplet releases it through
  // VF_OWNED.
  if (APPLETAddVariable(applet, v) != 0 && (v->flags & VF_OWNED)) APPLETRelease(applet, reinterpret_cast<void *>(v->value));
}

int APPLETDeclareIntVariable(APPLET *applet, HWND) {
  APPLETARGS args;
  int code = APPLETBeginCall(applet, &args);
  if (code != 0) return code;
  int32_t initial = 0;
  if (APPLETCheckCount(applet, &args, 1, 2)) {
    uint32_t name = APPLETTargetArgument(applet, &args, 0, VF_INTVAR);
    // With one argument the variable starts at 0.
    if (args.count == 2) initial = APPLETIntArgument(applet, &args, 1, 0);
    VALUE v;
    APPLETMakeValue(&v, VF_INTEGER, initial, name);
    Declare(applet, &v);
  }
  return APPLETEndCall(applet, &args, initial);
}

int APPLETDeclareString(APPLET *applet, HWND) {
  APPLETARGS args;
  int code = APPLETBeginCall(applet, &args);
  if (code != 0) return code;
  if (APPLETCheckCount(applet, &args, 1, 2)) {
    uint32_t name = APPLETTargetArgument(applet, &args, 0, VF_STRINGVAR);
    const char *text = args.count == 2 ? APPLETTextArgument(applet, &args, 1) : "";
    // The text may be a literal inside the line buffer, which lasts only while the line runs, so
    // the variable needs a copy of its own.
    char *copy = APPLETNewText(applet, text, APPLETGetStringLength(text));
    if (!copy) {
      APPLETRecordError(applet, APPLET_EMEMORY);
    } else {
      VALUE v;
      APPLETMakeValue(&v, VF_OWNED | VF_STRINGVAR, reinterpret_cast<intptr_t>(copy), name);
      Declare(applet, &v);
    }
  }
  return APPLETEndCall(applet, &args, 1);
}

int APPLETDeclareArray(APPLET *applet, HWND) {
  APPLETARGS args;
  int code = APPLETBeginCall(applet, &args);
  if (code != 0) return code;
  int32_t length = 0;
  if (APPLETCheckCount(applet, &args, 2, 2)) {
    uint32_t name = APPLETTargetArgument(applet, &args, 0, VF_ARRAY);
    length = APPLETIntArgument(applet, &args, 1, 0);
    // The length is clamped rather than refused: 0 or -5 gives one element. The script gets the
    // clamped length back as the result.
    length = length < 1 ? 1 : length > APPLET_MAXARRAY ? APPLET_MAXARRAY : length;
    // Zeroed, so an element reads as 0 until it is set.
    void *elements = APPLETAllocate(applet, size_t(length) * sizeof(int32_t), true);
    if (!elements) {
      APPLETRecordError(applet, APPLET_EMEMORY);
    } else {
      VALUE v;
      // The length travels in the upper 16 bits of the flags, where FindElement reads it back: 10
      // elements add 0xA0000. APPLET_MAXARRAY must therefore stay below 65536, and the VF_ bits
      // below bit 16.
      APPLETMakeValue(&v, VF_OWNED | VF_ARRAY | (uint32_t(length) << 16), reinterpret_cast<intptr_t>(elements), name);
      Declare(applet, &v);
    }
  }
  return APPLETEndCall(applet, &args, length);
}

// The element 'index' of the array 'name', or null (error 9 for no such
// variable, 4 for an index outside it or a variable that is no array).
int32_t *FindElement(APPLET *applet, uint32_t name, int32_t index) {
  // A bad index argument arrives here as its fallback 0. Without this test the call would go on to
  // read or overwrite element 0.
  if (applet->errorCode != 0) return nullptr;
  VALUE array;
  if (APPLETFindVariable(applet, &array, name) != 0) return nullptr;
  // Length 0 for anything but an array makes the range test below refuse every index.
  int32_t length = (array.flags & VF_ARRAY) ? int32_t(array.flags >> 16) : 0;
  if (index < 0 || index >= length || array.value == 0) {
    APPLETRecordError(applet, APPLET_EVALUE);
    return nullptr;
  }
  return reinterpret_cast<int32_t *>(array.value) + index;
}

int APPLETGetArrayValue(APPLET *applet, HWND) {
  APPLETARGS args;
  int code = APPLETBeginCall(applet, &args);
  if (code != 0) return code;
  int32_t result = 0;
  if (APPLETCheckCount(applet, &args, 2, 2)) {
    uint32_t name = APPLETTargetArgument(applet, &args, 0, VF_ARRAY);
    // The index argument is evaluated before FindElement runs, so an error it records is already
    // visible there.
    int32_t *element = FindElement(applet, name, APPLETIntArgument(applet, &args, 1, 0));
    if (element) result = *element;
  }
  return APPLETEndCall(applet, &args, result);
}

int APPLETSetArrayValue(APPLET *applet, HWND) {
  APPLETARGS args;
  int code = APPLETBeginCall(applet, &args);
  if (code != 0) return code;
  int32_t value = 0;
  if (APPLETCheckCount(applet, &args, 3, 3)) {
    uint32_t name = APPLETTargetArgument(applet, &args, 0, VF_ARRAY);
    int32_t index = APPLETIntArgument(applet, &args, 1, 0);
    // Read before the lookup, so that a bad value stops FindElement and the element keeps its old
    // content.
    value = APPLETIntArgument(applet, &args, 2, 0);
    if (int32_t *element = FindElement(applet, name, index)) *element = value;
  }
  return APPLETEndCall(applet, &args, value);
}

}  // namespace

// Names must be in lower case, because the lookup folds only the script's spelling. The null row
// ends the search.
const APPLETFUNCTION appletVariableFunctions[] = {
    {"declarearray", APPLETDeclareArray},
    {"declareint", APPLETDeclareIntVariable},
    {"declarestring", APPLETDeclareString},
    {"getarrayvalue", APPLETGetArrayValue},
    {"setarrayvalue", APPLETSetArrayValue},
    {nullptr, nullptr},
};
