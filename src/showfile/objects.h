// The applet object store: APPLETOBJECT records kept side by side in one
// movable memory block per kind, lookup by number, and two memory helpers.
#pragma once
#include "platform/win32.h"

// One picture or sound object, stored in an applet block exactly as here.
struct APPLETOBJECT {
  DWORD objectType;      // TAG_PICT, TAG_WAVE or TAG_MIDI
  DWORD dataSize;        // stored size in the file, size in memory once loaded
  DWORD number;          // 1 .. 16383, unique within its array
  DWORD objectData;      // memory handle in 32 bits (ULongToHandle/HandleToULong)
  BYTE reserved[16];
};
static_assert(sizeof(APPLETOBJECT) == 32, "APPLETOBJECT is 32 bytes");

constexpr DWORD kMaxObjectNumber = 16383;

// The data handle of an object record.
inline HGLOBAL ObjectData(const APPLETOBJECT *object) { return ULongToHandle(object->objectData); }

// Appends a copy of 'object' to the array (allocated on the first record).
// 1 with the handle and count updated; 0 when the array cannot grow (both
// unchanged) or the grown array cannot be locked (new handle, old count).
int AddAppletObject(HGLOBAL *array, DWORD *count, const APPLETOBJECT *object);

// Copies record 'index' into 'object' and returns its data handle; 0 for no
// array, a lock failure or an object without data. 'index' is not checked.
HGLOBAL GetAppletObject(HGLOBAL array, DWORD index, APPLETOBJECT *object);

// Overwrites record 'index'; 1, or 0 without an array or when it cannot be locked.
int PutAppletObject(HGLOBAL array, DWORD index, const APPLETOBJECT *object);

// Fills 'object' for new data: the lowest number from 1 that no record of the
// array carries, the type, the data's size and handle. 0 when no number up
// to 16383 is free or a record cannot be read.
int MakeNewAppletObject(APPLETOBJECT *object, HGLOBAL array, DWORD count, HGLOBAL data, DWORD type);

// Clears 'object' and copies the first record carrying 'number' into it; 1
// when found, 0 otherwise (the search stops at a record without data).
int FindNumberedAppletObject(APPLETOBJECT *object, HGLOBAL array, LONG count, DWORD number);

// A new movable block with the same size and bytes as 'memory', or 0.
HGLOBAL DuplicateObject(HGLOBAL memory);

// Writes the whole memory block to 'path' (created or truncated); 1, or 0
// with the partly written file removed.
int WriteObject(HWND unused, LPCSTR path, HGLOBAL memory);
