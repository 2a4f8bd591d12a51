// Writes the seed corpus of fuzz_dib into the directory given as argument:
// parameter bytes followed by small packed DIBs at 1, 4, 8 and 24 bits, and
// a few damaged ones (short rows, odd depths, lying headers).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/dib.h"
#include "imaging/palette.h"

namespace {

// The parameter bytes that the harness reads before the picture.
constexpr size_t kParameterBytes = 80;

// A packed DIB with a gradient and a grey or cube colour table.
std::vector<BYTE> Picture(LONG width, LONG height, UINT bits) {
  BYTE palette[kPaletteTableSize];
  GetDefaultPalette(palette, nullptr, bits == 1 ? 0 : kDefaultPaletteType);
  HGLOBAL dib = CreateDib(width, height, palette, bits);
  BYTE *p = static_cast<BYTE *>(GlobalLock(dib));
  for (LONG y = 0; y < height; ++y)
    for (LONG x = 0; x < width; ++x) {
      LONG colour = LONG((x * 40) | (y * 30) << 8 | ((x + y) * 20 & 0xff) << 16);
      PutDibPixel(p, x, y, bits == 24 ? colour : x + 3 * y);
    }
  std::vector<BYTE> bytes(p, p + GlobalSize(dib));
  GlobalUnlock(dib);
  GlobalFree(dib);
  return bytes;
}

void Patch(std::vector<BYTE> &dib, size_t offset, DWORD value, size_t width) {
  std::memcpy(dib.data() + offset, &value, width);
}

int Write(const std::string &dir, const char *name, const std::vector<BYTE> &dib, BYTE fill) {
  std::vector<BYTE> seed(kParameterBytes);
  for (size_t i = 0; i < seed.size(); ++i) seed[i] = BYTE(fill + i * 7);
  seed.insert(seed.end(), dib.begin(), dib.end());
  FILE *f = std::fopen((dir + "/" + name).c_str(), "wb");
  int ok = f && std::fwrite(seed.data(), 1, seed.size(), f) == seed.size();
  if (f) ok &= std::fclose(f) == 0;
  if (!ok) std::fprintf(stderr, "make_seeds_dib: cannot write %s\n", name);
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds_dib DIRECTORY\n");
    return 2;
  }
  std::string dir = argv[1];
  int ok = 1;
  ok &= Write(dir, "bits1.dib", Picture(13, 5, 1), 1);
  ok &= Write(dir, "bits4.dib", Picture(9, 6, 4), 2);
  ok &= Write(dir, "bits8.dib", Picture(11, 7, 8), 3);
  ok &= Write(dir, "bits24.dib", Picture(10, 8, 24), 4);
  ok &= Write(dir, "empty24.dib", Picture(0, 0, 24), 5);

  std::vector<BYTE> shortRows = Picture(16, 16, 24);  // the last rows are missing
  shortRows.resize(shortRows.size() - 100);
  ok &= Write(dir, "short_rows.dib", shortRows, 6);

  std::vector<BYTE> wide = Picture(4, 4, 8);  // a width the rows cannot hold
  Patch(wide, 4, 0x7fff0000, 4);
  ok &= Write(dir, "lying_width.dib", wide, 7);

  std::vector<BYTE> flat = Picture(4, 4, 1);  // no rows, a vast width
  Patch(flat, 4, 0x10000000, 4);
  Patch(flat, 8, 0, 4);
  ok &= Write(dir, "zero_height.dib", flat, 8);

  std::vector<BYTE> topDown = Picture(6, 6, 8);
  Patch(topDown, 8, DWORD(-6), 4);
  ok &= Write(dir, "top_down.dib", topDown, 9);

  std::vector<BYTE> odd = Picture(6, 6, 8);  // a depth no operation supports
  Patch(odd, 14, 16, 2);
  ok &= Write(dir, "bits16.dib", odd, 10);

  std::vector<BYTE> bigHeader = Picture(5, 5, 4);  // biSize past the block
  Patch(bigHeader, 0, 0x00100000, 4);
  ok &= Write(dir, "big_header.dib", bigHeader, 11);

  std::vector<BYTE> cut = Picture(5, 5, 8);  // header only, no colour table
  cut.resize(40);
  ok &= Write(dir, "no_table.dib", cut, 12);
  return ok ? 0 : 1;
}
