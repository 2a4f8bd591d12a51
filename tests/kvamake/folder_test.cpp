// A saver from a folder: `kvamake new` over a folder of mixed media (photos
// of several formats with and without a date taken, music, other files),
// `build FOLDER` giving the same saver as the manifest, and folders that are
// refused with nothing written. The media are made here.
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/time.h>
#include <vips/vips.h>

#include <cstdlib>

#include "fixtures.h"

using namespace kvamake;
using fixtures::Kvamake;
using fixtures::Result;

namespace {

// RGB pixels of one colour encoded as `suffix`; `taken` ("YYYY:MM:DD HH:MM:SS")
// becomes the EXIF date taken when given.
Bytes Photo(int w, int h, uint32_t colour, const char *suffix, const char *taken = nullptr) {
  // A function-local static, so libvips is started on the first call only and later calls reuse
  // the result.
  static bool started = VIPS_INIT("kvamake-test") == 0;
  EXPECT_TRUE(started);
  Bytes rgb(static_cast<size_t>(w) * h * 3);
  // i % 3 selects the channel: shifts of 16, 8 and 0 turn 0xC04020 into C0, 40, 20, repeated for
  // each pixel.
  for (size_t i = 0; i < rgb.size(); i++) rgb[i] = static_cast<uint8_t>(colour >> (16 - 8 * (i % 3)));
  VipsImage *im = vips_image_new_from_memory_copy(rgb.data(), rgb.size(), w, h, 3, VIPS_FORMAT_UCHAR);
  // Has to be set before the encoding below, because the saver writes the EXIF block from the
  // image's metadata.
  if (taken) vips_image_set_string(im, "exif-ifd2-DateTimeOriginal", taken);
  void *buf = nullptr;
  size_t len = 0;
  EXPECT_EQ(vips_image_write_to_buffer(im, suffix, &buf, &len, nullptr), 0) << vips_error_buffer();
  g_object_unref(im);
  // The encoded buffer belongs to the caller and comes from GLib's allocator, so it is copied and
  // then released with g_free.
  Bytes out(static_cast<uint8_t *>(buf), static_cast<uint8_t *>(buf) + len);
  g_free(buf);
  return out;
}

// ASSERT_EQ needs a function returning void; on failure it leaves this helper only, and the caller
// carries on.
void SetFileTime(const fs::path &p, time_t when) {
  timeval times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimes(p.c_str(), times), 0);
}

// A folder of photos taken in the order c, a, d, b (by EXIF date or file
// time, whatever their names say), two music files and a text file.
struct MixedFolder {
  // dir comes first because members are built in order of declaration: photos and player below are
  // paths inside it.
  fixtures::TempDir dir;
  fs::path photos = dir / "photos", player = dir / "player.bin";
  MixedFolder() {
    // 946684800 is 2000-01-01 00:00 UTC. The variable belongs to the whole process and stays set
    // after the fixture is gone.
    setenv("SOURCE_DATE_EPOCH", "946684800", 1);
    fs::create_directory(photos);
    fixtures::WriteText(player, "pretend player image");
    fixtures::Write(photos / "c-first.jpg", Photo(4032, 3024, 0xC04020, ".jpg", "2019:05:01 10:00:00"));
    fixtures::Write(photos / "a.png", Photo(300, 200, 0x20C040, ".png"));
    fixtures::Write(photos / "d.webp", Photo(200, 300, 0x2040C0, ".webp"));
    fixtures::Write(photos / "b-last.JPG", Photo(64, 48, 0x808080, ".jpg", "2024:12:24 18:00:00"));
    // These two carry no EXIF date, so the file time places them: 2020 and 2021 fall between the
    // EXIF dates of 2019 and 2024. It must follow the writes, which would set the time to now.
    SetFileTime(photos / "a.png", 1577836800);   // 2020-01-01
    SetFileTime(photos / "d.webp", 1609459200);  // 2021-01-01
    fixtures::Write(photos / "song.wav", fixtures::Wav(1, 1, 22050, 16, Bytes(400, 0)));
    fixtures::Write(photos / "tune.mid", fixtures::Midi());
    fixtures::WriteText(photos / "notes.txt", "not media");
  }
};

// Flattens the blocks into one string each, so that a test can compare kind, file and order at
// once. A picture is its bare file name; sounds and texts get a prefix.
std::vector<std::string> Kinds(const Manifest &m) {
  std::vector<std::string> out;
  for (const BlockEntry &b : m.blocks)
    out.push_back(b.kind == BlockKind::Picture ? b.picture.file.filename().string()
                  : b.kind == BlockKind::Sound ? "sound:" + b.sound.file.filename().string()
                  : b.kind == BlockKind::Text  ? "text:" + b.text.text
                                               : "applet");
  return out;
}

TEST(Folder, NewWritesAnEditableManifestInTheOrderThePhotosWereTaken) {
  MixedFolder f;
  fs::path out = f.dir / "out";
  fs::create_directory(out);
  Result r = Kvamake({"new", f.photos.string(), "-o", (out / "show.toml").string(), "--captions", "filename",
                      "--title", "Holiday", "--screen", "800x600", "--wait", "7"});
  ASSERT_EQ(r.code, 0) << r.err;
  Manifest m = ParseManifest(out / "show.toml");
  // Two sounds over four pictures land before the first and the third. Each picture is followed by
  // its caption, the file name without its extension, and notes.txt leaves no trace.
  const std::vector<std::string> expected = {"sound:song.wav", "c-first.jpg", "text:c-first", "a.png", "text:a",
                                             "sound:tune.mid", "d.webp", "text:d", "b-last.JPG", "text:b-last"};
  EXPECT_EQ(Kinds(m), expected);
  EXPECT_EQ(m.title, "Holiday");
  EXPECT_EQ(m.screenWidth, 800);
  EXPECT_EQ(m.screenHeight, 600);
  ASSERT_TRUE(m.preview.has_value());
  // The preview is the earliest photo, not the first by name, which would be a.png.
  EXPECT_EQ(m.preview->filename(), "c-first.jpg");
  for (const BlockEntry &b : m.blocks) {
    if (b.kind == BlockKind::Sound) {
      EXPECT_FALSE(b.sound.hold);
    }
    if (b.kind == BlockKind::Picture) {
      EXPECT_EQ(b.picture.wait, 7);
      EXPECT_EQ(b.picture.disappear, 3);  // captioned: No Clear keeps the picture under its caption
    }
  }
  // Building the manifest and building the folder give the same saver.
  fs::path fromManifest = f.dir / "a.kvasaver", fromFolder = f.dir / "b.kvasaver";
  // Both savers go beside the photo folder, not into it, so the first build adds nothing to what
  // the second one reads.
  r = Kvamake({"build", (out / "show.toml").string(), "-o", fromManifest.string(), "--player", f.player.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  // The options given to new are repeated, since no manifest carries them into a build straight
  // from the folder.
  r = Kvamake({"build", f.photos.string(), "-o", fromFolder.string(), "--player", f.player.string(), "--captions",
               "filename", "--title", "Holiday", "--screen", "800x600", "--wait", "7"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(fixtures::Read(fromManifest), fixtures::Read(fromFolder));
}

// Music as phones and music libraries hold it: AAC in M4A and as .aac,
// made here by the ffmpeg command, is taken from the folder and built.
TEST(Folder, PhoneMusicBecomesSoundBlocks) {
  fixtures::TempDir dir;
  fs::path photos = dir / "photos", player = dir / "player.bin";
  fs::create_directory(photos);
  fixtures::WriteText(player, "pretend player image");
  fixtures::Write(photos / "a.png", Photo(300, 200, 0x20C040, ".png"));
  fixtures::Write(photos / "b.png", Photo(300, 200, 0x4020C0, ".png"));
  // Needs ffmpeg on the PATH with its lavfi input; without it the assertion below stops the test.
  // Each file is half a second of a 440 Hz tone, and the quotes keep the path one word for the
  // shell.
  for (const char *name : {"song.m4a", "voice.aac"}) {
    std::string command = "ffmpeg -v error -y -f lavfi -i sine=f=440:d=0.5 -c:a aac '" + (photos / name).string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  fs::path manifest = dir / "show.toml";
  Result r = Kvamake({"new", photos.string(), "-o", manifest.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  // With as many sounds as pictures, one sound goes before each picture.
  const std::vector<std::string> expected = {"sound:song.m4a", "a.png", "sound:voice.aac", "b.png"};
  EXPECT_EQ(Kinds(ParseManifest(manifest)), expected);
  r = Kvamake({"build", manifest.string(), "-o", (dir / "out").string(), "--player", player.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("sound song.m4a: 16-bit 44100 Hz mono, 0.50 s"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("sound voice.aac: 16-bit 44100 Hz mono"), std::string::npos) << r.err;
}

TEST(Folder, EffectsComeInTurnAndNeverTwiceInARow) {
  MixedFolder f;
  for (int i = 0; i < 20; i++)  // different photos: copies of one are taken once
    fixtures::Write(f.photos / std::string("x").append(std::to_string(100 + i)).append(".png"),
                    Photo(8, 8, 0x102030 + uint32_t(i), ".png"));
  struct Case {
    const char *effects;
    std::vector<int> firstFour;  // empty: only checked for repeats
  };
  const Case cases[] = {{"", {0, 1, 2, 3}}, {"Tile, plummet", {8, 4, 8, 4}}, {"random", {}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.effects);
    fs::path manifest = f.photos / "show.toml";
    std::vector<std::string> args = {"new", f.photos.string(), "-o", manifest.string(), "--music", "none"};
    if (*c.effects) args.insert(args.end(), {"--effects", c.effects});
    Result r = Kvamake(args);
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<int> appear, leave;
    EXPECT_EQ(ParseManifest(manifest).compression, Compression::Fast);  // photographs: the quick level
    for (const BlockEntry &b : ParseManifest(manifest).blocks) {
      ASSERT_EQ(b.kind, BlockKind::Picture);
      appear.push_back(b.picture.appear);
      leave.push_back(b.picture.disappear);
    }
    // Each leaves by the next one's arrival, but never by No Clear (3),
    // which would leave it around the next picture: None (0) instead.
    for (size_t i = 0; i < appear.size(); i++)
      EXPECT_EQ(leave[i], appear[(i + 1) % appear.size()] == 3 ? 0 : appear[(i + 1) % appear.size()]) << i;
    ASSERT_EQ(appear.size(), 24u);
    for (size_t i = 1; i < appear.size(); i++) EXPECT_NE(appear[i], appear[i - 1]) << i;
    if (!c.firstFour.empty()) {
      EXPECT_EQ(std::vector<int>(appear.begin(), appear.begin() + 4), c.firstFour);
    }
    if (!*c.effects) {
      EXPECT_EQ(appear[11], 0);  // the eleven, then round again
      EXPECT_EQ(std::count(appear.begin(), appear.end(), 6), 0);  // never Random Effect
    }
  }
  EXPECT_EQ(Kvamake({"new", f.photos.string(), "-o", (f.dir / "x.toml").string(), "--effects", "Fade"}).code, 2);
}

// The stored number of Crossfade (EXTEFFECT_CROSSFADE; the show file's
// header clashes with libvips' here).
constexpr uint32_t kCrossfade = 1;

// By default the pictures crossfade (the classic effects in turn as their
// fallbacks) and move slowly; --effects classic writes the classic show.
TEST(Folder, NewCrossfadesAndMovesUnlessAskedForTheClassicEffects) {
  MixedFolder f;
  struct Case {
    const char *effects;
    bool modern;
  };
  const Case cases[] = {{"", true}, {"crossfade", true}, {"classic", false}, {"Tile", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.effects);
    fs::path manifest = f.dir / "show.toml";
    std::vector<std::string> args = {"new", f.photos.string(), "-o", manifest.string(), "--captions", "filename"};
    if (*c.effects) args.insert(args.end(), {"--effects", c.effects});
    Result r = Kvamake(args);
    ASSERT_EQ(r.code, 0) << r.err;
    Manifest m = ParseManifest(manifest);
    EXPECT_EQ(m.motion, c.modern ? kMotionAuto : kMotionNone);
    for (const BlockEntry &b : m.blocks) {
      if (b.kind != BlockKind::Picture) continue;
      EXPECT_EQ(b.picture.motion, c.modern ? kMotionAuto : kMotionNone);
      EXPECT_EQ(b.picture.appearNewer, c.modern ? kCrossfade : 0u);
      EXPECT_EQ(b.picture.disappearNewer, 0u);  // captioned: No Clear keeps it under its caption
      EXPECT_EQ(b.picture.disappear, 3);
    }
  }
  // Without captions the departures crossfade too.
  fs::path manifest = f.dir / "plain.toml";
  ASSERT_EQ(Kvamake({"new", f.photos.string(), "-o", manifest.string()}).code, 0);
  for (const BlockEntry &b : ParseManifest(manifest).blocks)
    if (b.kind == BlockKind::Picture) {
      EXPECT_EQ(b.picture.disappearNewer, kCrossfade);
    }
}

TEST(Folder, BadFilesAreLeftOutWithAWarningOrWithStrictAreErrorsThatWriteNothing) {
  Bytes jpeg = Photo(64, 64, 0x336699, ".jpg");
  Bytes png = fixtures::Png(1, 1, {1, 2, 3, 255});
  png[16] = 0, png[17] = 1, png[18] = 0x86, png[19] = 0xA0;  // width 100000; its CRC no longer matches either
  struct Case {
    const char *name;
    Bytes file;
    const char *words;
  };
  const Case cases[] = {
      {"notes.txt", Bytes{'h', 'i'}, "no pictures in the folder"},
      {"cut.jpg", Bytes(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size()) / 2), "cut.jpg"},
      {"bad\xFFname.png", fixtures::Png(2, 2, Bytes(16, 9)), "not valid UTF-8"},
      {"huge.png", png, "huge.png"},
      {"noise.webp", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'E', 'B', 'P', 1, 2}, "noise.webp"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.words);
    fixtures::TempDir dir;
    fs::path photos = dir / "photos";
    fs::create_directory(photos);
    fixtures::Write(photos / "good.png", fixtures::Png(2, 2, Bytes(16, 200)));
    if (std::string(c.name) == "notes.txt") fs::remove(photos / "good.png");
    fixtures::Write(photos / c.name, c.file);
    fixtures::WriteText(dir / "player.bin", "pretend player image");
    Result r = Kvamake({"new", photos.string(), "-o", (dir / "show.toml").string(), "--strict"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "show.toml"));
    r = Kvamake({"build", photos.string(), "-o", (dir / "s").string(), "--player", (dir / "player.bin").string(),
                 "--strict"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "s"));
    // Without --strict the file is left out with a warning naming it, and
    // the rest of the folder makes the show.
    if (std::string(c.name) == "notes.txt") continue;
    r = Kvamake({"new", photos.string(), "-o", (dir / "show.toml").string()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("warning: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
    Bytes written = fixtures::Read(dir / "show.toml");
    std::string manifest(written.begin(), written.end());
    EXPECT_NE(manifest.find("good.png"), std::string::npos) << manifest;
    EXPECT_EQ(manifest.find(c.name), std::string::npos) << manifest;
    fs::remove(dir / "show.toml");
    for (const auto &e : fs::directory_iterator(dir.path))
      EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
  }
}

}  // namespace

// A folder as a phone, a camera and a Mac leave it: hidden files and
// folders, AppleDouble files, trashed photos, a copy and a link to a photo,
// a video, a name that is not UTF-8 and photos in subfolders.
TEST(Folder, APhoneFolderTakesEachPhotoOnceAndSaysWhatItLeftOut) {
  fixtures::TempDir dir;
  fs::path photos = dir / "DCIM";
  fs::create_directories(photos / "100APPLE");
  fs::create_directories(photos / "Trip 2");
  fs::create_directories(photos / ".thumbnails");
  auto picture = [&](const fs::path &p, uint8_t shade) { fixtures::Write(p, fixtures::Png(2, 2, Bytes(16, shade))); };
  picture(photos / "IMG_0001.png", 10);
  picture(photos / "100APPLE" / "IMG_0002.png", 20);
  picture(photos / "Trip 2" / "beach.png", 30);
  picture(photos / ".hidden_photo.png", 40);
  picture(photos / ".trashed-1700000000-IMG_0003.png", 50);
  picture(photos / ".thumbnails" / "t.png", 60);
  fixtures::WriteText(photos / "._IMG_0001.png", "AppleDouble resource fork");
  picture(photos / "IMG_0001 copy.png", 10);  // the same bytes as IMG_0001
  fs::create_symlink("IMG_0001.png", photos / "link.png");
  fixtures::WriteText(photos / "clip.MOV", "not really a video");
  picture(photos / "bad\xFFname.png", 70);
  fs::path out = dir / "show.toml";
  Result r = Kvamake({"new", photos.string(), "-o", out.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  Bytes written = fixtures::Read(out);
  std::string manifest(written.begin(), written.end());
  for (const char *taken : {"IMG_0001.png", "100APPLE/IMG_0002.png", "Trip 2/beach.png"})
    EXPECT_NE(manifest.find(taken), std::string::npos) << taken << "\n" << manifest;
  for (const char *left : {"hidden_photo", "trashed", "thumbnails", "._IMG", "copy", "link.png", "clip", "name.png"})
    EXPECT_EQ(manifest.find(left), std::string::npos) << left << "\n" << manifest;
  EXPECT_EQ(std::count(manifest.begin(), manifest.end(), '['), 2 * 3 + 1) << manifest;  // 3 blocks and the screen
  for (const char *said : {"(hidden): .hidden_photo.png, .thumbnails", "(AppleDouble): ._IMG_0001.png",
                           "(trashed): .trashed-1700000000-IMG_0003.png", "(video): clip.MOV",
                           "(the same photo as another): ", "not valid UTF-8"})
    EXPECT_NE(r.err.find(said), std::string::npos) << said << "\n" << r.err;
  // Without subfolders: only the top folder's photo.
  r = Kvamake({"new", photos.string(), "-o", out.string(), "--no-recursive"});
  ASSERT_EQ(r.code, 0) << r.err;
  written = fixtures::Read(out);
  manifest.assign(written.begin(), written.end());
  EXPECT_EQ(manifest.find("IMG_0002"), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("IMG_0001.png"), std::string::npos) << manifest;
}

// What a folder build says names the files, never a line of the manifest
// the user never saw; a caption's warning names its picture.
TEST(Folder, AFolderBuildCitesTheFiles) {
  fixtures::TempDir dir;
  fs::path photos = dir / "photos";
  fs::create_directory(photos);
  Bytes jpeg = Photo(64, 64, 0x336699, ".jpg");
  jpeg.resize(jpeg.size() - 40);
  fixtures::Write(photos / "cut.jpg", jpeg);
  fixtures::Write(photos / "good.png", fixtures::Png(2, 2, Bytes(16, 200)));
  fixtures::WriteText(dir / "player.bin", "pretend player image");
  Result r = Kvamake({"build", photos.string(), "-o", (dir / "s").string(), "--player", (dir / "player.bin").string(),
                      "--captions", "filename"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("warning: " + (photos / "cut.jpg").string() + ": "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("(folder)"), std::string::npos) << r.err;
  // Nothing readable: the error says why.
  fs::remove(photos / "good.png");
  r = Kvamake({"build", photos.string(), "-o", (dir / "s").string(), "--player", (dir / "player.bin").string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("no picture in the folder could be read (" + (photos / "cut.jpg").string()), std::string::npos)
      << r.err;
}
