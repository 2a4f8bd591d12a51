// The show container reader (LoadScrFile, LoadHeaderBlock): the trailer, the
// header and its preview picture, the block chain and the image self-check,
// plus the checks every stored picture must pass.
#include "showfile/container.h"

#include <zlib.h>

#include <cstdlib>
#include <cstddef>
#include <cstring>

#include "imaging/dib.h"
#include "platform/module_file.h"
#include "showfile/compress.h"
#include "showfile/extension.h"
#include "showfile/loadpool.h"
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

// 1 when the memory block holds a whole packed DIB the player can show.
int CheckPictureMemory(HGLOBAL memory) {
  const BYTE *p = memory ? static_cast<const BYTE *>(GlobalLock(memory)) : nullptr;
  if (!p) return 0;
  int ok = CheckPackedDib(p, GlobalSize(memory));
  GlobalUnlock(memory);
  return ok;
}

// The picture when it is whole; otherwise it is freed: 0.
HGLOBAL KeepWholePicture(HGLOBAL memory) {
  if (memory && !CheckPictureMemory(memory)) {
    GlobalFree(memory);
    memory = nullptr;
  }
  return memory;
}

// Expands a job's stored picture (unless 'skip' is set), frees the stored
// bytes and keeps the picture only when it is whole. Runs on any thread.
void ExpandPictureJob(INFLATEJOB *job, int skip) {
  DWORD size = job->storedSize;
  HGLOBAL memory = skip ? nullptr : UncompressData(job->stored, &size, job->kind);
  std::free(job->stored);
  job->stored = nullptr;
  memory = KeepWholePicture(memory);
  job->picture = memory;
  job->size = memory ? size : 0;
}

// Reads a compressed picture of 'count' stored bytes (followed in memory by
// 16 zero bytes) into a new job and hands it to the pool; the job, or null
// when memory or the read fails.
INFLATEJOB *ReadCompressedPicture(HFILE file, DWORD count, LOADPOOL *pool, int kind) {
  auto *job = static_cast<INFLATEJOB *>(std::calloc(1, sizeof(INFLATEJOB)));
  BYTE *buffer = job ? static_cast<BYTE *>(std::malloc(size_t(count) + 16)) : nullptr;
  if (!buffer || !ReadExact(file, buffer, count)) {
    std::free(buffer);
    std::free(job);
    return nullptr;
  }
  std::memset(buffer + count, 0, 16);
  job->stored = buffer;
  job->storedSize = count;
  job->kind = kind;
  LoadPoolSubmit(pool, job);
  return job;
}

// Reads a picture stored as it is and checks it; the picture or 0.
HGLOBAL ReadPlainPicture(HFILE file, DWORD count) { return KeepWholePicture(ReadPayload(file, count, 0)); }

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
    ok = CreateBlockToRead(blockSet, header, TAG_HEAD) && SeekTo(show->file, show->showStart) &&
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

// A picture of a block being loaded: read and checked already ('memory'),
// or still expanding ('job'); for an applet block, with its object record.
struct PICTURESLOT {
  HGLOBAL memory;
  INFLATEJOB *job;
  APPLETOBJECT object;
};

// A block read from the chain that waits for its pictures before it is
// appended: a picture block has one slot, an applet block one per picture
// object (added to its array only when appended).
struct PENDING {
  BLOCK block;
  PICTURESLOT *slots;  // C heap
  DWORD slotCount;
  DWORD slotCapacity;
  int readOk;          // the whole block was read and is sound so far
};

// The chain being loaded. Blocks are read ahead while their pictures
// expand on the pool's threads, and appended in file order; the first
// block that fails (in file order) fails the load, and every block read
// after it is released unappended, as if the chain had stopped there.
struct CHAIN {
  HFILE file;
  HWND blockIndex;
  BLOCKSET *blockSet;
  int expandKind;
  LOADPOOL pool;
  PENDING *pending;  // C heap, in file order
  size_t count;      // blocks read
  size_t capacity;
  size_t settled;    // blocks appended or released
  HGLOBAL nextExtension;  // records of an XTND block for the next block read
  const char *path;       // the show file, for the JPEG streams left in it
};

// A new, cleared item at the end of a C-heap array of '*count' items in
// room for '*capacity' (grown by doubling from 'first'); null without memory.
template <typename T, typename N>
T *NewCleared(T **items, N *count, N *capacity, N first) {
  if (*count == *capacity) {
    N grownCapacity = *capacity ? *capacity * 2 : first;
    auto *grown = static_cast<T *>(std::realloc(*items, size_t(grownCapacity) * sizeof(T)));
    if (!grown) return nullptr;
    *items = grown;
    *capacity = grownCapacity;
  }
  T *item = &(*items)[(*count)++];
  std::memset(item, 0, sizeof *item);
  return item;
}

// A new, cleared pending block at the end of the chain; null without memory.
PENDING *NewPending(CHAIN *chain) {
  return NewCleared(&chain->pending, &chain->count, &chain->capacity, size_t(16));
}

// A new, cleared picture slot of the block; null without memory.
PICTURESLOT *NewSlot(PENDING *p) { return NewCleared(&p->slots, &p->slotCount, &p->slotCapacity, DWORD(4)); }

// Reads a picture of 'count' stored bytes into a new slot: compressed ones
// go to the pool. 1, or 0 when it could not be read.
int ReadPictureSlot(CHAIN *chain, PENDING *p, DWORD count, int compressed, const APPLETOBJECT *object) {
  PICTURESLOT *slot = NewSlot(p);
  if (!slot) return 0;
  if (object) slot->object = *object;
  if (compressed) slot->job = ReadCompressedPicture(chain->file, count, &chain->pool, chain->expandKind);
  else slot->memory = ReadPlainPicture(chain->file, count);
  return slot->job || slot->memory;
}

// Takes the slot's picture out of it (waiting for its expansion) with its
// size; 0 when there is none.
HGLOBAL TakePicture(CHAIN *chain, PICTURESLOT *slot, DWORD *size) {
  HGLOBAL memory = slot->memory;
  *size = slot->object.dataSize;
  if (slot->job) {
    LoadPoolWait(&chain->pool, slot->job);
    memory = slot->job->picture;
    *size = slot->job->size;
    std::free(slot->job);
    slot->job = nullptr;
  }
  slot->memory = nullptr;
  return memory;
}

// Releases everything a pending block holds.
void ReleasePending(CHAIN *chain, PENDING *p) {
  for (DWORD i = 0; i < p->slotCount; ++i) {
    DWORD size;
    if (HGLOBAL memory = TakePicture(chain, &p->slots[i], &size)) GlobalFree(memory);
  }
  std::free(p->slots);
  p->slots = nullptr;
  DestroyBlock(&p->block);
}

// Gives an applet block its picture objects, in order, with their expanded
// sizes. 1, or 0 (what was added is the block's to release).
int AddPictureObjects(CHAIN *chain, PENDING *p) {
  for (DWORD i = 0; i < p->slotCount; ++i) {
    APPLETOBJECT object = p->slots[i].object;
    HGLOBAL data = TakePicture(chain, &p->slots[i], &object.dataSize);
    if (!data) return 0;
    object.objectData = HandleToULong(data);
    if (!AddAppletObject(&p->block.pictureObjects, &p->block.pictureObjectCount, &object)) {
      GlobalFree(data);
      return 0;
    }
  }
  return 1;
}

// The stand-in of a picture block that shows a JPEG stream is, as kvamake
// writes it, a 1-bit picture whose rows are all zero bits. Such a stand-in
// is moved into a fresh zero-filled memory block whose rows are never
// written, which the system provides on demand: a long show's stand-ins
// then take hardly any memory. Any other picture is kept as it is.
HGLOBAL UntouchedStandIn(HGLOBAL dib) {
  constexpr size_t kRows = sizeof(BITMAPINFOHEADER) + 8;  // a 1-bit picture's header and colour table
  const BYTE *p = static_cast<const BYTE *>(GlobalLock(dib));
  if (!p) return dib;
  const size_t size = GlobalSize(dib);
  BITMAPINFOHEADER h;
  std::memcpy(&h, p, sizeof h);
  bool zero = h.biBitCount == 1 && size > kRows;
  for (size_t i = kRows; zero && i < size; ++i) zero = p[i] == 0;
  HGLOBAL fresh = zero ? GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size) : nullptr;
  BYTE *q = fresh ? static_cast<BYTE *>(GlobalLock(fresh)) : nullptr;
  if (q) {
    std::memcpy(q, p, kRows);
    GlobalUnlock(fresh);
  }
  GlobalUnlock(dib);
  if (!q) {
    if (fresh) GlobalFree(fresh);
    return dib;
  }
  GlobalFree(dib);
  return fresh;
}

// Appends a pending block once its pictures are there, or releases it. 1
// when it is in the index.
int SettlePending(CHAIN *chain, PENDING *p) {
  int ok = p->readOk;
  if (ok && p->block.blockType == TAG_IMAG) {
    DWORD size;
    p->block.data = TakePicture(chain, &p->slots[0], &size);
    if (p->block.data && GetBlockExtension(&p->block, EXT_JPEG, nullptr, 0))
      p->block.data = UntouchedStandIn(p->block.data);
  } else if (ok && p->block.blockType == TAG_APPL) {
    ok = AddPictureObjects(chain, p);
  }
  ok = ok && AppendOrDestroy(chain->blockIndex, chain->blockSet, &p->block);
  if (!ok) ReleasePending(chain, p);
  std::free(p->slots);
  p->slots = nullptr;
  return ok;
}

// 1 when no picture of the block is still expanding.
int PendingReady(const PENDING *p) {
  for (DWORD i = 0; i < p->slotCount; ++i)
    if (p->slots[i].job && !LoadPoolIsDone(p->slots[i].job)) return 0;
  return 1;
}

// Appends the blocks read, in file order, as far as they are ready (all of
// them, waiting, with 'wait'). At the first one that fails, the pool drops
// the jobs not started and every later block is released: 0.
int SettleChain(CHAIN *chain, int wait) {
  while (chain->settled < chain->count) {
    PENDING *p = &chain->pending[chain->settled];
    if (!wait && !PendingReady(p)) return 1;
    ++chain->settled;
    if (!SettlePending(chain, p)) {
      LoadPoolCancel(&chain->pool);
      for (; chain->settled < chain->count; ++chain->settled) ReleasePending(chain, &chain->pending[chain->settled]);
      return 0;
    }
  }
  return 1;
}

// Reads an IMAG block of 'length' bytes at the current position.
int ReadImageBlock(CHAIN *chain, PENDING *p, DWORD length) {
  IMAGEHEADER &h = p->block.imageHeader;
  return ReadBlockHeader(chain->file, chain->blockSet, &p->block, TAG_IMAG, &h, length) &&
         ReadPictureSlot(chain, p, length - kImageHeaderSize, (h.flags & BLOCK_COMPRESSED) != 0, nullptr);
}

// Reads a TEXT block; the text gets 16 zero bytes behind it.
int ReadTextBlock(CHAIN *chain, PENDING *p, DWORD length) {
  return ReadBlockHeader(chain->file, chain->blockSet, &p->block, TAG_TEXT, &p->block.textHeader, length) &&
         (p->block.data = ReadPayload(chain->file, length - kTextHeaderSize, 16)) != nullptr;
}

// Reads 'count' objects of one kind; every object must lie inside the block
// ('*remaining' bytes are left of it). Pictures go to slots (expanded when
// 'compressed', and whole packed DIBs), sounds straight into the block.
int ReadAppletObjects(CHAIN *chain, PENDING *p, DWORD count, int pictures, int compressed, uint64_t *remaining) {
  for (DWORD i = 0; i < count; ++i) {
    APPLETOBJECT object;
    if (*remaining < sizeof object || !ReadExact(chain->file, &object, sizeof object)) return 0;
    DWORD type = object.objectType;
    if (pictures ? type != TAG_PICT : (type != TAG_WAVE && type != TAG_MIDI)) return 0;
    DWORD stored = object.dataSize;
    if (stored > *remaining - sizeof object) return 0;
    *remaining -= uint64_t(stored) + sizeof object;
    if (pictures) {
      if (!ReadPictureSlot(chain, p, stored, compressed, &object)) return 0;
      continue;
    }
    HGLOBAL data = ReadPayload(chain->file, stored, 0);
    if (!data) return 0;
    object.objectData = HandleToULong(data);
    if (!AddAppletObject(&p->block.soundObjects, &p->block.soundObjectCount, &object)) {
      GlobalFree(data);
      return 0;
    }
  }
  return 1;
}

// Reads an APPL block: picture objects, sound objects, then the script.
int ReadAppletBlock(CHAIN *chain, PENDING *p, DWORD length) {
  APPLETHEADER &h = p->block.appletHeader;
  if (!ReadBlockHeader(chain->file, chain->blockSet, &p->block, TAG_APPL, &h, length)) return 0;
  uint64_t remaining = length - kAppletHeaderSize;
  int compressed = (h.flags & BLOCK_COMPRESSED) != 0;
  return ReadAppletObjects(chain, p, h.pictureCount, 1, compressed, &remaining) &&
         ReadAppletObjects(chain, p, h.soundCount, 0, 0, &remaining) &&
         (p->block.data = ReadPayload(chain->file, remaining, 0)) != nullptr;
}

// Reads a SOND block: the sound data is the rest of the block.
int ReadSoundBlock(CHAIN *chain, PENDING *p, DWORD length) {
  return ReadBlockHeader(chain->file, chain->blockSet, &p->block, TAG_SOND, &p->block.soundHeader, length) &&
         (p->block.data = ReadPayload(chain->file, length - kSoundHeaderSize, 0)) != nullptr;
}

// Reads one known block into a new pending block. 1, or 0 when it cannot be
// read (the pending block is marked failed).
int ReadBlock(CHAIN *chain, DWORD tag, DWORD length) {
  PENDING *p = NewPending(chain);
  if (!p) return 0;
  switch (tag) {
    case TAG_IMAG: p->readOk = ReadImageBlock(chain, p, length); break;
    case TAG_TEXT: p->readOk = ReadTextBlock(chain, p, length); break;
    case TAG_APPL: p->readOk = ReadAppletBlock(chain, p, length); break;
    default: p->readOk = ReadSoundBlock(chain, p, length); break;
  }
  // The block owns the records meant for it (released with it on failure).
  p->block.extraData = chain->nextExtension;
  chain->nextExtension = nullptr;
  return p->readOk;
}

// The records of 'records' (whole, 'size' bytes) as a new movable memory
// block: an EXT_JPEG record is left in the file and replaced by an
// EXT_JPEG_IN_FILE record pointing at it ('start': the file offset of the
// records; 'path': the file, or null to keep the stream in memory); stored
// EXT_JPEG_IN_FILE records are dropped. 0 when memory runs out.
HGLOBAL PlaceRecords(const BYTE *records, size_t size, uint64_t start, const char *path) {
  BYTE *out = nullptr;
  size_t used = 0, capacity = 0;
  int ok = 1;
  for (size_t at = 0; ok && at + sizeof(EXTENSIONRECORD) <= size;) {
    EXTENSIONRECORD r;
    std::memcpy(&r, records + at, sizeof r);
    const size_t data = at + sizeof r;
    at = data + ((size_t(r.size) + 3) & ~size_t(3));
    if (r.id == EXT_JPEG_IN_FILE) continue;
    if (r.id == EXT_JPEG && path && std::strlen(path) < sizeof(EXTFILEPLACE::path)) {
      EXTFILEPLACE place = {};
      const uint64_t offset = start + data;
      place.offsetLow = DWORD(offset);
      place.offsetHigh = DWORD(offset >> 32);
      place.size = r.size;
      std::strcpy(place.path, path);
      ok = AppendExtensionRecord(&out, &used, &capacity, EXT_JPEG_IN_FILE, &place, sizeof place);
      continue;
    }
    ok = AppendExtensionRecord(&out, &used, &capacity, r.id, records + data, r.size);
  }
  HGLOBAL memory = ok ? GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, used ? used : 1) : nullptr;
  void *p = memory ? GlobalLock(memory) : nullptr;
  if (p) {
    if (used) std::memcpy(p, out, used);
    GlobalUnlock(memory);
  }
  std::free(out);
  if (memory && !p) {
    GlobalFree(memory);
    memory = nullptr;
  }
  return memory;
}

// Opens the show file 'path' again for reading. The saver's own file is
// opened as the saver opened it at the start (its ANSI name may not name a
// file whose name the code page lacks).
HFILE OpenShowFile(const char *path) {
  char self[MAX_PATH + 1] = {0};
  DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
  if (n > 0 && n < MAX_PATH && std::strcmp(self, path) == 0) return OpenModuleFile(nullptr);
  return _lopen(path, OF_READ);
}

// Reads the XTND block of 'length' bytes at the current position: 0 when it
// cannot be read at all. Its records go to the next block read (scope next)
// or to 'header' (scope show), replacing what it held; a damaged block or one
// of a newer version is passed over, as a classic reader passes it. A JPEG
// stream stays in the file 'path' (null: it is read into memory).
int ReadExtensionBlock(HFILE file, DWORD length, HGLOBAL *next, BLOCK *header, const char *path = nullptr) {
  if (length > kExtensionHeaderSize + kMaxExtensionSize) return 1;
  const LONG start = _llseek(file, 0, FILE_CURRENT);
  BYTE *bytes = static_cast<BYTE *>(std::malloc(length));
  if (!bytes) return 1;
  int ok = start >= 0 && ReadExact(file, bytes, length);
  WORD scope = 0;
  HGLOBAL records = ok ? ExtensionFromBlock(bytes, length, &scope) : nullptr;
  HGLOBAL placed = nullptr;
  if (records) {
    const BYTE *r = static_cast<const BYTE *>(GlobalLock(records));
    placed = r ? PlaceRecords(r, GlobalSize(records), uint64_t(start) + kExtensionHeaderSize, path) : nullptr;
    if (r) GlobalUnlock(records);
    GlobalFree(records);
    records = placed;
  }
  std::free(bytes);
  if (!records) return ok;
  HGLOBAL *target = scope == EXTENSION_SCOPE_SHOW ? &header->extraData : next;
  if (*target) GlobalFree(*target);
  *target = records;
  return 1;
}

// Gives the header block in the index its show-wide records. They are
// kept once every block before them is in the index, as a load on one
// thread keeps them: a block before them that fails ends the load first.
int ReadShowExtension(CHAIN *chain, DWORD length) {
  BLOCK header, incoming = {};
  if (!GetBlock(chain->blockIndex, 0, &header) ||
      !ReadExtensionBlock(chain->file, length, &chain->nextExtension, &incoming, chain->path))
    return 0;
  if (!incoming.extraData) return 1;
  if (!SettleChain(chain, 1)) {
    GlobalFree(incoming.extraData);
    return 0;
  }
  if (header.extraData) GlobalFree(header.extraData);
  header.extraData = incoming.extraData;
  return PutBlock(chain->blockIndex, 0, &header);
}

// Walks the chain from 'position' until the trailer or a block of length 0,
// reading every known block; unknown tags are skipped. Stops early when a
// block cannot be read or an earlier one has failed. 1 or 0.
int ReadChain(const SHOWFILE *show, CHAIN *chain, uint64_t position) {
  for (;;) {
    DWORD start[2];
    if (position + sizeof start > uint64_t(show->size) || !SeekTo(show->file, position) ||
        !ReadExact(show->file, start, sizeof start) || !SeekTo(show->file, position))
      return 0;
    DWORD tag = start[0], length = start[1];
    if (length == 0) return 1;
    if (position + length > uint64_t(show->size)) return 0;
    int known = tag == TAG_IMAG || tag == TAG_TEXT || tag == TAG_APPL || tag == TAG_SOND;
    if (known && !ReadBlock(chain, tag, length)) return 0;
    if (tag == TAG_XTND && !ReadShowExtension(chain, length)) return 0;
    if (!SettleChain(chain, 0)) return 0;
    if (tag == TAG_ENDB) return 1;
    position += length;
  }
}

// Compares the CRC-32 of the file's first S bytes with the trailer's value;
// the PE checksum, and in a signed file the certificate entry, count as the
// zero bytes they were when the image check was computed.
int CheckPlayerImage(const SHOWFILE *show) {
  PESIGNING pe;
  HFILE file = show->file;
  ReadSelfCheckFields(ReadOpenFileAt, &file, uint64_t(show->size), show->isSigned, &pe);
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

// Loads the chain from 'position' into the index with 'options', then
// checks the player image (while the last pictures still expand). 1 or 0.
int LoadChain(const SHOWFILE *show, HWND blockIndex, BLOCKSET *blockSet, uint64_t position,
              const LOADOPTIONS *options, const char *path) {
  CHAIN chain;
  std::memset(&chain, 0, sizeof chain);
  chain.file = show->file;
  chain.blockIndex = blockIndex;
  chain.blockSet = blockSet;
  chain.expandKind = EXPAND_PICTURE | options->expandFlags;
  chain.path = path;
  LoadPoolBegin(&chain.pool, options->threads, ExpandPictureJob);
  int ok = ReadChain(show, &chain, position) && CheckPlayerImage(show);
  ok = SettleChain(&chain, 1) && ok;
  LoadPoolEnd(&chain.pool);
  if (chain.nextExtension) GlobalFree(chain.nextExtension);
  std::free(chain.pending);
  return ok;
}

constexpr LOADOPTIONS kDefaultLoad = {0, 0};

// Every load comes here: the file opened for reading (closed on return),
// the options to load with.
int LoadOpenShow(HWND blockIndex, BLOCKSET *blockSet, HFILE file, LPCSTR path, const LOADOPTIONS *options) {
  SHOWFILE show;
  BLOCK header;
  int ok = OpenShow(file, &show, &header, blockSet);
  if (ok) {
    uint64_t next = uint64_t(show.showStart) + header.headHeader.length;
    if (header.headHeader.length < kHeadHeaderSize || !AppendBlock(blockIndex, blockSet, &header)) {
      DestroyBlock(&header);
      ok = 0;
    }
    ok = ok && LoadChain(&show, blockIndex, blockSet, next, options, path);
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
  return LoadOpenShow(blockIndex, blockSet, _lopen(path, OF_READ), path, &kDefaultLoad);
}

int LoadScrFileWithOptions(HWND blockIndex, BLOCKSET *blockSet, LPCSTR path, const LOADOPTIONS *options) {
  return LoadOpenShow(blockIndex, blockSet, _lopen(path, OF_READ), path, options);
}

int LoadOpenScrFile(HWND blockIndex, BLOCKSET *blockSet, HFILE file, LPCSTR path) {
  return LoadOpenShow(blockIndex, blockSet, file, path, &kDefaultLoad);
}

int LoadHeaderBlock(HWND unused, BLOCK *block, LPCSTR path, BLOCKSET *blockSet) {
  return LoadOpenHeaderBlock(block, _lopen(path, OF_READ), blockSet);
}

int LoadOpenHeaderBlock(BLOCK *block, HFILE file, BLOCKSET *blockSet) {
  SHOWFILE show;
  if (!OpenShow(file, &show, block, blockSet)) return 0;
  // Show-wide records come first in the chain, right after the header.
  uint64_t next = uint64_t(show.showStart) + block->headHeader.length;
  DWORD start[2];
  HGLOBAL unused = nullptr;
  if (block->headHeader.length >= kHeadHeaderSize && next + sizeof start <= uint64_t(show.size) &&
      SeekTo(show.file, next) && ReadExact(show.file, start, sizeof start) && start[0] == TAG_XTND &&
      next + start[1] <= uint64_t(show.size) && SeekTo(show.file, next))
    ReadExtensionBlock(show.file, start[1], &unused, block);
  if (unused) GlobalFree(unused);
  _lclose(show.file);
  return 1;
}

HGLOBAL ReadBlockJpeg(const BLOCK *block) {
  DWORD size = 0;
  const BYTE *stream = block ? LockExtensionRecord(block->extraData, EXT_JPEG, &size) : nullptr;
  if (stream) {
    HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size ? size : 1);
    void *p = copy ? GlobalLock(copy) : nullptr;
    if (p) {
      std::memcpy(p, stream, size);
      GlobalUnlock(copy);
    }
    GlobalUnlock(block->extraData);
    if (copy && !p) GlobalFree(copy);
    return p ? copy : nullptr;
  }
  EXTFILEPLACE place;
  if (!GetBlockExtensionRecord(block, EXT_JPEG_IN_FILE, &place) || place.size > kMaxExtensionSize) return nullptr;
  place.path[sizeof place.path - 1] = '\0';
  const uint64_t offset = uint64_t(place.offsetHigh) << 32 | place.offsetLow;
  HFILE file = OpenShowFile(place.path);
  if (file == HFILE_ERROR) return nullptr;
  HGLOBAL memory = SeekTo(file, offset) ? ReadPayload(file, place.size, 0) : nullptr;
  _lclose(file);
  return memory;
}
