// Module names and built-in libraries: GetModuleFileNameA, GetModuleHandleA,
// LoadLibraryA, GetProcAddress, FreeLibrary and KvaRegisterModule.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/posix/kernel/modules.h"
#include "platform/posix/testing.h"
#include "platform/win32.h"

namespace {

// The two return different values, so a test can tell by calling a looked-up export which one it
// got.
intptr_t AnswerOne() { return 1; }
intptr_t AnswerTwo() { return 2; }

// The order counts: ordinals start at 1 and follow this table, so AnswerOne is 1 and AnswerTwo is
// 2.
const KvaModuleExport kTestExports[] = {
    {"AnswerOne", AnswerOne},
    {"AnswerTwo", AnswerTwo},
};

// Tests that need the module call this themselves, so they can run alone or in any order;
// registering the same name again must therefore be harmless. The count has to match the table.
void RegisterTestModule() { KvaRegisterModule("kvatest.dll", kTestExports, 2); }

// readlink adds no terminator, so the string is built from the returned length. Failure gives an
// empty string, which the caller's size check rejects.
std::string ExecutablePath() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path);
  return n > 0 ? std::string(path, size_t(n)) : std::string();
}

}  // namespace

TEST(KernelModules, ModuleFileNameAndItsTruncation) {
  std::string exe = ExecutablePath();
  // The case with a buffer of 4 expects truncation, which needs a path longer than that.
  ASSERT_GT(exe.size(), 4u);
  DWORD n = DWORD(exe.size());
  char buffer[4096];
  EXPECT_EQ(GetModuleFileNameA(nullptr, buffer, sizeof buffer), n);
  EXPECT_EQ(buffer, exe);
  EXPECT_EQ(GetModuleFileNameA(GetModuleHandleA(nullptr), buffer, sizeof buffer), n);
  EXPECT_EQ(buffer, exe);
  // The length n leaves out the NUL. Sizes n + 1 and n both return n, though the second loses the
  // last character, so the return value alone does not reveal truncation; the last error does.
  struct Case {
    DWORD size;
    DWORD result;
    size_t copied;  // characters before the NUL
  } cases[] = {{n + 1, n, n}, {n, n, n - 1}, {4, 4, 3}, {1, 1, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.size);
    std::memset(buffer, '#', sizeof buffer);
    SetLastError(0);
    EXPECT_EQ(GetModuleFileNameA(nullptr, buffer, c.size), c.result);
    EXPECT_EQ(std::string(buffer), exe.substr(0, c.copied));
    EXPECT_EQ(buffer[c.size], '#');  // nothing past the buffer
    EXPECT_EQ(GetLastError(), c.copied < n ? DWORD(ERROR_INSUFFICIENT_BUFFER) : DWORD(0));
  }
  buffer[0] = '#';
  EXPECT_EQ(GetModuleFileNameA(nullptr, buffer, 0), 0u);
  EXPECT_EQ(buffer[0], '#');
}

TEST(KernelModules, InstanceHandleIsALiveModuleHandle) {
  HMODULE self = GetModuleHandleA(nullptr);
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(HandleKindOf(HandleValue(self)), HK_MODULE);
  EXPECT_EQ(GetModuleHandleA(nullptr), self);
  EXPECT_TRUE(FreeLibrary(self));  // the executable never goes away
  EXPECT_EQ(HandleKindOf(HandleValue(self)), HK_MODULE);
  // AnswerOne is compiled into this executable, yet its module handle offers no such export: only
  // registered tables are searched.
  EXPECT_EQ(GetProcAddress(self, "AnswerOne"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
}

TEST(KernelModules, UnknownModulesAreNotFound) {
  for (const char *name : {"MPR.DLL", "mpr", "nosuch.cpl", ""}) {
    SCOPED_TRACE(name);
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA(name), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
  }
  EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
}

TEST(KernelModules, NamesMatchWithoutCaseAndWithTheDefaultExtension) {
  RegisterTestModule();
  // This reference is held throughout the loop, so the frees there never drop the count to zero
  // and the handle stays the same.
  HMODULE first = LoadLibraryA("KVATEST.DLL");
  ASSERT_NE(first, nullptr);
  for (const char *name : {"kvatest.dll", "KvaTest", "C:\\WINDOWS\\SYSTEM\\KVATEST.DLL", "/usr/lib/kvatest.dll"}) {
    SCOPED_TRACE(name);
    HMODULE again = LoadLibraryA(name);
    EXPECT_EQ(again, first);
    FreeLibrary(again);
  }
  // A trailing dot counts as an extension of its own, so "kvatest." does not get the default one.
  for (const char *name : {"kvatest.", "kvatest.cpl", "kvatest.dll.dll"}) EXPECT_EQ(LoadLibraryA(name), nullptr) << name;
  EXPECT_EQ(GetModuleHandleA("KVATEST"), first);
  EXPECT_TRUE(FreeLibrary(first));
}

TEST(KernelModules, ReferencesAreCountedAndTheLastFreeUnloads) {
  RegisterTestModule();
  HMODULE a = LoadLibraryA("kvatest.dll");
  HMODULE b = LoadLibraryA("KVATEST.DLL");
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a, b);
  EXPECT_TRUE(FreeLibrary(a));
  EXPECT_EQ(GetProcAddress(b, "AnswerOne"), reinterpret_cast<FARPROC>(AnswerOne));  // one reference left
  EXPECT_TRUE(FreeLibrary(b));
  EXPECT_EQ(HandleKindOf(HandleValue(a)), HK_FREE);
  EXPECT_EQ(GetModuleHandleA("kvatest.dll"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
  EXPECT_FALSE(FreeLibrary(a));
  // A dead handle reports a missing module, whereas a live one without the export reports a
  // missing procedure.
  EXPECT_EQ(GetProcAddress(a, "AnswerOne"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
  // Unloading does not undo the registration, so the library loads again without another
  // KvaRegisterModule.
  HMODULE reloaded = LoadLibraryA("kvatest.dll");
  EXPECT_NE(reloaded, a);  // a new handle; the old one stays dead
  FreeLibrary(reloaded);
}

TEST(KernelModules, ExportsByNameAndOrdinal) {
  RegisterTestModule();
  HMODULE m = LoadLibraryA("kvatest.dll");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(GetProcAddress(m, "AnswerTwo")(), 2);
  EXPECT_EQ(GetProcAddress(m, MAKEINTRESOURCEA(1)), reinterpret_cast<FARPROC>(AnswerOne));
  EXPECT_EQ(GetProcAddress(m, MAKEINTRESOURCEA(2)), reinterpret_cast<FARPROC>(AnswerTwo));
  // Wrong case, a mere prefix, and ordinals just past and just before the table. The ordinals are
  // small integers in a pointer's place, so the loop must not print them as text.
  const LPCSTR missingNames[] = {"answerone", "Answer", MAKEINTRESOURCEA(3), MAKEINTRESOURCEA(0)};
  for (LPCSTR missing : missingNames) {
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(m, missing), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
  }
  FreeLibrary(m);
}
