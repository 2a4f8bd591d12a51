// GDI32 subset: device contexts, pens, brushes, bitmaps, palettes, regions,
// block transfers and shapes (and the rectangle fills that USER32 exports).
#pragma once
#include "platform/posix/api/types.h"

// Object types (GetObjectType, GetCurrentObject).
#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_PAL 5
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_REGION 8
#define OBJ_MEMDC 10

// Stock objects.
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define OEM_FIXED_FONT 10
#define ANSI_FIXED_FONT 11
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEVICE_DEFAULT_FONT 14
#define DEFAULT_PALETTE 15
#define SYSTEM_FIXED_FONT 16
#define DEFAULT_GUI_FONT 17

// Raster operations (ROP3) for the block transfers.
#define SRCCOPY 0x00CC0020
// Bits 16 to 23 of a code are its truth table, found by applying the operation to pattern 0xF0,
// source 0xCC and destination 0xAA: here 0xCC | 0xAA = 0xEE, while SRCAND gives 0xCC & 0xAA =
// 0x88.
#define SRCPAINT 0x00EE0086
#define SRCAND 0x008800C6
#define SRCINVERT 0x00660046
#define SRCERASE 0x00440328
#define NOTSRCCOPY 0x00330008
#define NOTSRCERASE 0x001100A6
#define MERGECOPY 0x00C000CA
#define MERGEPAINT 0x00BB0226
#define PATCOPY 0x00F00021
#define PATPAINT 0x00FB0A09
#define PATINVERT 0x005A0049
#define DSTINVERT 0x00550009
#define BLACKNESS 0x00000042
#define WHITENESS 0x00FF0062

// Binary raster operations (SetROP2).
#define R2_BLACK 1
// Each code is one more than a four-bit truth table over pen 0xC and destination 0xA: R2_COPYPEN
// is 12 + 1 = 13 and R2_XORPEN is (0xC ^ 0xA) + 1 = 7.
#define R2_NOTMERGEPEN 2
#define R2_MASKNOTPEN 3
#define R2_NOTCOPYPEN 4
#define R2_MASKPENNOT 5
#define R2_NOT 6
#define R2_XORPEN 7
#define R2_NOTMASKPEN 8
#define R2_MASKPEN 9
#define R2_NOTXORPEN 10
#define R2_NOP 11
#define R2_MERGENOTPEN 12
#define R2_COPYPEN 13
#define R2_MERGEPENNOT 14
#define R2_MERGEPEN 15
#define R2_WHITE 16

// Background modes, stretch modes, polygon fill modes, mapping modes.
#define TRANSPARENT 1
#define OPAQUE 2
#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4
#define STRETCH_ANDSCANS BLACKONWHITE
#define STRETCH_ORSCANS WHITEONBLACK
#define STRETCH_DELETESCANS COLORONCOLOR
#define STRETCH_HALFTONE HALFTONE
// The modes differ where a polygon overlaps itself: the centre of a five-pointed star drawn in one
// stroke stays empty with ALTERNATE and is filled with WINDING.
#define ALTERNATE 1
#define WINDING 2
#define MM_TEXT 1

// Arc directions.
#define AD_COUNTERCLOCKWISE 1
#define AD_CLOCKWISE 2

// Brush styles and hatches.
#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL
#define BS_HATCHED 2
#define BS_PATTERN 3
#define HS_HORIZONTAL 0
#define HS_VERTICAL 1
#define HS_FDIAGONAL 2
#define HS_BDIAGONAL 3
#define HS_CROSS 4
#define HS_DIAGCROSS 5

// Pen styles.
#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_DASHDOT 3
#define PS_DASHDOTDOT 4
#define PS_NULL 5
#define PS_INSIDEFRAME 6
#define PS_STYLE_MASK 0x0000000F

// Region results and combination modes.
#define ERROR 0
// An empty region is a success, not an ERROR, so code asking whether anything is left has to rule
// out both values.
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
#define RGN_ERROR ERROR
#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
#define RGN_DIFF 4
#define RGN_COPY 5

// GetDeviceCaps indices and capability bits.
#define DRIVERVERSION 0
#define TECHNOLOGY 2
#define HORZSIZE 4
#define VERTSIZE 6
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMBRUSHES 16
#define NUMPENS 18
#define NUMFONTS 22
#define NUMCOLORS 24
#define ASPECTX 40
#define ASPECTY 42
#define ASPECTXY 44
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define RASTERCAPS 38
// Meaningful only when RASTERCAPS has RC_PALETTE set.
#define SIZEPALETTE 104
#define NUMRESERVED 106
#define COLORRES 108
#define DT_RASDISPLAY 1
#define RC_BITBLT 0x0001
#define RC_BITMAP64 0x0008
#define RC_DI_BITMAP 0x0080
#define RC_PALETTE 0x0100
#define RC_DIBTODEV 0x0200
#define RC_STRETCHBLT 0x0800
#define RC_STRETCHDIB 0x2000

// DIB creation.
#define CBM_INIT 0x04
#define DIB_RGB_COLORS 0
// With this usage the colour table holds 16-bit indices into the palette selected in the device
// context, not 4-byte colours, so the table takes half the space.
#define DIB_PAL_COLORS 1

// Palette entry flags and SelectPalette.
#define PC_RESERVED 0x01
#define PC_EXPLICIT 0x02
#define PC_NOCOLLAPSE 0x04

#define CLR_INVALID 0xFFFFFFFF
#define GDI_ERROR 0xFFFFFFFFL
// The cast goes through an unsigned type, so with 64-bit pointers the upper half is zero and the
// value differs from (HANDLE)-1; compare with the macro itself.
#define HGDI_ERROR ((HANDLE)(uintptr_t)0xFFFFFFFFu)

// The meaning of lbHatch follows lbStyle: an HS_ value for BS_HATCHED, a bitmap handle for
// BS_PATTERN, and ignored for BS_SOLID and BS_NULL. It is pointer-sized so that a handle fits.
struct LOGBRUSH {
  UINT lbStyle;
  COLORREF lbColor;
  ULONG_PTR lbHatch;
};
typedef LOGBRUSH *LPLOGBRUSH, *PLOGBRUSH;

struct LOGPEN {
  UINT lopnStyle;
  // Only x carries the width; y is ignored.
  POINT lopnWidth;
  COLORREF lopnColor;
};
typedef LOGPEN *LPLOGPEN, *PLOGPEN;

// The bitmap description of GetObjectA (24 bytes on the 32-bit target).
struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
};
typedef BITMAP *LPBITMAP, *PBITMAP;

// Red comes first here, while a DIB's colour table starts with blue, so entries must be moved byte
// by byte, as MakeLogicalPalette does, not copied whole.
struct PALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
};
typedef PALETTEENTRY *LPPALETTEENTRY, *PPALETTEENTRY;

// A variable-length record: the one-element array stands for palNumEntries entries, so 256 colours
// need 4 + 4 x 256 = 1028 bytes, and a plain local LOGPALETTE has room for just one.
struct LOGPALETTE {
  WORD palVersion;
  WORD palNumEntries;
  PALETTEENTRY palPalEntry[1];
};
typedef LOGPALETTE *LPLOGPALETTE, *PLOGPALETTE;
// Callers size their blocks by arithmetic, 4 bytes an entry plus 8, which padding in the structure
// would upset.
static_assert(sizeof(LOGPALETTE) == 8, "LOGPALETTE is 4 + 4 bytes per entry");

// Device contexts.
HDC GetDC(HWND hWnd);
// Pairs with GetDC; contexts from CreateCompatibleDC go to DeleteDC instead.
int ReleaseDC(HWND hWnd, HDC hDC);
// A new memory context holds a one-by-one monochrome bitmap, so a real bitmap must be selected
// before drawing. ShowTransparentDib relies on that initial bitmap to get a monochrome mask.
HDC CreateCompatibleDC(HDC hdc);
BOOL DeleteDC(HDC hdc);
int SaveDC(HDC hdc);
// A positive nSavedDC is a level that SaveDC returned; a negative one counts back from the
// present, -1 being the latest save. Levels saved after the restored one are dropped.
BOOL RestoreDC(HDC hdc, int nSavedDC);
int GetDeviceCaps(HDC hdc, int index);
int SetMapMode(HDC hdc, int iMode);
int GetMapMode(HDC hdc);
BOOL SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT lppt);
BOOL GetWindowOrgEx(HDC hdc, LPPOINT lppt);
BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT lppt);
BOOL GetViewportOrgEx(HDC hdc, LPPOINT lppt);
COLORREF SetBkColor(HDC hdc, COLORREF color);
COLORREF GetBkColor(HDC hdc);
COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF GetTextColor(HDC hdc);
int SetBkMode(HDC hdc, int mode);
int GetBkMode(HDC hdc);
int SetROP2(HDC hdc, int rop2);
int GetROP2(HDC hdc);
int SetStretchBltMode(HDC hdc, int mode);
int GetStretchBltMode(HDC hdc);
int SetPolyFillMode(HDC hdc, int mode);
int GetPolyFillMode(HDC hdc);
BOOL SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT lppt);
BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT lppt);
BOOL GetCurrentPositionEx(HDC hdc, LPPOINT lppt);

// Objects.
HGDIOBJ GetStockObject(int i);
// Returns the object it displaced, which the caller keeps and selects back before deleting its
// own. A bitmap can be selected into only one memory context at a time.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h);
BOOL DeleteObject(HGDIOBJ ho);
int GetObjectA(HANDLE h, int c, LPVOID pv);
DWORD GetObjectType(HGDIOBJ h);
HGDIOBJ GetCurrentObject(HDC hdc, UINT type);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateBrushIndirect(const LOGBRUSH *plbrush);
HBRUSH CreateHatchBrush(int iHatch, COLORREF color);
HPEN CreatePen(int iStyle, int cWidth, COLORREF color);
HPEN CreatePenIndirect(const LOGPEN *plpen);

// Bitmaps.
HBITMAP CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const void *lpBits);
HBITMAP CreateCompatibleBitmap(HDC hdc, int cx, int cy);
HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER *pbmih, DWORD flInit, const void *pjBits,
                       const BITMAPINFO *pbmi, UINT iUsage);
int GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, LPBITMAPINFO lpbmi,
              UINT usage);
int SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, const void *lpBits,
              const BITMAPINFO *lpbmi, UINT ColorUse);
// Only whole DIBs (start 0, all their lines); a band of one is refused (0).
int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc, UINT StartScan,
                      UINT cLines, const void *lpvBits, const BITMAPINFO *lpbmi, UINT ColorUse);
LONG GetBitmapBits(HBITMAP hbit, LONG cb, LPVOID lpvBits);

// Regions and clipping.
HRGN CreateRectRgn(int x1, int y1, int x2, int y2);
HRGN CreateRectRgnIndirect(const RECT *lprect);
int CombineRgn(HRGN hrgnDst, HRGN hrgnSrc1, HRGN hrgnSrc2, int iMode);
int GetRgnBox(HRGN hrgn, LPRECT lprc);
// The context clips to a copy, so the caller still owns hrgn and deletes it; a null hrgn removes
// the clipping region.
int SelectClipRgn(HDC hdc, HRGN hrgn);
int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);
int GetClipBox(HDC hdc, LPRECT lprect);

// Block transfers and pixels.
BOOL BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop);
// There is no source context, so only operations without a source term fit, such as PATCOPY,
// PATINVERT, DSTINVERT, BLACKNESS and WHITENESS.
BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop);
BOOL StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc,
                int ySrc, int wSrc, int hSrc, DWORD rop);
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color);
BOOL SetPixelV(HDC hdc, int x, int y, COLORREF color);
COLORREF GetPixel(HDC hdc, int x, int y);
COLORREF GetNearestColor(HDC hdc, COLORREF color);

// Rectangle fills (USER32 on Windows).
int FillRect(HDC hDC, const RECT *lprc, HBRUSH hbr);
int FrameRect(HDC hDC, const RECT *lprc, HBRUSH hbr);
BOOL InvertRect(HDC hDC, const RECT *lprc);

// Shapes.
BOOL LineTo(HDC hdc, int x, int y);
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom);
BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height);
// The last two points need not lie on the ellipse: they only give the directions from its centre
// at which the arc starts and ends.
BOOL Arc(HDC hdc, int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
BOOL Pie(HDC hdc, int left, int top, int right, int bottom, int xr1, int yr1, int xr2, int yr2);
BOOL Chord(HDC hdc, int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
// The last point is joined to the first and the inside is filled; Polyline does neither.
BOOL Polygon(HDC hdc, const POINT *apt, int cpt);
BOOL Polyline(HDC hdc, const POINT *apt, int cpt);
// The first point starts the chain and each curve adds three, so two curves take 7 points.
BOOL PolyBezier(HDC hdc, const POINT *apt, DWORD cpt);

// Palettes.
HPALETTE CreatePalette(const LOGPALETTE *plpal);
// Returns the displaced palette, to be selected back before hPal is deleted. The new colours are
// mapped to the device only once RealizePalette follows.
HPALETTE SelectPalette(HDC hdc, HPALETTE hPal, BOOL bForceBkgd);
UINT RealizePalette(HDC hdc);
UINT GetPaletteEntries(HPALETTE hpal, UINT iStart, UINT cEntries, LPPALETTEENTRY pPalEntries);
UINT GetSystemPaletteEntries(HDC hdc, UINT iStart, UINT cEntries, LPPALETTEENTRY pPalEntries);
UINT GetNearestPaletteIndex(HPALETTE h, COLORREF color);

// ---- Helpers of USER32 used by the applets (gdi/extras.cpp; the system
// colours they paint with are GetSysColor's, api/user.h) ----------------------

// DrawEdge borders, edges and flags.
#define BDR_RAISEDOUTER 0x0001
#define BDR_SUNKENOUTER 0x0002
#define BDR_RAISEDINNER 0x0004
#define BDR_SUNKENINNER 0x0008
#define BDR_OUTER (BDR_RAISEDOUTER | BDR_SUNKENOUTER)
#define BDR_INNER (BDR_RAISEDINNER | BDR_SUNKENINNER)
#define BDR_RAISED (BDR_RAISEDOUTER | BDR_RAISEDINNER)
#define BDR_SUNKEN (BDR_SUNKENOUTER | BDR_SUNKENINNER)
#define EDGE_RAISED (BDR_RAISEDOUTER | BDR_RAISEDINNER)
#define EDGE_SUNKEN (BDR_SUNKENOUTER | BDR_SUNKENINNER)
// A sunken outer ring with a raised inner one reads as a groove, 0x2 | 0x4 = 0x6; EDGE_BUMP swaps
// them into a ridge, 0x1 | 0x8 = 0x9.
#define EDGE_ETCHED (BDR_SUNKENOUTER | BDR_RAISEDINNER)
#define EDGE_BUMP (BDR_RAISEDOUTER | BDR_SUNKENINNER)
#define BF_LEFT 0x0001
#define BF_TOP 0x0002
#define BF_RIGHT 0x0004
#define BF_BOTTOM 0x0008
#define BF_TOPLEFT (BF_TOP | BF_LEFT)
#define BF_TOPRIGHT (BF_TOP | BF_RIGHT)
#define BF_BOTTOMLEFT (BF_BOTTOM | BF_LEFT)
#define BF_BOTTOMRIGHT (BF_BOTTOM | BF_RIGHT)
#define BF_RECT (BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM)
#define BF_DIAGONAL 0x0010
#define BF_DIAGONAL_ENDTOPRIGHT (BF_DIAGONAL | BF_TOP | BF_RIGHT)
#define BF_DIAGONAL_ENDTOPLEFT (BF_DIAGONAL | BF_TOP | BF_LEFT)
#define BF_DIAGONAL_ENDBOTTOMLEFT (BF_DIAGONAL | BF_BOTTOM | BF_LEFT)
#define BF_DIAGONAL_ENDBOTTOMRIGHT (BF_DIAGONAL | BF_BOTTOM | BF_RIGHT)
#define BF_MIDDLE 0x0800
#define BF_SOFT 0x1000
#define BF_ADJUST 0x2000
#define BF_FLAT 0x4000
#define BF_MONO 0x8000

// A 3-D border of one or two one-pixel rings (or a diagonal line) in the
// system colours, optionally with the inside filled and the rectangle
// adjusted to it (BF_ADJUST). FALSE for a bad device context.
BOOL DrawEdge(HDC hdc, LPRECT qrc, UINT edge, UINT grfFlags);
// Draws a stock icon (LoadIconA without a module) with its top-left corner
// at (X, Y), 32 x 32; an icon of a module is drawn as the application icon.
// FALSE for a handle that is no icon or a bad device context.
BOOL DrawIcon(HDC hDC, int X, int Y, HICON hIcon);
