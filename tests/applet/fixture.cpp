// The interpreter's test fixture: window, script block and case runner.
#include "applet/fixture.h"

#include <cstdlib>
#include <vector>

namespace {

// Supplies each test with a hidden window and a memory block holding the script, then drives the
// interpreter one line at a time. Start replaces the applet and block of the run before, Run steps
// until a line returns something other than 0, and Check joins the two and works through the
// expectations of a row. Applet, block and window are members, so a test can inspect what a run
// left until the next Start or TearDown.
const char kClassName[] = "KvaAppletTestWindow";

HWND MakeWindow() {
  static bool registered = false;
  // A class name can be registered once per process, while each test makes its own window. After a
  // failed registration the flag stays false and the next call tries again.
  if (!registered) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kClassName;
    registered = RegisterClassA(&wc) != 0;
  }
  return CreateWindowExA(0, kClassName, "applet", WS_POPUP, 0, 0, 16, 16, nullptr, nullptr,
                         GetModuleHandleA(nullptr), nullptr);
}

std::vector<std::string> Split(const std::string &text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  // Empty parts are dropped, so an empty text yields no checks. The loop ends because start moves
  // to size + 1 after the last part.
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

void AppletTest::SetUp() {
  window = MakeWindow();
  ASSERT_NE(window, nullptr);
  APPLETSetAbortCheck(nullptr);
}

void AppletTest::TearDown() {
  // The applet was started on the block and the window, so it is released before them. Tests that
  // destroy the window themselves must set it to null first.
  APPLETFreeApplet(&applet);
  if (block.data) GlobalFree(block.data);
  if (window) DestroyWindow(window);
}

int AppletTest::Start(const std::string &script, int32_t stackSize) {
  // The extra byte takes the closing NUL into the block.
  return Start(script.c_str(), script.size() + 1, stackSize);
}

int AppletTest::Start(const char *bytes, size_t length, int32_t stackSize) {
  APPLETFreeApplet(&applet);
  std::memset(&applet, 0, sizeof applet);
  if (block.data) GlobalFree(block.data);
  block = {};
  block.blockType = TAG_APPL;
  block.data = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, length);
  if (!block.data) return 0;
  if (length > 0) {
    std::memcpy(GlobalLock(block.data), bytes, length);
    GlobalUnlock(block.data);
  }
  // After a failed start the applet is kept, so that the caller can still read its error.
  started = APPLETInitApplet(&applet, window, &block, 0x123456, stackSize, nullptr, 0, nullptr, 0) == 1;
  return started;
}

int AppletTest::Run(int limit) {
  int result = 0;
  // The limit keeps an endless script from hanging the test; Run then returns 0, which matches no
  // finish code in the tables.
  for (int i = 0; i < limit && result == 0; ++i) result = APPLETProcessLine(&applet, window);
  return result;
}

void AppletTest::Check(const ScriptCase &c) {
  SCOPED_TRACE(c.script);
  ASSERT_TRUE(Start(c.script)) << APPLETError(&applet);
  EXPECT_EQ(Run(), c.finish) << APPLETError(&applet);
  if (c.errorLine != kAnyLine) {
    EXPECT_EQ(applet.errorLine, c.errorLine);
  }
  for (const std::string &check : Split(c.expect ? c.expect : "", '|')) {
    // Splits at the first equals sign, so the expected text may contain more of them.
    size_t equals = check.find('=');
    ASSERT_NE(equals, std::string::npos) << check;
    std::string key = check.substr(0, equals), want = check.substr(equals + 1);
    if (key == "ret") {
      EXPECT_EQ(returnvalue.flags, VF_INTEGER) << check;
      EXPECT_EQ(APPLETGetIntFromValue(&returnvalue), std::atoi(want.c_str())) << check;
    } else if (key == "depth") {
      EXPECT_EQ(applet.stackDepth, std::atoi(want.c_str())) << check;
    } else if (key[0] == '@') {
      EXPECT_EQ(Int(key.c_str() + 1), std::atoi(want.c_str())) << check;
    } else if (key[0] == '$') {
      EXPECT_EQ(Text(key.c_str() + 1), want) << check;
    } else {
      ADD_FAILURE() << "bad check " << check;
    }
  }
}

// Reads the table directly: the runner's checks must work after an error.
static bool Lookup(APPLET *applet, const char *name, VALUE *out) {
  // Looks up the packed name, as the interpreter does, so names with the same first four
  // characters find the same entry.
  uint32_t packed = APPLETMakeVariableName(name);
  const VALUE *entries = applet->variables;
  bool found = false;
  for (int32_t i = 0; i < applet->variableCount && !found; ++i) {
    if (entries[i].name == packed) {
      *out = entries[i];
      found = true;
    }
  }
  return found;
}

int32_t AppletTest::Int(const char *name) {
  VALUE v{};
  EXPECT_TRUE(Lookup(&applet, name, &v)) << name;
  EXPECT_EQ(v.flags, VF_INTEGER) << name;
  return APPLETGetIntFromValue(&v);
}

std::string AppletTest::Text(const char *name) {
  VALUE v{};
  EXPECT_TRUE(Lookup(&applet, name, &v)) << name;
  if (!(v.flags & (VF_STRINGVAR | VF_TEXT)) || !v.value) return "<not a text>";
  const char *text = reinterpret_cast<const char *>(v.value);
  // The content may end at a byte 1 instead of a NUL, so its length comes from the interpreter's
  // own function.
  return std::string(text, size_t(APPLETGetStringLength(text)));
}
