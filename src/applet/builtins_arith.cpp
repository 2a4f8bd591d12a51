// Arithmetic, logic and comparison built-ins. All integer arithmetic is
// 32-bit two's complement: sums, differences, products, negations and left
// shifts are done in uint32_t and wrap.
#include <cmath>

#include "applet/builtins.h"

namespace {

// The operation receives the applet so that it can record an error of its own, as Divide and
// Remainder do for a zero divisor. The unary operations have no failing input and go without it.
typedef int32_t (*BinaryOperation)(APPLET *applet, int32_t a, int32_t b);
typedef int32_t (*UnaryOperation)(int32_t a);

// The pattern of every two-operand built-in: two integer arguments, a result.
int RunBinary(APPLET *applet, BinaryOperation operation) {
  APPLETARGS args;
  int code = APPLETBeginCall(applet, &args);
  // A failed prologue returns its code directly. The epilogue is skipped, and with it the setting
  // of returnvalue.
  if (code != 0) return code;
  int32_t result = 0;
  // A wrong count leaves result at 0 but still runs the epilogue, so the slots taken by the
  // prologue are released.
  if (APPLETCheckCount(applet, &args, 2, 2)) {
    // The two fetches are separate statements because C++ does not fix the order in which call
    // arguments are evaluated; this way the first argument's error is recorded before the
    // second's. A failed argument reads as 0 and the operation still runs.
    int32_t a = APPLETIntArgument(applet, &args, 0, 0);
    int32_t b = APPLETIntArgument(applet, &args, 1, 0);
    result = operation(applet, a, b);
  }
  return APPLETEndCall(applet, &args, result);
}

int RunUnary(APPLET *applet, UnaryOperation operation) {
  APPLETARGS args;
  int code = APPLETBeginCall(applet, &args);
  if (code != 0) return code;
  int32_t result = 0;
  if (APPLETCheckCount(applet, &args, 1, 1)) result = operation(APPLETIntArgument(applet, &args, 0, 0));
  return APPLETEndCall(applet, &args, result);
}

// Reads the 32-bit pattern back as signed: 2147483647 + 1 is 0x80000000 unsigned and comes out as
// -2147483648. Signed overflow would be undefined, so callers compute in uint32_t first.
int32_t Wrap(uint32_t v) { return int32_t(v); }

int32_t Add(APPLET *, int32_t a, int32_t b) { return Wrap(uint32_t(a) + uint32_t(b)); }
int32_t Subtract(APPLET *, int32_t a, int32_t b) { return Wrap(uint32_t(a) - uint32_t(b)); }
int32_t Multiply(APPLET *, int32_t a, int32_t b) { return Wrap(uint32_t(a) * uint32_t(b)); }

// The one quotient that does not fit, -2147483648 / -1, wraps to
// -2147483648 with remainder 0, as the wrapping product would have it.
int32_t Divide(APPLET *applet, int32_t a, int32_t b) {
  // Tested before any division, since dividing by zero is undefined in C++ and may stop the
  // process.
  if (b == 0) {
    APPLETRecordError(applet, APPLET_EDIVIDE);
    return 0;
  }
  // Negation covers each dividend, 7 giving -7, and keeps the one overflowing quotient away from
  // the signed division below.
  if (b == -1) return Wrap(0u - uint32_t(a));
  return a / b;
}

int32_t Remainder(APPLET *applet, int32_t a, int32_t b) {
  if (b == 0) {
    APPLETRecordError(applet, APPLET_EDIVIDE);
    return 0;
  }
  // The remainder by -1 is 0 for each a. Computing -2147483648 % -1 would be undefined, just like
  // the quotient.
  if (b == -1) return 0;
  // The sign follows the dividend: -7 and 2 give -1, matching the quotient -3.
  return a % b;
}

int32_t Maximum(APPLET *, int32_t a, int32_t b) { return a > b ? a : b; }
int32_t Minimum(APPLET *, int32_t a, int32_t b) { return a < b ? a : b; }

// a^b as a real number truncated toward zero to 64 bits, of which the low
// 32 bits are the result; what does not fit in 64 bits (or is not finite) is 0.
int32_t Power(APPLET *, int32_t a, int32_t b) {
  // Both operands fit a double exactly. A negative exponent usually truncates to 0, as 2^-1 = 0.5
  // does, while 0^-1 is infinite and is caught below.
  double r = std::trunc(std::pow(double(a), double(b)));
  // Converting a double outside the int64_t range is undefined. The upper bound 2^63 is excluded
  // because it does not fit, while -2^63 does fit and passes.
  if (!std::isfinite(r) || r >= 9223372036854775808.0 || r < -9223372036854775808.0) return 0;
  // Keeps the low half: 3^21 = 10460353203 gives 1870418611, and 2^32 gives 0.
  return Wrap(uint32_t(uint64_t(int64_t(r))));
}

// The mask keeps the shift within 0..31, as C++ leaves other counts undefined: 33 shifts by 1 and
// -1 by 31.
int32_t ShiftLeft(APPLET *, int32_t a, int32_t b) { return Wrap(uint32_t(a) << (b & 31)); }
// The value stays signed, so the sign bit is copied in: -8 shifted by 1 gives -4.
int32_t ShiftRight(APPLET *, int32_t a, int32_t b) { return a >> (b & 31); }
int32_t BitAnd(APPLET *, int32_t a, int32_t b) { return a & b; }
int32_t BitOr(APPLET *, int32_t a, int32_t b) { return a | b; }
int32_t BitXor(APPLET *, int32_t a, int32_t b) { return a ^ b; }
// Both operands were already fetched by RunBinary, so a zero on the left does not spare the right
// argument its evaluation or its error.
int32_t LogicalAnd(APPLET *, int32_t a, int32_t b) { return a != 0 && b != 0; }
int32_t LogicalOr(APPLET *, int32_t a, int32_t b) { return a != 0 || b != 0; }
int32_t Equal(APPLET *, int32_t a, int32_t b) { return a == b; }
int32_t NotEqual(APPLET *, int32_t a, int32_t b) { return a != b; }
int32_t Greater(APPLET *, int32_t a, int32_t b) { return a > b; }
int32_t Less(APPLET *, int32_t a, int32_t b) { return a < b; }
int32_t GreaterOrEqual(APPLET *, int32_t a, int32_t b) { return a >= b; }
int32_t LessOrEqual(APPLET *, int32_t a, int32_t b) { return a <= b; }

// -2147483648 has no positive counterpart and wraps to itself, so the result can be negative.
int32_t Absolute(int32_t a) { return a < 0 ? Wrap(0u - uint32_t(a)) : a; }
int32_t LogicalNot(int32_t a) { return a == 0; }

// 0 for n = 0 (nothing drawn); otherwise a draw r (0 <= r < 2^31) modulo n,
// which has the sign of r: 0 <= result < |n|.
int32_t Random(int32_t n) {
  if (n == 0) return 0;
  // A draw of 23 with n = -10 gives 3. As the draw is not negative, n = -1 cannot meet the
  // overflow that Remainder guards against.
  return NextRandom() % n;
}

// inc and dec: adds 'sign' times the step to the integer variable named by
// slot 0; the result is the new value (old value 0 when there is none).
int Step(APPLET *applet, uint32_t sign) {
  APPLETARGS args;
  int code = APPLETBeginCall(applet, &args);
  if (code != 0) return code;
  int32_t result = 0;
  if (APPLETCheckCount(applet, &args, 1, 2)) {
    uint32_t name = APPLETTargetArgument(applet, &args, 0, VF_INTVAR);
    // Multiplying by ~0u negates modulo 2^32, so one path serves both directions: a step of 5
    // becomes 0xFFFFFFFB, which adds as -5.
    uint32_t step = uint32_t(args.count == 2 ? APPLETIntArgument(applet, &args, 1, 0) : 1) * sign;
    uint32_t old = 0;
    int32_t index = APPLETLocateVariable(applet, nullptr, name);
    // Points into the variable table itself, so the new value is stored in place. The step is
    // fetched beforehand, leaving no argument lookup between taking this pointer and writing
    // through it.
    VALUE *entry = index >= 0 ? &applet->variables[index] : nullptr;
    // A variable of another kind is left unchanged; old stays 0 and the result is the signed step
    // alone.
    if (entry && !(entry->flags & VF_INTEGER)) {
      APPLETRecordError(applet, APPLET_EASSIGN);
    } else if (entry) {
      old = uint32_t(APPLETGetIntFromValue(entry));
      entry->value = Wrap(old + step);
    }
    // Also reached without a variable, and none is created here: dec with the default step then
    // returns -1.
    result = Wrap(old + step);
  }
  return APPLETEndCall(applet, &args, result);
}

// These wrappers give each operation the APPLETHANDLER signature the table needs; the window is
// not used by this family.
int APPLETAdd(APPLET *applet, HWND) { return RunBinary(applet, Add); }
int APPLETSubtract(APPLET *applet, HWND) { return RunBinary(applet, Subtract); }
int APPLETMul(APPLET *applet, HWND) { return RunBinary(applet, Multiply); }
int APPLETDiv(APPLET *applet, HWND) { return RunBinary(applet, Divide); }
int APPLETMod(APPLET *applet, HWND) { return RunBinary(applet, Remainder); }
int APPLETAbs(APPLET *applet, HWND) { return RunUnary(applet, Absolute); }
int APPLETMax(APPLET *applet, HWND) { return RunBinary(applet, Maximum); }
int APPLETMin(APPLET *applet, HWND) { return RunBinary(applet, Minimum); }
int APPLETPow(APPLET *applet, HWND) { return RunBinary(applet, Power); }
int APPLETRandom(APPLET *applet, HWND) { return RunUnary(applet, Random); }
int APPLETShiftLeft(APPLET *applet, HWND) { return RunBinary(applet, ShiftLeft); }
int APPLETShiftRight(APPLET *applet, HWND) { return RunBinary(applet, ShiftRight); }
int APPLETBitAnd(APPLET *applet, HWND) { return RunBinary(applet, BitAnd); }
int APPLETBitOr(APPLET *applet, HWND) { return RunBinary(applet, BitOr); }
int APPLETBitXor(APPLET *applet, HWND) { return RunBinary(applet, BitXor); }
int APPLETAnd(APPLET *applet, HWND) { return RunBinary(applet, LogicalAnd); }
int APPLETOr(APPLET *applet, HWND) { return RunBinary(applet, LogicalOr); }
int APPLETNot(APPLET *applet, HWND) { return RunUnary(applet, LogicalNot); }
int APPLETIsEqual(APPLET *applet, HWND) { return RunBinary(applet, Equal); }
int APPLETIsNotEqual(APPLET *applet, HWND) { return RunBinary(applet, NotEqual); }
int APPLETIsGreaterThan(APPLET *applet, HWND) { return RunBinary(applet, Greater); }
int APPLETIsLessThan(APPLET *applet, HWND) { return RunBinary(applet, Less); }
int APPLETIsGreaterThanOrEqualTo(APPLET *applet, HWND) { return RunBinary(applet, GreaterOrEqual); }
int APPLETIsLessThanOrEqualTo(APPLET *applet, HWND) { return RunBinary(applet, LessOrEqual); }
int APPLETInc(APPLET *applet, HWND) { return Step(applet, 1u); }
int APPLETDec(APPLET *applet, HWND) { return Step(applet, ~0u); }

}  // namespace

// The null row must stay last, because it is what ends a family. The extern declaration in the
// header gives this const array external linkage; without it the array would be local to this
// source file.
const APPLETFUNCTION appletArithFunctions[] = {
    {"abs", APPLETAbs},
    {"add", APPLETAdd},
    {"and", APPLETAnd},
    {"bitand", APPLETBitAnd},
    {"bitor", APPLETBitOr},
    {"bitxor", APPLETBitXor},
    {"dec", APPLETDec},
    {"div", APPLETDiv},
    {"inc", APPLETInc},
    {"isequal", APPLETIsEqual},
    {"isgreaterthan", APPLETIsGreaterThan},
    {"isgreaterthanorequalto", APPLETIsGreaterThanOrEqualTo},
    {"islessthan", APPLETIsLessThan},
    {"islessthanorequalto", APPLETIsLessThanOrEqualTo},
    {"isnotequal", APPLETIsNotEqual},
    {"max", APPLETMax},
    {"min", APPLETMin},
    {"mod", APPLETMod},
    {"mul", APPLETMul},
    {"not", APPLETNot},
    {"or", APPLETOr},
    {"pow", APPLETPow},
    {"random", APPLETRandom},
    {"shiftleft", APPLETShiftLeft},
    {"shiftright", APPLETShiftRight},
    {"sub", APPLETSubtract},
    {nullptr, nullptr},
};
