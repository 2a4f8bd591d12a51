// GDI32 and USER32 text subset: logical fonts, text metrics and extents, and
// text output (CreateFontA, CreateFontIndirectA, GetTextMetricsA,
// GetTextExtentPointA, GetTextExtentPoint32A, TextOutA, SetTextAlign,
// GetTextAlign, DrawTextA), and the wide-character (UTF-16) text calls
// GetTextExtentPointW, GetTextExtentPoint32W, TextOutW, DrawTextW, whose
// characters a face lacks come from a fallback face that has them.
#pragma once
#include "platform/posix/api/types.h"

// Counts the terminating NUL, so a face name has at most 31 characters.
#define LF_FACESIZE 32

// Weights.
#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_EXTRALIGHT 200
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_REGULAR 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_BOLD 700
#define FW_EXTRABOLD 800
#define FW_HEAVY 900

// Character sets.
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define SYMBOL_CHARSET 2
// The largest value that fits the BYTE field lfCharSet.
#define OEM_CHARSET 255

// Precision, quality, pitch and family (accepted; matching ignores them).
#define OUT_DEFAULT_PRECIS 0
#define OUT_STRING_PRECIS 1
#define OUT_CHARACTER_PRECIS 2
#define OUT_STROKE_PRECIS 3
#define OUT_TT_PRECIS 4
#define OUT_DEVICE_PRECIS 5
#define OUT_RASTER_PRECIS 6
#define OUT_TT_ONLY_PRECIS 7
#define CLIP_DEFAULT_PRECIS 0
#define CLIP_CHARACTER_PRECIS 1
#define CLIP_STROKE_PRECIS 2
#define DEFAULT_QUALITY 0
#define DRAFT_QUALITY 1
#define PROOF_QUALITY 2
#define NONANTIALIASED_QUALITY 3
#define ANTIALIASED_QUALITY 4
#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define FF_DONTCARE 0x00
// The family sits in the high four bits and the pitch in the low two, so both share one byte:
// FF_SWISS | VARIABLE_PITCH is 0x22.
#define FF_ROMAN 0x10
#define FF_SWISS 0x20
#define FF_MODERN 0x30
#define FF_SCRIPT 0x40
#define FF_DECORATIVE 0x50

// tmPitchAndFamily bits (TMPF_FIXED_PITCH set means a variable-pitch font).
#define TMPF_FIXED_PITCH 0x01
#define TMPF_VECTOR 0x02
#define TMPF_DEVICE 0x08
#define TMPF_TRUETYPE 0x04

// Text alignment (SetTextAlign).
#define TA_NOUPDATECP 0
#define TA_UPDATECP 1
#define TA_LEFT 0
#define TA_RIGHT 2
// Contains the TA_RIGHT bit (6 = 4 + 2), so a test for TA_RIGHT with & also matches centred text.
// Mask with TA_CENTER first, then compare.
#define TA_CENTER 6
#define TA_TOP 0
#define TA_BOTTOM 8
// Contains the TA_BOTTOM bit in the same way: 24 = 16 + 8.
#define TA_BASELINE 24
// Works out to 24 | 6 | 1 = 31, which covers each alignment value above.
#define TA_MASK (TA_BASELINE | TA_CENTER | TA_UPDATECP)

// DrawTextA formats.
#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_EXPANDTABS 0x00000040
// In Win32 this makes bits 8 to 15 of the format hold the tab width. Those bits include DT_NOCLIP,
// DT_EXTERNALLEADING, DT_CALCRECT and DT_NOPREFIX, so do not combine them with it.
#define DT_TABSTOP 0x00000080
#define DT_NOCLIP 0x00000100
#define DT_EXTERNALLEADING 0x00000200
// Asks for measurement: the rectangle is adjusted to fit the text and nothing is drawn, which is
// why lprc is not const.
#define DT_CALCRECT 0x00000400
#define DT_NOPREFIX 0x00000800

struct LOGFONTA {
  // The sign selects the meaning in Win32: a positive height is that of the whole cell, a negative
  // one that of the characters without internal leading.
  LONG lfHeight;
  LONG lfWidth;
  // In tenths of a degree, so 900 is a quarter turn.
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  // Stored inline, so the record can be copied as a block: 20 bytes of LONGs, 8 single bytes and
  // this array make 60.
  CHAR lfFaceName[LF_FACESIZE];
};
typedef LOGFONTA *LPLOGFONTA, *PLOGFONTA;
static_assert(sizeof(LOGFONTA) == 60, "LOGFONTA is 60 bytes");

struct TEXTMETRICA {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  // Extra space between lines that tmHeight does not include; line spacing is the sum of the two.
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  BYTE tmFirstChar;
  BYTE tmLastChar;
  BYTE tmDefaultChar;
  BYTE tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  // The eleven LONGs and nine BYTEs come to 53 bytes; the compiler pads the record to 56 to keep
  // LONG alignment.
  BYTE tmCharSet;
};
typedef TEXTMETRICA *LPTEXTMETRICA, *PTEXTMETRICA;
static_assert(sizeof(TEXTMETRICA) == 56, "TEXTMETRICA is 56 bytes");

HFONT CreateFontA(int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight,
                  DWORD bItalic, DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet,
                  DWORD iOutPrecision, DWORD iClipPrecision, DWORD iQuality, DWORD iPitchAndFamily,
                  LPCSTR pszFaceName);
HFONT CreateFontIndirectA(const LOGFONTA *lplf);
BOOL GetTextMetricsA(HDC hdc, LPTEXTMETRICA lptm);
BOOL GetTextExtentPointA(HDC hdc, LPCSTR lpString, int c, LPSIZE lpsz);
BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR lpString, int c, LPSIZE psizl);
BOOL TextOutA(HDC hdc, int x, int y, LPCSTR lpString, int c);
UINT SetTextAlign(HDC hdc, UINT align);
UINT GetTextAlign(HDC hdc);
int DrawTextA(HDC hdc, LPCSTR lpchText, int cchText, LPRECT lprc, UINT format);
BOOL GetTextExtentPointW(HDC hdc, LPCWSTR lpString, int c, LPSIZE lpsz);
BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, LPSIZE psizl);
BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR lpString, int c);
int DrawTextW(HDC hdc, LPCWSTR lpchText, int cchText, LPRECT lprc, UINT format);
