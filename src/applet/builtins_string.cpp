// String built-ins: those that give a string variable a new text (built in
// fresh storage, the old text freed), the in-place case changes, and those
// that inspect texts. Texts are worked on by their content (before the end mark).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "applet/builtins.h"

namespace {

// Gives the string variable 'name' the text made of the 'length1'
// characters at 'part1' followed by the 'length2' at 'part2'. Either part
// may lie in the variable's old text. A variable of another kind records
// 10; no variable of that name (or an error recorded before) changes nothing.
void SetText(APPLET *applet, uint32_t name, const char *part1, int32_t length1, const char *part2,
             int32_t length2) {
  VALUE entry;
  int32_t index = APPLETLocateVariable(applet, &entry, name);
  if (index < 0) return;
  if (!(entry.flags & VF_STRINGVAR)) {
    APPLETRecordError(applet, APPLET_EASSIGN);
    return;
  }
  // The new length in 64 bits: two texts near the limit must not wrap.
  const int64_t first = length1 > 0 ? length1 : 0, second = length2 > 0 ? length2 : 0;
  const int64_t length = first + second;
  char *text = length <= APPLET_MAXTEXT ? static_cast<char *>(APPLETAllocate(applet, size_t(length) + 2, false))
                                        : nullptr;
  if (!text) {
    APPLETRecordError(applet, APPLET_EMEMORY);
    return;
  }
  if (first > 0) std::memcpy(text, part1, size_t(first));
  if (second > 0) std::memcpy(text + first, part2, size_t(second));
  text[length] = APPLET_ENDMARK;
  text[length + 1] = '\0';
  APPLETRelease(applet, reinterpret_cast<void *>(entry.value));
  entry.value = reinterpret_cast<intptr_t>(text);
  APPLETPutVariable(applet, &entry, index);
}

// The current text of the string variable 'name', or null when there is no
// such string variable (SetText then records or ignores it).
const char *CurrentText(APPLET *applet, uint32_t name) {
  VALUE entry;
  if (APPLETLocateVariable(applet, &entry, name) < 0 || !(entry.flags & VF_STRINGVAR)) return nullptr;
  return reinterpret_cast<const char *>(entry.value);
}

char UpperCase(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
char LowerCase(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// The common frame of the string built-ins: prologue, count check, and
// 'work' when the count is right; 'work' returns the result.
typedef int32_t (*StringWork)(APPLET *applet, const APPLETARGS *args);
int RunString(APPLET *applet, int32_t count, StringWork work) {
  APPLETARGS args;
  int code = APPLETBeginCall(applet, &args);
  if (code != 0) return code;
  int32_t result = 0;
  if (APPLETCheckCount(applet, &args, count, count)) result = work(applet, &args);
  return APPLETEndCall(applet, &args, result);
}

uint32_t Destination(APPLET *applet, const APPLETARGS *args) {
  return APPLETTargetArgument(applet, args, 0, VF_STRINGVAR);
}

int32_t Copy(APPLET *applet, const APPLETARGS *args) {
  uint32_t name = Destination(applet, args);
  const char *text = APPLETTextArgument(applet, args, 1);
  SetText(applet, name, text, APPLETGetStringLength(text), nullptr, 0);
  return 1;
}

int32_t Concatenate(APPLET *applet, const APPLETARGS *args) {
  uint32_t name = Destination(applet, args);
  const char *text = APPLETTextArgument(applet, args, 1);
  const char *old = CurrentText(applet, name);
  int32_t oldLength = old ? APPLETGetStringLength(old) : 0;
  SetText(applet, name, old, oldLength, text, APPLETGetStringLength(text));
  return 1;
}

// from and to are taken unsigned and reduced to the content length, so a
// negative index stands for the end; they are exchanged when out of order.
int32_t Substring(APPLET *applet, const APPLETARGS *args) {
  uint32_t name = Destination(applet, args);
  const char *text = APPLETTextArgument(applet, args, 1);
  uint32_t from = uint32_t(APPLETIntArgument(applet, args, 2, 0));
  uint32_t to = uint32_t(APPLETIntArgument(applet, args, 3, 0));
  uint32_t length = uint32_t(APPLETGetStringLength(text));
  if (from > length) from = length;
  if (to > length) to = length;
  if (to < from) {
    uint32_t swap = to;
    to = from;
    from = swap;
  }
  SetText(applet, name, text + from, int32_t(to - from), nullptr, 0);
  return int32_t(to - from);
}

int32_t FromInt(APPLET *applet, const APPLETARGS *args) {
  uint32_t name = Destination(applet, args);
  char digits[16];
  int length = std::snprintf(digits, sizeof digits, "%d", int(APPLETIntArgument(applet, args, 1, 0)));
  SetText(applet, name, digits, length, nullptr, 0);
  return length;
}

// The character with the code modulo 256; code 0 gives an empty text and
// -1, code 1 (the end mark itself) an empty text and 1.
int32_t FromChar(APPLET *applet, const APPLETARGS *args) {
  uint32_t name = Destination(applet, args);
  char c = char(uint8_t(APPLETIntArgument(applet, args, 1, 0)));
  bool empty = c == '\0' || c == APPLET_ENDMARK;
  SetText(applet, name, &c, empty ? 0 : 1, nullptr, 0);
  return c == '\0' ? -1 : 1;
}

// The local date and time in the C library's ctime layout, without its
// line feed: "Www Mmm dd hh:mm:ss yyyy", 24 characters.
int32_t GetTime(APPLET *applet, const APPLETARGS *args) {
  static const char days[] = "SunMonTueWedThuFriSat";
  static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  uint32_t name = Destination(applet, args);
  std::time_t now = std::time(nullptr);
  std::tm when = {};
  if (const std::tm *local = std::localtime(&now)) when = *local;
  int day = (when.tm_wday % 7 + 7) % 7;
  int month = (when.tm_mon % 12 + 12) % 12;
  char text[64];
  std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", days + 3 * day, months + 3 * month,
                when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec, when.tm_year + 1900);
  int32_t length = int32_t(std::strlen(text));
  SetText(applet, name, text, length < 24 ? length : 24, nullptr, 0);
  return 24;
}

// Changes the letters of the destination's own text in place.
int32_t ChangeCase(APPLET *applet, const APPLETARGS *args, char (*change)(char)) {
  uint32_t name = Destination(applet, args);
  VALUE entry;
  if (APPLETLocateVariable(applet, &entry, name) < 0) return 1;
  if (!(entry.flags & VF_STRINGVAR)) {
    APPLETRecordError(applet, APPLET_EASSIGN);
    return 1;
  }
  char *text = reinterpret_cast<char *>(entry.value);
  for (int32_t i = 0, n = APPLETGetStringLength(text); i < n; ++i) text[i] = change(text[i]);
  return 1;
}

int32_t Upper(APPLET *applet, const APPLETARGS *args) { return ChangeCase(applet, args, UpperCase); }
int32_t Lower(APPLET *applet, const APPLETARGS *args) { return ChangeCase(applet, args, LowerCase); }

int32_t Length(APPLET *applet, const APPLETARGS *args) {
  return APPLETGetStringLength(APPLETTextArgument(applet, args, 0));
}

// 1 when the contents agree over the shorter length; 'fold' maps each
// character before comparing.
int32_t Compare(APPLET *applet, const APPLETARGS *args, char (*fold)(char)) {
  const char *a = APPLETTextArgument(applet, args, 0);
  const char *b = APPLETTextArgument(applet, args, 1);
  int32_t la = APPLETGetStringLength(a), lb = APPLETGetStringLength(b);
  for (int32_t i = 0, n = la < lb ? la : lb; i < n; ++i) {
    if (fold(a[i]) != fold(b[i])) return 0;
  }
  return 1;
}

char Same(char c) { return c; }
int32_t CompareExact(APPLET *applet, const APPLETARGS *args) { return Compare(applet, args, Same); }
int32_t CompareFolded(APPLET *applet, const APPLETARGS *args) { return Compare(applet, args, LowerCase); }

// The code of the character at the position, clamped to the content (a
// negative position reads the first character); 0 for an empty content.
int32_t GetChar(APPLET *applet, const APPLETARGS *args) {
  const char *text = APPLETTextArgument(applet, args, 0);
  int32_t position = APPLETIntArgument(applet, args, 1, 0);
  int32_t length = APPLETGetStringLength(text);
  if (length == 0) return 0;
  if (position >= length) position = length - 1;
  if (position < 0) position = 0;
  return uint8_t(text[position]);
}

int APPLETStrCpy(APPLET *applet, HWND) { return RunString(applet, 2, Copy); }
int APPLETStrCat(APPLET *applet, HWND) { return RunString(applet, 2, Concatenate); }
int APPLETStrSub(APPLET *applet, HWND) { return RunString(applet, 4, Substring); }
int APPLETStrFromInt(APPLET *applet, HWND) { return RunString(applet, 2, FromInt); }
int APPLETStrFromChar(APPLET *applet, HWND) { return RunString(applet, 2, FromChar); }
int APPLETStrGetTime(APPLET *applet, HWND) { return RunString(applet, 1, GetTime); }
int APPLETStrUpr(APPLET *applet, HWND) { return RunString(applet, 1, Upper); }
int APPLETStrLwr(APPLET *applet, HWND) { return RunString(applet, 1, Lower); }
int APPLETStrLen(APPLET *applet, HWND) { return RunString(applet, 1, Length); }
int APPLETStrCmp(APPLET *applet, HWND) { return RunString(applet, 2, CompareExact); }
int APPLETStrCmpI(APPLET *applet, HWND) { return RunString(applet, 2, CompareFolded); }
int APPLETStrGetChar(APPLET *applet, HWND) { return RunString(applet, 2, GetChar); }

}  // namespace

const APPLETFUNCTION appletStringFunctions[] = {
    {"strcat", APPLETStrCat},
    {"strcmp", APPLETStrCmp},
    {"strcmpi", APPLETStrCmpI},
    {"strcpy", APPLETStrCpy},
    {"strfromchar", APPLETStrFromChar},
    {"strfromint", APPLETStrFromInt},
    {"strgetchar", APPLETStrGetChar},
    {"strgettime", APPLETStrGetTime},
    {"strlen", APPLETStrLen},
    {"strlwr", APPLETStrLwr},
    {"strsub", APPLETStrSub},
    {"strupr", APPLETStrUpr},
    {nullptr, nullptr},
};
