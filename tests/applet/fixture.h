// Test fixture of the interpreter: a window to run on, a script block, and
// a runner that checks a script's finish, error line and variables.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "applet/builtins.h"
#include "showfile/blocks.h"

// Any error line is accepted.
constexpr int32_t kAnyLine = -99;

// One script and what it must leave behind. 'finish' is what the last
// APPLETProcessLine returned (-1 for the end of the script or 'end');
// 'expect' lists checks separated by '|': "@x=5" an integer variable,
// "$s=abc" a text variable's content, "ret=7" the last returnvalue,
// "depth=0" the stack depth.
struct ScriptCase {
  const char *script;
  int finish;
  int32_t errorLine;
  const char *expect;
};

class AppletTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts 'script' (a copy with a NUL, or exactly 'length' bytes when given).
  int Start(const std::string &script, int32_t stackSize = 0);
  int Start(const char *bytes, size_t length, int32_t stackSize);

  // Runs up to 'limit' lines; returns what the last APPLETProcessLine returned.
  int Run(int limit = 100000);

  // Starts and runs 'c.script' and checks everything 'c' expects.
  void Check(const ScriptCase &c);

  // The integer variable 'name' (fails the test when missing).
  int32_t Int(const char *name);
  // The content of the text variable 'name'.
  std::string Text(const char *name);

  HWND window = nullptr;
  BLOCK block{};
  APPLET applet{};
  bool started = false;
};
