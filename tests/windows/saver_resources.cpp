// Reads a saver's resources back the way the system does and runs its
// preview inside a window of its own:
//   saver_resources.exe SAVER.scr [NAME]
// The PE checksum (required with NAME: a saver kvamake built), the saver's
// name (string 1 and FileDescription: NAME, else "KVA Screen Saver"), the
// version resource (names, company, copyright and the project's version),
// the application manifest (it must make an activation context, and say
// what the player needs), icon 100 and dialog 2003; then
// "/p HWND" must put the preview window, as large as the parent, into a
// window of this process and end with exit code 1 when that window goes.
// Prints one line per failure; the exit code is the number of failures.
#include <windows.h>
#include <imagehlp.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "version.h"

namespace {

// Raised by Check alone and returned by main as the exit code, so 0 means that no check failed.
int failures = 0;

// Records a failure and carries on, so one run can report several. A caller whose next steps need
// the checked result has to return by itself.
void Check(bool ok, const char *what) {
  if (!ok) {
    std::printf("FAIL: %s\n", what);
    ++failures;
  }
}

// Widens byte by byte, with no code page conversion, which is right for ASCII such as a version
// number. The cast to unsigned char keeps a byte above 127 from being sign-extended.
std::wstring Widen(const char *text) {
  std::wstring out;
  for (; *text; ++text) out += wchar_t(static_cast<unsigned char>(*text));
  return out;
}

// A value of the version resource's English (US), Unicode string table.
std::wstring VersionString(BYTE *info, const wchar_t *name) {
  std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  wchar_t *value = nullptr;
  UINT length = 0;
  // The value points into the info block and is copied into the returned string. A missing name
  // gives an empty string, so the caller's comparison fails.
  if (!VerQueryValueW(info, key.c_str(), reinterpret_cast<void **>(&value), &length) || !value) return L"";
  return value;
}

// The saver's name: "KVA Screen Saver" in a bare player, the show's title
// in a saver kvamake built.
std::wstring expectedName = L"KVA Screen Saver";

void CheckVersion(const wchar_t *saver) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(saver, &ignored);
  Check(size > 0, "the saver has a version resource");
  if (size == 0) return;
  std::string buffer(size, '\0');
  BYTE *info = reinterpret_cast<BYTE *>(buffer.data());
  Check(GetFileVersionInfoW(saver, 0, size, info), "GetFileVersionInfoW reads it");
  Check(VersionString(info, L"ProductName") == L"KVA Screen Saver", "ProductName is KVA Screen Saver");
  Check(VersionString(info, L"FileDescription") == expectedName, "FileDescription is the saver's name");
  wchar_t *value = nullptr;
  UINT units = 0;
  Check(VerQueryValueW(info, L"\\StringFileInfo\\040904B0\\FileDescription", reinterpret_cast<void **>(&value),
                       &units) &&
            units == expectedName.size() + 1,
        "FileDescription's length is the name's and its NUL");
  Check(VersionString(info, L"CompanyName") == L"The KVA Screen Saver developers", "CompanyName is there");
  Check(VersionString(info, L"LegalCopyright") == L"Copyright (c) the KVA Screen Saver developers",
        "LegalCopyright is the licence's");
  Check(VersionString(info, L"FileVersion") == Widen(KVA_VERSION_TEXT), "FileVersion is the project's version");
  VS_FIXEDFILEINFO *fixed = nullptr;
  UINT length = 0;
  Check(VerQueryValueW(info, L"\\", reinterpret_cast<void **>(&fixed), &length) && fixed &&
            fixed->dwSignature == 0xFEEF04BD,
        "the fixed version block is there");
  if (!fixed) return;
  const WORD parts[4] = {KVA_VERSION_NUMBERS};
  Check(fixed->dwFileVersionMS == DWORD(MAKELONG(parts[1], parts[0])) &&
            fixed->dwFileVersionLS == DWORD(MAKELONG(parts[3], parts[2])),
        "the fixed file version is the project's version");
  Check(fixed->dwFileType == VFT_APP, "the file type is an application");
}

void CheckManifest(HMODULE module, const wchar_t *saver) {
  // Type 24 is RT_MANIFEST, and 1 is the resource name Windows uses for an executable's own
  // manifest.
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  Check(found != nullptr, "FindResource finds manifest 1");
  if (!found) return;
  const char *data = static_cast<const char *>(LockResource(LoadResource(module, found)));
  // Resource data has no terminating null, so the length must come from SizeofResource.
  std::string manifest(data ? data : "", data ? SizeofResource(module, found) : 0);
  // Searched for byte for byte, so spacing and attribute order in the manifest count. The closing
  // "<" pins the end of a value: "true/pm" would not pass for "true".
  const char *needed[] = {
      "<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2, system<",
      "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true<",
      "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
      "level=\"asInvoker\"",
      "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // Windows 7
      "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // Windows 8
      "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // Windows 8.1
      "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // Windows 10 and 11
      "version=\"" KVA_VERSION_TEXT "\"",
  };
  for (const char *n : needed) {
    std::string what = std::string("the manifest says ") + n;
    Check(manifest.find(n) != std::string::npos, what.c_str());
  }
  // Has Windows parse the manifest, which catches malformed XML that the text searches above would
  // let through.
  ACTCTXW context = {};
  context.cbSize = sizeof context;
  context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  context.lpSource = saver;
  context.lpResourceName = MAKEINTRESOURCEW(1);
  HANDLE made = CreateActCtxW(&context);
  Check(made != INVALID_HANDLE_VALUE, "the manifest makes an activation context");
  if (made != INVALID_HANDLE_VALUE) ReleaseActCtx(made);
}

// Icon 100 holds an image of each size the system asks for: 16, 32, 48
// and 256 pixels (a width of 0 in its group).
void CheckIconSizes(HMODULE module) {
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(100), MAKEINTRESOURCEW(14));
  Check(found != nullptr, "icon 100 is there");
  if (!found) return;
  const BYTE *group = static_cast<const BYTE *>(LockResource(LoadResource(module, found)));
  DWORD size = SizeofResource(module, found);
  std::string sizes;
  for (WORD i = 0; group && size >= 6 && i < *reinterpret_cast<const WORD *>(group + 4) && 6 + 14u * (i + 1) <= size;
       ++i)
    sizes += std::to_string(group[6 + 14 * i] ? group[6 + 14 * i] : 256) + " ";
  Check(sizes == "16 32 48 256 ", ("icon 100 has 16, 32, 48 and 256 pixels: " + sizes).c_str());
}

void CheckResources(const wchar_t *saver) {
  HMODULE module = LoadLibraryExW(saver, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  Check(module != nullptr, "the saver loads as a data file");
  if (!module) return;
  wchar_t name[1024] = L"";
  Check(LoadStringW(module, 1, name, 1024) == int(expectedName.size()) && name == expectedName,
        "string 1 is the saver's name");
  CheckIconSizes(module);
  Check(FindResourceW(module, MAKEINTRESOURCEW(2003), MAKEINTRESOURCEW(5)) != nullptr, "dialog 2003 is there");
  CheckManifest(module, saver);
  FreeLibrary(module);
}

LRESULT CALLBACK ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

// Pumps this thread's messages for 'ms' milliseconds.
void Pump(DWORD ms) {
  DWORD until = GetTickCount() + ms;
  // The signed difference stays right when the tick count wraps: with until at 5 and the count at
  // 0xFFFFFFFB, 10 ms are left.
  while (LONG(until - GetTickCount()) > 0) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Sleep(10);
  }
}

void CheckPreview(const wchar_t *saver) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = ParentProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"KvaPreviewParent";
  RegisterClassW(&wc);
  // A plain popup has no border or caption, so its client area is the full 152 by 112 that the
  // preview is compared with below.
  HWND parent = CreateWindowExW(0, wc.lpszClassName, L"preview parent", WS_POPUP | WS_VISIBLE, 10, 10, 152, 112,
                                nullptr, nullptr, wc.hInstance, nullptr);
  // The handle is passed as a decimal number. CreateProcessW may write to its command line, so it
  // gets this string's own buffer.
  std::wstring line = L"\"" + std::wstring(saver) + L"\" /p " + std::to_wstring(reinterpret_cast<UINT_PTR>(parent));
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  bool started = CreateProcessW(saver, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
  Check(started, "/p starts");
  if (!started) return;
  const wchar_t *previewClass = L"WindowsScreenSaverPreviewClassScreen Saver.KVA Screen Saver";
  HWND child = nullptr;
  // Waits up to about 10 seconds (200 times 50 ms). Pumping rather than just sleeping lets the
  // parent answer messages that the other process causes by creating a child in it.
  for (int i = 0; i < 200 && !child; ++i) {
    Pump(50);
    child = FindWindowExW(parent, nullptr, previewClass, nullptr);
  }
  Check(child != nullptr, "/p puts its preview window into the parent");
  RECT r = {};
  if (child) GetClientRect(child, &r);
  // A missing child was reported above, so it passes here and isn't counted twice.
  Check(child == nullptr || (r.right == 152 && r.bottom == 112), "the preview window is as large as the parent");
  Pump(500);
  // Destroying the parent destroys its child windows too, which is the preview's cue to end.
  DestroyWindow(parent);
  Check(WaitForSingleObject(pi.hProcess, 10000) == WAIT_OBJECT_0, "/p ends when its parent goes");
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  Check(code == 1, "/p exits with code 1");
  // A process that outlasted the wait reports STILL_ACTIVE, which also fails the exit code check;
  // it is ended here so that it doesn't linger after the test.
  if (code == STILL_ACTIVE) TerminateProcess(pi.hProcess, 0);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

}  // namespace

// The checksum in the headers is the one the system's image checker
// computes over the whole file (a bare player's may be 0: none stored).
void CheckChecksum(const wchar_t *saver, bool needed) {
  DWORD stored = 0, computed = 0;
  Check(MapFileAndCheckSumW(saver, &stored, &computed) == CHECKSUM_SUCCESS, "MapFileAndCheckSum reads the file");
  Check(stored == computed || (!needed && stored == 0), "the PE checksum is the file's");
}

int main() {
  int count = 0;
  wchar_t **args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!args || count < 2 || count > 3) {
    std::printf("usage: saver_resources SAVER.scr [NAME]\n");
    return 2;
  }
  if (count == 3) expectedName = args[2];
  CheckChecksum(args[1], count == 3);
  CheckResources(args[1]);
  CheckVersion(args[1]);
  CheckPreview(args[1]);
  LocalFree(args);
  return failures;
}
