// Basic Win32 types, handle types and the structures shared by several parts
// of our POSIX implementation of the Win32 subset.
#pragma once

#include <cstddef>
#include <cstdint>

#define WINAPI
#define CALLBACK
#define APIENTRY
#define PASCAL
#define FAR
#define NEAR
#define CONST const

typedef int BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef int32_t INT;
typedef int32_t LONG;  // 32-bit on every target, never the C 'long'
typedef uint32_t ULONG;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef char CHAR;
typedef unsigned char UCHAR;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef DWORD COLORREF;
typedef WORD ATOM;
typedef int HFILE;
typedef void VOID;
typedef void *PVOID, *LPVOID;
typedef const void *LPCVOID;
typedef char *LPSTR, *PSTR;
typedef const char *LPCSTR, *PCSTR;
// Wide characters are UTF-16 code units, as on Windows.
typedef char16_t WCHAR;
typedef WCHAR *LPWSTR, *PWSTR;
typedef const WCHAR *LPCWSTR, *PCWSTR;
typedef BYTE *LPBYTE, *PBYTE;
typedef DWORD *LPDWORD, *PDWORD;
typedef LONG *LPLONG;
typedef int *LPINT;
typedef WORD *LPWORD;
typedef BOOL *LPBOOL;
typedef COLORREF *LPCOLORREF;

#define TRUE 1
#define FALSE 0
#ifndef NULL
// A fallback; <cstddef> above already defines NULL.
#define NULL 0
#endif
#define MAX_PATH 260

// Handles. Each handle kind is its own pointer type so that mix-ups do not
// compile; the value inside is always a 32-bit table index (see kernel/handles.h).
#define KVA_DECLARE_HANDLE(name) \
  struct name##__ {              \
    int unused;                  \
  };                             \
  typedef struct name##__ *name

typedef void *HANDLE;
// Still a plain void pointer, as are HLOCAL and HGDIOBJ, so the typed handles below convert to it
// without a cast and mix-ups with these kinds do compile.
typedef HANDLE HGLOBAL;
typedef HANDLE HLOCAL;
typedef HANDLE HGDIOBJ;
KVA_DECLARE_HANDLE(HWND);
KVA_DECLARE_HANDLE(HINSTANCE);
KVA_DECLARE_HANDLE(HDC);
KVA_DECLARE_HANDLE(HBITMAP);
KVA_DECLARE_HANDLE(HBRUSH);
KVA_DECLARE_HANDLE(HPEN);
KVA_DECLARE_HANDLE(HFONT);
KVA_DECLARE_HANDLE(HPALETTE);
KVA_DECLARE_HANDLE(HRGN);
KVA_DECLARE_HANDLE(HICON);
KVA_DECLARE_HANDLE(HMENU);
KVA_DECLARE_HANDLE(HKEY);
KVA_DECLARE_HANDLE(HRSRC);
// The same type as HICON, so the compiler does not keep cursors and icons apart.
typedef HICON HCURSOR;
typedef HINSTANCE HMODULE;
typedef HKEY *PHKEY;

typedef intptr_t (*FARPROC)();

// Handles and 32-bit numbers, for records that store a handle in 32 bits.
inline ULONG HandleToULong(const void *h) { return ULONG(uintptr_t(h)); }
inline LONG HandleToLong(const void *h) { return LONG(uintptr_t(h)); }
inline void *ULongToHandle(ULONG v) { return reinterpret_cast<void *>(uintptr_t(v)); }
inline void *LongToHandle(LONG v) { return reinterpret_cast<void *>(intptr_t(v)); }

#define MAKEWORD(lo, hi) ((WORD)(((BYTE)(lo)) | (((WORD)((BYTE)(hi))) << 8)))
#define MAKELONG(lo, hi) ((LONG)(((WORD)(lo)) | (((DWORD)((WORD)(hi))) << 16)))
#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
#define LOBYTE(w) ((BYTE)(((DWORD_PTR)(w)) & 0xff))
#define HIBYTE(w) ((BYTE)((((DWORD_PTR)(w)) >> 8) & 0xff))
#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCEW(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
#define IS_INTRESOURCE(p) ((((ULONG_PTR)(p)) >> 16) == 0)

#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(c) (LOBYTE(c))
#define GetGValue(c) (LOBYTE(((WORD)(c)) >> 8))
#define GetBValue(c) (LOBYTE((c) >> 16))
#define PALETTEINDEX(i) ((COLORREF)(0x01000000 | (DWORD)(WORD)(i)))
#define PALETTERGB(r, g, b) (0x02000000 | RGB(r, g, b))

struct POINT {
  LONG x;
  LONG y;
};
typedef POINT *LPPOINT, *PPOINT;

struct SIZE {
  LONG cx;
  LONG cy;
};
typedef SIZE *LPSIZE, *PSIZE;

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
typedef RECT *LPRECT, *PRECT;
typedef const RECT *LPCRECT;

// Device-independent bitmaps (packed DIBs pass between the show file, the
// imaging code and GDI).
struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  // Positive for rows stored bottom-up, negative for top-down. Take the absolute value before
  // computing sizes.
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  // May be zero for BI_RGB, so compute it then. Rows are padded to four bytes: 5 pixels at 24 bits
  // need 15 bytes and occupy 16.
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  // Zero means the full table for depths up to 8 bits, so 256 entries at 8 bits.
  DWORD biClrUsed;
  DWORD biClrImportant;
};
typedef BITMAPINFOHEADER *LPBITMAPINFOHEADER, *PBITMAPINFOHEADER;
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER is 40 bytes");

struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  // Stands for a table of variable length, so sizeof(BITMAPINFO) covers one entry. With 256
  // colours the header and table take 40 + 256 * 4 = 1064 bytes.
  RGBQUAD bmiColors[1];
};
typedef BITMAPINFO *LPBITMAPINFO, *PBITMAPINFO;

#pragma pack(push, 2)
// Two-byte packing keeps bfSize directly after bfType at offset 2. Natural alignment would insert
// padding and make 16 bytes, which would not match the header in a file.
struct BITMAPFILEHEADER {
  WORD bfType;
  DWORD bfSize;
  WORD bfReserved1;
  WORD bfReserved2;
  DWORD bfOffBits;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPFILEHEADER) == 14, "BITMAPFILEHEADER is 14 bytes");

#define BI_RGB 0
#define BI_RLE8 1
#define BI_RLE4 2
#define BI_BITFIELDS 3
