// Test helper: small packed DIBs and savers built with the real show writer,
// temporary files, and a walk over a saver's block chain for damaging it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "showfile/writer.h"

using Bytes = std::vector<BYTE>;

// A packed DIB of width x height at 1, 4, 8 or 24 bits with a colour table
// of 2^bits entries and rows of a pattern drawn from 'seed' (not all zero).
Bytes MakeTestDib(LONG width, LONG height, UINT bits, unsigned seed = 1);

// Bytes standing in for a player image: 'size' bytes of a fixed pattern.
Bytes MakePlayerImage(size_t size);

// The whole saver of writer 'w' around 'image' (empty when it cannot be
// built); the writer is ended.
Bytes FinishSaver(SHOWWRITER *w, const Bytes &image);

// Begins a writer with the fixed names, time and screen of BuildSaver.
void BeginTestWriter(SHOWWRITER *writer);

// A saver built with the writer: Begin with fixed names and time, the
// caller's 'fill' adds whatever it wants, Build with 'image'. Empty when
// any writer call failed.
Bytes BuildSaver(const std::function<void(SHOWWRITER *)> &fill, const Bytes &image = MakePlayerImage(1000));

// The reference show of the tests: header "Test show" with an 8-bit 5x3
// preview, a compressed 8-bit picture (flags 0x8005), a stored 24-bit
// picture, a text "Hello", an applet (compressed 4-bit picture object 7,
// wave object 3, script "print 1"), a MIDI sound block.
Bytes BuildReferenceSaver(const Bytes &image = MakePlayerImage(1000));

// One stored block of a saver: its offset in the file, tag and length.
struct SAVERBLOCK {
  size_t offset;
  DWORD tag;
  DWORD length;
};

// Offset of the header block (S), from the trailer.
size_t SaverShowStart(const Bytes &saver);

// The blocks of the chain from the header block to the trailer.
std::vector<SAVERBLOCK> SaverBlocks(const Bytes &saver);

// The first block with 'tag' (or the n-th, counted from 0).
SAVERBLOCK FindSaverBlock(const Bytes &saver, DWORD tag, int n = 0);

// Recomputes the trailer's header CRC after the header was changed.
void ResealSaverHeader(Bytes &saver);

// Little-endian words inside a byte vector.
DWORD ReadWord(const Bytes &bytes, size_t offset);
void WriteWord(Bytes &bytes, size_t offset, DWORD value);

// Writes the bytes to a new file in the temporary directory and returns its
// path; the file is removed by RemoveTempFile (or left for the OS).
std::string WriteTempFile(const Bytes &bytes, const char *name);
void RemoveTempFile(const std::string &path);

// Zlib stream of the bytes at level 9 (for hand-made payloads).
Bytes CompressForTest(const Bytes &bytes);
