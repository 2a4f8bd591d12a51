// The whole-buffer inflater and deflater over libdeflate; without libdeflate
// (the Windows target) it declines every stream and compresses nothing.
#include "showfile/wholebuffer.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "showfile/format.h"

#if KVA_HAVE_LIBDEFLATE
#include <libdeflate.h>

namespace {

// The first 40 expanded bytes of the stream, through zlib (the whole-buffer
// inflater cannot stop early). 1 when all 40 came out.
int PeekPictureHeader(const BYTE *data, DWORD size, BITMAPINFOHEADER *header) {
  z_stream stream;
  std::memset(&stream, 0, sizeof stream);
  if (inflateInit(&stream) != Z_OK) return 0;
  stream.next_in = const_cast<Bytef *>(data);
  stream.avail_in = size;
  stream.next_out = reinterpret_cast<Bytef *>(header);
  stream.avail_out = sizeof *header;
  int result = inflate(&stream, Z_SYNC_FLUSH);
  int ok = (result == Z_OK || result == Z_STREAM_END) && stream.avail_out == 0;
  inflateEnd(&stream);
  return ok;
}

}  // namespace

int ExpandWholePicture(const BYTE *data, DWORD size, HGLOBAL *result) {
  *result = nullptr;
  // The window size is the high half of the first byte: 7 means 32 KiB, the
  // most distance deflate has. Smaller declared windows go by streaming,
  // which holds a stream to what it declares.
  BITMAPINFOHEADER header;
  if (size < 2 || (data[0] >> 4) != 7 || !PeekPictureHeader(data, size, &header)) return WHOLE_DECLINED;
  uint64_t needed = PackedDibSize(&header);
  if (needed == 0) return WHOLE_DECLINED;
  libdeflate_decompressor *inflater = libdeflate_alloc_decompressor();
  if (!inflater) return WHOLE_DECLINED;
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size_t(needed));  // every byte is written below
  BYTE *p = memory ? static_cast<BYTE *>(GlobalLock(memory)) : nullptr;
  int outcome = WHOLE_FAILED;
  if (p) {
    size_t in = 0, out = 0;
    libdeflate_result r = libdeflate_zlib_decompress_ex(inflater, data, size, p, size_t(needed), &in, &out);
    outcome = r == LIBDEFLATE_SUCCESS && out == needed ? WHOLE_EXPANDED : WHOLE_DECLINED;
    GlobalUnlock(memory);
  }
  libdeflate_free_decompressor(inflater);
  if (outcome == WHOLE_EXPANDED) *result = memory;
  else if (memory) GlobalFree(memory);
  return outcome;
}

BYTE *CompressWhole(const BYTE *bytes, size_t size, int level, size_t *compressed) {
  libdeflate_compressor *deflater = libdeflate_alloc_compressor(level);
  if (!deflater) return nullptr;
  size_t bound = libdeflate_zlib_compress_bound(deflater, size);
  BYTE *out = static_cast<BYTE *>(std::malloc(bound ? bound : 1));
  size_t n = out ? libdeflate_zlib_compress(deflater, bytes, size, out, bound) : 0;
  libdeflate_free_compressor(deflater);
  if (n == 0) {
    std::free(out);
    return nullptr;
  }
  BYTE *exact = static_cast<BYTE *>(std::realloc(out, n));
  *compressed = n;
  return exact ? exact : out;
}

#else

int ExpandWholePicture(const BYTE *, DWORD, HGLOBAL *result) {
  *result = nullptr;
  return WHOLE_DECLINED;
}

BYTE *CompressWhole(const BYTE *, size_t, int, size_t *) { return nullptr; }

#endif
