// Signed savers: where the show ends in a file whose signing appended a
// certificate table after it, and the fields of the image that signing
// rewrites (the PE checksum and the certificate table entry).
#pragma once
#include <cstdint>

#include "platform/win32.h"

// Reads 'count' bytes at 'offset' of a source into 'buffer'; 1 when all of
// them were read, 0 otherwise (the source's end included).
typedef int (*READAT)(void *source, uint64_t offset, void *buffer, DWORD count);

// A source in memory for READAT: 'size' bytes at 'data'.
struct MEMORYSOURCE {
  const BYTE *data;
  uint64_t size;
};
int ReadMemoryAt(void *source, uint64_t offset, void *buffer, DWORD count);

// What signing touches in a PE image: the file offsets of its 4-byte
// CheckSum and of its 8-byte certificate table entry (data directory 4), and
// the table's place as that entry gives it (a file offset and a size).
struct PESIGNING {
  uint64_t checksumAt;
  uint64_t entryAt;
  DWORD tableOffset;
  DWORD tableSize;
};

// Reads the signing fields of the PE image at the start of a source of
// 'size' bytes. 1 when it is a PE32 or PE32+ image whose optional header
// holds a certificate table entry; 0 (and '*pe' cleared) otherwise.
int ReadPeSigning(READAT read, void *source, uint64_t size, PESIGNING *pe);

// The end of the show in a source of 'size' bytes: 'size' itself when the
// source ends in a trailer; otherwise, when it is a PE image whose
// certificate table ends at the end of the source, the end of a trailer
// that lies just before the table, with no more than the 7 zero bytes that
// align the table between them ('*isSigned' set to 1). 0 when neither holds.
uint64_t FindShowEnd(READAT read, void *source, uint64_t size, int *isSigned);

// The fields of the image at the start of a source of 'size' bytes that
// the self-check counts as zero: the PE checksum always (kvamake stores the
// finished saver's, and signing stores a new one), the certificate table
// entry only in a signed file. 0 (and '*pe' cleared) when it is no PE image.
int ReadSelfCheckFields(READAT read, void *source, uint64_t size, int isSigned, PESIGNING *pe);

// Counts the signing fields as zero bytes in 'count' bytes of the image that
// were read from 'offset' into 'chunk': the values they had before the
// finished saver was signed.
void ClearSigningFields(const PESIGNING *pe, uint64_t offset, BYTE *chunk, uint64_t count);
