// Photographs stored as JPEG: the choice, libjpeg's encoder at full chroma
// resolution, and the classic reader's stand-in picture.
#include "store_jpeg.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <unordered_set>

#include <jpeglib.h>

#include "extension.h"
#include "import.h"
#include "showfile/extension.h"

namespace kvamake {

namespace {

// The packed DIB's header fields that matter here.
struct DibShape {
  int width = 0, height = 0, bits = 0;
  size_t rows = 0;    // offset of the pixel rows
  size_t stride = 0;  // bytes per row
};

DibShape ShapeOf(const Bytes &dib) {
  DibShape s;
  if (dib.size() < 40) return s;
  int32_t w, h;
  uint16_t bits;
  std::memcpy(&w, dib.data() + 4, 4);
  std::memcpy(&h, dib.data() + 8, 4);
  std::memcpy(&bits, dib.data() + 14, 2);
  s.width = w;
  s.height = h;
  s.bits = bits;
  s.rows = 40 + (bits <= 8 ? (size_t(4) << bits) : 0);
  s.stride = ((size_t(w) * bits + 31) / 32) * 4;
  if (w < 1 || h < 1 || dib.size() < s.rows + s.stride * size_t(h)) s = DibShape{};
  return s;
}

// The top-down row y of a 24-bit DIB (stored bottom-up, BGR).
const uint8_t *Row(const Bytes &dib, const DibShape &s, int y) {
  return dib.data() + s.rows + size_t(s.height - 1 - y) * s.stride;
}

struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf escape;
};

void LeaveEncoder(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError *>(info->err)->escape, 1); }

// Encodes the rows into a stream in memory; false when libjpeg fails (no
// memory). The only longjmp target is here, with nothing of C++ to unwind.
bool EncodeRows(const Bytes &dib, const DibShape &s, int quality, unsigned char **out, unsigned long *size) {
  jpeg_compress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = LeaveEncoder;
  std::vector<uint8_t> rgb(size_t(s.width) * 3);
  if (setjmp(error.escape)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, out, size);
  info.image_width = JDIMENSION(s.width);
  info.image_height = JDIMENSION(s.height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  for (int c = 0; c < info.num_components; c++) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
  info.optimize_coding = TRUE;
  jpeg_start_compress(&info, TRUE);
  for (int y = 0; y < s.height; y++) {
    const uint8_t *from = Row(dib, s, y);
    for (int x = 0; x < s.width; x++) {
      rgb[size_t(x) * 3] = from[x * 3 + 2];
      rgb[size_t(x) * 3 + 1] = from[x * 3 + 1];
      rgb[size_t(x) * 3 + 2] = from[x * 3];
    }
    JSAMPROW row = rgb.data();
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

// The first bytes of a file (fewer when it is shorter).
Bytes FileStart(const fs::path &file) {
  Bytes start(32);
  std::ifstream in(file, std::ios::binary);
  in.read(reinterpret_cast<char *>(start.data()), std::streamsize(start.size()));
  start.resize(in ? start.size() : size_t(std::max<std::streamsize>(in.gcount(), 0)));
  return start;
}

// Room for the stream in the block's XTND records, beside the other records.
constexpr size_t kLargestJpegRecord = kMaxExtensionSize - 4096;

}  // namespace

Bytes EncodeJpeg(const Bytes &dib, int quality) {
  DibShape s = ShapeOf(dib);
  if (s.bits != 24) return {};
  unsigned char *stream = nullptr;
  unsigned long size = 0;
  Bytes out;
  if (EncodeRows(dib, s, quality, &stream, &size)) out.assign(stream, stream + size);
  std::free(stream);
  return out;
}

Bytes JpegStandIn(const Bytes &dib) {
  DibShape s = ShapeOf(dib);
  uint64_t sum[3] = {0, 0, 0};
  for (int y = 0; y < s.height && s.bits == 24; y++) {
    const uint8_t *row = Row(dib, s, y);
    for (int x = 0; x < s.width; x++)
      for (int c = 0; c < 3; c++) sum[c] += row[x * 3 + c];
  }
  const uint64_t pixels = std::max<uint64_t>(uint64_t(s.width) * uint64_t(s.height), 1);
  const size_t stride = ((size_t(s.width) + 31) / 32) * 4;
  Bytes out(40 + 8 + stride * size_t(s.height), 0);
  const int32_t header[] = {40, s.width, s.height};
  std::memcpy(out.data(), header, sizeof header);
  const uint16_t planes[] = {1, 1};
  std::memcpy(out.data() + 12, planes, sizeof planes);
  for (int entry = 0; entry < 2; entry++)
    for (int c = 0; c < 3; c++) out[40 + size_t(entry) * 4 + size_t(c)] = uint8_t((sum[c] + pixels / 2) / pixels);
  return out;
}

bool IsPhotographFormat(const Bytes &fileStart) {
  std::string name = PictureFormatName(fileStart);
  if (name == "JPEG" || name == "HEIC" || name == "AVIF") return true;
  return name == "WEBP" && fileStart.size() >= 16 && std::memcmp(fileStart.data() + 12, "VP8 ", 4) == 0;
}

bool HasManyColours(const Bytes &dib) {
  DibShape s = ShapeOf(dib);
  if (s.bits != 24) return false;
  std::unordered_set<uint32_t> seen;
  for (int y = 0; y < s.height; y++) {
    const uint8_t *row = Row(dib, s, y);
    for (int x = 0; x < s.width; x++) {
      seen.insert(uint32_t(row[x * 3]) | uint32_t(row[x * 3 + 1]) << 8 | uint32_t(row[x * 3 + 2]) << 16);
      if (seen.size() > 256) return true;
    }
  }
  return false;
}

Bytes StoredPicture(const PictureEntry &p, const Manifest &m, Bytes dib, Bytes &records) {
  bool jpeg = p.store == kStoreJpeg ||
              (p.store == kStoreAuto && !m.classic && p.colours == 24 && IsPhotographFormat(FileStart(p.file)) &&
               HasManyColours(dib));
  if (!jpeg) return dib;
  Bytes stream = EncodeJpeg(dib, p.quality > 0 ? p.quality : m.quality);
  if (stream.empty()) throw Failure(p.fileAt.file, p.fileAt.line, "the picture could not be stored as JPEG");
  if (stream.size() > kLargestJpegRecord) return dib;
  AddExtensionRecord(records, EXT_JPEG, stream.data(), stream.size());
  return JpegStandIn(dib);
}

}  // namespace kvamake
