// Text engine internals: font instances (one FreeType face at one size with
// its metrics and a cache of monochrome glyphs) behind GDI font objects.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/posix/api/text.h"
#include "platform/posix/gdi/gdi_internal.h"

// One rendered character: 1-bit rows, most significant bit first. 'left' is
// the bitmap's offset from the pen position, 'top' its rows above the
// baseline; 'advance' moves the pen (whole pixels).
struct FontGlyph {
  bool loaded = false;
  int advance = 0;
  int left = 0;
  int top = 0;
  int width = 0;
  int rows = 0;
  int pitch = 0;
  std::vector<uint8_t> bits;
};

// A face at one size. Metrics are whole pixels; line positions are rows
// below (underline) or above (strike-out) the baseline of the line's top.
struct FontInstance {
  void *face = nullptr;  // FT_Face, owned
  int height = 0;        // ascent + descent: the character cell
  int ascent = 0;
  int descent = 0;
  int internalLeading = 0;
  int externalLeading = 0;
  int aveCharWidth = 0;
  int maxCharWidth = 0;
  int underlineOffset = 0;  // top row of the underline, below the baseline
  int underlineThickness = 1;
  int strikeOffset = 0;  // top row of the strike-out line, above the baseline
  int strikeThickness = 1;
  bool fixedPitch = false;
  BYTE family = FF_DONTCARE;
  bool synthBold = false;
  bool synthItalic = false;
  FontGlyph glyphs[256];
  // Bitmap bytes the glyphs above keep. Past kGlyphCacheBytes a glyph is
  // rendered into 'passing' for the one use (a large font's glyphs then
  // cost one glyph's bitmap, not 256).
  size_t glyphBytes = 0;
  FontGlyph passing;
  // Each byte's advance, known before its glyph is rendered (-1 while not
  // yet read): measuring text renders nothing.
  int advances[256];
  // Characters beyond cp1252 (the wide-character calls), rendered from this
  // face or, when it lacks them, from the first fallback face that has them.
  int pixelSize = 0;      // the em size the face was set to
  std::string sortFamily; // what the fallback faces are sorted for
  bool bold = false, italic = false;
  std::unordered_map<char32_t, FontGlyph> wide;
  void *fallbackSet = nullptr;  // FcFontSet of the sorted fallbacks, owned
  bool fallbackSorted = false;
  std::vector<std::pair<std::string, void *>> fallbackFaces;  // "file#index", FT_Face (owned, null: unusable)
  FontInstance();
  ~FontInstance();
};

// What a font object holds: the logical font as created and the instance
// that serves it (shared by equal fonts; null while no face can be had).
struct FontEngine {
  LOGFONTA log{};
  std::shared_ptr<FontInstance> instance;
};

// Serialises the font caches and FreeType; every text entry point holds it.
std::mutex &FontLock();

// The engine of font object 'value' (stock fonts get theirs on first use),
// with its instance resolved; null when the handle is not a font or no face
// can be loaded. Lock held.
FontEngine *FontEngineOf(uint32_t value);

// The most glyph bitmap bytes one instance keeps.
constexpr size_t kGlyphCacheBytes = size_t(512) << 10;

// The glyph of byte 'ch' (cp1252), rendered on first use; valid until the
// next call (a glyph past the instance's cache is rendered anew). Lock held.
const FontGlyph &FontGlyphOf(FontInstance *font, BYTE ch);

// The glyph of Unicode character 'cp': the byte's glyph for characters of
// cp1252, else from the face or a fallback face that has it, else the
// face's missing-glyph box. Lock held.
const FontGlyph &FontGlyphOf(FontInstance *font, char32_t cp);

// The advance of byte 'ch' (the same as its glyph's), read without
// rendering the glyph. Lock held.
int FontAdvanceOf(FontInstance *font, BYTE ch);

// A character's advance: a byte's from the instance's table (read without
// rendering once known), a Unicode character's with its glyph. Lock held.
int FontCharAdvance(FontInstance *font, BYTE ch);
int FontCharAdvance(FontInstance *font, char32_t cp);

// Width in pixels of 'n' bytes; tab stops every 'tabWidth' pixels from the
// start when 'tabWidth' > 0 (else tabs are characters). Lock held.
int FontTextWidth(FontInstance *font, const BYTE *s, int n, int tabWidth);
// The pen position after 'n' bytes drawn from pen position 'x' (tab stops
// as above, counted from 0). Lock held.
int FontTextAdvance(FontInstance *font, const BYTE *s, int n, int tabWidth, int x);
// The same for 'n' Unicode characters.
int FontTextWidth(FontInstance *font, const char32_t *s, int n, int tabWidth);
int FontTextAdvance(FontInstance *font, const char32_t *s, int n, int tabWidth, int x);

// UTF-16 (the wide-character calls' text, 'n' units) as Unicode characters;
// a lone surrogate becomes U+FFFD.
std::u32string FontCharacters(const char16_t *s, int n);

// Test hook: with false, no font file can be found (as on a system without
// fonts or with a broken fontconfig set-up); caches and the stock fonts'
// instances are dropped so that the change takes effect at once.
void KvaTestSetFontsAvailable(bool available);

// One text drawing call: where it goes, in which font and colours.
struct TextPaint {
  GdiTarget target;
  FontEngine *font = nullptr;
  uint32_t textPixel = 0;
  uint32_t backPixel = 0;
  bool opaque = false;
  int tabWidth = 0;  // > 0: tabs expand (DrawTextA's DT_EXPANDTABS)
};

// Prepares drawing on 'dc' in its selected font and colours; false when the
// DC cannot draw or its font has no face. Lock held.
bool TextPaintBegin(GdiDC *dc, TextPaint *p);

// Draws 'n' bytes with the top left of their cell at device (x, top):
// the opaque cell (extent x cell height) when the mode is OPAQUE, the
// glyphs in the text colour, and the font's underline and strike-out.
// Clipped to the target's clip. Returns the extent's width. Lock held.
int TextPaintRun(TextPaint *p, int x, int top, const BYTE *s, int n);
int TextPaintRun(TextPaint *p, int x, int top, const char32_t *s, int n);
// The same, for a caller that knows the extent's width already.
int TextPaintRunOfWidth(TextPaint *p, int x, int top, const BYTE *s, int n, int width);

// A solid bar in the text colour over device columns [x0, x1), rows
// [top, top + rows), clipped (prefix underlines). Lock held.
void TextPaintBar(TextPaint *p, int x0, int x1, int top, int rows);

// The face that will draw text asked for in 'face' when this machine has no
// face of that family (its stand-ins for the classic names count as having
// it): its family name, or the file drawn from; "" when the family is here.
std::string FontStandIn(const char *face);
