// Device-dependent bitmaps from packed DIBs (CreateDIBitmap, SetDIBits) at
// every DIB depth, both row orders and display depths, and back (GetDIBits).
#include <random>

#include "gdi_fixture.h"

namespace {

// A packed DIB of 'bpp' bits, w x h, whose pixel (x, y) (y from the top) is
// colour-table index or colour pick(x, y); the table holds 'colours'.
struct TestDib {
  std::vector<uint8_t> bytes;
  // Points into the vector, as bits() does, so it holds only until bytes is resized.
  BITMAPINFO *info() { return reinterpret_cast<BITMAPINFO *>(bytes.data()); }
  const uint8_t *bits() const { return bytes.data() + bitsOffset; }
  // Header plus colour table: 40 + 4 * 256 = 1064 at 8 bits, just 40 at 24 bits.
  size_t bitsOffset = 0;
};

// Builds header, colour table and rows in one zeroed buffer. pick is asked with y counted from the
// top whatever the row order; only the address of the row is flipped. Below 8 bits the values are
// ORed into shared bytes, so pick must return an index that fits in bpp bits. Table entries beyond
// 'colours' stay black.
TestDib MakeDib(int w, int h, int bpp, bool topDown, const std::vector<COLORREF> &colours,
                uint32_t (*pick)(int, int)) {
  int tableSize = bpp <= 8 ? 1 << bpp : 0;
  // Rows are padded to 32 bits: 7 pixels of 24 bits are 168 bits, (168 + 31) / 32 = 6 words, so 24
  // bytes for 21 of data.
  size_t stride = ((size_t(w) * size_t(bpp) + 31) / 32) * 4;
  TestDib d;
  d.bitsOffset = 40 + 4 * size_t(tableSize);
  d.bytes.assign(d.bitsOffset + stride * size_t(h), 0);
  // A negative height marks top-down rows. The zero biClrUsed means a full table of 1 << bpp
  // entries, which is what tableSize reserves.
  BITMAPINFOHEADER hdr{40, w, topDown ? -h : h, 1, WORD(bpp), BI_RGB, DWORD(stride * size_t(h)), 0, 0, 0, 0};
  std::memcpy(d.bytes.data(), &hdr, 40);
  for (int i = 0; i < tableSize && i < int(colours.size()); ++i) {
    uint8_t *e = d.bytes.data() + 40 + 4 * i;
    // Table entries are stored blue, green, red, the reverse of a COLORREF's byte order.
    e[0] = GetBValue(colours[size_t(i)]);
    e[1] = GetGValue(colours[size_t(i)]);
    e[2] = GetRValue(colours[size_t(i)]);
  }
  for (int y = 0; y < h; ++y) {
    // In a bottom-up DIB of 3 rows, y = 0 goes to the last stored row, 3 - 1 - 0 = 2.
    uint8_t *row = d.bytes.data() + d.bitsOffset + stride * size_t(topDown ? y : h - 1 - y);
    for (int x = 0; x < w; ++x) {
      uint32_t v = pick(x, y);
      switch (bpp) {
        // The leftmost pixel is the highest bit: x = 0 shifts by 7, x = 7 by 0.
        case 1: row[x / 8] = uint8_t(row[x / 8] | (v << (7 - x % 8))); break;
        // Two pixels share a byte, the even x in the high half.
        case 4: row[x / 2] = uint8_t(row[x / 2] | (x % 2 ? v : v << 4)); break;
        case 8: row[x] = uint8_t(v); break;
        default:
          // Here v is a COLORREF, not an index.
          row[3 * x] = GetBValue(v);
          row[3 * x + 1] = GetGValue(v);
          row[3 * x + 2] = GetRValue(v);
      }
    }
  }
  return d;
}

const std::vector<COLORREF> kColours = {RGB(255, 0, 0), RGB(0, 0, 255), RGB(0, 255, 0),
                                        RGB(255, 255, 255), RGB(0, 0, 0)};
// One bit holds only 0 or 1, so the two-colour DIBs need a pattern of their own.
uint32_t PickIndex1(int x, int y) { return uint32_t(x + y) % 2; }
// Each row starts two colours further on (0, 2, 4 for the first three rows), so rows stored in the
// wrong order give wrong pixels.
uint32_t PickIndex(int x, int y) { return uint32_t(x + 2 * y) % 5; }
uint32_t PickColour(int x, int y) { return kColours[PickIndex(x, y)]; }

struct DibCase {
  int displayDepth;
  int bpp;
  bool topDown;
};

class GdiDibDepths : public GdiTest, public ::testing::WithParamInterface<DibCase> {};

// Converts one small DIB for the given display depth and reads every pixel back through GetPixel,
// which must give the exact colour and not just a near one.
TEST_P(GdiDibDepths, PixelsComeOutWhereTheDibPutsThem) {
  DibCase c = GetParam();
  UseDisplay(64, 48, c.displayDepth);
  HDC screen = GetDC(nullptr);
  HPALETTE pal = nullptr;
  if (c.displayDepth == 8) {
    // The player realises the picture's colours first; the five colours are
    // then all in the system palette.
    std::vector<uint8_t> buffer(sizeof(LOGPALETTE) + 5 * sizeof(PALETTEENTRY));
    // LOGPALETTE already declares one entry, so the buffer has room for the five with one to
    // spare.
    auto *lp = reinterpret_cast<LOGPALETTE *>(buffer.data());
    lp->palVersion = 0x300;
    lp->palNumEntries = 5;
    for (int i = 0; i < 5; ++i) {
      lp->palPalEntry[i] = PALETTEENTRY{GetRValue(kColours[size_t(i)]), GetGValue(kColours[size_t(i)]),
                                        GetBValue(kColours[size_t(i)]), 0};
    }
    pal = CreatePalette(lp);
    SelectPalette(screen, pal, FALSE);
    RealizePalette(screen);
  }
  uint32_t (*pick)(int, int) = c.bpp == 1 ? PickIndex1 : c.bpp == 24 ? PickColour : PickIndex;
  // Seven pixels leave a partly used byte at 1 and 4 bits and need row padding at every depth
  // tested.
  TestDib dib = MakeDib(7, 3, c.bpp, c.topDown, kColours, pick);
  HBITMAP bitmap = CreateDIBitmap(screen, &dib.info()->bmiHeader, CBM_INIT, dib.bits(), dib.info(), DIB_RGB_COLORS);
  ASSERT_NE(bitmap, nullptr);
  BITMAP bm{};
  GetObjectA(bitmap, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 7);
  EXPECT_EQ(bm.bmHeight, 3);
  EXPECT_EQ(bm.bmBitsPixel, c.displayDepth);
  GdiTestDC t = GdiTestSelect(bitmap);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 7; ++x) {
      // At 24 bits pick returns the colour itself, otherwise an index into kColours.
      COLORREF want = c.bpp == 24 ? pick(x, y) : kColours[pick(x, y)];
      EXPECT_EQ(GetPixel(t.dc, x, y), want) << x << "," << y;
    }
  }
  GdiTestRelease(t);
  if (pal) {
    // The stock palette goes in first, so that pal is no longer selected when it is deleted.
    SelectPalette(screen, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
    DeleteObject(pal);
  }
  ReleaseDC(nullptr, screen);
}

// GoogleTest finds this by argument-dependent lookup to name the parameter in its output, so it
// must stay in the namespace of DibCase.
void PrintTo(const DibCase &c, std::ostream *os) {
  *os << "display " << c.displayDepth << ", DIB " << c.bpp << (c.topDown ? " top-down" : " bottom-up");
}

INSTANTIATE_TEST_SUITE_P(Depths, GdiDibDepths,
                         ::testing::Values(DibCase{24, 1, false}, DibCase{24, 4, false}, DibCase{24, 8, false},
                                           DibCase{24, 24, false}, DibCase{24, 8, true}, DibCase{24, 24, true},
                                           DibCase{8, 4, false}, DibCase{8, 8, true}, DibCase{8, 24, false}));

// A memory DC's default bitmap is monochrome, so the bitmap made for it is
// too: colours go to the nearer of black and white.
TEST_F(GdiTest, DibForAMonochromeDCIsMonochrome) {
  UseDisplay(64, 48, 24);
  HDC memory = CreateCompatibleDC(nullptr);
  // The pixels take entries 0, 1, 2, 0, 1. The first and third are nearer to white and the second
  // to black, hence 1, 0, 1, 1, 0 below.
  TestDib dib = MakeDib(5, 1, 8, false, {RGB(250, 250, 250), RGB(20, 20, 20), RGB(200, 190, 180)},
                        [](int x, int) { return uint32_t(x % 3); });
  HBITMAP mask = CreateDIBitmap(memory, &dib.info()->bmiHeader, CBM_INIT, dib.bits(), dib.info(), DIB_RGB_COLORS);
  EXPECT_EQ(GdiTestBpp(mask), 1);
  EXPECT_EQ(GdiTestPixels(mask), (std::vector<uint32_t>{1, 0, 1, 1, 0}));
  DeleteObject(mask);
  DeleteDC(memory);
}

// Many colours (more than the conversion's colour table holds, so entries
// are replaced, and each met several times) of 24- and 32-bit DIBs come out
// as the nearest colour the bitmap can show, pixel for pixel as
// GetNearestColor answers for that colour alone.
TEST_F(GdiTest, ManyColourDibsMapEachColourToItsNearest) {
  struct Case {
    int displayDepth;
    int bpp;
    bool mono;  // made for a memory DC, so monochrome
  };
  for (Case c : {Case{24, 24, false}, Case{24, 32, false}, Case{8, 24, false}, Case{4, 32, false},
                 Case{24, 24, true}}) {
    SCOPED_TRACE(testing::Message() << "display " << c.displayDepth << ", DIB " << c.bpp << ", mono " << c.mono);
    UseDisplay(64, 48, c.displayDepth);
    // A fixed seed gives the same colours on each run.
    std::mt19937 rng(99);
    std::vector<COLORREF> palette(90000);
    for (COLORREF &colour : palette) colour = rng() & 0xFFFFFF;
    // 301 * 503 = 151403 pixels drawn from 90000 entries, so many colours repeat. At 24 bits a row
    // is 903 bytes, padded to 904.
    const int w = 301, h = 503;
    size_t stride = ((size_t(w) * size_t(c.bpp) + 31) / 32) * 4;
    std::vector<uint8_t> bytes(40 + stride * h);
    BITMAPINFOHEADER hdr{40, w, -h, 1, WORD(c.bpp), BI_RGB, 0, 0, 0, 0, 0};
    std::memcpy(bytes.data(), &hdr, 40);
    std::vector<COLORREF> want(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        COLORREF colour = palette[rng() % palette.size()];
        // Keeps the source colour; the colour expected on the bitmap is asked of GetNearestColor
        // later.
        want[size_t(y) * w + size_t(x)] = colour;
        uint8_t *p = bytes.data() + 40 + stride * size_t(y) + size_t(x) * size_t(c.bpp / 8);
        p[0] = GetBValue(colour), p[1] = GetGValue(colour), p[2] = GetRValue(colour);
        if (c.bpp == 32) p[3] = 0xA5;  // the unused byte plays no part
      }
    }
    HDC dc = c.mono ? CreateCompatibleDC(nullptr) : GetDC(nullptr);
    auto *info = reinterpret_cast<BITMAPINFO *>(bytes.data());
    HBITMAP bitmap = CreateDIBitmap(dc, &info->bmiHeader, CBM_INIT, bytes.data() + 40, info, DIB_RGB_COLORS);
    ASSERT_NE(bitmap, nullptr);
    GdiTestDC t = GdiTestSelect(bitmap);
    // Mismatches are counted, so a broken conversion gives one failure and not one for each pixel.
    int wrong = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        COLORREF colour = want[size_t(y) * w + size_t(x)];
        // Both calls use the DC that holds the bitmap, so the answer follows the bitmap's own
        // format, monochrome included.
        if (GetPixel(t.dc, x, y) != GetNearestColor(t.dc, colour)) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0);
    GdiTestRelease(t);
    if (c.mono) {
      DeleteDC(dc);
    } else {
      ReleaseDC(nullptr, dc);
    }
  }
}

TEST_F(GdiTest, SetDIBitsAndGetDIBitsWorkByScanLines) {
  UseDisplay(64, 48, 24);
  HDC screen = GetDC(nullptr);
  HBITMAP b = CreateCompatibleBitmap(screen, 3, 4);
  TestDib dib = MakeDib(3, 4, 24, false, {}, PickColour);
  // Scan lines 1 and 2 of a bottom-up DIB are rows 2 and 1 from the top.
  size_t stride = 12;
  EXPECT_EQ(SetDIBits(screen, b, 1, 2, dib.bits() + stride, dib.info(), DIB_RGB_COLORS), 2);
  GdiTestDC t = GdiTestSelect(b);
  // Rows 0 and 3 lie outside the two lines set and keep the new bitmap's zeros.
  EXPECT_EQ(GetPixel(t.dc, 0, 0), 0u);
  EXPECT_EQ(GetPixel(t.dc, 1, 1), PickColour(1, 1));
  EXPECT_EQ(GetPixel(t.dc, 2, 2), PickColour(2, 2));
  EXPECT_EQ(GetPixel(t.dc, 2, 3), 0u);
  // GetDIBits requires that the bitmap is not selected into a DC.
  SelectObject(t.dc, t.old);
  BITMAPINFO out{};
  out.bmiHeader.biSize = 40;
  // With no buffer and a zero biBitCount this only fills in the header, whose biSizeImage then
  // sizes the buffer for the second call.
  EXPECT_EQ(GetDIBits(screen, b, 0, 4, nullptr, &out, DIB_RGB_COLORS), 4);
  EXPECT_EQ(out.bmiHeader.biBitCount, 24);
  out.bmiHeader.biHeight = -4;  // ask for top-down rows
  std::vector<uint8_t> bits(out.bmiHeader.biSizeImage);
  EXPECT_EQ(GetDIBits(screen, b, 0, 4, bits.data(), &out, DIB_RGB_COLORS), 4);
  // Row 1 starts at byte 12 and its pixel 1 three bytes on, stored blue, green, red.
  EXPECT_EQ(RGB(bits[12 + 5], bits[12 + 4], bits[12 + 3]), PickColour(1, 1));
  DeleteDC(t.dc);
  DeleteObject(b);
  ReleaseDC(nullptr, screen);
}

TEST_F(GdiTest, UnsupportedDibsMakeNoBitmap) {
  UseDisplay(64, 48, 24);
  HDC screen = GetDC(nullptr);
  TestDib dib = MakeDib(2, 2, 8, false, kColours, PickIndex);
  // Each step spoils one property of an otherwise valid DIB, and the one before is put right
  // first, so a refusal has a single cause.
  dib.info()->bmiHeader.biCompression = BI_RLE8;
  EXPECT_EQ(CreateDIBitmap(screen, &dib.info()->bmiHeader, CBM_INIT, dib.bits(), dib.info(), DIB_RGB_COLORS),
            nullptr);
  dib.info()->bmiHeader.biCompression = BI_RGB;
  dib.info()->bmiHeader.biBitCount = 7;
  EXPECT_EQ(CreateDIBitmap(screen, &dib.info()->bmiHeader, CBM_INIT, dib.bits(), dib.info(), DIB_RGB_COLORS),
            nullptr);
  dib.info()->bmiHeader.biBitCount = 8;
  dib.info()->bmiHeader.biWidth = 1 << 20;
  dib.info()->bmiHeader.biHeight = 1 << 20;
  // 2^40 pixels overflow any 32-bit size. Without CBM_INIT no bits are read, so the dimensions
  // alone must cause the refusal.
  EXPECT_EQ(CreateDIBitmap(screen, &dib.info()->bmiHeader, 0, nullptr, nullptr, DIB_RGB_COLORS), nullptr);
  ReleaseDC(nullptr, screen);
}

}  // namespace
