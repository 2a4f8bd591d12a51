// The applet interpreter: the APPLET record of the one running applet, the
// tagged VALUE, the error codes, and the operations that start, run and
// release an applet and work on its tables and value stack.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/win32.h"

struct BLOCK;

// Kind bits of VALUE.flags. An array variable keeps its length in the high
// 16 bits of flags, so VF_BITMAP is only meaningful on stack entries.
constexpr uint32_t VF_INTEGER = 0x1;
constexpr uint32_t VF_TEXT = 0x2;
constexpr uint32_t VF_LABEL = 0x4;
constexpr uint32_t VF_ARGCOUNT = 0x8;
constexpr uint32_t VF_RETURNLINE = 0x10;
constexpr uint32_t VF_INTVAR = 0x20;
constexpr uint32_t VF_STRINGVAR = 0x40;
constexpr uint32_t VF_LOOPSTART = 0x80;
constexpr uint32_t VF_ARRAY = 0x100;
constexpr uint32_t VF_GRAPHICSTATE = 0x200;
constexpr uint32_t VF_OWNED = 0x8000;
constexpr uint32_t VF_BITMAP = 0x10000;  // value: an HBITMAP (saved screen area)

// The end mark that closes every applet text (a NUL ends one without it).
constexpr char APPLET_ENDMARK = 1;

// Limits.
constexpr int APPLET_MAXLINE = 2048;         // characters of one line
constexpr int32_t APPLET_MINSTACK = 8192;    // least value-stack capacity
constexpr int32_t APPLET_MAXARRAY = 32767;   // longest array

// Error codes (errorCode; -1 once the applet has been ended by 'end').
enum {
  APPLET_OK = 0,
  APPLET_ESTACK = 1,
  APPLET_EMEMORY = 2,
  APPLET_EDECLARED = 3,
  APPLET_EVALUE = 4,
  APPLET_ESYNTAX = 5,
  APPLET_ETERMINATED = 6,
  APPLET_ECORRUPT = 7,
  APPLET_ENOFUNCTION = 8,
  APPLET_EUNDECLARED = 9,
  APPLET_EASSIGN = 10,
  APPLET_EARGCOUNT = 11,
  APPLET_EDIVIDE = 12,
  APPLET_ELABELDECLARED = 13,
  APPLET_ENOLABEL = 14,
  APPLET_EWHILE = 15,
  APPLET_ENOOBJECT = 16,
  APPLET_ENDED = -1,
};

// The interpreter's tagged value. 'value' is wide enough for a pointer;
// integers live in its low 32 bits (APPLETGetIntFromValue).
struct VALUE {
  uint32_t flags;   // VF_* kind bits
  intptr_t value;   // integer, line index, packed name, pointer or handle
  uint32_t name;    // packed name of the variable or label; 0 for none
};

// A table of VALUEs by packed name: 'capacity' entries are held (the table
// grows by doubling), and 'slots' (a power of two of them, at most half in
// use) hash each name to 1 + the index of its entry, 0 for a free slot; the
// slot keeps the name too, so a probe reads nothing else. Names are never
// removed, so a lookup costs the same however many there are.
struct APPLETSLOT {
  uint32_t name;
  int32_t entry;
};
struct APPLETINDEX {
  APPLETSLOT *slots;
  uint32_t slotCount;
  int32_t capacity;
};

// A font description the applet holds objects of (APPLETHoldFont): the
// platform keeps one rendered font per description, however many objects
// share it, so the budget counts each description once.
struct APPLETFONTUSE {
  char face[LF_FACESIZE];  // lowercased
  int32_t height;
  int32_t weight;
  int32_t italic;
  int32_t objects;  // objects of it the applet holds
  uint32_t bytes;   // what it counts against the budget
};

// One running applet. The sequencer owns the record, clears it to zero after
// APPLETFreeApplet, and APPLETFreeApplet does nothing on a cleared record.
// The stack, the tables and the line offsets are heap blocks owned by the
// record (they are used on every line; the script stays a memory handle).
struct APPLET {
  HWND window;               // the saver window
  HFONT font;                // drawing state (owned handles)
  HBRUSH brush;
  HBRUSH backgroundBrush;
  HPEN pen;
  int32_t xPosition;
  int32_t yPosition;
  COLORREF textForeColour;
  COLORREF textBackColour;
  int32_t backgroundMode;    // 1 transparent, 2 opaque
  VALUE *valueStack;         // stackCapacity VALUEs (heap)
  int32_t stackDepth;
  int32_t stackCapacity;
  VALUE *variables;          // variableCount VALUEs, in declaration order
  int32_t variableCount;
  VALUE *labels;             // labelCount VALUEs {VF_LABEL, line, name}
  int32_t labelCount;
  APPLETINDEX variableIndex; // the tables' entries by name (APPLETAddVariable, APPLETAddLabel)
  APPLETINDEX labelIndex;
  int32_t screenWidth;
  int32_t screenDepth;
  HGLOBAL scriptText;        // owned by the block, never released here
  int32_t currentLine;       // index of the next line to run
  int32_t errorLine;         // line of the last error, -1 at start
  int32_t errorCode;         // 0, an error code, or -1 once ended
  DWORD *lineOffsets;        // byte offsets into scriptText of every line, then its size
  int32_t lineCount;
  HGLOBAL pictureObjects;    // the block's APPLETOBJECT arrays (not owned)
  int32_t pictureObjectCount;
  HGLOBAL soundObjects;
  int32_t soundObjectCount;
  HGLOBAL extension;         // the block's records (its extraData; not owned): compressed sound objects
  COLORREF saverColour;
  int32_t xOffset;
  int32_t yOffset;
  APPLETFONTUSE *fontUses;   // fontUseCount descriptions of the fonts held
  int32_t fontUseCount;
  int32_t fontUseCapacity;
  uint64_t memoryUsed;       // bytes of the budget in use (APPLETAllocate, APPLETCharge)
  uint64_t memoryBudget;     // what the applet may hold at once; set at start
};

// Starts an applet from the applet block 'block' (its data is the script,
// read no further than its first NUL or the end of its memory block).
// 1 when ready to run; 0 when it cannot start, with everything released and
// errorCode telling why (0 when the failure has no code of its own). A
// script without lines starts, and its first line reports the end (-1).
// A stack size above 2^20 entries is taken as 2^20.
int APPLETInitApplet(APPLET *applet, HWND window, const BLOCK *block, COLORREF saverColour,
                     int32_t stackSize, HGLOBAL pictureObjects, int32_t pictureObjectCount,
                     HGLOBAL soundObjects, int32_t soundObjectCount);

// Runs the line at currentLine. 0 while the applet goes on; -1 when the
// script has no further line or 'end' ran; 2 when the script cannot be
// locked; otherwise the error code that stopped the applet.
int APPLETProcessLine(APPLET *applet, HWND window);

// For tools that examine an applet as it runs (kvamake check): called by
// APPLETProcessLine with the index of each line (0-based, as in
// lineOffsets) just before it runs. Null in the player.
typedef void (*APPLETLINEPROC)(const APPLET *applet, int32_t line);
extern APPLETLINEPROC APPLETlinehook;

// What applets have done that shows or takes time: drawings begun and
// sleeps taken, counted for the whole process. The sequencer reads it to
// tell a pass over the show that did nothing.
extern unsigned APPLETactivity;

// Releases everything the applet holds; nothing on a cleared record. 1.
int APPLETFreeApplet(APPLET *applet);

// The constant message of errorCode ("Unknown error" outside 0..16).
const char *APPLETError(const APPLET *applet);

// Copies one raw line (at most APPLET_MAXLINE characters, NUL-terminated)
// from 'source' into 'destination' (APPLET_MAXLINE + 1 bytes). Returns the
// position after the line and its line feed, or null at the end of the text.
const char *APPLETGetLine(char *destination, const char *source);

// As APPLETGetLine, reading no byte at or after 'end' (a script need not
// hold a NUL); a null 'end' bounds nothing.
const char *APPLETTakeLine(char *destination, const char *source, const char *end);

// As APPLETTakeLine without the copy: the raw line is the *length bytes at
// 'source'.
const char *APPLETNextLine(const char *source, const char *end, size_t *length);

// The cleaned form of a raw line: comment cut, white space outside quotes
// dropped, escapes resolved, each closing quote replaced by the end mark.
// 'destination' holds at least strlen(source) + 1 bytes. 1.
int APPLETCleanLine(char *destination, const char *source);

// The cleaned form of the raw line from 'begin' up to 'end', a line feed
// or a NUL, whichever comes first; 'destination' holds at least
// end - begin + 1 bytes. 1.
int APPLETCleanSpan(char *destination, const char *begin, const char *end);

// Takes the raw line at 'source' (reading nothing at or after 'end') and
// writes its cleaned form, as APPLETTakeLine then APPLETCleanLine would.
// 0, with nothing written, when no line is left.
int APPLETTakeCleanLine(char *destination, const char *source, const char *end);

// Runs one cleaned line; advances currentLine first. Returns errorCode.
int APPLETInterpretLine(APPLET *applet, HWND window, const char *line);

// Values and names.
inline void APPLETMakeValue(VALUE *v, uint32_t flags, intptr_t value, uint32_t name) {
  v->flags = flags;
  v->value = value;
  v->name = name;
}
// The low 32 bits of 'value' as a signed integer; no kind check.
inline int32_t APPLETGetIntFromValue(const VALUE *v) { return int32_t(uint32_t(uintptr_t(v->value))); }
uint32_t APPLETMakeVariableName(const char *text);
int APPLETGetStringFromString(char *destination, const char *source);
int32_t APPLETGetStringLength(const char *text);

// Records 'code' as errorCode with currentLine as errorLine; returns 'code'.
int APPLETRecordError(APPLET *applet, int code);

// The variable table. Each returns an error code: the recorded code on
// failure, the current errorCode on success (APPLETFindVariable: 0).
int APPLETAddVariable(APPLET *applet, const VALUE *v);
int APPLETGetVariable(APPLET *applet, VALUE *out, int32_t index);
int APPLETPutVariable(APPLET *applet, const VALUE *v, int32_t index);
int APPLETFindVariable(APPLET *applet, VALUE *out, uint32_t name);
int APPLETAssignVariable(APPLET *applet, uint32_t name, const VALUE *v);

// The index of the first variable named 'name' with its VALUE in *out (when
// 'out' is not null); -1 when there is none, when an error has been recorded
// (entries cannot be read then) or the table cannot be locked. Records nothing.
int32_t APPLETLocateVariable(APPLET *applet, VALUE *out, uint32_t name);

// The label table, likewise (13 for a repeated name, 14 for a missing one).
int APPLETAddLabel(APPLET *applet, const VALUE *v);
int APPLETGetLabel(APPLET *applet, VALUE *out, int32_t index);
int APPLETFindLabel(APPLET *applet, VALUE *out, uint32_t name);
// Makes room for 'count' labels at once (start-up knows how many); 2 when
// the budget or the heap refuses.
int APPLETReserveLabels(APPLET *applet, int32_t count);

// Releases a table and its index, giving back what they counted; the
// entries' owned blocks are the caller's to release first.
void APPLETReleaseTable(APPLET *applet, VALUE **table, APPLETINDEX *index);

// The value stack: a push succeeds while stackDepth + 1 < stackCapacity; a
// pop of the empty stack fails with 1. A failure leaves the stack as it was.
int APPLETPush(APPLET *applet, const VALUE *v);
int APPLETPop(APPLET *applet, VALUE *out);

// The memory budget. Everything a running applet makes (its stack and
// tables, texts, arrays, saved drawing states, saved screen areas and the
// copies of pictures it draws) counts against one budget: 256 MiB, or four
// times the screen's pixel bytes when that is more. A request past it fails
// as an allocation failure does (the caller records error 2).
constexpr uint64_t APPLET_MINBUDGET = uint64_t(256) << 20;
// The longest text an applet can make; lengths stay well inside 32 bits.
constexpr int32_t APPLET_MAXTEXT = 0x7FFFFFF0;

// The budget for a screen of width x height pixels.
uint64_t APPLETMemoryBudget(int32_t width, int32_t height);

// Counts 'bytes' against the budget: true, or false (nothing counted) when
// they do not fit. APPLETRefund gives back what a charge counted.
bool APPLETCharge(APPLET *applet, uint64_t bytes);
void APPLETRefund(APPLET *applet, uint64_t bytes);

// Owned blocks (texts, arrays, saved drawing states, argument lists) come
// from APPLETAllocate, counted against the budget, and go back through
// APPLETRelease (null releases nothing). Null, with nothing recorded, when
// the budget or the heap refuses; 'zeroed' clears the block.
void *APPLETAllocate(APPLET *applet, size_t bytes, bool zeroed);
void APPLETRelease(APPLET *applet, void *block);

// The bytes a bitmap's pixels take (0 for none); what a saved screen area
// counts against the budget.
uint64_t APPLETBitmapBytes(HBITMAP bitmap);

// Fonts. Every font object the applet keeps (its current font, the fonts of
// saved drawing states) is held through APPLETHoldFont and let go through
// APPLETDropFont. A description's first object counts APPLETFontBytes of
// its height against the budget and its last one gives them back.
// APPLETHoldFont: true (also for a null font, which counts nothing), or
// false when the budget or the heap refuses (nothing counted; the caller
// still owns the object). APPLETDropFont deletes the object.
bool APPLETHoldFont(APPLET *applet, HFONT font);
void APPLETDropFont(APPLET *applet, HFONT font);
// What a rendered font of 'height' pixels may take: its face and metrics,
// the glyph bitmaps kept for it (at most 512 KiB) and the one being drawn.
uint64_t APPLETFontBytes(int32_t height);
// Releases the description table (after the last font has been dropped).
void APPLETReleaseFontTable(APPLET *applet);

// The budget's share of a saved drawing state's pen and brush copies.
constexpr uint64_t APPLET_OBJECTBYTES = 256;

// A new owned text: the 'length' characters at 'content', the end mark and a
// NUL. Null when storage cannot be had (or 'length' is above APPLET_MAXTEXT).
char *APPLETNewText(APPLET *applet, const char *content, int64_t length);

// Releases what a stack entry owns: its owned block (for a saved drawing
// state also the three objects kept in it) or its bitmap.
void APPLETReleaseStackValue(APPLET *applet, VALUE *v);

// A saved drawing state (made by savegraphicstate), 40 bytes; the handles
// are kept in 32 bits. Owned by the VF_GRAPHICSTATE | VF_OWNED stack entry
// that carries it, together with the three objects.
struct GRAPHICSTATE {
  DWORD font;
  DWORD pen;
  DWORD brush;
  int32_t xPosition;
  int32_t yPosition;
  COLORREF textForeColour;
  COLORREF textBackColour;
  int32_t backgroundMode;
  int32_t xOffset;
  int32_t yOffset;
};
static_assert(sizeof(GRAPHICSTATE) == 40, "GRAPHICSTATE is 40 bytes");

// Expression evaluation. Returns the position after the expression that
// starts at 'text', or null when it failed (the error is in errorCode).
// The value is left in 'returnvalue'.
const char *APPLETEvaluateExpression(APPLET *applet, HWND window, const char *text);

// Copies 'source' up to the first ',' or ')' or its end into 'destination'
// (NUL-terminated, at most APPLET_MAXLINE characters); returns the position
// of the character that ended the token.
const char *APPLETGetArgument(char *destination, const char *source);

// Calls the built-in named 'name' (case-insensitive); its result, or 8.
int APPLETExecuteFunction(APPLET *applet, HWND window, const char *name);

// The value of the expression evaluated last.
extern VALUE returnvalue;
