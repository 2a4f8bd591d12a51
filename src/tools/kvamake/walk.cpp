// A structural walk over a saver, step for step as the player reads it, that
// says in words what is wrong (the player's loaders only say that it is).
#include <zlib.h>

#include <cstring>
#include <fstream>

#include "extension.h"
#include "saver.h"
#include "showfile/extension.h"
#include "showfile/format.h"
#include "showfile/signature.h"

namespace kvamake {

namespace {

// Loads a whole saver into memory and follows it from the back: the trailer gives the show's
// start, the header block comes next, then the chain of blocks up to the end block. The checkers
// return a reason as text, with an empty string meaning fine, and WalkSaver stops at the first
// reason and keeps it in the Walk's error. What was read up to that point stays in the Walk, so a
// damaged saver still yields a partial result. Only a file that cannot be read, or is too large,
// throws.
std::string At(uint64_t offset) { return "at offset " + std::to_string(offset); }

// Expands a stored zlib stream as the player does: it may end without its
// end mark once the input is used up, and may not grow past `limit` bytes.
bool Expand(const uint8_t *data, size_t size, uint64_t limit, Bytes &out) {
  z_stream z;
  memset(&z, 0, sizeof z);
  if (size == 0 || inflateInit(&z) != Z_OK) return false;
  z.next_in = const_cast<Bytef *>(data);
  z.avail_in = static_cast<uInt>(size);
  uint8_t buf[8192];
  int r = Z_OK;
  out.clear();
  while (r == Z_OK && z.avail_in > 0) {
    z.next_out = buf;
    z.avail_out = sizeof buf;
    r = inflate(&z, Z_SYNC_FLUSH);
    out.insert(out.end(), buf, buf + (sizeof buf - z.avail_out));
    // The limit is tested after each chunk, so the output can pass it by at most one 8192-byte
    // buffer before the error code ends the loop.
    if (out.size() > limit) r = Z_MEM_ERROR;
    if (r == Z_BUF_ERROR && z.avail_in == 0) r = Z_OK;
  }
  inflateEnd(&z);
  // Z_OK here means the input ran out before the end mark, which is accepted; a stream that yields
  // no bytes counts as a failure.
  return (r == Z_OK || r == Z_STREAM_END) && !out.empty();
}

// Why a packed DIB of `size` bytes cannot be shown, or "" when it can.
std::string DibProblem(const uint8_t *dib, uint64_t size) {
  // The 40 bytes are the size of BITMAPINFOHEADER, so the copy below stays within the data.
  if (size < 40) return "its picture header is cut short";
  BITMAPINFOHEADER h;
  memcpy(&h, dib, sizeof h);
  uint64_t needed = PackedDibSize(&h);
  if (needed == 0)
    return "its picture header is not one the player shows (" + std::to_string(h.biWidth) + "x" +
           std::to_string(h.biHeight) + ", " + std::to_string(h.biBitCount) + " bits)";
  // Only a shortage is an error here; surplus bytes after the picture pass, and ReadPictureData
  // rejects them for compressed pictures alone.
  if (needed > size) return "its picture is cut short (" + std::to_string(size) + " of " + std::to_string(needed) + " bytes)";
  return "";
}

// The stored (possibly compressed) picture checked and expanded into `out`.
std::string ReadPictureData(const uint8_t *p, size_t size, bool compressed, Bytes &out) {
  if (compressed) {
    if (!Expand(p, size, kMaxExpandedSize, out)) return "its compressed picture does not expand";
    // This has to pass before the header is copied out below, since the expanded data may be
    // shorter than a header.
    std::string why = DibProblem(out.data(), out.size());
    if (!why.empty()) return why;
    BITMAPINFOHEADER h;
    memcpy(&h, out.data(), sizeof h);
    if (out.size() > PackedDibSize(&h)) return "its compressed picture expands past the picture's size";
  } else {
    out.assign(p, p + size);
  }
  return DibProblem(out.data(), out.size());
}

// The APPL payload: objects of both kinds, then the script.
std::string WalkApplet(const uint8_t *p, size_t size, WalkedBlock &b) {
  uint32_t counts[2] = {Get32(b.header.data() + 16), Get32(b.header.data() + 20)};
  bool compressed = Get32(b.header.data() + 8) & BLOCK_COMPRESSED;
  size_t pos = 0;
  for (int kind = 0; kind < 2; kind++)
    for (uint32_t i = 0; i < counts[kind]; i++) {
      // pos never exceeds size, so the subtraction cannot wrap. With size 100 and pos 40, 60 bytes
      // are left: enough for the 32-byte record and at most 28 bytes of data.
      if (size - pos < 32) return "its object records run past the block's end";
      const uint8_t *r = p + pos;
      WalkedBlock::Object o{Get32(r), Get32(r + 8), {}};
      uint32_t stored = Get32(r + 4);
      // The first round takes pictures only, the second wave or MIDI sounds. The number in the
      // message starts again at 1 for each kind.
      if (kind == 0 ? o.type != TAG_PICT : o.type != TAG_WAVE && o.type != TAG_MIDI)
        return std::string("object ") + std::to_string(i + 1) + " has the wrong type for a " + (kind == 0 ? "picture" : "sound");
      if (stored > size - pos - 32) return "object " + std::to_string(i + 1) + " runs past the block's end";
      if (kind == 0) {
        // Each picture is expanded on its own, so the size limit holds per picture and not for the
        // applet as a whole.
        std::string why = ReadPictureData(r + 32, stored, compressed, o.data);
        if (!why.empty()) return "picture object " + std::to_string(o.number) + ": " + why;
        b.pictures.push_back(std::move(o));
      } else {
        // Sounds are copied as stored, even when the block's compressed flag is set.
        o.data.assign(r + 32, r + 32 + stored);
        b.sounds.push_back(std::move(o));
      }
      pos += 32 + stored;
    }
  // The script has no length field: it is whatever follows the last object, and may be empty.
  b.script.assign(p + pos, p + size);
  return "";
}

// Checks one block of the chain the way its loader reads it; "" when fine.
std::string WalkBlock(const Bytes &f, WalkedBlock &b) {
  uint32_t headerSize = b.tag == TAG_IMAG ? kImageHeaderSize : b.tag == TAG_TEXT ? kTextHeaderSize
                        : b.tag == TAG_APPL ? kAppletHeaderSize : b.tag == TAG_SOND ? kSoundHeaderSize : 0;
  // Blocks of other tags, the end block among them, pass unchecked; the caller still records them.
  if (headerSize == 0) return "";
  if (b.length < headerSize) return "is shorter than its header";
  // The caller has already made sure that the block's full length, which counts its header, lies
  // within the file.
  const uint8_t *p = f.data() + b.offset;
  b.header.assign(p, p + headerSize);
  b.payload.assign(p + headerSize, p + b.length);
  // Header and payload are filled before this test, so a block that fails it is still recorded
  // with its contents.
  if (!(Get32(p + 8) & BLOCK_HAS_PAYLOAD)) return "has flags bit 0 (payload present) clear";
  if (b.tag == TAG_IMAG) {
    std::string why = ReadPictureData(b.payload.data(), b.payload.size(), Get32(p + 8) & BLOCK_COMPRESSED, b.picture);
    return why;
  }
  if (b.tag == TAG_APPL) return WalkApplet(b.payload.data(), b.payload.size(), b);
  return "";
}


// The header and its preview; false (with w.error) when the player refuses them.
bool WalkHeader(const Bytes &f, Walk &w) {
  const uint8_t *t = f.data() + f.size() - kTrailerSize;
  // The lower bound leaves room for a full header and trailer, and the upper one keeps the
  // subtraction below from wrapping.
  if (w.showOffset < kHeadHeaderSize + kTrailerSize || w.showOffset > f.size()) {
    w.error = "the trailer's show offset (" + std::to_string(w.showOffset) + ") points outside the file";
    return false;
  }
  // The offset counts back from the end of the show: with 100000 bytes and an offset of 30000, the
  // show starts at 70000.
  w.showStart = f.size() - w.showOffset;
  const uint8_t *h = f.data() + w.showStart;
  if (Get32(h) != TAG_HEAD) {
    w.error = "no header block (HEAD) " + At(w.showStart);
    return false;
  }
  w.headHeader.assign(h, h + kHeadHeaderSize);
  WalkedBlock head;
  head.offset = w.showStart;
  head.tag = TAG_HEAD;
  head.length = Get32(h + 4);
  head.header = w.headHeader;
  // Recorded before the checksum is tested, so a header that fails it can still be looked at.
  w.blocks.push_back(head);
  // The checksum covers the fixed header only, not the preview behind it.
  if (crc32(0, h, kHeadHeaderSize) != (Get32(t + 16) ^ kHeaderCrcMask)) {
    w.error = "the header checksum does not match";
    return false;
  }
  w.headerOk = true;
  if (head.length < kHeadHeaderSize) {
    w.error = "the header block's length (" + std::to_string(head.length) + ") is shorter than its header";
    return false;
  }
  if (Get16(h + 40) != 1) return true;
  uint64_t room = head.length >= kHeadHeaderSize ? head.length - kHeadHeaderSize : 0;
  uint64_t avail = f.size() - w.showStart - kHeadHeaderSize;
  const uint8_t *dib = h + kHeadHeaderSize;
  // The preview must fit both the header block's stated length and the bytes really left in the
  // file, hence the smaller of the two.
  std::string why = !(Get32(h + 8) & BLOCK_HAS_PAYLOAD) ? "a preview is announced but flags bit 0 is clear"
                    : DibProblem(dib, std::min(room, avail));
  if (!why.empty()) {
    w.headerOk = false;
    w.error = "the preview picture is damaged: " + why;
    return false;
  }
  BITMAPINFOHEADER info;
  memcpy(&info, dib, sizeof info);
  // Copies just the size the picture's own header calls for; further bytes in the block are left
  // out.
  w.preview.assign(dib, dib + PackedDibSize(&info));
  return true;
}

// An XTND block as the player reads it: its records go to the next block
// (`next`) or the header; a block the player passes over is noted in
// w.ignored instead.
void WalkExtension(const Bytes &f, const WalkedBlock &b, Walk &w, Bytes &next) {
  WORD scope = 0;
  HGLOBAL records = ExtensionFromBlock(f.data() + b.offset, b.length, &scope);
  if (!records) {
    w.ignored.push_back("the XTND block " + At(b.offset) + " is damaged or of a newer version; the player passes over it");
    return;
  }
  const auto *p = static_cast<const uint8_t *>(GlobalLock(records));
  Bytes &target = scope == EXTENSION_SCOPE_SHOW ? w.blocks[0].extension : next;
  target.assign(p, p + GlobalSize(records));
  GlobalUnlock(records);
  GlobalFree(records);
}

}  // namespace

Walk WalkSaver(const fs::path &path) {
  Walk w;
  Bytes f;
  {
    std::error_code ec;
    uintmax_t size = fs::file_size(path, ec);
    if (ec) throw Failure(path.string(), 0, "cannot read the file: " + ec.message());
    if (size > 0x7FFFFFFF) throw Failure(path.string(), 0, "file larger than 2 GiB");
    std::ifstream in(path, std::ios::binary);
    f.resize(static_cast<size_t>(size));
    if (!in.read(reinterpret_cast<char *>(f.data()), static_cast<std::streamsize>(size)))
      throw Failure(path.string(), 0, "cannot read the file");
  }
  w.fileSize = f.size();
  MEMORYSOURCE source = {f.data(), f.size()};
  int isSigned = 0;
  uint64_t end = FindShowEnd(ReadMemoryAt, &source, f.size(), &isSigned);
  if (end == 0) {
    w.isSigned = BareCertificateTable(f) != 0;  // a bare player may be signed
    w.error = "no trailer: the file does not end in a show";
    return w;
  }
  w.isSigned = isSigned != 0;
  f.resize(static_cast<size_t>(end));  // a signed file's show ends before its certificate table
  source.size = f.size();
  w.trailer = true;
  const uint8_t *t = f.data() + f.size() - kTrailerSize;
  w.showOffset = Get32(t + 12) ^ kShowOffsetMask;
  if (f.size() < kHeadHeaderSize + kTrailerSize) {
    w.error = "file too short for a show";
    return w;
  }
  if (w.showOffset >= kHeadHeaderSize + kTrailerSize && w.showOffset <= f.size()) {
    Bytes image(f.begin(), f.end() - static_cast<std::ptrdiff_t>(w.showOffset));
    PESIGNING pe;
    if (ReadSelfCheckFields(ReadMemoryAt, &source, f.size(), w.isSigned, &pe))
      ClearSigningFields(&pe, 0, image.data(), image.size());
    w.imageCheckOk = ComputeImageCheck(image.data(), image.size()) == (Get32(t + 20) ^ kImageCheckMask);
  }
  if (!WalkHeader(f, w)) return w;
  uint64_t pos = w.showStart + w.blocks[0].length;
  Bytes nextExtension;
  for (;;) {
    if (pos + 8 > f.size()) {
      w.error = "the block chain runs past the end of the file " + At(pos);
      return w;
    }
    WalkedBlock b;
    b.offset = pos;
    b.tag = Get32(f.data() + pos);
    b.length = Get32(f.data() + pos + 4);
    if (b.length == 0) break;
    if (pos + b.length > f.size()) {
      w.error = "the " + RecordName(b.tag) + " block " + At(pos) + " runs past the end of the file";
      return w;
    }
    if (b.tag == TAG_XTND) {
      WalkExtension(f, b, w, nextExtension);
      pos += b.length;
      continue;
    }
    std::string why = WalkBlock(f, b);
    if (b.tag == TAG_IMAG || b.tag == TAG_TEXT || b.tag == TAG_APPL || b.tag == TAG_SOND) b.extension.swap(nextExtension);
    if (b.tag == TAG_ENDB) b.header.assign(f.data() + pos, f.data() + pos + std::min<uint32_t>(b.length, kTrailerSize));
    w.blocks.push_back(std::move(b));
    if (!why.empty()) {
      w.error = "a damaged " + RecordName(w.blocks.back().tag) + " block " + At(pos) + ": it " + why;
      return w;
    }
    if (w.blocks.back().tag == TAG_ENDB) break;
    pos += w.blocks.back().length;
  }
  if (!w.imageCheckOk) w.error = "the player image self-check failed (the image in front of the show was changed)";
  return w;
}

}  // namespace kvamake
