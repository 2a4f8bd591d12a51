// KERNEL32 subset: movable global memory, the old-style file calls, module and
// directory names, volumes, libraries, time and process exit.
#pragma once
#include "platform/posix/api/types.h"
#include "platform/posix/kernel/errors.h"

// Global memory.
#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_NOCOMPACT 0x0010
#define GMEM_NODISCARD 0x0020
#define GMEM_ZEROINIT 0x0040
#define GMEM_MODIFY 0x0080
#define GMEM_DISCARDABLE 0x0100
#define GMEM_SHARE 0x2000
// This has the same value as GMEM_SHARE, so code that receives the flags cannot tell which name
// the caller used.
#define GMEM_DDESHARE 0x2000
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
// GMEM_FIXED is zero, so GPTR is just 0x0040. A fixed block is recognised by the absence of
// GMEM_MOVEABLE, not by a bit of its own.
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)
// Mask for the result of GlobalFlags, whose low byte is the lock count. These bits overlap the
// allocation flags: a result of 0x0002 means two locks, not GMEM_MOVEABLE.
#define GMEM_LOCKCOUNT 0x00FF
#define GMEM_INVALID_HANDLE 0x8000

HGLOBAL GlobalAlloc(UINT uFlags, size_t dwBytes);
// The size comes before the flags here, the reverse of GlobalAlloc. Both are integers, so swapped
// arguments still compile.
HGLOBAL GlobalReAlloc(HGLOBAL hMem, size_t dwBytes, UINT uFlags);
LPVOID GlobalLock(HGLOBAL hMem);
BOOL GlobalUnlock(HGLOBAL hMem);
size_t GlobalSize(HGLOBAL hMem);
UINT GlobalFlags(HGLOBAL hMem);
// Success is reported as NULL and failure by handing the same handle back, so the test is the
// reverse of the one used for GlobalAlloc.
HGLOBAL GlobalFree(HGLOBAL hMem);

// Old-style files.
#define HFILE_ERROR ((HFILE)-1)
#define OF_READ 0x0000
// The access mode is a small number in the low bits, not a set of flags. OF_READ is zero and must
// be found by comparison after masking.
#define OF_WRITE 0x0001
#define OF_READWRITE 0x0002
#define OF_SHARE_COMPAT 0x0000
#define OF_SHARE_EXCLUSIVE 0x0010
#define OF_SHARE_DENY_WRITE 0x0020
// The sharing modes are also numbers, in bits 4 to 6. This one equals OF_SHARE_EXCLUSIVE |
// OF_SHARE_DENY_WRITE, so testing single bits would confuse them.
#define OF_SHARE_DENY_READ 0x0030
#define OF_SHARE_DENY_NONE 0x0040
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2

HFILE _lopen(LPCSTR lpPathName, int iReadWrite);
HFILE _lcreat(LPCSTR lpPathName, int iAttribute);
LONG _llseek(HFILE hFile, LONG lOffset, int iOrigin);
// The result is unsigned, so a failure arrives as 0xFFFFFFFF. Compare it with (UINT)HFILE_ERROR; a
// "less than zero" test can never be true.
UINT _lread(HFILE hFile, LPVOID lpBuffer, UINT uBytes);
UINT _lwrite(HFILE hFile, LPCSTR lpBuffer, UINT uBytes);
HFILE _lclose(HFILE hFile);
BOOL DeleteFileA(LPCSTR lpFileName);

// Modules and libraries.
DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);
HMODULE GetModuleHandleA(LPCSTR lpModuleName);
HMODULE LoadLibraryA(LPCSTR lpLibFileName);
// FARPROC takes no arguments, so the result must be cast to the real signature before the call.
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
BOOL FreeLibrary(HMODULE hLibModule);

// Directories, temporary files and volumes.
#define FILE_CASE_SENSITIVE_SEARCH 0x00000001
#define FILE_CASE_PRESERVED_NAMES 0x00000002
DWORD GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer);
// No size is passed for lpTempFileName. The caller must provide a buffer of MAX_PATH bytes.
UINT GetTempFileNameA(LPCSTR lpPathName, LPCSTR lpPrefixString, UINT uUnique, LPSTR lpTempFileName);
UINT GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize);
BOOL GetVolumeInformationA(LPCSTR lpRootPathName, LPSTR lpVolumeNameBuffer, DWORD nVolumeNameSize,
                           LPDWORD lpVolumeSerialNumber, LPDWORD lpMaximumComponentLength,
                           LPDWORD lpFileSystemFlags, LPSTR lpFileSystemNameBuffer,
                           DWORD nFileSystemNameSize);

// Errors, time and the process.
DWORD GetLastError();
void SetLastError(DWORD dwErrCode);
// The 32-bit millisecond count wraps after about 49.7 days. Subtract two readings as DWORDs: from
// 0xFFFFFFF0 to 0x00000010 gives 0x20, or 32 ms, across the wrap.
DWORD GetTickCount();
void Sleep(DWORD dwMilliseconds);
[[noreturn]] void ExitProcess(UINT uExitCode);
// The product is held in 64 bits before the division, and the quotient is rounded: MulDiv(7, 1, 2)
// gives 4. A zero denominator gives -1, which can also be a genuine result.
int MulDiv(int nNumber, int nNumerator, int nDenominator);

// Threads and their synchronisation: threads, events and semaphores are
// waitable kernel objects closed with CloseHandle; waits time out on the
// real clock (the other party is a real thread).
#define INFINITE 0xFFFFFFFF
#define WAIT_OBJECT_0 0x00000000
#define WAIT_TIMEOUT 0x00000102
#define WAIT_FAILED 0xFFFFFFFF
// A wait on several objects reports WAIT_OBJECT_0 plus an index. With 64 objects the highest is
// 63, well below WAIT_TIMEOUT (258), so the results cannot collide.
#define MAXIMUM_WAIT_OBJECTS 64
typedef DWORD(WINAPI *LPTHREAD_START_ROUTINE)(LPVOID lpThreadParameter);
struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};
typedef SECURITY_ATTRIBUTES *LPSECURITY_ATTRIBUTES;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, size_t dwStackSize,
                    LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter, DWORD dwCreationFlags,
                    LPDWORD lpThreadId);
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                    LPCSTR lpName);
BOOL SetEvent(HANDLE hEvent);
HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES lpSemaphoreAttributes, LONG lInitialCount, LONG lMaximumCount,
                        LPCSTR lpName);
BOOL ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount);
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE *lpHandles, BOOL bWaitAll, DWORD dwMilliseconds);
BOOL CloseHandle(HANDLE hObject);

// Atomic operations on aligned 32-bit values, each a full barrier.
inline LONG InterlockedIncrement(LONG volatile *p) { return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedDecrement(LONG volatile *p) { return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedExchangeAdd(LONG volatile *p, LONG value) {
  return __atomic_fetch_add(p, value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedExchange(LONG volatile *p, LONG value) {
  return __atomic_exchange_n(p, value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedCompareExchange(LONG volatile *p, LONG exchange, LONG comparand) {
  __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;  // the value found, whether or not it was replaced
}

// The machine: processors (those this process may run on), page size and
// allocation granularity.
#define PROCESSOR_ARCHITECTURE_INTEL 0
#define PROCESSOR_ARCHITECTURE_AMD64 9
#define PROCESSOR_INTEL_PENTIUM 586
#define PROCESSOR_AMD_X8664 8664
struct SYSTEM_INFO {
  WORD wProcessorArchitecture;
  WORD wReserved;
  DWORD dwPageSize;
  LPVOID lpMinimumApplicationAddress;
  LPVOID lpMaximumApplicationAddress;
  DWORD_PTR dwActiveProcessorMask;
  DWORD dwNumberOfProcessors;
  DWORD dwProcessorType;
  DWORD dwAllocationGranularity;
  WORD wProcessorLevel;
  WORD wProcessorRevision;
};
typedef SYSTEM_INFO *LPSYSTEM_INFO;
void GetSystemInfo(LPSYSTEM_INFO lpSystemInfo);

// Code pages: UTF-8 and the ANSI page (Windows-1252) to UTF-16 and back.
// With a count of -1 the text runs to its NUL, which is converted too. With
// an output size of 0 the result is the size needed. A character the target
// page lacks becomes '?' (and *lpUsedDefaultChar is set); broken UTF-8
// becomes U+FFFD. 0 on a bad argument or a buffer too small.
#define CP_ACP 0
#define CP_UTF8 65001
int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar);
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar, BOOL *lpUsedDefaultChar);
