// Signed savers: the PE fields that signing rewrites, and the search for the
// trailer in front of the certificate table that signing appends.
#include "showfile/signature.h"

#include <cstring>

#include "showfile/format.h"

namespace {

// Places in a PE image (file offsets from the start of its headers).
constexpr uint64_t kNewHeaderPointer = 0x3C;  // DOS header: offset of "PE\0\0"
constexpr uint64_t kOptionalHeader = 24;      // signature (4) + COFF header (20)
constexpr uint64_t kOptionalSizeAt = 20;      // COFF SizeOfOptionalHeader
constexpr uint64_t kChecksumAt = 64;          // in the optional header, both kinds
constexpr uint64_t kCertificateEntry = 4;     // data directory index
constexpr DWORD kLargestAlignment = 7;        // the table starts on an 8-byte boundary

struct OPTIONALKIND {
  WORD magic;
  uint64_t directoryCountAt;  // NumberOfRvaAndSizes
  uint64_t directoriesAt;     // the first data directory entry
};
constexpr OPTIONALKIND kOptionalKinds[] = {
    {0x10B, 92, 96},    // PE32
    {0x20B, 108, 112},  // PE32+
};

DWORD Read32(const BYTE *p) {
  DWORD v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The kind of optional header that starts with 'magic', or null.
const OPTIONALKIND *OptionalKind(WORD magic) {
  for (const OPTIONALKIND &k : kOptionalKinds)
    if (k.magic == magic) return &k;
  return nullptr;
}

}  // namespace

int ReadMemoryAt(void *source, uint64_t offset, void *buffer, DWORD count) {
  const MEMORYSOURCE *m = static_cast<const MEMORYSOURCE *>(source);
  if (offset > m->size || count > m->size - offset) return 0;
  if (count) std::memcpy(buffer, m->data + offset, count);
  return 1;
}

int ReadPeSigning(READAT read, void *source, uint64_t size, PESIGNING *pe) {
  std::memset(pe, 0, sizeof *pe);
  BYTE dos[2], pointer[4], start[kOptionalHeader + 2];
  if (!read(source, 0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return 0;
  if (!read(source, kNewHeaderPointer, pointer, sizeof pointer)) return 0;
  uint64_t at = Read32(pointer);
  if (at >= size || !read(source, at, start, sizeof start)) return 0;
  if (std::memcmp(start, "PE\0\0", 4) != 0) return 0;
  WORD optionalSize = WORD(start[kOptionalSizeAt] | (start[kOptionalSizeAt + 1] << 8));
  const OPTIONALKIND *kind = OptionalKind(WORD(start[kOptionalHeader] | (start[kOptionalHeader + 1] << 8)));
  uint64_t entry = kind ? kind->directoriesAt + 8 * kCertificateEntry : 0;
  if (!kind || optionalSize < entry + 8) return 0;
  BYTE count[4], fields[8];
  uint64_t optional = at + kOptionalHeader;
  if (!read(source, optional + kind->directoryCountAt, count, sizeof count) ||
      Read32(count) <= kCertificateEntry || !read(source, optional + entry, fields, sizeof fields))
    return 0;
  pe->checksumAt = optional + kChecksumAt;
  pe->entryAt = optional + entry;
  pe->tableOffset = Read32(fields);
  pe->tableSize = Read32(fields + 4);
  return 1;
}

uint64_t FindShowEnd(READAT read, void *source, uint64_t size, int *isSigned) {
  *isSigned = 0;
  BYTE tail[kTrailerSize + kLargestAlignment];
  if (size >= kTrailerSize && read(source, size - kTrailerSize, tail, kTrailerSize) && Read32(tail) == TAG_ENDB)
    return size;
  PESIGNING pe;
  if (!ReadPeSigning(read, source, size, &pe) || pe.tableSize == 0 ||
      uint64_t(pe.tableOffset) + pe.tableSize != size)
    return 0;
  uint64_t table = pe.tableOffset;
  for (DWORD pad = 0; pad <= kLargestAlignment && table >= kTrailerSize + pad; ++pad) {
    if (!read(source, table - kTrailerSize - pad, tail, kTrailerSize + pad)) return 0;
    int zeros = 1;
    for (DWORD i = 0; i < pad; ++i) zeros = zeros && tail[kTrailerSize + i] == 0;
    if (zeros && Read32(tail) == TAG_ENDB && Read32(tail + 4) == kTrailerSize) {
      *isSigned = 1;
      return table - pad;
    }
  }
  return 0;
}

int ReadSelfCheckFields(READAT read, void *source, uint64_t size, int isSigned, PESIGNING *pe) {
  if (!ReadPeSigning(read, source, size, pe)) return 0;
  if (!isSigned) pe->entryAt = 0;
  return 1;
}

void ClearSigningFields(const PESIGNING *pe, uint64_t offset, BYTE *chunk, uint64_t count) {
  const uint64_t fields[][2] = {{pe->checksumAt, 4}, {pe->entryAt, 8}};
  for (const auto &f : fields) {
    if (f[0] == 0) continue;
    for (uint64_t b = f[0]; b < f[0] + f[1]; ++b)
      if (b >= offset && b - offset < count) chunk[b - offset] = 0;
  }
}
