// Whole savers: build then load with the player's loader, info's report and
// its words for damage, extract and rebuild, and the command line's codes.
#include <gtest/gtest.h>

#include <tuple>

#include <cstdlib>
#include <sstream>

#include "cli.h"
#include "fixtures.h"
#include "loaded.h"
#include "imaging/dib.h"
#include "saver.h"
#include "showfile/blocks.h"
#include "showfile/container.h"
#include "showfile/objects.h"

using namespace kvamake;
using fixtures::Kvamake;
using fixtures::Result;
using fixtures::TempDir;

namespace {

// A show with every kind of block, its media made here.
struct ShowDir {
  // Every file a test makes, its damaged copies and rebuilt savers included, goes in here beside
  // the show's media.
  TempDir dir;
  fs::path player, manifest;

  ShowDir() {
    setenv("SOURCE_DATE_EPOCH", "946684800", 1);
    player = dir / "player.bin";
    fixtures::WriteText(player, std::string("pretend player image \x7f\x45\x4c\x46", 25));
    Bytes rgba;
    for (int i = 0; i < 12; i++) rgba.insert(rgba.end(), {uint8_t(i * 20), 50, 200, uint8_t(i < 6 ? 255 : 100)});
    fixtures::Write(dir / "leaves.png", fixtures::Png(4, 3, rgba));
    Bytes grad;
    for (int i = 0; i < 40 * 30; i++) grad.insert(grad.end(), {uint8_t(i % 40 * 6), uint8_t(i / 40 * 8), 90, 255});
    fixtures::Write(dir / "sky.png", fixtures::Png(40, 30, grad));
    fixtures::Write(dir / "ball.bmp", fixtures::Bmp(2, 1, 24, 0, {}, {0, 0, 255, 255, 255, 255, 0, 0}));
    fixtures::Write(dir / "preview.png", fixtures::Png(2, 2, Bytes(16, 200)));
    fixtures::Write(dir / "ping.wav", fixtures::Wav(1, 1, 11025, 16, {1, 2, 3, 4, 5, 6}));
    fixtures::Write(dir / "tune.mid", fixtures::Midi());
    fixtures::WriteText(dir / "poem.txt", "Caf\xC3\xA9 au lait\nsecond line\n");
    fixtures::WriteText(dir / "clock.kva", "@a = 1\nprint(\"\xE2\x82\xAC\")\nend()\n");
    manifest = dir / "show.toml";
    fixtures::WriteText(manifest, R"(title = "Autumn"
description = "Leaves,\nrain and a clock."
background = "#000040"
preview = "preview.png"

[[block]]
kind = "picture"
file = "leaves.png"
appear = "Tile"
disappear = "random effect"
placement = "top-right"
offset = [3, -4]
speed = 60
wait = 5
duration = 2

[[block]]
kind = "picture"
file = "sky.png"
colours = 8
remap = true
compress = false

[[block]]
kind = "text"
file = "poem.txt"
layout = "wrap"
box = [300, 0]
font = "Arial"
size = -20
bold = true
underline = true
colour = "#FF8000"
show_background = true
align = "centre"
margin = 8

[[block]]
kind = "text"
text = "Hello"

[[block]]
kind = "sound"
file = "ping.wav"

[[block]]
kind = "sound"
file = "tune.mid"
hold = true

[[block]]
kind = "applet"
script = "clock.kva"
stack = 10000
pictures = { 1 = "ball.bmp", 2 = { file = "sky.png", colours = 8 } }
sounds = { 1 = "ping.wav", 5 = "tune.mid" }
)");
  }
  // Builds from whatever the manifest holds at the time of the call. The checks are EXPECTs, so a
  // failed build marks the test as failed but still returns the path, and the caller goes on to
  // read it.
  fs::path Build(const std::string &name) {
    fs::path out = dir / name;
    Result r = Kvamake({"build", manifest.string(), "-o", out.string(), "--player", player.string()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    return out;
  }
};

// Copies the whole memory block, any closing zero included. Callers comparing text therefore go
// through c_str(), which stops at the first zero, while the MIDI check compares every byte.
std::string Locked(HGLOBAL h) {
  const char *p = static_cast<const char *>(GlobalLock(h));
  std::string s(p, GlobalSize(h));
  GlobalUnlock(h);
  return s;
}

TEST(Build, TheSaverLoadsInThePlayer) {
  ShowDir show;
  fs::path saver = show.Build("autumn.kvasaver");
  Bytes file = fixtures::Read(saver);
  const Bytes player = fixtures::Read(show.player);
  ASSERT_EQ(Bytes(file.begin(), file.begin() + static_cast<long>(player.size())), player);
  EXPECT_TRUE(fs::status(saver).permissions() != fs::perms::none &&
              (fs::status(saver).permissions() & fs::perms::owner_exec) != fs::perms::none);

  Loaded l(saver);
  ASSERT_EQ(l.ok, 1);
  ASSERT_EQ(l.Count(), 8);
  BLOCK head = l.Get(0);
  EXPECT_STREQ(head.headHeader.title, "Autumn");
  EXPECT_STREQ(head.headHeader.description, "Leaves,\r\nrain and a clock.");
  EXPECT_EQ(+head.headHeader.backgroundColour, 0x400000u);
  EXPECT_EQ(+head.headHeader.created, 946684800u);

  BLOCK pic = l.Get(1);
  EXPECT_EQ(+pic.imageHeader.flags, BLOCK_HAS_PAYLOAD | BLOCK_COMPRESSED);
  EXPECT_EQ(+pic.imageHeader.appearEffect, 8);
  EXPECT_EQ(+pic.imageHeader.disappearEffect, 6);
  EXPECT_EQ(+pic.imageHeader.placement, 2);
  EXPECT_EQ(+pic.imageHeader.offsetY, -4);
  EXPECT_EQ(+pic.imageHeader.duration, 2u);
  LONG w = 0, h = 0, bits = 0;
  ASSERT_EQ(GetBitmapDimensions(pic.data, &w, &h, &bits, nullptr), 1);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 3);
  EXPECT_EQ(bits, 24);
  BLOCK sky = l.Get(2);
  EXPECT_EQ(+sky.imageHeader.flags, BLOCK_HAS_PAYLOAD | IMAGE_REMAP);
  GetBitmapDimensions(sky.data, &w, &h, &bits, nullptr);
  EXPECT_EQ(bits, 8);

  BLOCK poem = l.Get(3);
  EXPECT_EQ(+poem.textHeader.flags, BLOCK_HAS_PAYLOAD | TEXT_BOLD | TEXT_UNDERLINE | TEXT_SHOW_BACKGROUND | TEXT_RESTORE);
  EXPECT_EQ(+poem.textHeader.kind, 5u);
  EXPECT_EQ(+poem.textHeader.alignment, 1u);
  EXPECT_EQ(+poem.textHeader.fontHeight, -20);
  EXPECT_EQ(+poem.textHeader.textColour, 0x0080FFu);
  EXPECT_STREQ(poem.textHeader.fontName, "Arial");
  EXPECT_STREQ(Locked(poem.data).c_str(), "Caf\xE9 au lait\r\nsecond line\r\n");

  BLOCK wave = l.Get(5), midi = l.Get(6);
  EXPECT_EQ(+wave.soundHeader.soundKind, TAG_WAVE);
  EXPECT_EQ(GlobalSize(wave.data), 16u + 6);
  EXPECT_EQ(+midi.soundHeader.soundKind, TAG_MIDI);
  EXPECT_EQ(+midi.soundHeader.flags, BLOCK_HAS_PAYLOAD | SOUND_HOLD);
  std::string mid = Locked(midi.data);
  EXPECT_EQ(Bytes(mid.begin(), mid.end()), fixtures::Midi());

  BLOCK applet = l.Get(7);
  EXPECT_EQ(+applet.appletHeader.stackSize, 10000u);
  ASSERT_EQ(applet.pictureObjectCount, 2u);
  ASSERT_EQ(applet.soundObjectCount, 2u);
  APPLETOBJECT o;
  ASSERT_EQ(FindNumberedAppletObject(&o, applet.pictureObjects, 2, 1), 1);
  GetBitmapDimensions(ObjectData(&o), &w, &h, &bits, nullptr);
  EXPECT_EQ(w, 2);
  const BYTE *dib = static_cast<const BYTE *>(GlobalLock(ObjectData(&o)));
  EXPECT_EQ(GetDibPixel(dib, 0, 0), 0x0000FF);  // the BMP's red (stored B, G, R) as a COLORREF
  EXPECT_EQ(GetDibPixel(dib, 1, 0), 0xFFFFFF);
  GlobalUnlock(ObjectData(&o));
  ASSERT_EQ(FindNumberedAppletObject(&o, applet.soundObjects, 2, 5), 1);
  EXPECT_EQ(o.objectType, TAG_MIDI);
  EXPECT_STREQ(Locked(applet.data).c_str(), "@a = 1\r\nprint(\"\x80\")\r\nend()\r\n");
}

TEST(Build, ManifestErrorsGoToStderrWithTheirLine) {
  ShowDir show;
  // The bad key stands on the fifth line, counting the title as the first. The rfind from position
  // 0 below matches only at the start, so the message must open with this file and line.
  fixtures::WriteText(show.manifest, "title = \"x\"\n[[block]]\nkind = \"picture\"\nfile = \"leaves.png\"\nwait = -1\n");
  Result r = Kvamake({"build", show.manifest.string(), "-o", (show.dir / "x").string(), "--player", show.player.string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("kvamake: " + show.manifest.string() + ":5: 'wait'", 0), 0u) << r.err;
  EXPECT_FALSE(fs::exists(show.dir / "x"));
  // A damaged picture is reported against the manifest line naming it.
  fixtures::Write(show.dir / "leaves.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0});
  fixtures::WriteText(show.manifest, "[[block]]\nkind = \"picture\"\n\nfile = \"leaves.png\"\n");
  r = Kvamake({"build", show.manifest.string(), "-o", (show.dir / "x").string(), "--player", show.player.string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("show.toml:4: bad PNG"), std::string::npos) << r.err;
}

// Uses one finished saver as the player for the next. If its show were copied along with its
// image, the second file would be longer than the first.
TEST(Build, APlayerThatCarriesAShowGivesOnlyItsImage) {
  ShowDir show;
  fs::path first = show.Build("first");
  fs::path second = show.dir / "second";
  Result r = Kvamake({"build", show.manifest.string(), "-o", second.string(), "--player", first.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(fixtures::Read(first), fixtures::Read(second));
}

TEST(Build, FindsThePlayerOfTheTarget) {
  ShowDir show;
  TempDir players;
  fixtures::WriteText(players / "kvasaver.scr", "MZ windows player");
  setenv("KVAMAKE_PLAYER_DIR", players.path.c_str(), 1);
  fs::path out = show.dir / "win.scr";
  Result r = Kvamake({"build", show.manifest.string(), "-o", out.string(), "--target", "windows", "--quiet"});
  // Unset before the first ASSERT, which leaves the test at once on failure and would let later
  // tests look for players in a deleted directory.
  unsetenv("KVAMAKE_PLAYER_DIR");
  ASSERT_EQ(r.code, 0) << r.err;
  Bytes file = fixtures::Read(out);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 17), "MZ windows player");
  EXPECT_EQ(WalkSaver(out).error, "");
  // A player that does not exist is a plain error.
  r = Kvamake({"build", show.manifest.string(), "-o", out.string(), "--player", (players / "nope").string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("cannot read"), std::string::npos) << r.err;
}

TEST(Info, JsonReportsHeaderBlocksAndVerdict) {
  ShowDir show;
  fs::path saver = show.Build("s");
  Result r = Kvamake({"info", saver.string(), "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string &j = r.out;
  // These are matched as literal text, so they also fix the order of the keys and the spacing of
  // the report.
  for (const char *want :
       {"\"header\": {\"ok\": true, \"title\": \"Autumn\", \"description\": \"Leaves,\\r\\nrain and a clock.\", "
        "\"background\": \"#000040\", \"has_preview\": true, \"preview\": {\"width\": 2, \"height\": 2, \"bits\": 24}}",
        "\"loads\": true", "\"image_check\": \"ok\"", "\"error\": null", "\"show_offset\": ",
        "{\"index\": 0, \"tag\": \"HEAD\"", "\"tag\": \"IMAG\"", "\"appearEffect\": 8, \"disappearEffect\": 6",
        "\"width\": 4, \"height\": 3, \"bits\": 24", "\"fontName\": \"Arial\"", "\"kind\": 5",
        "\"soundKind\": \"midi\"", "\"stackSize\": 10000, \"pictureCount\": 2, \"soundCount\": 2",
        "\"tag\": \"ENDB\"", "\"index\": 8"}) {
    EXPECT_NE(j.find(want), std::string::npos) << want << "\n" << j;
  }
  EXPECT_EQ(j.find("\"index\": 9"), std::string::npos);
  EXPECT_EQ(j.back(), '\n');
  // A cheap check that the objects are closed. It would miscount if a reported string held an
  // unpaired brace.
  EXPECT_EQ(std::count(j.begin(), j.end(), '{'), std::count(j.begin(), j.end(), '}'));
  std::string size = "\"size\": " + std::to_string(fs::file_size(saver));
  EXPECT_NE(j.find(size), std::string::npos);
}

TEST(Info, SaysWhatIsDamaged) {
  ShowDir show;
  fs::path saver = show.Build("s");
  const Bytes good = fixtures::Read(saver);
  // The offsets to damage are taken from a walk of the good saver, so the cases follow if the
  // player image or the header block changes size. Index 1 is the first picture, after the header.
  Walk w = WalkSaver(saver);
  ASSERT_EQ(w.error, "");
  ASSERT_GE(w.blocks.size(), 3u);
  const uint64_t picture = w.blocks[1].offset;
  const uint64_t headAt = w.showStart;
  // The words must appear in the reported error. headerLoads says whether the header is still
  // reported as good: damage to the trailer or to the header itself loses it, while damage to the
  // player image or to a later block does not.
  struct Case {
    std::string words;
    std::function<void(Bytes &)> damage;
    bool headerLoads;
  };
  const Case cases[] = {
      {"no trailer", [](Bytes &b) { b.resize(b.size() - 1); }, false},
      {"header checksum", [&](Bytes &b) { b[headAt + 830] ^= 1; }, false},
      {"self-check failed", [](Bytes &b) { b[3] ^= 0x20; }, true},
      {"damaged IMAG block at offset " + std::to_string(picture),
       [&](Bytes &b) { b[picture + 8] &= 0xFE; }, true},
      {"does not expand", [&](Bytes &b) { for (int i = 90; i < 100; i++) b[picture + i] ^= 0x55; }, true},
      {"runs past the end of the file", [&](Bytes &b) { b[picture + 6] = 0x7F; }, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.words);
    // Each case starts from a fresh copy, so one damage never hides behind another.
    Bytes bad = good;
    c.damage(bad);
    fs::path p = show.dir / "bad";
    fixtures::Write(p, bad);
    Result r = Kvamake({"info", p.string(), "--json"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("\"loads\": false"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(std::string("\"header\": {\"ok\": ") + (c.headerLoads ? "true" : "false")), std::string::npos) << r.out;
    // The opening quote is part of the search, so a null error does not match. The words are then
    // looked for from this point on, and the same words earlier in the report don't count.
    auto e = r.out.find("\"error\": \"");
    ASSERT_NE(e, std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.words, e), std::string::npos) << r.out;
  }
  // The text form says the same.
  Bytes bad = good;
  bad[3] ^= 0x20;
  fixtures::Write(show.dir / "bad", bad);
  Result r = Kvamake({"info", (show.dir / "bad").string()});
  EXPECT_NE(r.out.find("image check  failed"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("whole show   does not load"), std::string::npos) << r.out;
}

TEST(Extract, RebuildingGivesTheSameSaver) {
  ShowDir show;
  fs::path saver = show.Build("s");
  fs::path out = show.dir / "taken";
  Result r = Kvamake({"extract", saver.string(), "-o", out.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // Names carry the block's index in two digits, and for an applet's media also the object's own
  // number, so the second sound is 5 and not 2.
  for (const char *name : {"show.toml", "preview.png", "block-01.png", "block-02.png", "block-03.txt",
                           "block-05.wav", "block-06.mid", "block-07.kva", "block-07-picture-2.png", "block-07-sound-5.mid"})
    EXPECT_TRUE(fs::exists(out / name)) << name;
  std::string poem = [&] { Bytes b = fixtures::Read(out / "block-03.txt"); return std::string(b.begin(), b.end()); }();
  EXPECT_EQ(poem, "Caf\xC3\xA9 au lait\nsecond line\n");
  fs::path again = show.dir / "again";
  r = Kvamake({"build", (out / "show.toml").string(), "-o", again.string(), "--player", show.player.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  // The strictest check on extract: any setting missing from show.toml, or any medium that does
  // not import to the same bytes again, makes the files differ. The creation time agrees because
  // SOURCE_DATE_EPOCH is still set.
  EXPECT_EQ(fixtures::Read(again), fixtures::Read(saver));
}

TEST(CommandLine, ExitCodesAndHelp) {
  EXPECT_EQ(Kvamake({}).code, 0);  // the short help
  EXPECT_EQ(Kvamake({"frobnicate"}).code, 2);
  EXPECT_EQ(Kvamake({"build", "show.toml"}).code, 2);  // no -o
  EXPECT_EQ(Kvamake({"build", "a.toml", "-o", "x", "--target", "amiga"}).code, 2);
  Result help = Kvamake({"build", "--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("--player"), std::string::npos);
  EXPECT_NE(help.out.find("docs/manifest.md"), std::string::npos);
  EXPECT_EQ(help.err, "");
  Result missing = Kvamake({"info", "/nonexistent/saver"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.err.rfind("kvamake: /nonexistent/saver: cannot read", 0), 0u) << missing.err;
  EXPECT_EQ(missing.out, "");
  TempDir dir;
  fixtures::WriteText(dir / "bare", "not a saver at all");
  Result bare = Kvamake({"info", (dir / "bare").string()});
  EXPECT_EQ(bare.code, 1);
  EXPECT_NE(bare.out.find("no trailer"), std::string::npos);
  EXPECT_EQ(Kvamake({"extract", (dir / "bare").string(), "-o", (dir / "x").string()}).code, 1);
}

TEST(Build, AMissingFontIsNamedWithItsStandInAndNameScrBuildsForWindows) {
  ShowDir show;
  fixtures::WriteText(show.manifest, "[[block]]\nkind = \"text\"\ntext = \"a\"\nfont = \"Zq No Such Face\"\n"
                                     "[[block]]\nkind = \"text\"\ntext = \"b\"\nfont = \"DejaVu Sans\"\n"
                                     "[[block]]\nkind = \"text\"\ntext = \"c\"\n");
  Result r = Kvamake({"build", show.manifest.string(), "-o", (show.dir / "s").string(), "--player", show.player.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  // One warning, for the missing face only (Arial has its stand-in by design),
  // at the line of its `font` key.
  EXPECT_EQ(r.err.rfind("kvamake: warning: " + show.manifest.string() +
                            ":4: font 'Zq No Such Face' is not on this machine; '",
                        0),
            0u)
      << r.err;
  EXPECT_NE(r.err.find("' will stand in for it\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("warning", 10), std::string::npos) << r.err;
  // NAME.scr without --target: the Windows player, and the build says so.
  fs::path scr = show.dir / "s.scr";
  r = Kvamake({"build", show.manifest.string(), "-o", scr.string()});
  EXPECT_NE(r.err.find("building for the windows target"), std::string::npos) << r.err;
  if (r.code != 0) {
    EXPECT_NE(r.err.find("no windows player"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(scr));
  }
  r = Kvamake({"build", show.manifest.string(), "-o", scr.string(), "--target", "linux"});
  EXPECT_EQ(r.err.find("building for the windows target"), std::string::npos) << r.err;
}

// A picture of more than four million pixels reduced to 8 bits on import,
// built by the real program: it exits 0 with the saver written (in the
// leak-checking build the quantising library's own leak does not count
// against it), and the picture is stored with a palette.
TEST(Build, LargePictureReducedToEightBits) {
  fixtures::TempDir dir;
  const int w = 2100, h = 2000;
  Bytes rgba(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t *p = &rgba[(size_t(y) * w + x) * 4];
      // Each row has a single colour, and y * 255 / h runs from 0 to 254 at the last row, so the
      // picture has 255 colours in all.
      p[0] = uint8_t(y * 255 / h), p[1] = 0, p[2] = uint8_t(255 - y * 255 / h), p[3] = 255;  // red to blue
    }
  }
  fixtures::Write(dir / "large.png", fixtures::Png(w, h, rgba));
  fixtures::WriteText(dir / "player.bin", "pretend player image");
  // The size checks at the end need fit = "none": they expect the full 2100 by 2000 pixels.
  fixtures::WriteText(dir / "show.toml", "title = \"Large\"\n[[block]]\nkind = \"picture\"\nfile = \"large.png\"\nfit = \"none\"\ncolours = 8\n");
  long peak = 0;
  const fs::path saver = dir / "large.kvasaver";
  EXPECT_EQ(fixtures::RunKvamakeProgram({"build", (dir / "show.toml").string(), "-o", saver.string(), "--player",
                                         (dir / "player.bin").string()},
                                        dir / "out.txt", &peak),
            0);
  Loaded l(saver);
  ASSERT_EQ(l.ok, 1);
  ASSERT_EQ(l.Count(), 2);
  LONG width = 0, height = 0, bits = 0;
  ASSERT_EQ(GetBitmapDimensions(l.Get(1).data, &width, &height, &bits, nullptr), 1);
  EXPECT_EQ(width, w);
  EXPECT_EQ(height, h);
  EXPECT_EQ(bits, 8);
}

// The manifest's compression: both levels store the same picture, which the
// player expands alike; the best level is the smaller. A value that is not
// one of the two is an error at its line.
TEST(Build, CompressionBestAndFastStoreTheSamePicture) {
  fixtures::TempDir dir;
  const int w = 320, h = 240;
  Bytes rgba(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t *p = &rgba[(size_t(y) * w + x) * 4];
      p[0] = uint8_t((x * x + y) % 251), p[1] = uint8_t(x ^ y), p[2] = uint8_t(y * 3), p[3] = 255;
    }
  fixtures::Write(dir / "p.png", fixtures::Png(w, h, rgba));
  fixtures::WriteText(dir / "player.bin", "pretend player image");
  std::vector<Bytes> pictures;
  std::vector<uintmax_t> sizes;
  // The order matters: the comparisons after the loop take index 0 as best and index 1 as fast.
  for (const char *level : {"best", "fast"}) {
    SCOPED_TRACE(level);
    fs::path manifest = dir / (std::string(level) + ".toml"), saver = dir / (std::string(level) + ".kvasaver");
    fixtures::WriteText(manifest, std::string("compression = \"") + level +
                                      "\"\n[[block]]\nkind = \"picture\"\nfile = \"p.png\"\n");
    Result r = Kvamake({"build", manifest.string(), "-o", saver.string(), "--player", (dir / "player.bin").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    Loaded l(saver);
    ASSERT_EQ(l.ok, 1);
    BLOCK pic = l.Get(1);
    EXPECT_EQ(+pic.imageHeader.flags, BLOCK_HAS_PAYLOAD | BLOCK_COMPRESSED);
    const BYTE *bytes = static_cast<const BYTE *>(GlobalLock(pic.data));
    // Copied out because l releases the block at the end of each turn. The loader has already
    // expanded it, so pictures holds plain pixels, while sizes measures the compressed files.
    pictures.emplace_back(bytes, bytes + GlobalSize(pic.data));
    GlobalUnlock(pic.data);
    sizes.push_back(fs::file_size(saver));
  }
  EXPECT_EQ(pictures[0], pictures[1]);
  EXPECT_LT(sizes[0], sizes[1]);
  fixtures::WriteText(dir / "bad.toml", "compression = \"smallest\"\n[[block]]\nkind = \"picture\"\nfile = \"p.png\"\n");
  Result bad = Kvamake({"build", (dir / "bad.toml").string(), "-o", (dir / "bad.kvasaver").string(), "--player",
                        (dir / "player.bin").string()});
  EXPECT_EQ(bad.code, 1);
  EXPECT_NE(bad.err.find("bad.toml:1:"), std::string::npos) << bad.err;
  EXPECT_FALSE(fs::exists(dir / "bad.kvasaver"));
}

}  // namespace

// A saver goes to other people: the builder's names stay out of it unless
// the manifest names them, and extract gives named ones back.
TEST(Build, OwnerFieldsStayEmptyUnlessTheManifestNamesThem) {
  ShowDir show;
  const std::string text = "[[block]]\nkind = \"text\"\ntext = \"Hi\"\n";
  for (const auto &[header, owner, organisation] :
       {std::tuple{"", "", ""}, std::tuple{"owner = \"Ann\"\norganisation = \"Caf\xC3\xA9 Ltd\"\n", "Ann", "Caf\xC3\xA9 Ltd"}}) {
    SCOPED_TRACE(owner);
    fixtures::WriteText(show.dir / "names.toml", std::string(header) + text);
    fs::path saver = show.dir / "names";
    fs::remove(saver);
    Result r = Kvamake({"build", "-q", (show.dir / "names.toml").string(), "-o", saver.string(), "--player",
                        show.player.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    r = Kvamake({"info", saver.string(), "--json"});
    EXPECT_NE(r.out.find("\"ownerName\": " + JsonString(owner) + ", \"organisationName\": " + JsonString(organisation)),
              std::string::npos)
        << r.out;
    fs::path out = show.dir / ("taken-" + std::string(owner));
    ASSERT_EQ(Kvamake({"extract", saver.string(), "-o", out.string()}).code, 0);
    fs::path again = show.dir / "again";
    ASSERT_EQ(Kvamake({"build", "-q", (out / "show.toml").string(), "-o", again.string(), "--player",
                       show.player.string()}).code, 0);
    EXPECT_EQ(fixtures::Read(again), fixtures::Read(saver));
    fs::remove(again);
  }
}
