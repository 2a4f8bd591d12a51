// Wide-character text: every glyph of a text in several scripts is drawn
// (from the face, or from a fallback face that has it, as FreeType renders
// it there), never the missing-glyph box; UTF-8 and cp1252 conversion.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <string>

#include "platform/posix/api/kernel.h"
#include "platform/posix/kernel/codepage.h"
#include "text_fixture.h"

namespace {

const char kMixed[] = "\xCE\x9A\xCF\x81\xCE\xAE\xCF\x84\xCE\xB7 \xC2\xB7 \xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2"
                      "\xD0\xB0 \xC2\xB7 \xE6\x9D\xB1\xE4\xBA\xAC \xC2\xB7 \xF0\x9F\x99\x82";  // Κρήτη · Москва · 東京 · 🙂
constexpr int kEm = 40;

std::u16string Wide(const char *utf8) {
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  std::u16string w(size_t(n), u'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8, -1, w.data(), n);
  w.pop_back();  // the NUL
  return w;
}

// An ink mask cut to its bounding box: width, height and rows.
struct Ink {
  int width = 0, height = 0;
  std::vector<bool> bits;
  bool operator==(const Ink &o) const { return width == o.width && height == o.height && bits == o.bits; }
};

Ink Trim(const std::vector<bool> &m, int w, int h) {
  int x0 = w, y0 = h, x1 = -1, y1 = -1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (m[size_t(y * w + x)]) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  Ink ink;
  if (x1 < 0) return ink;
  ink.width = x1 - x0 + 1;
  ink.height = y1 - y0 + 1;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) ink.bits.push_back(m[size_t(y * w + x)]);
  return ink;
}

// One character (UTF-16 units) drawn alone with TextOutW, trimmed.
Ink Drawn(HFONT font, const std::u16string &ch) {
  const int w = 3 * kEm, h = 2 * kEm;
  return Trim(InkMask(w, h, font, [&](HDC dc) {
    SetBkMode(dc, TRANSPARENT);
    TextOutW(dc, kEm / 2, kEm / 4, ch.data(), int(ch.size()));
  }), w, h);
}

// The glyph of 'cp' as FreeType renders it from every installed face whose
// character set holds it, in monochrome at the em size, trimmed.
std::vector<Ink> FromFaces(char32_t cp) {
  std::vector<Ink> out;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return out;
  FcPattern *pattern = FcPatternCreate();
  FcCharSet *chars = FcCharSetCreate();
  FcCharSetAddChar(chars, cp);
  FcPatternAddCharSet(pattern, FC_CHARSET, chars);
  FcObjectSet *objects = FcObjectSetBuild(FC_FILE, FC_INDEX, nullptr);
  FcFontSet *set = FcFontList(nullptr, pattern, objects);
  for (int i = 0; set && i < set->nfont; ++i) {
    FcChar8 *file = nullptr;
    int index = 0;
    FcPatternGetString(set->fonts[i], FC_FILE, 0, &file);
    FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
    FT_Face face = nullptr;
    if (!file || FT_New_Face(library, reinterpret_cast<const char *>(file), index, &face) != 0) continue;
    if (FT_IS_SCALABLE(face) && FT_Set_Pixel_Sizes(face, 0, kEm) == 0 &&
        FT_Load_Char(face, cp, FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP) == 0 &&
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) == 0) {
      const FT_Bitmap &b = face->glyph->bitmap;
      std::vector<bool> m;
      for (unsigned y = 0; y < b.rows; ++y)
        for (unsigned x = 0; x < b.width; ++x) m.push_back(b.buffer[int(y) * b.pitch + int(x / 8)] & (0x80 >> (x % 8)));
      out.push_back(Trim(m, int(b.width), int(b.rows)));
    }
    FT_Done_Face(face);
  }
  if (set) FcFontSetDestroy(set);
  FcObjectSetDestroy(objects);
  FcCharSetDestroy(chars);
  FcPatternDestroy(pattern);
  FT_Done_FreeType(library);
  return out;
}

// The characters of a UTF-16 text, each as its units, with its code point.
std::vector<std::pair<std::u16string, char32_t>> Characters(const std::u16string &w) {
  std::vector<std::pair<std::u16string, char32_t>> out;
  for (size_t i = 0; i < w.size(); ++i) {
    bool pair = w[i] >= 0xD800 && w[i] < 0xDC00 && i + 1 < w.size();
    char32_t cp = pair ? 0x10000 + ((char32_t(w[i]) - 0xD800) << 10) + (w[i + 1] - 0xDC00) : w[i];
    out.push_back({w.substr(i, pair ? 2 : 1), cp});
    i += pair;
  }
  return out;
}

TEST_F(TextTest, EveryScriptDrawsItsOwnGlyphsNeverTheMissingBox) {
  for (const char *face : {"Arial", "Times New Roman"}) {
    SCOPED_TRACE(face);
    HFONT font = CreateFontA(-kEm, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, face);
    const Ink missing = Drawn(font, u"\x0378");  // unassigned: no face has it
    ASSERT_GT(missing.width, 0) << "the face's missing-glyph box";
    std::vector<std::pair<char32_t, Ink>> seen;
    for (const auto &[units, cp] : Characters(Wide(kMixed))) {
      if (cp == ' ') continue;
      SCOPED_TRACE(int(cp));
      Ink ink = Drawn(font, units);
      EXPECT_GT(ink.width, 0) << "no ink";
      EXPECT_FALSE(ink == missing) << "the missing-glyph box";
      for (const auto &[other, otherInk] : seen) {
        EXPECT_TRUE(other == cp || !(ink == otherInk)) << "drawn like " << int(other);
      }
      seen.push_back({cp, ink});
      // What is drawn is the character's glyph in a face that has it.
      std::vector<Ink> faces = FromFaces(cp);
      ASSERT_FALSE(faces.empty()) << "no face on this machine has the character (scripts/install-deps)";
      EXPECT_TRUE(std::find(faces.begin(), faces.end(), ink) != faces.end()) << "not the glyph of any face";
    }
    DeleteObject(font);
  }
}

TEST_F(TextTest, WideTextIsMeasuredAndDrawnWhereItsCharactersAre) {
  HFONT font = CreateFontA(-24, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
  const std::u16string text = Wide(kMixed);
  TextCanvas c = MakeCanvas(640, 40);
  HGDIOBJ old = SelectObject(c.t.dc, font);
  SetBkMode(c.t.dc, TRANSPARENT);
  SIZE whole{};
  ASSERT_TRUE(GetTextExtentPoint32W(c.t.dc, text.data(), int(text.size()), &whole));
  ASSERT_TRUE(TextOutW(c.t.dc, 0, 0, text.data(), int(text.size())));
  std::vector<bool> ink = MaskOf(CanvasPixels(c), 0xFF0000);
  // Each character's advance holds ink; the whole text ends at its extent.
  size_t at = 0;
  for (const auto &[units, cp] : Characters(text)) {
    SIZE before{}, after{};
    GetTextExtentPoint32W(c.t.dc, text.data(), int(at), &before);
    at += units.size();
    GetTextExtentPoint32W(c.t.dc, text.data(), int(at), &after);
    if (cp == ' ') continue;
    int n = 0;
    for (int y = 0; y < c.height; ++y)
      for (int x = before.cx; x < after.cx; ++x) n += ink[size_t(y * c.width + x)];
    EXPECT_GT(n, 3) << "character " << int(cp) << " at " << before.cx;
  }
  for (int y = 0; y < c.height; ++y)
    for (int x = whole.cx + 2; x < c.width; ++x) ASSERT_FALSE(ink[size_t(y * c.width + x)]) << x;
  // DrawTextW measures the same width and draws the same pixels.
  RECT r{0, 0, 0, 0};
  DrawTextW(c.t.dc, text.data(), -1, &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  EXPECT_EQ(r.right, whole.cx);
  EXPECT_EQ(r.bottom, whole.cy);
  SelectObject(c.t.dc, old);
  GdiTestRelease(c.t);
  std::vector<bool> drawn = InkMask(640, 40, font, [&](HDC dc) {
    SetBkMode(dc, TRANSPARENT);
    RECT box{0, 0, 640, 40};
    DrawTextW(dc, text.data(), int(text.size()), &box, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
  });
  EXPECT_EQ(drawn, ink);
  DeleteObject(font);
}

// cp1252 text drawn through the wide calls is the byte calls' drawing.
TEST_F(TextTest, Cp1252TextDrawsTheSameThroughBothCalls) {
  HFONT font = CreateFontA(20, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0, "Times New Roman");
  const char bytes[] = "Caf\xE9 \x80 \x93quoted\x94 \x9F";
  WCHAR wide[64];
  int n = MultiByteToWideChar(CP_ACP, 0, bytes, -1, wide, 64);
  ASSERT_EQ(n, int(sizeof bytes));
  auto viaA = InkMask(300, 30, font, [&](HDC dc) { TextOutA(dc, 3, 2, bytes, int(sizeof bytes - 1)); });
  auto viaW = InkMask(300, 30, font, [&](HDC dc) { TextOutW(dc, 3, 2, wide, n - 1); });
  EXPECT_EQ(viaA, viaW);
  DeleteObject(font);
}

TEST(CodePages, ConvertBetweenUtf8Cp1252AndUtf16) {
  struct Case {
    UINT page;
    std::string bytes;
    std::u16string wide;
  };
  const Case cases[] = {
      {CP_UTF8, "Caf\xC3\xA9", u"Caf\u00E9"},
      {CP_UTF8, "\xE6\x9D\xB1", u"\u6771"},
      {CP_UTF8, "\xF0\x9F\x99\x82", u"\U0001F642"},
      {CP_ACP, "\x80\x93\xE9", u"\u20AC\u201C\u00E9"},
      // The five bytes cp1252 leaves unassigned stand for the C1 controls.
      {CP_ACP, "\x81\x8D\x8F\x90\x9D", u"\u0081\u008D\u008F\u0090\u009D"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bytes);
    WCHAR w[16];
    int n = MultiByteToWideChar(c.page, 0, c.bytes.data(), int(c.bytes.size()), w, 16);
    EXPECT_EQ(std::u16string(w, size_t(n)), c.wide);
    char b[16];
    n = WideCharToMultiByte(c.page, 0, c.wide.data(), int(c.wide.size()), b, 16, nullptr, nullptr);
    EXPECT_EQ(std::string(b, size_t(n)), c.bytes);
  }
  // Broken UTF-8 becomes U+FFFD; what cp1252 lacks becomes '?'.
  WCHAR w[8];
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xC3", 2, w, 8), 2);
  EXPECT_EQ(w[1], 0xFFFD);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xC0\xAFz", 3, w, 8), 3);  // overlong: each byte alone
  EXPECT_EQ(std::u16string(w, 3), u"\uFFFD\uFFFDz");
  for (unsigned b : {0x81u, 0x8Du, 0x8Fu, 0x90u, 0x9Du}) EXPECT_EQ(KvaCodePageByte(b), char(b));
  char b[8];
  BOOL lossy = FALSE;
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u6771x", 2, b, 8, nullptr, &lossy), 2);
  EXPECT_EQ(std::string(b, 2), "?x");
  EXPECT_TRUE(lossy);
  // The size asked for, and a buffer too small.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xF0\x9F\x99\x82", -1, nullptr, 0), 3);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, w, 2), 0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, nullptr, 1, w, 8), 0);
}

}  // namespace
