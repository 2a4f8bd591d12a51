// The show container reader (LoadScrFile, LoadHeaderBlock): the trailer, the
// header and its preview picture, the block chain and the image self-check,
// plus the checks every stored picture must pass.
#include "showfile/container.h"

#include <zlib.h>

#include <cstdlib>
#include <cstddef>
#include <cstring>

#include "imaging/dib.h"
#include "showfile/compress.h"
#include "showfile/objects.h"
#include "showfile/signature.h"

namespace {

// Every typed block header carries its flags word at this offset.
constexpr size_t kFlagsOffset = 8;
static_assert(offsetof(IMAGEHEADER, flags) == kFlagsOffset && offsetof(SCRTEXT, flags) == kFlagsOffset &&
                  offsetof(APPLETHEADER, flags) == kFlagsOffset && offsetof(SOUNDHEADER, flags) == kFlagsOffset,
              "typed headers keep their flags at offset 8");

constexpr UINT kCheckChunk = 1u << 20;  // bytes read per step of the self-check

// An open show file: its handle, the end of the show (the end of the file,
// or of the trailer in front of a signed file's certificate table), the show
// start S and the trailer.
struct SHOWFILE {
  HFILE file;
  LONG size;
  LONG showStart;
  DWORD imageCheck;  // unmasked
  int isSigned;
};

int ReadExact(HFILE file, void *buffer, uint64_t count) {
  if (count > 0x7fffffff) return 0;
  if (count == 0) return 1;
  return _lread(file, buffer, UINT(count)) == UINT(count);
}

int SeekTo(HFILE file, uint64_t position) {
  if (position > 0x7fffffff) return 0;
  return _llseek(file, LONG(position), FILE_BEGIN) == LONG(position);
}

// Reads 'count' bytes into a new movable block of 'count' + 'extra' zero
// bytes; the handle or 0.
HGLOBAL ReadPayload(HFILE file, uint64_t count, uint64_t extra) {
  if (count + extra > 0x7fffffff) return nullptr;
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size_t(count + extra));
  if (!memory || count == 0) return memory;
  void *p = GlobalLock(memory);
  int ok = p && ReadExact(file, p, count);
  if (p) GlobalUnlock(memory);
  if (!ok) {
    GlobalFree(memory);
    return nullptr;
  }
  return memory;
}

// Reads a compressed picture of 'count' stored bytes and expands it; the
// expanded block (its size in '*expanded') or 0.
HGLOBAL ReadCompressedPicture(HFILE file, DWORD count, DWORD *expanded) {
  BYTE *buffer = static_cast<BYTE *>(std::malloc(size_t(count) + 16));
  if (!buffer) return nullptr;
  std::memset(buffer + count, 0, 16);  // the read fills the rest
  HGLOBAL memory = nullptr;
  *expanded = count;
  if (ReadExact(file, buffer, count)) memory = UncompressData(buffer, expanded, EXPAND_PICTURE);
  std::free(buffer);
  return memory;
}

// 1 when the memory block holds a whole packed DIB the player can show.
int CheckPictureMemory(HGLOBAL memory) {
  const BYTE *p = memory ? static_cast<const BYTE *>(GlobalLock(memory)) : nullptr;
  if (!p) return 0;
  int ok = CheckPackedDib(p, GlobalSize(memory));
  GlobalUnlock(memory);
  return ok;
}

// Reads a picture payload of 'count' stored bytes, compressed or not, and
// checks it; the picture or 0.
HGLOBAL ReadPicture(HFILE file, DWORD count, int compressed, DWORD *size) {
  *size = count;
  HGLOBAL memory = compressed ? ReadCompressedPicture(file, count, size) : ReadPayload(file, count, 0);
  if (memory && !CheckPictureMemory(memory)) {
    GlobalFree(memory);
    memory = nullptr;
  }
  return memory;
}

// Reads the preview picture that follows the header: its 40-byte header, a
// full colour table for 8 bits or less, and the rows straight into a new
// DIB. 'room' is what the header block's length leaves for it. The DIB or 0.
HGLOBAL ReadPreview(HFILE file, uint64_t room) {
  BITMAPINFOHEADER info;
  if (!ReadExact(file, &info, sizeof info)) return nullptr;
  uint64_t needed = PackedDibSize(&info);
  if (needed == 0 || needed > room) return nullptr;
  UINT bits = info.biBitCount;
  BYTE palette[kPaletteTableSize] = {};
  uint64_t table = DibColourTableSize(bits);
  BYTE quads[4 * 256];
  if (!ReadExact(file, quads, table)) return nullptr;
  for (uint64_t i = 0; i < table / 4; ++i) {
    palette[i * 3] = quads[i * 4 + 2];
    palette[i * 3 + 1] = quads[i * 4 + 1];
    palette[i * 3 + 2] = quads[i * 4];
  }
  HGLOBAL dib = CreateDib(info.biWidth, info.biHeight, palette, bits);
  BYTE *p = dib ? static_cast<BYTE *>(GlobalLock(dib)) : nullptr;
  int ok = p && GlobalSize(dib) >= needed && ReadExact(file, p + 40 + table, needed - 40 - table);
  if (p) GlobalUnlock(dib);
  if (!ok && dib) {
    GlobalFree(dib);
    dib = nullptr;
  }
  return dib;
}

// READAT over an open file ('source' points at its HFILE).
int ReadOpenFileAt(void *source, uint64_t offset, void *buffer, DWORD count) {
  HFILE file = *static_cast<const HFILE *>(source);
  return SeekTo(file, offset) && ReadExact(file, buffer, count);
}

// Takes the open file (HFILE_ERROR fails), finds the end of the show and
// reads and unmasks the trailer there, reads the header into a fresh HEAD
// record and checks its checksum, then reads the preview picture when one
// is stored. 1, or 0 with the file closed and the record cleared.
int OpenShow(HFILE file, SHOWFILE *show, BLOCK *header, BLOCKSET *blockSet) {
  std::memset(header, 0, sizeof *header);
  show->file = file;
  if (show->file == HFILE_ERROR) return 0;
  TRAILER trailer;
  LONG fileSize = _llseek(show->file, 0, FILE_END);
  show->size = fileSize > 0 ? LONG(FindShowEnd(ReadOpenFileAt, &show->file, uint64_t(fileSize), &show->isSigned)) : 0;
  int ok = show->size >= LONG(kHeadHeaderSize + kTrailerSize) &&
           SeekTo(show->file, uint64_t(show->size) - kTrailerSize) &&
           ReadExact(show->file, &trailer, sizeof trailer) && trailer.tag == TAG_ENDB;
  DWORD showOffset = ok ? trailer.showOffset ^ kShowOffsetMask : 0;
  ok = ok && showOffset >= kHeadHeaderSize + kTrailerSize && showOffset <= DWORD(show->size);
  if (ok) {
    show->showStart = show->size - LONG(showOffset);
    show->imageCheck = trailer.imageCheck ^ kImageCheckMask;
    ok = CreateBlock(nullptr, blockSet, header, TAG_HEAD, nullptr, 0) && SeekTo(show->file, show->showStart) &&
         ReadExact(show->file, &header->headHeader, kHeadHeaderSize) && header->headHeader.tag == TAG_HEAD &&
         crc32(0, reinterpret_cast<const Bytef *>(&header->headHeader), kHeadHeaderSize) ==
             (trailer.headerCrc ^ kHeaderCrcMask);
  }
  if (ok && header->headHeader.hasPreview == 1) {
    const HEADHEADER &h = header->headHeader;
    uint64_t room = h.length >= kHeadHeaderSize ? uint64_t(h.length) - kHeadHeaderSize : 0;
    ok = (h.flags & BLOCK_HAS_PAYLOAD) && (header->data = ReadPreview(show->file, room)) != nullptr;
  }
  if (!ok) {
    DestroyBlock(header);
    _lclose(show->file);
  }
  return ok;
}

// Prepares 'block' for 'tag' and reads its stored header (CreateBlock sets
// its size) into 'header'; 0 when the block is shorter than its header, the
// read is short, or the header's payload flag (in its flags word) is clear.
int ReadBlockHeader(HFILE file, BLOCKSET *blockSet, BLOCK *block, DWORD tag, void *header, DWORD length) {
  CreateBlock(nullptr, blockSet, block, tag, nullptr, 0);
  DWORD size = block->headerSize;
  if (length < size || !ReadExact(file, header, size)) return 0;
  DWORD flags;
  std::memcpy(&flags, static_cast<const BYTE *>(header) + kFlagsOffset, sizeof flags);
  return (flags & BLOCK_HAS_PAYLOAD) != 0;
}

// Appends a block whose payload has been read ('block.data' set), or
// releases what it holds. 1 when it is in the index.
int AppendOrDestroy(HWND blockIndex, BLOCKSET *blockSet, BLOCK *block) {
  if (block->data && AppendBlock(blockIndex, blockSet, block)) return 1;
  DestroyBlock(block);
  return 0;
}

// Reads an IMAG block of 'length' bytes at the current position and appends it.
int LoadImageBlock(HFILE file, HWND blockIndex, BLOCKSET *blockSet, DWORD length) {
  BLOCK block;
  IMAGEHEADER &h = block.imageHeader;
  if (!ReadBlockHeader(file, blockSet, &block, TAG_IMAG, &h, length)) return 0;
  DWORD size;
  block.data = ReadPicture(file, length - kImageHeaderSize, (h.flags & BLOCK_COMPRESSED) != 0, &size);
  return AppendOrDestroy(blockIndex, blockSet, &block);
}

// Reads a TEXT block; the text gets 16 zero bytes behind it.
int LoadTextBlock(HFILE file, HWND blockIndex, BLOCKSET *blockSet, DWORD length) {
  BLOCK block;
  if (!ReadBlockHeader(file, blockSet, &block, TAG_TEXT, &block.textHeader, length)) return 0;
  block.data = ReadPayload(file, length - kTextHeaderSize, 16);
  return AppendOrDestroy(blockIndex, blockSet, &block);
}

// Reads 'count' objects of one kind into the block's array; every object
// must lie inside the block ('*remaining' bytes are left of it). Pictures
// are expanded when 'compressed' and must be whole packed DIBs.
int LoadAppletObjects(HFILE file, BLOCK *block, DWORD count, int pictures, int compressed, uint64_t *remaining) {
  for (DWORD i = 0; i < count; ++i) {
    APPLETOBJECT object;
    if (*remaining < sizeof object || !ReadExact(file, &object, sizeof object)) return 0;
    DWORD type = object.objectType;
    if (pictures ? type != TAG_PICT : (type != TAG_WAVE && type != TAG_MIDI)) return 0;
    DWORD stored = object.dataSize;
    if (stored > *remaining - sizeof object) return 0;
    HGLOBAL data = pictures ? ReadPicture(file, stored, compressed, &object.dataSize)
                            : ReadPayload(file, stored, 0);
    if (!data) return 0;
    object.objectData = HandleToULong(data);
    int added = pictures ? AddAppletObject(&block->pictureObjects, &block->pictureObjectCount, &object)
                         : AddAppletObject(&block->soundObjects, &block->soundObjectCount, &object);
    if (!added) {
      GlobalFree(data);
      return 0;
    }
    *remaining -= uint64_t(stored) + sizeof object;
  }
  return 1;
}

// Reads an APPL block: picture objects, sound objects, then the script.
int LoadAppletBlock(HFILE file, HWND blockIndex, BLOCKSET *blockSet, DWORD length) {
  BLOCK block;
  APPLETHEADER &h = block.appletHeader;
  if (!ReadBlockHeader(file, blockSet, &block, TAG_APPL, &h, length)) return 0;
  uint64_t remaining = length - kAppletHeaderSize;
  int compressed = (h.flags & BLOCK_COMPRESSED) != 0;
  int ok = LoadAppletObjects(file, &block, h.pictureCount, 1, compressed, &remaining) &&
           LoadAppletObjects(file, &block, h.soundCount, 0, 0, &remaining) &&
           (block.data = ReadPayload(file, remaining, 0)) != nullptr &&
           AppendBlock(blockIndex, blockSet, &block);
  if (!ok) DestroyBlock(&block);
  return ok;
}

// Reads a SOND block: the sound data is the rest of the block.
int LoadSoundBlock(HFILE file, HWND blockIndex, BLOCKSET *blockSet, DWORD length) {
  BLOCK block;
  if (!ReadBlockHeader(file, blockSet, &block, TAG_SOND, &block.soundHeader, length)) return 0;
  block.data = ReadPayload(file, length - kSoundHeaderSize, 0);
  return AppendOrDestroy(blockIndex, blockSet, &block);
}

// Walks the chain from 'position' until the trailer or a block of length 0,
// loading every known block; unknown tags are skipped. 1 or 0.
int LoadChain(const SHOWFILE *show, HWND blockIndex, BLOCKSET *blockSet, uint64_t position) {
  for (;;) {
    DWORD start[2];
    if (position + sizeof start > uint64_t(show->size) || !SeekTo(show->file, position) ||
        !ReadExact(show->file, start, sizeof start) || !SeekTo(show->file, position))
      return 0;
    DWORD tag = start[0], length = start[1];
    if (length == 0) return 1;
    if (position + length > uint64_t(show->size)) return 0;
    int ok = 1;
    switch (tag) {
      case TAG_IMAG: ok = LoadImageBlock(show->file, blockIndex, blockSet, length); break;
      case TAG_TEXT: ok = LoadTextBlock(show->file, blockIndex, blockSet, length); break;
      case TAG_APPL: ok = LoadAppletBlock(show->file, blockIndex, blockSet, length); break;
      case TAG_SOND: ok = LoadSoundBlock(show->file, blockIndex, blockSet, length); break;
      default: break;
    }
    if (!ok) return 0;
    if (tag == TAG_ENDB) return 1;
    position += length;
  }
}

// Compares the CRC-32 of the file's first S bytes with the trailer's value;
// in a signed file the fields that signing rewrote count as the zero bytes
// they were when the saver was built.
int CheckPlayerImage(const SHOWFILE *show) {
  PESIGNING pe;
  HFILE file = show->file;
  if (!show->isSigned || !ReadPeSigning(ReadOpenFileAt, &file, uint64_t(show->size), &pe))
    std::memset(&pe, 0, sizeof pe);
  BYTE *buffer = static_cast<BYTE *>(std::malloc(kCheckChunk));
  if (!buffer) return 0;
  uLong crc = crc32(0, Z_NULL, 0);
  int ok = SeekTo(show->file, 0);
  for (LONG done = 0; ok && done < show->showStart;) {
    UINT piece = UINT(show->showStart - done) < kCheckChunk ? UINT(show->showStart - done) : kCheckChunk;
    ok = ReadExact(show->file, buffer, piece);
    ClearSigningFields(&pe, uint64_t(done), buffer, piece);
    if (ok) crc = crc32(crc, buffer, piece);
    done += LONG(piece);
  }
  std::free(buffer);
  return ok && DWORD(crc) == show->imageCheck;
}

}  // namespace

uint64_t PackedDibSize(const BITMAPINFOHEADER *header) {
  UINT bits = header->biBitCount;
  if (header->biSize != sizeof(BITMAPINFOHEADER) || header->biCompression != 0) return 0;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return 0;
  if (header->biWidth < 1 || header->biWidth > kMaxDibSide) return 0;
  if (header->biHeight < 1 || header->biHeight > kMaxDibSide) return 0;
  uint64_t size = sizeof(BITMAPINFOHEADER) + DibColourTableSize(bits) +
                  DibStride(uint64_t(header->biWidth), bits) * uint64_t(header->biHeight);
  return size <= kMaxExpandedSize ? size : 0;
}

int CheckPackedDib(const BYTE *dib, uint64_t size) {
  if (!dib || size < sizeof(BITMAPINFOHEADER)) return 0;
  BITMAPINFOHEADER header;
  std::memcpy(&header, dib, sizeof header);
  uint64_t needed = PackedDibSize(&header);
  return needed != 0 && needed <= size;
}

DWORD ComputeImageCheck(const BYTE *image, size_t size) {
  uLong crc = crc32(0, Z_NULL, 0);
  while (size > 0) {
    uInt piece = size < kCheckChunk ? uInt(size) : kCheckChunk;
    crc = crc32(crc, image, piece);
    image += piece;
    size -= piece;
  }
  return DWORD(crc);
}

int LoadScrFile(HWND blockIndex, BLOCKSET *blockSet, LPCSTR path) {
  return LoadOpenScrFile(blockIndex, blockSet, _lopen(path, OF_READ), path);
}

int LoadOpenScrFile(HWND blockIndex, BLOCKSET *blockSet, HFILE file, LPCSTR path) {
  SHOWFILE show;
  BLOCK header;
  int ok = OpenShow(file, &show, &header, blockSet);
  if (ok) {
    uint64_t next = uint64_t(show.showStart) + header.headHeader.length;
    if (header.headHeader.length < kHeadHeaderSize || !AppendBlock(blockIndex, blockSet, &header)) {
      DestroyBlock(&header);
      ok = 0;
    }
    ok = ok && LoadChain(&show, blockIndex, blockSet, next) && CheckPlayerImage(&show);
    if (ok) {
      blockSet->modified = 0;
      std::strncpy(blockSet->path, path, sizeof blockSet->path - 1);
      blockSet->path[sizeof blockSet->path - 1] = '\0';
    }
    _lclose(show.file);
  }
  SetCursor(LoadCursorA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(100)));
  return ok;
}

int LoadHeaderBlock(HWND unused, BLOCK *block, LPCSTR path, BLOCKSET *blockSet) {
  return LoadOpenHeaderBlock(block, _lopen(path, OF_READ), blockSet);
}

int LoadOpenHeaderBlock(BLOCK *block, HFILE file, BLOCKSET *blockSet) {
  SHOWFILE show;
  if (!OpenShow(file, &show, block, blockSet)) return 0;
  _lclose(show.file);
  return 1;
}
