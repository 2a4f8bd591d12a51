// A stand-in for the system's screen-saver password library, put beside a
// saver under test. The saver loads and releases it for every question, so
// it counts the questions in the file $KVA_PASSWORD_LOG (one line each):
// VerifyScreenSavePwd refuses the first question and allows every later one.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

extern "C" __declspec(dllexport) BOOL WINAPI VerifyScreenSavePwd(HWND window) {
  const char *log = std::getenv("KVA_PASSWORD_LOG");
  if (!log) return FALSE;
  int asked = 1;
  if (FILE *f = std::fopen(log, "r")) {
    for (int c; (c = std::fgetc(f)) != EOF;) asked += c == '\n';
    std::fclose(f);
  }
  if (FILE *f = std::fopen(log, "a")) {
    std::fprintf(f, "asked %d, owner is a window: %d\n", asked, IsWindow(window) ? 1 : 0);
    std::fclose(f);
  }
  return asked >= 2;
}
