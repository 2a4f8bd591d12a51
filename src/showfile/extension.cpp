// Show extensions: checking and reading XTND records, and appending them for
// the writer.
#include "showfile/extension.h"

#include <cstdlib>
#include <cstring>

#include "showfile/blocks.h"

namespace {

size_t PaddedSize(size_t size) { return (size + 3) & ~size_t(3); }

// The record of 'id' within 'size' bytes of whole records; null when none.
const BYTE *FindRecord(const BYTE *records, size_t size, DWORD id, DWORD *dataSize) {
  size_t at = 0;
  while (at + sizeof(EXTENSIONRECORD) <= size) {
    EXTENSIONRECORD record;
    std::memcpy(&record, records + at, sizeof record);
    if (record.id == id) {
      *dataSize = record.size;
      return records + at + sizeof record;
    }
    at += sizeof record + PaddedSize(record.size);
  }
  return nullptr;
}

}  // namespace

int CheckExtensionRecords(const BYTE *records, size_t size) {
  size_t at = 0;
  while (at < size) {
    if (size - at < sizeof(EXTENSIONRECORD)) return 0;
    EXTENSIONRECORD record;
    std::memcpy(&record, records + at, sizeof record);
    at += sizeof record;
    if (record.size > size - at || PaddedSize(record.size) > size - at) return 0;
    at += PaddedSize(record.size);
  }
  return 1;
}

HGLOBAL ExtensionFromBlock(const BYTE *block, size_t size, WORD *scope) {
  EXTENSIONHEADER header;
  if (size < sizeof header) return nullptr;
  std::memcpy(&header, block, sizeof header);
  size_t records = size - sizeof header;
  if (header.tag != TAG_XTND || header.length != size || !(header.flags & BLOCK_HAS_PAYLOAD) ||
      header.version == 0 || header.version > kExtensionVersion || records == 0 ||
      records > kMaxExtensionSize || !CheckExtensionRecords(block + sizeof header, records))
    return nullptr;
  if (header.scope != EXTENSION_SCOPE_NEXT && header.scope != EXTENSION_SCOPE_SHOW) return nullptr;
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, records);
  if (!memory) return nullptr;
  void *p = GlobalLock(memory);
  if (!p) {
    GlobalFree(memory);
    return nullptr;
  }
  std::memcpy(p, block + sizeof header, records);
  GlobalUnlock(memory);
  *scope = header.scope;
  return memory;
}

DWORD GetExtensionRecord(HGLOBAL extension, DWORD id, void *out, DWORD outSize) {
  if (!extension) return 0;
  const BYTE *records = static_cast<const BYTE *>(GlobalLock(extension));
  if (!records) return 0;
  DWORD size = 0;
  const BYTE *data = FindRecord(records, GlobalSize(extension), id, &size);
  if (data && out) {
    std::memset(out, 0, outSize);
    std::memcpy(out, data, size < outSize ? size : outSize);
  }
  GlobalUnlock(extension);
  return data ? size : 0;
}

const BYTE *LockExtensionRecord(HGLOBAL extension, DWORD id, DWORD *size) {
  *size = 0;
  const BYTE *records = extension ? static_cast<const BYTE *>(GlobalLock(extension)) : nullptr;
  if (!records) return nullptr;
  const BYTE *data = FindRecord(records, GlobalSize(extension), id, size);
  if (!data) {
    GlobalUnlock(extension);
    *size = 0;
  }
  return data;
}

DWORD GetBlockExtension(const BLOCK *block, DWORD id, void *out, DWORD outSize) {
  return block ? GetExtensionRecord(block->extraData, id, out, outSize) : 0;
}

int AppendExtensionRecord(BYTE **records, size_t *size, size_t *capacity, DWORD id, const void *data,
                          size_t dataSize) {
  if (dataSize > kMaxExtensionSize) return 0;
  size_t needed = *size + sizeof(EXTENSIONRECORD) + PaddedSize(dataSize);
  if (needed > *capacity) {
    size_t grown = *capacity * 2 > needed ? *capacity * 2 : needed;
    BYTE *bigger = static_cast<BYTE *>(std::realloc(*records, grown));
    if (!bigger) return 0;
    *records = bigger;
    *capacity = grown;
  }
  EXTENSIONRECORD record = {id, DWORD(dataSize)};
  std::memcpy(*records + *size, &record, sizeof record);
  if (dataSize) std::memcpy(*records + *size + sizeof record, data, dataSize);
  std::memset(*records + *size + sizeof record + dataSize, 0, PaddedSize(dataSize) - dataSize);
  *size = needed;
  return 1;
}

HGLOBAL GetBlockExtensionWide(const BLOCK *block, DWORD id) {
  DWORD size = GetBlockExtension(block, id, nullptr, 0);
  if (size == 0 || size > INT32_MAX / 4) return nullptr;
  char *utf8 = static_cast<char *>(calloc(size, 1));
  HGLOBAL wide = nullptr;
  if (utf8 && GetBlockExtension(block, id, utf8, size) == size) {
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8, int(size), nullptr, 0);
    wide = n > 0 ? GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, (size_t(n) + 1) * sizeof(WCHAR)) : nullptr;
    WCHAR *out = wide ? static_cast<WCHAR *>(GlobalLock(wide)) : nullptr;
    if (out) {
      MultiByteToWideChar(CP_UTF8, 0, utf8, int(size), out, n);
      GlobalUnlock(wide);
    } else if (wide) {
      GlobalFree(wide);
      wide = nullptr;
    }
  }
  free(utf8);
  return wide;
}
