// GetLastError/SetLastError, MulDiv and ExitProcess.
#include <cstdio>
#include <cstdlib>

#include "platform/posix/api/kernel.h"
#include "platform/posix/kernel/ending.h"
#include "platform/posix/kernel/tempdir.h"

namespace {
thread_local DWORD lastError = 0;
}

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD dwErrCode) { lastError = dwErrCode; }

// nNumber * nNumerator / nDenominator with a 64-bit intermediate, rounded to
// the nearest integer; -1 when the denominator is 0 or the result overflows.
int MulDiv(int nNumber, int nNumerator, int nDenominator) {
  if (nDenominator == 0) return -1;
  long long p = static_cast<long long>(nNumber) * nNumerator;
  long long d = nDenominator;
  if (d < 0) {
    p = -p;
    d = -d;
  }
  long long result = (p >= 0 ? p + d / 2 : p - d / 2) / d;
  if (result > 0x7fffffffLL || result < -0x7fffffffLL - 1) return -1;
  return static_cast<int>(result);
}

// Ends the process at once, as Win32 does; the private temporary directory
// goes first (the one thing the player leaves on disk). An end that SIGUSR1
// asked for runs the program again instead, in this process.
void ExitProcess(UINT uExitCode) {
  KvaRemovePrivateTempDirectory();
  std::fflush(nullptr);
  KvaStartAgain();
  std::_Exit(static_cast<int>(uExitCode));
}
