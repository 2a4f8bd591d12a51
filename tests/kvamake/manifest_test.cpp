// The show manifest: values read as written, and every mistake reported
// with its file and line.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "kvamake.h"

using namespace kvamake;
using fixtures::TempDir;

namespace {

// A folder with a tiny picture, sound and script for manifests to name. They must exist, because
// the parser reports a file that it cannot find as a mistake of its own.
struct ManifestDir {
  TempDir dir;
  ManifestDir() {
    fixtures::Write(dir / "a.png", fixtures::Png(1, 1, {0, 0, 0, 255}));
    fixtures::Write(dir / "a.wav", fixtures::Wav(1, 1, 8000, 8, {128, 128}));
    fixtures::WriteText(dir / "a.kva", "end()\n");
  }
  Manifest Parse(const std::string &text) {
    fixtures::WriteText(dir / "show.toml", text);
    return ParseManifest(dir / "show.toml");
  }
};

TEST(Manifest, ReadsEveryKindWithItsValues) {
  ManifestDir d;
  fixtures::WriteText(d.dir / "poem.txt", "Line one\nLine two");
  // The title follows the opening parenthesis directly, so the manifest has no blank first line.
  Manifest m = d.Parse(R"(title = "Autumn"
background = "#102030"
preview = "a.png"

[[block]]
kind = "picture"
file = "a.png"
appear = "wipe in from LEFT"
disappear = 8
placement = "bottom-right"
offset = [-5, 7]
speed = 80
wait = 0
duration = 0
remap = true
colours = 8
compress = false

[[block]]
kind = "text"
file = "poem.txt"
layout = "box"
box = [300, 200]
colour = 255
align = "right"

[[block]]
kind = "sound"
file = "a.wav"
hold = true
trim = [1.5, 4]

[[block]]
kind = "applet"
script = "a.kva"
pictures = { 7 = "a.png", 2 = { file = "a.png", colours = 8 } }
sounds = { 1 = "a.wav", 2 = { file = "a.wav", duration_limit = 2 } }
)");
  EXPECT_EQ(m.title, "Autumn");
  EXPECT_EQ(m.background, 0x302010u);  // COLORREF: red in the low byte
  ASSERT_TRUE(m.preview.has_value());
  ASSERT_EQ(m.blocks.size(), 4u);
  const PictureEntry &p = m.blocks[0].picture;
  // An effect may be given by name, here with capitals mixed in, or by number as for `disappear`;
  // both end up as a number.
  EXPECT_EQ(p.appear, 10);
  EXPECT_EQ(p.disappear, 8);
  EXPECT_EQ(p.placement, 4);
  EXPECT_EQ(p.offsetX, -5);
  EXPECT_EQ(p.offsetY, 7);
  EXPECT_EQ(p.duration, 0u);
  EXPECT_TRUE(p.remap);
  EXPECT_EQ(p.colours, 8);
  EXPECT_FALSE(p.compress);
  const TextEntry &t = m.blocks[1].text;
  EXPECT_EQ(t.text, "Line one\nLine two");
  EXPECT_EQ(t.layout, 4);
  // A plain number is stored as it stands, so 255 is red in a COLORREF. The "#102030" form above
  // has its bytes reordered instead.
  EXPECT_EQ(t.colour, 255u);
  EXPECT_EQ(t.align, 2);
  EXPECT_EQ(t.boxWidth, 300);
  EXPECT_TRUE(m.blocks[2].sound.hold);
  EXPECT_EQ(m.blocks[2].sound.cut.start, 1.5);
  // `trim` gives a start and an end, but the cut keeps a start and a length: [1.5, 4] becomes 1.5
  // and 4 - 1.5 = 2.5.
  EXPECT_EQ(m.blocks[2].sound.cut.length, 2.5);
  const AppletEntry &a = m.blocks[3].applet;
  ASSERT_EQ(a.pictures.size(), 2u);
  EXPECT_EQ(a.pictures[0].number, 2u);  // sorted by number
  EXPECT_EQ(a.pictures[0].colours, 8);
  EXPECT_EQ(a.pictures[1].number, 7u);
  // The manifest sets no stack, so this is the default.
  EXPECT_EQ(a.stack, 8192u);
  ASSERT_EQ(a.sounds.size(), 2u);
  // A sound given as a bare file name has no cut. The table form with duration_limit = 2 becomes a
  // cut that starts at 0 and is 2 seconds long.
  EXPECT_FALSE(a.sounds[0].cut.Any());
  EXPECT_EQ(a.sounds[1].cut.start, 0);
  EXPECT_EQ(a.sounds[1].cut.length, 2);
}

struct BadCase {
  std::string text;
  int line;
  const char *words;
};

TEST(Manifest, ReportsMistakesWithTheirLine) {
  const std::string longTitle(262, 'x');
  const BadCase cases[] = {
      {"title = \"x\"\ncolour = 3\n", 2, "unknown key 'colour'"},
      {"title = \"no blocks\"\n", 0, "has no [[block]]"},
      {"[[block]]\nkind = \"picture\"\nfile = \"a.png\"\nspeeed = 3\n", 4, "unknown key 'speeed'"},
      {"[[block]]\nkind = \"picture\"\nfile = \"a.png\"\nspeed = 81\n", 4, "out of range 1..80"},
      {"[[block]]\nkind = \"picture\"\nfile = \"a.png\"\nspeed = 0\n", 4, "out of range 1..80"},
      {"[[block]]\nkind = \"picture\"\nfile = \"a.png\"\ncolours = 16\n", 4, "24 or 8"},
      {"[[block]]\nkind = \"picture\"\n\nfile = \"missing.png\"\n", 4, "file not found: missing.png"},
      {"[[block]]\nkind = \"picture\"\nfile = \"a.png\"\nappear = \"Swirl\"\n", 4, "no effect named \"Swirl\""},
      {"[[block]]\nkind = \"picture\"\nfile = \"a.png\"\ndisappear = 12\n", 4, "out of range 0..11"},
      {"[[block]]\nkind = \"picture\"\nfile = \"a.png\"\nplacement = \"middle\"\n", 4, "placement"},
      {"[[block]]\nkind = \"picture\"\nfile = \"a.png\"\noffset = [1]\n", 4, "pair"},
      {"[[block]]\nkind = \"picture\"\n", 1, "missing key 'file'"},
      {"[[block]]\nkind = \"movie\"\n", 2, "'kind' must be"},
      {"title = \"" + longTitle + "\"\n", 1, "at most 261 fit"},
      {"[[block]]\nkind = \"text\"\ntext = \"a\"\n\nfont = \"Snowman \u2603\"\n", 5, "U+2603 cannot be stored"},
      {"title = \"" + std::string(131, 'x') + "\u2603" + std::string(130, 'x') + "\"\n", 1, "at most 261 fit"},
      {"[[block]]\nkind = \"text\"\ntext = \"a\"\nfont = \"" + std::string(32, 'f') + "\"\n", 4, "longer than 31"},
      {"[[block]]\nkind = \"text\"\ntext = \"a\"\nlayout = \"box\"\n", 1, "needs a 'box' size"},
      {"[[block]]\nkind = \"text\"\n", 1, "exactly one of 'text' and 'file'"},
      {"[[block]]\nkind = \"text\"\ntext = \"a\"\nbold = 1\n", 4, "true or false"},
      {"[[block]]\nkind = \"text\"\ntext = \"a\"\ncolour = \"#12345\"\n", 4, "colour"},
      {"[[block]]\nkind = \"applet\"\nscript = \"a.kva\"\npictures = { 16384 = \"a.png\" }\n", 4, "1..16383"},
      {"[[block]]\nkind = \"applet\"\nscript = \"a.kva\"\nsounds = { 1 = \"b.wav\" }\n", 4, "file not found: b.wav"},
      {"[[block]]\nkind = \"applet\"\nscript = \"a.kva\"\nsounds = { 1 = \"a.wav\", 01 = \"a.wav\" }\n", 4, "given twice"},
      {"[[block]]\nkind = \"sound\"\nfile = \"a.wav\"\nduration_limit = 3\ntrim = [1, 2]\n", 5, "not both"},
      {"[[block]]\nkind = \"sound\"\nfile = \"a.wav\"\ntrim = [2, 1.5]\n", 4, "end after it starts"},
      {"[[block]]\nkind = \"sound\"\nfile = \"a.wav\"\ntrim = [2]\n", 4, "pair of seconds"},
      {"[[block]]\nkind = \"sound\"\nfile = \"a.wav\"\nduration_limit = \"long\"\n", 4, "number of seconds"},
      {"[[block]]\nkind = \"sound\"\nfile = \"a.wav\"\nduration_limit = 0\n", 4, "more than 0"},
      {"[[block]]\nkind = \"applet\"\nscript = \"a.kva\"\nsounds = { 1 = { file = \"a.wav\", trim = [-1, 2] } }\n", 4, "'trim'"},
      {"[[block]]\nkind = \"picture\"\nfile = \"a.png\"\nmotion = \"spin\"\n", 4, "'motion' must be one of none | zoom-in"},
      {"motion = 3\n[[block]]\nkind = \"picture\"\nfile = \"a.png\"\n", 1, "'motion' must be one of"},
      {"[[block]]\nkind = \"picture\"\nfile = \"a.png\"\nmotion_margin = 5\n", 4, "out of range 1..4"},
      {"[[block]]\nkind = \"picture\"\nfile = \"a.png\"\nmotion_from = [0.5, 0, 0.6, 1]\n", 4, "inside it"},
      {"[[block]]\nkind = \"picture\"\nfile = \"a.png\"\nmotion_to = [0, 0, 1]\n", 4, "[x, y, width, height]"},
      {"[[block]]\nkind = \"picture\"\nfile = \"a.png\"\nappear = \"Crossfade\"\nappear_fallback = \"Fade\"\n", 5,
       "no effect named \"Fade\""},
      {"[[block]]\nkind = \"picture\"\nfile = \"a.png\"\ndisappear_fallback = \"Tile\"\n", 4,
       "needs disappear = \"Crossfade\""},
      {"[[block]]\nkind = \"picture\"\nfile = \"a.png\"\ntransition = 0.05\n", 4, "seconds in 0.1..60"},
      {"[[block]]\nkind = \"picture\"\nfile = \"a.png\"\ntransition = [1, 61]\n", 4, "seconds in 0.1..60"},
      {"[[block]]\nkind = \"picture\"\nfile = \"a.png\"\ntransition = [1]\n", 4, "pair of seconds"},
      {"[[block]]\nkind = \"picture\"\nfile = \"a.png\"\ntransition = \"fast\"\n", 4, "number of seconds"},
      {"[[block]]\nkind = \"picture\"\nfile = \"a.png\"\nspeed = 3\ntransition = 2\n", 5, "not both"},
      {"transition = 100\n[[block]]\nkind = \"picture\"\nfile = \"a.png\"\n", 1, "seconds in 0.1..60"},
      {"shuffle = 1\n[[block]]\nkind = \"picture\"\nfile = \"a.png\"\n", 1, "true or false"},
      {"[[block]]\nkind = \"text\"\ntext = \"a\"\nscroll = 3\n", 4, "layouts 'scroll' and 'ticker'"},
      {"[[block]]\nkind = \"text\"\ntext = \"a\"\nlayout = \"ticker\"\nscroll = 0.1\n", 5, "seconds in 0.5..600"},
      {"[[block]]\nkind = \"text\"\ntext = \"a\"\nlayout = \"scroll\"\nscroll = 2\nspeed = 9\n", 5, "not both"},
      {"title = \"x\"\ntitle = \"y\"\n", 2, ""},  // TOML syntax error
  };
  for (const BadCase &c : cases) {
    SCOPED_TRACE(c.text);
    ManifestDir d;
    try {
      d.Parse(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const Failure &f) {
      EXPECT_EQ(f.line, c.line) << f.what();
      EXPECT_NE(std::string(f.what()).find(c.words), std::string::npos) << f.what();
      EXPECT_NE(f.file.find("show.toml"), std::string::npos);
      std::string text = FailureText(f);
      std::string where = f.line > 0 ? f.file + ":" + std::to_string(f.line) + ": " : f.file + ": ";
      EXPECT_EQ(text.rfind(where, 0), 0u) << text;
    }
  }
}

TEST(Manifest, ErrorsInATextFileNameThatFile) {
  ManifestDir d;
  fixtures::WriteText(d.dir / "poem.txt", "fine\nfine\nnot \xE2\x98 fine\n");
  try {
    d.Parse("[[block]]\nkind = \"text\"\nfile = \"poem.txt\"\n");
    ADD_FAILURE() << "accepted";
  } catch (const Failure &f) {
    EXPECT_NE(f.file.find("poem.txt"), std::string::npos);
    EXPECT_EQ(f.line, 3);
  }
}

}  // namespace
