// The applet object store: object arrays of APPLETOBJECT records, numbering
// and lookup, and the memory helpers DuplicateObject and WriteObject.
#include "showfile/objects.h"

#include <cstdio>
#include <cstring>

// Copies 32-byte records in and out of one movable block: the functions here lock it, work and
// unlock it before returning, so callers hold copies and not pointers that a later growth could
// move. The caller keeps the handle and the count together, and AddAppletObject is what advances
// the count. MakeNewAppletObject only fills a record; its number counts as taken once
// AddAppletObject has appended it, so two calls without an append between them give the same
// number.
int AddAppletObject(HGLOBAL *array, DWORD *count, const APPLETOBJECT *object) {
  size_t bytes = (size_t(*count) + 1) * sizeof(APPLETOBJECT);
  HGLOBAL grown = *array ? GlobalReAlloc(*array, bytes, GMEM_MOVEABLE | GMEM_ZEROINIT)
                         : GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
  if (!grown) return 0;
  *array = grown;
  BYTE *p = static_cast<BYTE *>(GlobalLock(grown));
  if (!p) return 0;
  std::memcpy(p + size_t(*count) * sizeof(APPLETOBJECT), object, sizeof(APPLETOBJECT));
  GlobalUnlock(grown);
  *count += 1;
  return 1;
}

HGLOBAL GetAppletObject(HGLOBAL array, DWORD index, APPLETOBJECT *object) {
  if (!array) return nullptr;
  const BYTE *p = static_cast<const BYTE *>(GlobalLock(array));
  if (!p) return nullptr;
  std::memcpy(object, p + size_t(index) * sizeof(APPLETOBJECT), sizeof(APPLETOBJECT));
  GlobalUnlock(array);
  // The record has been copied by now even if this handle is 0, so a 0 result does not mean that
  // 'object' was left alone.
  return ObjectData(object);
}

int PutAppletObject(HGLOBAL array, DWORD index, const APPLETOBJECT *object) {
  if (!array) return 0;
  BYTE *p = static_cast<BYTE *>(GlobalLock(array));
  if (!p) return 0;
  std::memcpy(p + size_t(index) * sizeof(APPLETOBJECT), object, sizeof(APPLETOBJECT));
  GlobalUnlock(array);
  return 1;
}

// Restarts the scan from the first record whenever the candidate number is
// taken; a record without data ends the search with failure. The array is
// locked once for the whole search.
int MakeNewAppletObject(APPLETOBJECT *object, HGLOBAL array, DWORD count, HGLOBAL data, DWORD type) {
  DWORD number = 1;
  const APPLETOBJECT *records = nullptr;
  if (count > 0 && (!array || !(records = static_cast<const APPLETOBJECT *>(GlobalLock(array))))) return 0;
  int ok = 1;
  // With the numbers 2, 1 in the array, 1 is found taken at the second record, the restart finds 2
  // taken at the first, and a full pass for 3 meets no match, so 3 is given out.
  for (DWORD i = 0; i < count && number <= kMaxObjectNumber;) {
    if (records[i].objectData == 0) {
      ok = 0;
      break;
    }
    if (records[i].number == number) {
      ++number;
      i = 0;
    } else {
      ++i;
    }
  }
  if (records) GlobalUnlock(array);
  if (!ok || number > kMaxObjectNumber) return 0;
  std::memset(object, 0, sizeof *object);
  object->objectType = type;
  object->dataSize = DWORD(GlobalSize(data));
  object->number = number;
  object->objectData = HandleToULong(data);
  return 1;
}

int FindNumberedAppletObject(APPLETOBJECT *object, HGLOBAL array, LONG count, DWORD number) {
  std::memset(object, 0, sizeof *object);
  for (LONG i = 0; i < count; ++i) {
    APPLETOBJECT other;
    // Reading into a local keeps 'object' cleared when the search ends early or finds nothing.
    if (!GetAppletObject(array, DWORD(i), &other)) return 0;
    if (other.number == number) {
      *object = other;
      return 1;
    }
  }
  return 0;
}

HGLOBAL DuplicateObject(HGLOBAL memory) {
  size_t size = memory ? GlobalSize(memory) : 0;
  if (size == 0) return nullptr;
  HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  if (!copy) return nullptr;
  const void *from = GlobalLock(memory);
  void *to = from ? GlobalLock(copy) : nullptr;
  if (!to) {
    if (from) GlobalUnlock(memory);
    GlobalFree(copy);
    return nullptr;
  }
  std::memcpy(to, from, size);
  GlobalUnlock(copy);
  GlobalUnlock(memory);
  return copy;
}

// Writes in pieces of at most 1 MiB so that every _lwrite count is exact.
int WriteObject(HWND unused, LPCSTR path, HGLOBAL memory) {
  HFILE file = _lcreat(path, 0);
  if (file == HFILE_ERROR) return 0;
  size_t size = memory ? GlobalSize(memory) : 0;
  const char *bytes = size ? static_cast<const char *>(GlobalLock(memory)) : nullptr;
  // A null handle fails here, after the file was created, and is cleaned up below; a block of size
  // 0 succeeds and leaves an empty file.
  int ok = memory != nullptr && (size == 0 || bytes != nullptr);
  for (size_t done = 0; ok && done < size;) {
    UINT piece = UINT(size - done < 0x100000 ? size - done : 0x100000);
    if (_lwrite(file, bytes + done, piece) != piece) ok = 0;
    done += piece;
  }
  if (bytes) GlobalUnlock(memory);
  _lclose(file);
  // The removal comes after the close because Windows does not delete a file through its path
  // while this handle holds it open.
  if (!ok) std::remove(path);
  return ok;
}
