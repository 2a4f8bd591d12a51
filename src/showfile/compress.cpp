// Compressed payloads: UncompressData expands a zlib stream into a movable
// memory block, CompressData/CompressBytes make such streams for the writer.
#include "showfile/compress.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "showfile/format.h"
#include "showfile/wholebuffer.h"

namespace {

constexpr DWORD kWindowSize = 8192;        // one inflate/deflate step's output
constexpr size_t kFirstCapacity = 65536;   // first result block of plain data

// The growing result of an expansion: a movable block of 'capacity' bytes
// of which 'total' are filled, never more than 'limit'.
struct EXPANSION {
  HGLOBAL memory;
  size_t capacity;
  size_t total;
  uint64_t limit;
};

// Makes room for 'more' bytes: the first time (or for a picture once its
// header is known) exactly what is needed, else doubling. 1 or 0. The room
// is not cleared: every byte of it is written before the result is cut to
// its exact size, so the caller still gets no byte it did not expand.
int GrowExpansion(EXPANSION *out, size_t more, size_t wanted) {
  size_t need = out->total + more;
  if (need <= out->capacity) return 1;
  size_t capacity = wanted >= need ? wanted : (out->capacity * 2 > need ? out->capacity * 2 : need);
  if (capacity > out->limit) capacity = size_t(out->limit);
  if (capacity < need) return 0;
  HGLOBAL grown = out->memory ? GlobalReAlloc(out->memory, capacity, GMEM_MOVEABLE)
                              : GlobalAlloc(GMEM_MOVEABLE, capacity);
  if (!grown) return 0;
  out->memory = grown;
  out->capacity = capacity;
  return 1;
}

// Appends one step's output. For a picture the first 40 bytes fix the limit
// (and the block is sized for the whole picture at once). 1 or 0.
int AppendExpansion(EXPANSION *out, const BYTE *bytes, size_t n, int kind, const BYTE *headerSoFar) {
  size_t wanted = out->total == 0 ? (kind == EXPAND_PICTURE ? 0 : kFirstCapacity) : 0;
  if (kind == EXPAND_PICTURE && out->total < sizeof(BITMAPINFOHEADER) &&
      out->total + n >= sizeof(BITMAPINFOHEADER)) {
    BITMAPINFOHEADER header;
    std::memcpy(&header, headerSoFar, out->total);
    std::memcpy(reinterpret_cast<BYTE *>(&header) + out->total, bytes, sizeof header - out->total);
    uint64_t needed = PackedDibSize(&header);
    if (needed == 0) return 0;
    out->limit = needed;
    wanted = size_t(needed);
  }
  if (out->total + n > out->limit) return 0;
  if (!GrowExpansion(out, n, wanted)) return 0;
  BYTE *p = static_cast<BYTE *>(GlobalLock(out->memory));
  if (!p) return 0;
  std::memcpy(p + out->total, bytes, n);
  GlobalUnlock(out->memory);
  out->total += n;
  return 1;
}

// Sizes the result exactly; 0 when it cannot be (the caller frees it).
int FinishExpansion(EXPANSION *out) {
  if (out->total == 0) return 0;
  if (out->capacity == out->total) return 1;
  HGLOBAL exact = GlobalReAlloc(out->memory, out->total, GMEM_MOVEABLE);
  if (!exact) return 0;
  out->memory = exact;
  out->capacity = out->total;
  return 1;
}

// Expands the rest of a picture stream straight into its result block,
// which already has the picture's exact size; a stream that holds more than
// that fails. The same outcomes as further 8192-byte steps, without the
// per-step copies. 1 or 0.
int InflateRest(z_stream *stream, const BYTE *data, DWORD size, EXPANSION *out) {
  BYTE *p = static_cast<BYTE *>(GlobalLock(out->memory));
  if (!p) return 0;
  stream->next_in = const_cast<Bytef *>(data) + stream->total_in;
  stream->avail_in = uInt(size - stream->total_in);
  stream->next_out = p + out->total;
  stream->avail_out = uInt(out->capacity - out->total);
  int result = inflate(stream, Z_PARTIAL_FLUSH);
  out->total = out->capacity - stream->avail_out;
  GlobalUnlock(out->memory);
  if (result == Z_STREAM_END) return 1;
  if (result != Z_OK && result != Z_BUF_ERROR) return 0;
  if (stream->avail_in == 0) return 1;  // all input used without an end mark
  BYTE probe;                           // the picture is full: nothing may follow
  stream->next_out = &probe;
  stream->avail_out = 1;
  result = inflate(stream, Z_PARTIAL_FLUSH);
  if (stream->avail_out == 0) return 0;
  return result == Z_STREAM_END || (result == Z_OK && stream->avail_in == 0);
}

// Appends 'n' bytes to a C-heap result of '*capacity' bytes, doubling it
// when full. 1, or 0 (the caller frees *result).
int AppendHeap(BYTE **result, size_t *capacity, size_t *total, const BYTE *bytes, size_t n) {
  if (*total + n > *capacity) {
    size_t capacity2 = *capacity ? *capacity * 2 : kFirstCapacity;
    while (capacity2 < *total + n) capacity2 *= 2;
    BYTE *grown = static_cast<BYTE *>(std::realloc(*result, capacity2));
    if (!grown) return 0;
    *result = grown;
    *capacity = capacity2;
  }
  std::memcpy(*result + *total, bytes, n);
  *total += n;
  return 1;
}

}  // namespace

namespace {

// Expands in 8192-byte steps with partial flushes until the end-of-stream
// mark or until the whole input is consumed; any other inflate result, too
// much output or a memory failure frees the result and yields 0. Once a
// picture's header has arrived its block has the final size and the rest
// is expanded into it at once.
HGLOBAL InflateStreaming(const BYTE *data, DWORD *size, int kind) {
  z_stream stream;
  std::memset(&stream, 0, sizeof stream);
  if (inflateInit(&stream) != Z_OK) return nullptr;
  EXPANSION out = {nullptr, 0, 0, kMaxExpandedSize};
  BYTE window[kWindowSize];
  BYTE header[sizeof(BITMAPINFOHEADER)];  // the picture header's first bytes
  int ok = 1;
  uLong consumed = 0;
  while (stream.total_in != *size) {
    stream.next_in = const_cast<Bytef *>(data) + consumed;
    stream.avail_in = uInt(*size - consumed);
    stream.next_out = window;
    stream.avail_out = kWindowSize;
    int result = inflate(&stream, Z_PARTIAL_FLUSH);
    size_t n = kWindowSize - stream.avail_out;
    if (n > 0) {
      size_t had = out.total;
      if (!AppendExpansion(&out, window, n, kind, header)) {
        ok = 0;
        break;
      }
      if (had < sizeof header) std::memcpy(header + had, window, std::min(n, sizeof header - had));
    }
    if (result == Z_STREAM_END) break;
    if (result != Z_OK) {
      ok = 0;
      break;
    }
    if (kind == EXPAND_PICTURE && out.total >= sizeof header && out.total < out.capacity) {
      ok = InflateRest(&stream, data, *size, &out);
      break;
    }
    consumed = stream.total_in;
  }
  if (inflateEnd(&stream) != Z_OK) ok = 0;
  if (ok) ok = FinishExpansion(&out);
  if (!ok) {
    if (out.memory) GlobalFree(out.memory);
    return nullptr;
  }
  *size = DWORD(out.total);
  return out.memory;
}

}  // namespace

HGLOBAL UncompressData(const BYTE *data, DWORD *size, int kind) {
  if (!data || !size) return nullptr;
  int streaming = kind & EXPAND_STREAMING;
  kind &= ~EXPAND_STREAMING;
  if (kind == EXPAND_PICTURE && !streaming) {
    HGLOBAL whole;
    int outcome = ExpandWholePicture(data, *size, &whole);
    if (outcome == WHOLE_EXPANDED) *size = DWORD(GlobalSize(whole));
    if (outcome != WHOLE_DECLINED) return whole;
  }
  return InflateStreaming(data, size, kind);
}

// COMPRESS_BEST and COMPRESS_FAST go to the whole-buffer deflater where there is one. zlib
// deflates in 8192-byte steps, then finishes the stream; the result grows
// geometrically on the C heap.
BYTE *CompressBytes(const BYTE *bytes, DWORD *size, int level) {
  if (!bytes || !size) return nullptr;
  if (level == COMPRESS_BEST || level == COMPRESS_FAST) {
    size_t packed = 0;
    if (BYTE *whole = CompressWhole(bytes, *size, level == COMPRESS_BEST ? 12 : 4, &packed)) {
      *size = DWORD(packed);
      return whole;
    }
    level = level == COMPRESS_BEST ? Z_BEST_COMPRESSION : 6;
  }
  z_stream stream;
  std::memset(&stream, 0, sizeof stream);
  if (deflateInit(&stream, level) != Z_OK) return nullptr;
  BYTE window[kWindowSize];
  BYTE *result = nullptr;
  size_t capacity = 0, total = 0;
  int ok = 1;
  int flush = Z_NO_FLUSH;
  for (;;) {
    if (stream.total_in == *size) flush = Z_FINISH;
    stream.next_in = const_cast<Bytef *>(bytes) + stream.total_in;
    stream.avail_in = uInt(*size - stream.total_in);
    stream.next_out = window;
    stream.avail_out = kWindowSize;
    int rc = deflate(&stream, flush);
    size_t n = kWindowSize - stream.avail_out;
    if (n > 0 && !AppendHeap(&result, &capacity, &total, window, n)) ok = 0;
    if (!ok || rc == Z_STREAM_END) break;
    if (rc != Z_OK) {
      ok = 0;
      break;
    }
  }
  if (deflateEnd(&stream) != Z_OK) ok = 0;
  if (!ok) {
    std::free(result);
    return nullptr;
  }
  *size = DWORD(total);
  return result;
}

// Locks the source block for the length of the compression.
BYTE *CompressData(HGLOBAL memory, DWORD *size, int level) {
  if (!size || *size > GlobalSize(memory)) return nullptr;
  const BYTE *bytes = static_cast<const BYTE *>(GlobalLock(memory));
  if (!bytes) return nullptr;
  BYTE *result = CompressBytes(bytes, size, level);
  GlobalUnlock(memory);
  return result;
}
