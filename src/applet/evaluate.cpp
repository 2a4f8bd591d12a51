// Expression evaluation: literals, references and nested calls of built-ins,
// evaluated without native recursion, and the lookup of built-ins by name.
#include <cstring>

#include "applet/builtins.h"

VALUE returnvalue;

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool EndsToken(char c) { return c == '\0' || c == ',' || c == ')'; }

// The packed name of the token characters from 'text' up to a token end.
uint32_t PackTokenName(const char *text) {
  uint32_t name = 0;
  for (int i = 0; i < 4 && !EndsToken(text[i]); ++i) name |= uint32_t(uint8_t(text[i])) << (8 * i);
  return name;
}

// Reads an integer literal: an optional '-', then digits in wrapping 32-bit
// arithmetic; the first other character ends the number.
int32_t ReadInteger(const char *text) {
  bool negative = *text == '-';
  if (negative) ++text;
  uint32_t number = 0;
  while (IsDigit(*text)) number = number * 10u + uint32_t(*text++ - '0');
  return int32_t(negative ? 0u - number : number);
}

// Evaluates the literal or reference at 'text' into returnvalue; returns the
// position after it, or null (error 5) for a string literal without end.
const char *EvaluateToken(APPLET *applet, const char *text) {
  char first = *text;
  if (first == '"') {
    const char *content = text + 1;
    const char *mark = std::strchr(content, APPLET_ENDMARK);
    APPLETMakeValue(&returnvalue, VF_TEXT, reinterpret_cast<intptr_t>(content), 0);
    if (!mark) {
      APPLETRecordError(applet, APPLET_ESYNTAX);
      return nullptr;
    }
    return mark + 1;
  }
  if (first == '-' || IsDigit(first)) {
    APPLETMakeValue(&returnvalue, VF_INTEGER, ReadInteger(text), 0);
  } else {
    uint32_t kind = first == '@' ? VF_INTVAR : first == '$' ? VF_STRINGVAR : first == '&' ? VF_ARRAY : VF_LABEL;
    APPLETMakeValue(&returnvalue, kind, intptr_t(PackTokenName(text + 1)), 0);
  }
  while (!EndsToken(*text)) ++text;
  return text;
}

bool IsToken(char c) { return c == '"' || c == '-' || IsDigit(c) || c == '@' || c == '$' || c == '&' || c == ':'; }

// One call being evaluated: where its name starts, how long it is, and how
// many arguments have been pushed so far.
struct PendingCall {
  const char *name;
  uint32_t length;
  int32_t count;
};

// The deepest nesting a line of APPLET_MAXLINE characters can hold (every
// call needs at least its "("); deeper nesting is refused with error 1.
constexpr int kMaxNesting = APPLET_MAXLINE;

// Pushes the finished value of an argument of 'call' and checks that the
// window still exists. Only a built-in can destroy the window (and only on
// its own thread), so once the window has been seen the check is repeated
// only after a built-in has run (*windowSeen is cleared then). False when
// the evaluation must fail (the code is recorded).
bool TakeArgument(APPLET *applet, HWND window, PendingCall *call, const char **position, bool *windowSeen) {
  if (APPLETPush(applet, &returnvalue) != 0) return false;
  if (!*windowSeen && !IsWindow(window)) {
    APPLETRecordError(applet, APPLET_ETERMINATED);
    return false;
  }
  *windowSeen = true;
  if (applet->errorCode != 0) return false;
  ++call->count;
  if (**position == '\0') {
    APPLETRecordError(applet, APPLET_ESYNTAX);
    return false;
  }
  if (**position == ',') ++*position;
  return true;
}

// Pushes the count of 'call' and runs its built-in. False on failure.
bool FinishCall(APPLET *applet, HWND window, const PendingCall *call) {
  VALUE count;
  APPLETMakeValue(&count, VF_ARGCOUNT, call->count, 0);
  if (APPLETPush(applet, &count) != 0) return false;
  const APPLETFUNCTION *row = APPLETFindFunction(call->name, call->length);
  int code = row ? row->handler(applet, window) : APPLET_ENOFUNCTION;
  if (code != 0) {
    APPLETRecordError(applet, code);
    return false;
  }
  return true;
}

}  // namespace

// The evaluator keeps the calls that wait for their arguments in 'pending'
// instead of recursing, so nesting costs no native stack. After each value
// it either returns (outermost level) or hands the value to the innermost
// pending call as its next argument; a ')' then runs that call, whose result
// is in turn the value of its own level.
const char *APPLETEvaluateExpression(APPLET *applet, HWND window, const char *text) {
  PendingCall pending[kMaxNesting];
  int depth = 0;
  bool windowSeen = false;
  const char *position = text;
  for (;;) {
    bool haveValue = true;
    if (*position != '\0') {
      if (IsToken(*position)) {
        position = EvaluateToken(applet, position);
        if (!position) break;
      } else {
        const char *open = std::strchr(position, '(');
        if (!open) {
          APPLETRecordError(applet, APPLET_ESYNTAX);
          break;
        }
        if (depth == kMaxNesting) {
          APPLETRecordError(applet, APPLET_ESTACK);
          break;
        }
        pending[depth++] = {position, uint32_t(open - position), 0};
        position = open + 1;
        haveValue = false;
      }
    }
    while (depth > 0) {
      PendingCall *call = &pending[depth - 1];
      if (haveValue && !TakeArgument(applet, window, call, &position, &windowSeen)) break;
      haveValue = false;
      if (*position != ')') break;  // evaluate the next argument
      windowSeen = false;
      if (!FinishCall(applet, window, call)) break;
      ++position;
      --depth;
      haveValue = true;
    }
    if (applet->errorCode != 0) break;
    if (depth == 0) return position;
  }
  applet->errorLine = applet->currentLine - 1;
  return nullptr;
}

const char *APPLETGetArgument(char *destination, const char *source) {
  int length = 0;
  while (!EndsToken(source[length]) && length < APPLET_MAXLINE) {
    destination[length] = source[length];
    ++length;
  }
  destination[length] = '\0';
  return source + length;
}

int APPLETExecuteFunction(APPLET *applet, HWND window, const char *name) {
  const APPLETFUNCTION *row = APPLETFindFunction(name, std::strlen(name));
  if (!row) return APPLETRecordError(applet, APPLET_ENOFUNCTION);
  return row->handler(applet, window);
}
