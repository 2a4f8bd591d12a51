// Logical fonts on FreeType and fontconfig: face matching with metric-
// compatible aliases, the CreateFontA height rules, metrics, the stock fonts
// and the glyph cache. Implements CreateFontA, CreateFontIndirectA,
// GetObjectA for fonts (LOGFONTA).
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include "platform/posix/api/kernel.h"
#include "platform/posix/gdi/font.h"
#include "platform/posix/kernel/codepage.h"

namespace {

// Heights: positive = cell height (ascent + descent), negative = character
// (em) height, 0 = a 16-pixel cell; the magnitude is clamped to 1024 pixels.
// Weights of 600 and above are bold. Width, escapement and orientation are
// kept in the LOGFONTA but not applied.
constexpr int kMaxFontHeight = 1024;
constexpr int kDefaultCellHeight = 16;
constexpr size_t kIdleInstancesKept = 8;

// Faces: metric-compatible stand-ins for the classic names; any other name
// goes to fontconfig as it is and gets its nearest match. An empty name is
// Liberation Sans.
struct Alias {
  const char *name;
  const char *family;
};

const Alias kAliases[] = {
    {"", "Liberation Sans"},
    {"arial", "Liberation Sans"},
    {"helvetica", "Liberation Sans"},
    {"arial narrow", "Liberation Sans Narrow"},
    {"times new roman", "Liberation Serif"},
    {"times", "Liberation Serif"},
    {"tms rmn", "Liberation Serif"},
    {"courier new", "Liberation Mono"},
    {"courier", "Liberation Mono"},
    {"ms sans serif", "DejaVu Sans"},
    {"ms shell dlg", "DejaVu Sans"},
    {"system", "DejaVu Sans"},
    {"ms serif", "DejaVu Serif"},
    {"fixedsys", "DejaVu Sans Mono"},
    {"terminal", "DejaVu Sans Mono"},
};

// Last resort when fontconfig cannot answer at all.
const char *const kFallbackFiles[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
};

// Stock fonts: SYSTEM_FONT and DEVICE_DEFAULT_FONT are "System" bold with a
// 16-pixel cell (DejaVu Sans Bold: a bold sans serif, as classic system fonts
// were); ANSI_VAR_FONT "MS Sans Serif" 13 high, DEFAULT_GUI_FONT the same
// with 11-pixel characters; OEM_FIXED_FONT, ANSI_FIXED_FONT and
// SYSTEM_FIXED_FONT "Fixedsys" (DejaVu Sans Mono) 12, 13 and 16 high.
struct StockFont {
  int index;
  int height;
  int weight;
  const char *face;
};

const StockFont kStockFonts[] = {
    {SYSTEM_FONT, 16, FW_BOLD, "System"},
    {DEVICE_DEFAULT_FONT, 16, FW_BOLD, "System"},
    {ANSI_VAR_FONT, 13, FW_NORMAL, "MS Sans Serif"},
    {DEFAULT_GUI_FONT, -11, FW_NORMAL, "MS Sans Serif"},
    {OEM_FIXED_FONT, 12, FW_NORMAL, "Fixedsys"},
    {ANSI_FIXED_FONT, 13, FW_NORMAL, "Fixedsys"},
    {SYSTEM_FIXED_FONT, 16, FW_NORMAL, "Fixedsys"},
};

// A matched face file and what the file itself provides.
struct Match {
  std::string key;  // family|bold|italic
  std::string file;
  std::string family;  // the matched face's family name
  int index = 0;
  bool fileBold = false;
  bool fileItalic = false;
};

struct CachedInstance {
  std::string file;
  int index;
  int height;  // the clamped lfHeight (sign carries the rule)
  bool synthBold;
  bool synthItalic;
  std::shared_ptr<FontInstance> instance;
};

struct FontState {
  std::mutex lock;
  bool available = true;
  bool ftTried = false;
  FT_Library library = nullptr;
  bool fcTried = false;
  FcConfig *config = nullptr;
  std::vector<Match> matches;
  std::vector<CachedInstance> instances;
  FontEngine *stock[DEFAULT_GUI_FONT + 1] = {};
};

FontState &State() {
  static FontState *s = new FontState;
  return *s;
}

FT_Library Library() {
  FontState &s = State();
  if (!s.ftTried) {
    s.ftTried = true;
    if (FT_Init_FreeType(&s.library) != 0) s.library = nullptr;
  }
  return s.library;
}

FcConfig *Config() {
  FontState &s = State();
  if (!s.fcTried) {
    s.fcTried = true;
    s.config = FcInitLoadConfigAndFonts();
  }
  return s.config;
}

std::string Lower(const char *s) {
  std::string out;
  for (; *s; ++s) out += char(std::tolower(static_cast<unsigned char>(*s)));
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The family to ask fontconfig for: the alias of 'face' or 'face' itself.
std::string FamilyFor(const char *face) {
  std::string name = Lower(face);
  for (const Alias &a : kAliases) {
    if (name == a.name) return a.family;
  }
  return face;
}

// Asks fontconfig for the nearest face of 'family'; false when it has none.
bool MatchWithFontconfig(const std::string &family, bool bold, bool italic, Match *m) {
  FcConfig *config = Config();
  if (!config) return false;
  FcPattern *pattern = FcPatternCreate();
  if (!pattern) return false;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern *found = FcFontMatch(config, pattern, &result);
  FcPatternDestroy(pattern);
  if (!found) return false;
  FcChar8 *file = nullptr;
  int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
  bool ok = FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch && file;
  if (ok) {
    FcChar8 *name = nullptr;
    if (FcPatternGetString(found, FC_FAMILY, 0, &name) == FcResultMatch && name)
      m->family = reinterpret_cast<const char *>(name);
    FcPatternGetInteger(found, FC_INDEX, 0, &index);
    FcPatternGetInteger(found, FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(found, FC_SLANT, 0, &slant);
    m->file = reinterpret_cast<const char *>(file);
    m->index = index;
    m->fileBold = weight >= FC_WEIGHT_DEMIBOLD;
    m->fileItalic = slant != FC_SLANT_ROMAN;
  }
  FcPatternDestroy(found);
  return ok;
}

// The first last-resort file that can be opened; null when none can.
const char *FallbackFile() {
  for (const char *f : kFallbackFiles) {
    if (FILE *fp = std::fopen(f, "rb")) {
      std::fclose(fp);
      return f;
    }
  }
  return nullptr;
}

// The face file for a request, cached; null when no font can be found.
const Match *FindFace(const char *face, bool bold, bool italic) {
  FontState &s = State();
  if (!s.available) return nullptr;
  std::string family = FamilyFor(face);
  std::string key = Lower(family.c_str()) + (bold ? "|b" : "|") + (italic ? "i" : "");
  for (const Match &m : s.matches) {
    if (m.key == key) return &m;
  }
  Match m;
  m.key = key;
  if (!MatchWithFontconfig(family, bold, italic, &m)) {
    const char *chosen = FallbackFile();
    if (!chosen) return nullptr;
    m.file = chosen;
  }
  s.matches.push_back(m);
  return &s.matches.back();
}

long Scale(long units, double em, int upem) { return std::lround(double(units) * em / upem); }

// Sets the size of 'face' by the height rule and fills the metrics.
bool SizeInstance(FT_Face face, int height, FontInstance *f) {
  int upem = face->units_per_EM > 0 ? face->units_per_EM : 2048;
  auto *os2 = static_cast<TT_OS2 *>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  auto *hhea = static_cast<TT_HoriHeader *>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  long winAscent = os2 && os2->version != 0xFFFF ? os2->usWinAscent : face->ascender;
  long winDescent = os2 && os2->version != 0xFFFF ? os2->usWinDescent : -face->descender;
  if (winAscent + winDescent <= 0) {
    winAscent = upem * 4 / 5;
    winDescent = upem / 5;
  }
  double em;
  if (height > 0) {
    em = std::max(1.0, std::round(double(height) * upem / double(winAscent + winDescent)));
    f->ascent = int(std::lround(double(winAscent) * height / double(winAscent + winDescent)));
    f->descent = height - f->ascent;
  } else {
    em = double(-height);
    f->ascent = int(Scale(winAscent, em, upem));
    f->descent = int(Scale(winDescent, em, upem));
  }
  if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(em)) != 0) return false;
  f->pixelSize = int(em);
  f->height = f->ascent + f->descent;
  f->internalLeading = std::max(0, f->height - int(em));
  if (hhea) {
    long gap = hhea->Line_Gap - ((winAscent + winDescent) - (hhea->Ascender - hhea->Descender));
    f->externalLeading = std::max(0, int(Scale(gap, em, upem)));
  }
  f->aveCharWidth = std::max(1, int(Scale(os2 ? os2->xAvgCharWidth : upem / 2, em, upem)));
  f->maxCharWidth = std::max(1, int(Scale(face->bbox.xMax - face->bbox.xMin, em, upem)));
  f->underlineThickness = std::max(1, int(Scale(face->underline_thickness, em, upem)));
  f->underlineOffset = int(Scale(-face->underline_position, em, upem)) - f->underlineThickness / 2;
  f->underlineOffset = std::clamp(f->underlineOffset, 1, std::max(1, f->descent - f->underlineThickness));
  long strikeSize = os2 && os2->yStrikeoutSize > 0 ? os2->yStrikeoutSize : face->underline_thickness;
  long strikePos = os2 && os2->yStrikeoutPosition > 0 ? os2->yStrikeoutPosition : winAscent / 3;
  f->strikeThickness = std::max(1, int(Scale(strikeSize, em, upem)));
  f->strikeOffset = int(Scale(strikePos, em, upem)) + f->strikeThickness / 2;
  f->fixedPitch = FT_IS_FIXED_WIDTH(face);
  return true;
}

// Opens and sizes a new instance; null on any FreeType failure.
std::shared_ptr<FontInstance> OpenInstance(const Match &m, int height, bool bold, bool italic) {
  FT_Library library = Library();
  if (!library) return nullptr;
  FT_Face face = nullptr;
  if (FT_New_Face(library, m.file.c_str(), m.index, &face) != 0) return nullptr;
  auto f = std::make_shared<FontInstance>();
  f->face = face;
  FT_Select_Charmap(face, FT_ENCODING_UNICODE);
  if (!FT_IS_SCALABLE(face) || !SizeInstance(face, height, f.get())) return nullptr;
  f->synthBold = bold && !m.fileBold;
  f->synthItalic = italic && !m.fileItalic;
  f->bold = bold;
  f->italic = italic;
  f->sortFamily = !m.family.empty() ? m.family : face->family_name ? face->family_name : "";
  std::string family = face->family_name ? Lower(face->family_name) : "";
  f->family = f->fixedPitch ? FF_MODERN : family.find("serif") != std::string::npos &&
                                                  family.find("sans") == std::string::npos
                                              ? FF_ROMAN
                                              : FF_SWISS;
  return f;
}

// Drops cached instances that no font object uses any more, beyond a few.
void TrimInstances() {
  FontState &s = State();
  size_t idle = 0;
  for (const CachedInstance &c : s.instances) idle += c.instance.use_count() == 1;
  for (size_t i = 0; i < s.instances.size() && idle > kIdleInstancesKept;) {
    if (s.instances[i].instance.use_count() == 1) {
      s.instances.erase(s.instances.begin() + long(i));
      --idle;
    } else {
      ++i;
    }
  }
}

// The shared instance for a logical font, or null when no face can be had.
std::shared_ptr<FontInstance> InstanceFor(const LOGFONTA &log) {
  bool bold = log.lfWeight >= FW_SEMIBOLD;
  bool italic = log.lfItalic != 0;
  const Match *m = FindFace(log.lfFaceName, bold, italic);
  if (!m) return nullptr;
  int height = log.lfHeight == 0 ? kDefaultCellHeight : int(log.lfHeight);
  height = std::clamp(height, -kMaxFontHeight, kMaxFontHeight);
  bool synthBold = bold && !m->fileBold, synthItalic = italic && !m->fileItalic;
  FontState &s = State();
  for (const CachedInstance &c : s.instances) {
    if (c.file == m->file && c.index == m->index && c.height == height && c.synthBold == synthBold &&
        c.synthItalic == synthItalic) {
      return c.instance;
    }
  }
  std::shared_ptr<FontInstance> f = OpenInstance(*m, height, bold, italic);
  for (const char *file : kFallbackFiles) {  // the match was not a usable face
    if (f) break;
    Match fallback;
    fallback.file = file;
    f = OpenInstance(fallback, height, bold, italic);
  }
  if (!f) return nullptr;
  TrimInstances();
  s.instances.push_back(CachedInstance{m->file, m->index, height, synthBold, synthItalic, f});
  return f;
}

void FreeEngine(void *engine) {
  std::lock_guard<std::mutex> hold(FontLock());
  delete static_cast<FontEngine *>(engine);
}

LOGFONTA StockLog(int index) {
  LOGFONTA log{};
  for (const StockFont &sf : kStockFonts) {
    if (sf.index != index) continue;
    log.lfHeight = sf.height;
    log.lfWeight = sf.weight;
    std::strncpy(log.lfFaceName, sf.face, LF_FACESIZE - 1);
  }
  return log;
}

GdiFont *FontObject(uint32_t value) { return static_cast<GdiFont *>(HandleGet(value, HK_FONT)); }

// Loads the outline of byte 'ch' into the face's slot; false on failure.
bool LoadGlyph(FontInstance *font, BYTE ch) {
  auto face = static_cast<FT_Face>(font->face);
  FT_ULong code = KvaCodePagePoint(ch);
  FT_UInt index = FT_Get_Char_Index(face, code);
  return FT_Load_Glyph(face, index, FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP) == 0;
}

// The advance of the glyph in the slot: whole pixels, one more for a
// synthesised bold outline (emboldening leaves the slot's advance as it is).
int SlotAdvance(const FontInstance *font, FT_GlyphSlot slot) {
  bool bolder = slot->format == FT_GLYPH_FORMAT_OUTLINE && font->synthBold;
  return int((slot->advance.x + 32) >> 6) + (bolder ? 1 : 0);
}

// Renders the glyph in 'face''s slot (the font's own face or a fallback at
// its size, loaded by the caller) into 'g', with the font's synthetic bold
// and italic.
void RenderSlot(FontInstance *font, FT_Face face, FontGlyph *g) {
  FT_GlyphSlot slot = face->glyph;
  g->advance = SlotAdvance(font, slot);
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    if (font->synthItalic) FT_GlyphSlot_Oblique(slot);
    if (font->synthBold) FT_Outline_EmboldenXY(&slot->outline, 64, 0);
  }
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) return;
  const FT_Bitmap &b = slot->bitmap;
  if (b.pixel_mode != FT_PIXEL_MODE_MONO || b.width == 0 || b.rows == 0) return;
  g->left = slot->bitmap_left;
  g->top = slot->bitmap_top;
  g->width = int(b.width);
  g->rows = int(b.rows);
  g->pitch = (g->width + 7) / 8;
  g->bits.resize(size_t(g->pitch) * size_t(g->rows));
  for (int y = 0; y < g->rows; ++y) {
    const uint8_t *src = b.buffer + (b.pitch >= 0 ? y : y - int(b.rows) + 1) * b.pitch;
    std::memcpy(g->bits.data() + size_t(y) * size_t(g->pitch), src, size_t(g->pitch));
  }
}

// Renders glyph 'ch' (cp1252) of 'font' into 'g' (an empty glyph on failure).
void RenderGlyph(FontInstance *font, BYTE ch, FontGlyph *g) {
  g->loaded = true;
  if (LoadGlyph(font, ch)) RenderSlot(font, static_cast<FT_Face>(font->face), g);
}

// The faces fontconfig would use after the font's own, best first, for
// characters it lacks (sorted once per instance); null when it cannot say.
FcFontSet *FallbackSet(FontInstance *font) {
  if (font->fallbackSorted) return static_cast<FcFontSet *>(font->fallbackSet);
  font->fallbackSorted = true;
  FcConfig *config = Config();
  FcPattern *pattern = config ? FcPatternCreate() : nullptr;
  if (!pattern) return nullptr;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(font->sortFamily.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, font->bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, font->italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  font->fallbackSet = FcFontSort(config, pattern, FcTrue, nullptr, &result);
  FcPatternDestroy(pattern);
  return static_cast<FcFontSet *>(font->fallbackSet);
}

// The face of file 'file' (face 'index') at the font's size, opened once
// per instance; null when it cannot be used.
FT_Face FallbackFace(FontInstance *font, const char *file, int index) {
  std::string key = std::string(file) + "#" + std::to_string(index);
  for (const auto &[name, face] : font->fallbackFaces)
    if (name == key) return static_cast<FT_Face>(face);
  FT_Face face = nullptr;
  FT_Library library = Library();
  if (!library || FT_New_Face(library, file, index, &face) != 0) face = nullptr;
  if (face && (!FT_IS_SCALABLE(face) || FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0 ||
               FT_Set_Pixel_Sizes(face, 0, FT_UInt(std::max(1, font->pixelSize))) != 0)) {
    FT_Done_Face(face);
    face = nullptr;
  }
  font->fallbackFaces.emplace_back(key, face);
  return face;
}

// Renders character 'cp' into 'g': from the font's face when it has the
// character, else from the first fallback face whose character set holds
// it, else the face's missing-glyph box.
void RenderWideGlyph(FontInstance *font, char32_t cp, FontGlyph *g) {
  auto face = static_cast<FT_Face>(font->face);
  FT_UInt index = FT_Get_Char_Index(face, cp);
  FcFontSet *set = index ? nullptr : FallbackSet(font);
  for (int i = 0; set && i < set->nfont; ++i) {
    FcCharSet *chars = nullptr;
    FcChar8 *file = nullptr;
    int faceIndex = 0;
    if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &chars) != FcResultMatch || !FcCharSetHasChar(chars, cp))
      continue;
    if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch || !file) continue;
    FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &faceIndex);
    FT_Face fallback = FallbackFace(font, reinterpret_cast<const char *>(file), faceIndex);
    FT_UInt found = fallback ? FT_Get_Char_Index(fallback, cp) : 0;
    if (found) {
      face = fallback;
      index = found;
      break;
    }
  }
  g->loaded = true;
  if (FT_Load_Glyph(face, index, FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP) == 0) RenderSlot(font, face, g);
}

}  // namespace

std::string FontStandIn(const char *face) {
  std::lock_guard<std::mutex> lock(FontLock());
  std::string family = FamilyFor(face);
  Match m;
  if (MatchWithFontconfig(family, false, false, &m)) return Lower(m.family.c_str()) == Lower(family.c_str()) ? "" : m.family;
  const char *file = FallbackFile();
  return file ? file : "no font at all";
}

FontInstance::FontInstance() {
  for (int &a : advances) a = -1;
}

FontInstance::~FontInstance() {
  for (auto &[name, fallback] : fallbackFaces)
    if (fallback) FT_Done_Face(static_cast<FT_Face>(fallback));
  if (fallbackSet) FcFontSetDestroy(static_cast<FcFontSet *>(fallbackSet));
  if (face) FT_Done_Face(static_cast<FT_Face>(face));
}

std::mutex &FontLock() { return State().lock; }

FontEngine *FontEngineOf(uint32_t value) {
  GdiFont *font = FontObject(value);
  if (!font) return nullptr;
  FontState &s = State();
  if (!font->engine && font->stockIndex >= 0 && font->stockIndex <= DEFAULT_GUI_FONT) {
    auto *engine = new FontEngine;
    engine->log = StockLog(font->stockIndex);
    font->engine = engine;  // stock objects live as long as the process
    s.stock[font->stockIndex] = engine;
  }
  auto *engine = static_cast<FontEngine *>(font->engine);
  if (!engine) return nullptr;
  if (!engine->instance) engine->instance = InstanceFor(engine->log);
  return engine->instance ? engine : nullptr;
}

const FontGlyph &FontGlyphOf(FontInstance *font, BYTE ch) {
  FontGlyph &g = font->glyphs[ch];
  if (g.loaded) return g;
  RenderGlyph(font, ch, &g);
  if (font->glyphBytes + g.bits.size() <= kGlyphCacheBytes) {
    font->glyphBytes += g.bits.size();
    return g;
  }
  font->passing = std::move(g);
  g = FontGlyph{};
  return font->passing;
}

const FontGlyph &FontGlyphOf(FontInstance *font, char32_t cp) {
  int b = KvaCodePageByteOf(cp);
  if (b >= 0) return FontGlyphOf(font, BYTE(b));
  FontGlyph &g = font->wide[cp];
  if (!g.loaded) RenderWideGlyph(font, cp, &g);
  return g;
}

int FontAdvanceOf(FontInstance *font, BYTE ch) {
  int &a = font->advances[ch];
  if (a >= 0) return a;
  if (font->glyphs[ch].loaded) {
    a = font->glyphs[ch].advance;
  } else {
    a = LoadGlyph(font, ch) ? SlotAdvance(font, static_cast<FT_Face>(font->face)->glyph) : 0;
  }
  return a;
}

// Without tabs the width is the sum of the advances whatever their order:
// the bytes are counted (four tables, so that equal neighbours do not wait
// on each other) and each count weighs its advance. Sums wrap at 32 bits.
int FontTextWidth(FontInstance *font, const BYTE *s, int n, int tabWidth) {
  if (tabWidth > 0 || n < 4096) return FontTextAdvance(font, s, n, tabWidth, 0);
  static uint32_t counts[4][256];
  std::memset(counts, 0, sizeof counts);
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    ++counts[0][s[i]];
    ++counts[1][s[i + 1]];
    ++counts[2][s[i + 2]];
    ++counts[3][s[i + 3]];
  }
  for (; i < n; ++i) ++counts[0][s[i]];
  uint32_t width = 0;
  for (int c = 0; c < 256; ++c) {
    uint32_t count = counts[0][c] + counts[1][c] + counts[2][c] + counts[3][c];
    if (count) width += count * uint32_t(FontAdvanceOf(font, BYTE(c)));
  }
  return int(width);
}

int FontCharAdvance(FontInstance *font, BYTE ch) {
  int a = font->advances[ch];
  return a >= 0 ? a : FontAdvanceOf(font, ch);
}

int FontCharAdvance(FontInstance *font, char32_t cp) { return FontGlyphOf(font, cp).advance; }

namespace {

// The pen after 'n' characters from 'x', tab stops as FontTextAdvance says;
// sums wrap at 32 bits.
template <class Ch>
int PenAfter(FontInstance *font, const Ch *s, int n, int tabWidth, int x) {
  uint32_t pen = uint32_t(x);
  for (int i = 0; i < n; ++i) {
    if (tabWidth > 0 && s[i] == '\t') {
      int at = int(pen);
      pen = uint32_t((at / tabWidth + 1) * tabWidth);
    } else {
      pen += uint32_t(FontCharAdvance(font, s[i]));
    }
  }
  return int(pen);
}

}  // namespace

int FontTextAdvance(FontInstance *font, const BYTE *s, int n, int tabWidth, int x) {
  return PenAfter(font, s, n, tabWidth, x);
}

int FontTextWidth(FontInstance *font, const char32_t *s, int n, int tabWidth) {
  return FontTextAdvance(font, s, n, tabWidth, 0);
}

int FontTextAdvance(FontInstance *font, const char32_t *s, int n, int tabWidth, int x) {
  return PenAfter(font, s, n, tabWidth, x);
}

std::u32string FontCharacters(const char16_t *s, int n) {
  std::u32string out;
  for (int i = 0; i < n; ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      out += char32_t(0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00));
    } else {
      out += c >= 0xD800 && c < 0xE000 ? char32_t(0xFFFD) : c;
    }
  }
  return out;
}

void KvaTestSetFontsAvailable(bool available) {
  std::lock_guard<std::mutex> hold(FontLock());
  FontState &s = State();
  s.available = available;
  s.matches.clear();
  for (FontEngine *e : s.stock) {
    if (e) e->instance.reset();
  }
  s.instances.clear();
}

// A font object for 'lplf'; null when no face at all can be found (no font
// files, fontconfig broken) or the handle cannot be had.
HFONT CreateFontIndirectA(const LOGFONTA *lplf) {
  if (!lplf) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard<std::mutex> hold(FontLock());
  auto *engine = new FontEngine;
  engine->log = *lplf;
  engine->log.lfFaceName[LF_FACESIZE - 1] = 0;
  engine->instance = InstanceFor(engine->log);
  if (!engine->instance) {
    delete engine;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  auto *font = new GdiFont;
  font->engine = engine;
  uint32_t value = HandleCreate(HK_FONT, font, true);
  if (!value) {
    delete engine;
    delete font;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  font->freeEngine = FreeEngine;
  return HandleFromValue<HFONT>(value);
}

HFONT CreateFontA(int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight,
                  DWORD bItalic, DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet,
                  DWORD iOutPrecision, DWORD iClipPrecision, DWORD iQuality, DWORD iPitchAndFamily,
                  LPCSTR pszFaceName) {
  LOGFONTA log{};
  log.lfHeight = cHeight;
  log.lfWidth = cWidth;
  log.lfEscapement = cEscapement;
  log.lfOrientation = cOrientation;
  log.lfWeight = cWeight;
  log.lfItalic = bItalic ? 1 : 0;
  log.lfUnderline = bUnderline ? 1 : 0;
  log.lfStrikeOut = bStrikeOut ? 1 : 0;
  log.lfCharSet = BYTE(iCharSet);
  log.lfOutPrecision = BYTE(iOutPrecision);
  log.lfClipPrecision = BYTE(iClipPrecision);
  log.lfQuality = BYTE(iQuality);
  log.lfPitchAndFamily = BYTE(iPitchAndFamily);
  if (pszFaceName) std::strncpy(log.lfFaceName, pszFaceName, LF_FACESIZE - 1);
  return CreateFontIndirectA(&log);
}

// Leak-checking builds: leaks that live inside libraries we call, not ours
// to free, each named by its library alone so that a leak of our own still
// counts. (Defined here, in a file every program of ours links, since a
// program takes one list.)
//   fontconfig: its configuration parser loses a few hundred bytes once per
//     process.
//   libimagequant (kvamake's 8-bit import): quantising a picture of more
//     than about four million pixels loses about 1 MB of its buffers.
//   libx265 (the HEVC encoder behind HEIC writing, in kvamake's tests): about a
//     thousand bytes a picture after every handle was released.
//   libdbus (SDL's session bus connection on an X display): about a thousand
//     bytes kept to the end of the process.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define KVA_FONT_LSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(KVA_FONT_LSAN)
extern "C" const char *__lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libimagequant.so\n"
         "leak:libx265.so\n"
         "leak:libdbus-1.so\n";
}
#endif

int GdiFontGetObject(uint32_t value, int c, void *pv) {
  GdiFont *font = FontObject(value);
  if (!font) return 0;
  LOGFONTA log = font->engine ? static_cast<FontEngine *>(font->engine)->log : StockLog(font->stockIndex);
  if (!pv) return int(sizeof log);
  if (c <= 0) return 0;
  int n = std::min(c, int(sizeof log));
  std::memcpy(pv, &log, size_t(n));
  return n;
}
