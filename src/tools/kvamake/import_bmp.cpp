// BMP reader: BITMAPINFOHEADER files (and the later V4/V5 headers) at 1, 4,
// 8, 16, 24 and 32 bits, BI_RGB or BI_BITFIELDS, bottom-up or top-down.
// Every offset is checked against the file before it is read.
#include <cstring>
#include <functional>

#include "import.h"

namespace kvamake {

namespace {

constexpr uint32_t kBiRgb = 0, kBiBitfields = 3;

// One colour channel taken out of a pixel word by its mask, scaled to 8 bits.
struct Channel {
  uint32_t mask = 0;
  int shift = 0, bits = 0;
};

Channel MakeChannel(uint32_t mask) {
  Channel c{mask, 0, 0};
  if (!mask) return c;
  while (!((mask >> c.shift) & 1)) c.shift++;
  while (c.shift + c.bits < 32 && ((mask >> (c.shift + c.bits)) & 1)) c.bits++;
  return c;
}

uint8_t Extract(const Channel &c, uint32_t v) {
  if (!c.mask) return 0;
  uint32_t x = (v & c.mask) >> c.shift;
  uint32_t max = c.bits >= 32 ? 0xFFFFFFFFu : (1u << c.bits) - 1;
  return static_cast<uint8_t>((static_cast<uint64_t>(x) * 255 + max / 2) / max);
}

bool Contiguous(uint32_t mask) {
  if (!mask) return true;
  while (!(mask & 1)) mask >>= 1;
  return (mask & (mask + 1)) == 0;
}

// The fields of the file and info headers that the reader uses.
struct BmpHeader {
  uint32_t bitsOffset, headerSize, bits, compression, clrUsed;
  int64_t width, height;
  bool topDown;
};

using Fail = std::function<Failure(const std::string &)>;

BmpHeader ReadHeader(const Bytes &file, const Fail &fail, const Origin &at) {
  if (file.size() < 14 + 40) throw fail("file too short");
  const uint8_t *p = file.data(), *h = p + 14;
  BmpHeader b;
  b.bitsOffset = Get32(p + 10);
  b.headerSize = Get32(h);
  if (b.headerSize != 40 && b.headerSize != 52 && b.headerSize != 56 && b.headerSize != 108 && b.headerSize != 124)
    throw fail("unsupported header size " + std::to_string(b.headerSize));
  if (14ull + b.headerSize > file.size()) throw fail("header runs past the end");
  auto height = static_cast<int32_t>(Get32(h + 8));
  b.bits = Get16(h + 14);
  b.compression = Get32(h + 16);
  b.clrUsed = Get32(h + 32);
  if (Get16(h + 12) != 1) throw fail("planes must be 1");
  if (b.bits != 1 && b.bits != 4 && b.bits != 8 && b.bits != 16 && b.bits != 24 && b.bits != 32)
    throw fail("unsupported bit count " + std::to_string(b.bits));
  if (b.compression != kBiRgb && !(b.compression == kBiBitfields && (b.bits == 16 || b.bits == 32)))
    throw fail("unsupported compression " + std::to_string(b.compression));
  if (height == INT32_MIN) throw fail("bad height");
  b.topDown = height < 0;
  b.width = static_cast<int32_t>(Get32(h + 4));
  b.height = b.topDown ? -static_cast<int64_t>(height) : height;
  CheckPictureSize(b.width, b.height, at);
  return b;
}

// The red, green, blue and alpha masks of a 16- or 32-bit picture; moves
// `tableAt` past masks that follow a 40-byte header.
void ReadMasks(const Bytes &file, const BmpHeader &b, const Fail &fail, size_t &tableAt, uint32_t masks[4]) {
  if (b.compression == kBiBitfields) {
    size_t maskAt = b.headerSize >= 52 ? 14 + 40 : tableAt;
    if (b.headerSize == 40) tableAt += 12;
    if (maskAt + 12 > file.size()) throw fail("colour masks run past the end");
    for (int i = 0; i < 3; i++) masks[i] = Get32(file.data() + maskAt + 4 * i);
    if (b.headerSize >= 56) masks[3] = Get32(file.data() + 14 + 52);
    for (int i = 0; i < 4; i++)
      if (!Contiguous(masks[i])) throw fail("colour mask is not contiguous");
  } else if (b.bits == 16) {
    masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  } else if (b.bits >= 24) {
    masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;  // BI_RGB 32: the top byte is unused
  }
}

// The colour table (up to 8 bits) as RGBA entries.
Bytes ReadPalette(const Bytes &file, const BmpHeader &b, const Fail &fail, size_t tableAt) {
  Bytes palette;
  if (b.bits > 8) return palette;
  uint64_t entries = b.clrUsed ? b.clrUsed : (1u << b.bits);
  if (entries > (1u << b.bits)) throw fail("colour table larger than the bit count allows");
  if (tableAt + 4 * entries > file.size()) throw fail("colour table runs past the end");
  for (uint64_t i = 0; i < entries; i++) {
    const uint8_t *e = file.data() + tableAt + 4 * i;
    palette.insert(palette.end(), {e[2], e[1], e[0], 255});
  }
  return palette;
}

// One row of indices (up to 8 bits) or channel-masked pixels into `out`.
void DecodeRow(const uint8_t *row, int64_t y, const BmpHeader &b, const Channel ch[4], Rgba &out) {
  const int64_t w = b.width;
  const size_t count = out.palette.size() / 4;
  for (int64_t x = 0; x < w; x++) {
    uint8_t *dst = &out.pixels[static_cast<size_t>((y * w + x) * 4)];
    if (b.bits <= 8) {
      unsigned v = b.bits == 8 ? row[x] : b.bits == 4 ? (row[x / 2] >> (x % 2 ? 0 : 4)) & 15 : (row[x / 8] >> (7 - x % 8)) & 1;
      if (v >= count) v = 0;  // an index past the table: take entry 0
      out.indices[static_cast<size_t>(y * w + x)] = static_cast<uint8_t>(v);
      memcpy(dst, &out.palette[4 * v], 4);
      continue;
    }
    uint32_t v = b.bits == 16 ? Get16(row + 2 * x)
                 : b.bits == 24 ? (row[3 * x] | row[3 * x + 1] << 8 | row[3 * x + 2] << 16)
                                : Get32(row + 4 * x);
    for (int k = 0; k < 3; k++) dst[k] = Extract(ch[k], v);
    dst[3] = ch[3].mask ? Extract(ch[3], v) : 255;
  }
}

}  // namespace

Rgba DecodeBmp(const Bytes &file, const Origin &at) {
  Fail fail = [&](const std::string &what) { return Failure(at.file, at.line, "bad BMP: " + what); };
  BmpHeader b = ReadHeader(file, fail, at);
  size_t tableAt = 14 + b.headerSize;
  uint32_t masks[4] = {0, 0, 0, 0};
  ReadMasks(file, b, fail, tableAt, masks);
  Rgba out;
  out.width = static_cast<int>(b.width);
  out.height = static_cast<int>(b.height);
  out.palette = ReadPalette(file, b, fail, tableAt);
  uint64_t stride = ((static_cast<uint64_t>(b.bits) * b.width + 31) / 32) * 4;
  if (b.bitsOffset > file.size() || stride * b.height > file.size() - b.bitsOffset)
    throw fail("pixel rows run past the end");
  const Channel ch[4] = {MakeChannel(masks[0]), MakeChannel(masks[1]), MakeChannel(masks[2]), MakeChannel(masks[3])};
  out.pixels.resize(static_cast<size_t>(b.width * b.height * 4));
  if (b.bits <= 8) out.indices.resize(static_cast<size_t>(b.width * b.height));
  for (int64_t y = 0; y < b.height; y++)
    DecodeRow(file.data() + b.bitsOffset + stride * static_cast<uint64_t>(b.topDown ? y : b.height - 1 - y), y, b, ch, out);
  return out;
}

}  // namespace kvamake
