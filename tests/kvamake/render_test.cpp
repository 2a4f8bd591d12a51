// kvamake render: frames of a tiny built show played by the real player in
// virtual time (names, sizes, pixels at exact times, palette displays),
// input that ends the saver, and the command line's refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>

#include "cli.h"
#include "fixtures.h"

using namespace kvamake;
using fixtures::Kvamake;
using fixtures::Result;
using fixtures::Frame;
using fixtures::ReadFrame;
using fixtures::TempDir;

namespace {

Bytes SolidRgba(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  Bytes px;
  for (int i = 0; i < w * h; i++) px.insert(px.end(), {r, g, b, 255});
  return px;
}

// Builds DIR/show.kvasaver from a manifest text (on a stand-in player image:
// render runs the player code of this process).
fs::path BuildShow(const TempDir &dir, const std::string &manifest) {
  setenv("SOURCE_DATE_EPOCH", "946684800", 1);
  fixtures::WriteText(dir / "player.bin", "pretend player image");
  fixtures::WriteText(dir / "show.toml", manifest);
  fs::path saver = dir / "show.kvasaver";
  Result r = Kvamake({"build", (dir / "show.toml").string(), "-o", saver.string(), "--player",
                      (dir / "player.bin").string()});
  EXPECT_EQ(r.code, 0) << r.err;
  return saver;
}

// Two 40x30 pictures shown at once ("None", ticks of 41 ms) in the middle of
// the screen, each for exactly two seconds: red, then orange (a colour
// outside the default palette), on a dark blue background.
struct TinyShow {
  TempDir dir;
  fs::path saver;

  TinyShow() {
    fixtures::Write(dir / "red.png", fixtures::Png(40, 30, SolidRgba(40, 30, 255, 0, 0)));
    fixtures::Write(dir / "orange.png", fixtures::Png(40, 30, SolidRgba(40, 30, 200, 100, 30)));
    std::string manifest = "title = \"Tiny\"\nbackground = \"#000080\"\n";
    for (const char *name : {"red", "orange"}) {
      manifest += std::string("[[block]]\nkind = \"picture\"\nfile = \"") + name +
                  ".png\"\nfit = \"none\"\nappear = \"None\"\ndisappear = \"None\"\nspeed = 40\nwait = 5\nduration = 2\n";
    }
    saver = BuildShow(dir, manifest);
  }
};

constexpr uint32_t kBackground = 0x000080, kRed = 0xFF0000, kOrange = 0xC8641E;

}  // namespace

// The first picture's duration timer is due at exactly 2 s: the frame at 2 s
// shows its area already restored, the one a millisecond before still shows
// it. Frames at 24 bits hold the pictures' own colours.
TEST(Render, FramesShowEverythingDueAtTheirTime) {
  TinyShow show;
  TempDir out;
  Result r = Kvamake({"render", show.saver.string(), "--at", "2.5,1.999,2", "-o", out.path.string(), "--size",
                      "160x120"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::string dir = out.path.string();
  EXPECT_EQ(r.out, "{\"ended_at\": null, \"frames\": [{\"at\": 1.999, \"file\": \"" + dir +
                       "/frame-1999.png\"}, {\"at\": 2, \"file\": \"" + dir + "/frame-2000.png\"}, {\"at\": 2.5, "
                       "\"file\": \"" + dir + "/frame-2500.png\"}]}\n");
  struct Expect {
    const char *name;
    uint32_t centre;
  } expected[] = {{"frame-1999.png", kRed}, {"frame-2000.png", kBackground}, {"frame-2500.png", kOrange}};
  for (const Expect &e : expected) {
    Frame f = ReadFrame(out / e.name);
    ASSERT_EQ(f.width, 160) << e.name;
    ASSERT_EQ(f.height, 120) << e.name;
    EXPECT_EQ(f.At(80, 60), e.centre) << e.name;
    EXPECT_EQ(f.At(60, 45), e.centre) << e.name;      // the picture's first pixel
    EXPECT_EQ(f.At(59, 45), kBackground) << e.name;   // just outside it
    EXPECT_EQ(f.At(100, 75), kBackground) << e.name;  // just past its last pixel
  }
}

// At 8 bits every pixel is a colour of the default palette (the 3-3-2 cube)
// or of the display's static colours; the orange picture is dithered.
TEST(Render, PaletteDisplayFramesHoldPaletteColours) {
  TinyShow show;
  TempDir out;
  Result r = Kvamake({"render", show.saver.string(), "--at", "1,3", "-o", out.path.string(), "--size", "160x120",
                      "--depth", "8"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto inCube = [](uint32_t c) {
    static const int rg[] = {0, 36, 72, 108, 144, 180, 216, 255}, bl[] = {0, 85, 170, 255};
    auto in = [](int v, const int *levels, int n) {
      for (int i = 0; i < n; i++)
        if (levels[i] == v) return true;
      return false;
    };
    return in(int(c >> 16), rg, 8) && in(int(c >> 8 & 255), rg, 8) && in(int(c & 255), bl, 4);
  };
  static const uint32_t statics[] = {0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
                                     0xC0DCC0, 0xA6CAF0, 0xFFFBF0, 0xA0A0A4, 0x808080};
  for (const char *name : {"frame-1000.png", "frame-3000.png"}) {
    Frame f = ReadFrame(out / name);
    ASSERT_EQ(f.width, 160) << name;
    for (int y = 0; y < f.height; y++) {
      for (int x = 0; x < f.width; x++) {
        uint32_t c = f.At(x, y);
        bool known = inCube(c) || std::find(std::begin(statics), std::end(statics), c) != std::end(statics);
        ASSERT_TRUE(known) << name << " at " << x << "," << y << ": " << std::hex << c;
      }
    }
  }
  EXPECT_EQ(ReadFrame(out / "frame-1000.png").At(80, 60), kRed);
  Frame orange = ReadFrame(out / "frame-3000.png");
  EXPECT_NE(orange.At(80, 60), kOrange);
  EXPECT_NE(orange.At(80, 60), kBackground);
}

// Input ends the saver at the time it is given; frames after that are not
// taken, and the run says when the window went.
TEST(Render, InputEndsTheRunAtItsTime) {
  struct Case {
    const char *input, *endedAt;
  } cases[] = {
      {"key@1.5", "1.5"},
      {"click@1.25:10:10", "1.25"},
      {"key@1.75,key@1.2", "1.2"},
      {"move@0.5:0:0,move@1.4:20:20", "1.4"},  // the pointer starts at 0,0: only the second move moves it
  };
  TinyShow show;
  for (const Case &c : cases) {
    TempDir out;
    Result r = Kvamake({"render", show.saver.string(), "--at", "1,3", "--input", c.input, "-o",
                        out.path.string(), "--size", "160x120"});
    EXPECT_EQ(r.code, 0) << c.input << ": " << r.err;
    EXPECT_EQ(r.out, std::string("{\"ended_at\": ") + c.endedAt + ", \"frames\": [{\"at\": 1, \"file\": \"" +
                         out.path.string() + "/frame-1000.png\"}]}\n")
        << c.input;
    EXPECT_FALSE(fs::exists(out / "frame-3000.png")) << c.input;
    EXPECT_NE(r.err.find("not taken"), std::string::npos) << c.input;
  }
}

// The player's applets have their graphic built-ins: an applet that paints
// the screen red (colour number 255) and sleeps shows red at 1 s.
TEST(Render, AppletsDraw) {
  TempDir dir;
  fixtures::WriteText(dir / "paint.kva", "clearscreen(255)\nsleep(5000)\n");
  fs::path saver = BuildShow(dir, "title = \"Applet\"\n[[block]]\nkind = \"applet\"\nscript = \"paint.kva\"\n");
  TempDir out;
  Result r = Kvamake({"render", saver.string(), "--at", "1", "-o", out.path.string(), "--size", "64x48"});
  ASSERT_EQ(r.code, 0) << r.err;
  Frame f = ReadFrame(out / "frame-1000.png");
  ASSERT_EQ(f.width, 64);
  EXPECT_EQ(f.At(0, 0), kRed);
  EXPECT_EQ(f.At(63, 47), kRed);
}

TEST(Render, BadArgumentsAreUsageErrors) {
  TinyShow show;
  TempDir out;
  const std::vector<std::vector<std::string>> cases = {
      {"--at", "x"},
      {"--at", "-1"},
      {"--at", "1,,2"},
      {"--at", "1", "--size", "0x10"},
      {"--at", "1", "--size", "640"},
      {"--at", "1", "--depth", "16"},
      {"--at", "1", "--seed", "-1"},
      {"--at", "1", "--input", "jump@1"},
      {"--at", "1", "--input", "move@1"},
      {"--at", "1", "--input", "key@1:3:4"},
      {"--at", "1", "--size", "640x480", "--input", "click@1:640:0"},
      {"--at", "1", "--input", "click@1:1920:0"},  // the show's own screen is 1920x1080
      {"--at", "1", "--input", "key@"},
      {"--at", "1,5", "--until", "4"},
      {},  // no --at
  };
  for (const auto &extra : cases) {
    std::vector<std::string> args = {"render", show.saver.string(), "-o", out.path.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    Result r = Kvamake(args);
    std::string shown = extra.empty() ? "(none)" : extra.back();
    EXPECT_EQ(r.code, 2) << shown << ": " << r.err;
    EXPECT_EQ(r.out, "") << shown;
    EXPECT_NE(r.err.find("kvamake:"), std::string::npos) << shown;
  }
  Result missing = Kvamake({"render", (out / "none.kvasaver").string(), "--at", "1", "-o", out.path.string()});
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("no such saver file"), std::string::npos) << missing.err;
}

// ---- videos and contact sheets ----

namespace {

// What a command printed on stdout, run through the shell; empty when it
// could not be run.
std::string Capture(const std::string &command) {
  std::string out;
  FILE *p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  return out;
}

bool HaveFfmpeg() { return Capture("ffprobe -version 2>/dev/null").rfind("ffprobe", 0) == 0; }

// ffprobe's view of each stream: key=value fields.
std::vector<std::map<std::string, std::string>> Streams(const fs::path &file) {
  std::vector<std::map<std::string, std::string>> streams;
  std::istringstream lines(Capture("ffprobe -v error -count_frames -show_entries "
                                   "stream=codec_type,codec_name,width,height,nb_read_frames,sample_rate,channels "
                                   "-of compact=p=0 '" + file.string() + "'"));
  for (std::string line; std::getline(lines, line);) {
    std::map<std::string, std::string> fields;
    std::istringstream parts(line);
    for (std::string kv; std::getline(parts, kv, '|');)
      if (size_t eq = kv.find('='); eq != std::string::npos) fields[kv.substr(0, eq)] = kv.substr(eq + 1);
    streams.push_back(fields);
  }
  return streams;
}

// Frame `n` of a video decoded to RGB.
Frame VideoFrame(const fs::path &file, int n, int width, int height) {
  Frame f;
  std::string raw = Capture("ffmpeg -v error -i '" + file.string() + "' -vf 'select=eq(n\\," + std::to_string(n) +
                            ")' -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
  if (raw.size() != static_cast<size_t>(width * height * 3)) return f;
  f.width = width;
  f.height = height;
  f.rgb.assign(raw.begin(), raw.end());
  return f;
}

// The sound track as mono 8 kHz samples in -1..1.
std::vector<double> VideoSound(const fs::path &file) {
  std::string raw = Capture("ffmpeg -v error -i '" + file.string() + "' -vn -ac 1 -ar 8000 -f s16le -");
  std::vector<double> v(raw.size() / 2);
  for (size_t i = 0; i < v.size(); i++) {
    int16_t s;
    memcpy(&s, raw.data() + 2 * i, 2);
    v[i] = s / 32768.0;
  }
  return v;
}

double Rms(const std::vector<double> &v, double from, double to) {
  size_t a = static_cast<size_t>(from * 8000), b = std::min(v.size(), static_cast<size_t>(to * 8000));
  double sum = 0;
  for (size_t i = a; i < b; i++) sum += v[i] * v[i];
  return b > a ? std::sqrt(sum / static_cast<double>(b - a)) : 0;
}

bool Near(uint32_t a, uint32_t b, int tolerance) {
  for (int s = 0; s < 24; s += 8)
    if (std::abs(static_cast<int>((a >> s) & 255) - static_cast<int>((b >> s) & 255)) > tolerance) return false;
  return true;
}

// A red picture from 0 to 2 s, then a tone of 0.8 s and a blue picture
// from 2 to 4 s, in the middle of a 160x120 screen.
struct SoundShow {
  TempDir dir;
  fs::path saver;

  SoundShow() {
    Bytes tone;
    for (int i = 0; i < 17640; i++)
      fixtures::Le16(tone, static_cast<uint32_t>(static_cast<int16_t>(16000 * std::sin(i * 2 * M_PI * 600 / 22050))));
    fixtures::Write(dir / "tone.wav", fixtures::Wav(1, 1, 22050, 16, tone));
    fixtures::Write(dir / "red.png", fixtures::Png(40, 30, SolidRgba(40, 30, 255, 0, 0)));
    fixtures::Write(dir / "blue.png", fixtures::Png(40, 30, SolidRgba(40, 30, 0, 0, 255)));
    std::string manifest = "title = \"Tones\"\nbackground = \"#000000\"\n";
    for (const char *name : {"red", "tone", "blue"})
      manifest += name == std::string("tone") ? "[[block]]\nkind = \"sound\"\nfile = \"tone.wav\"\n"
                                              : std::string("[[block]]\nkind = \"picture\"\nfile = \"") + name +
                                                    ".png\"\nfit = \"none\"\nappear = \"Tile\"\ndisappear = \"None\"\nspeed = 40\nwait = "
                                                    "5\nduration = 2\n";
    saver = BuildShow(dir, manifest);
  }
};

// The types of an MP4 file's top-level boxes, in file order.
std::vector<std::string> TopLevelBoxes(const fs::path &file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> types;
  for (uint64_t at = 0;;) {
    unsigned char h[16];
    in.seekg(static_cast<std::streamoff>(at));
    if (!in.read(reinterpret_cast<char *>(h), 8)) break;
    uint64_t size = (uint64_t(h[0]) << 24) | (uint64_t(h[1]) << 16) | (uint64_t(h[2]) << 8) | h[3];
    types.emplace_back(reinterpret_cast<char *>(h) + 4, 4);
    if (size == 1) {  // a 64-bit size follows the type
      if (!in.read(reinterpret_cast<char *>(h) + 8, 8)) break;
      size = 0;
      for (int i = 8; i < 16; i++) size = (size << 8) | h[i];
    }
    if (size < 8) break;
    at += size;
  }
  return types;
}

}  // namespace

TEST(RenderVideo, EachContainerHoldsItsCodecsFramesAndSound) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffprobe is not installed";
  SoundShow show;
  const struct {
    const char *name, *video, *audio;  // audio null: no sound track
    int tolerance;                     // colour error the codec may make
  } cases[] = {{"show.mp4", "h264", "aac", 40}, {"show.webm", "vp9", "opus", 40}, {"show.gif", "gif", nullptr, 8}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fs::path file = show.dir / c.name;
    Result r = Kvamake({"render", show.saver.string(), "--video", file.string(), "--size", "160x120", "--fps", "10",
                        "--until", "3"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "{\"ended_at\": null, \"video\": " + JsonString(file.string()) + ", \"frames\": 31, \"audio\": " +
                         (c.audio ? "true" : "false") + "}\n");
    if (std::string(c.name) == "show.mp4") {
      // The index (moov) comes before the media (mdat): it plays while it downloads.
      std::vector<std::string> boxes = TopLevelBoxes(file);
      auto moov = std::find(boxes.begin(), boxes.end(), "moov"), mdat = std::find(boxes.begin(), boxes.end(), "mdat");
      ASSERT_NE(moov, boxes.end());
      EXPECT_LT(moov - boxes.begin(), mdat - boxes.begin());
    }
    auto streams = Streams(file);
    ASSERT_EQ(streams.size(), c.audio ? 2u : 1u);
    EXPECT_EQ(streams[0]["codec_type"], "video");
    EXPECT_EQ(streams[0]["codec_name"], c.video);
    EXPECT_EQ(streams[0]["width"], "160");
    EXPECT_EQ(streams[0]["height"], "120");
    EXPECT_EQ(streams[0]["nb_read_frames"], "31");
    if (c.audio) {
      EXPECT_EQ(streams[1]["codec_name"], c.audio);
      EXPECT_EQ(streams[1]["channels"], "2");
      std::vector<double> sound = VideoSound(file);
      EXPECT_LT(Rms(sound, 0.0, 1.9), 0.01) << "silence under the red picture";
      EXPECT_GT(Rms(sound, 2.1, 2.7), 0.2) << "the tone from 2 s";
      EXPECT_LT(Rms(sound, 2.9, 3.0), 0.01) << "for 0.8 s";
    }
    // Frame 15 (1.5 s) shows the red picture's wait, frame 30 (3 s) the blue one's.
    for (auto [n, colour] : {std::pair{15, 0xFF0000u}, std::pair{30, 0x0000FFu}}) {
      Frame f = VideoFrame(file, n, 160, 120);
      ASSERT_EQ(f.width, 160) << "frame " << n;
      EXPECT_TRUE(Near(f.At(80, 60), colour, c.tolerance)) << "frame " << n << ": " << std::hex << f.At(80, 60);
      EXPECT_TRUE(Near(f.At(10, 10), 0x000000, c.tolerance)) << "frame " << n << ": " << std::hex << f.At(10, 10);
    }
  }
  // Nothing but the videos, the show and its media is left in the directory.
  for (const auto &e : fs::directory_iterator(show.dir.path))
    EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
}

TEST(RenderVideo, FailuresLeaveNoFileAndBadOptionsAreUsageErrors) {
  SoundShow show;
  fs::path nowhere = show.dir / "no such directory" / "show.mp4";
  Result r = Kvamake({"render", show.saver.string(), "--video", nowhere.string(), "--size", "64x48", "--until", "0.2"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "kvamake: " + nowhere.string() + ": no such directory: " + nowhere.parent_path().string() + "\n");
  EXPECT_FALSE(fs::exists(nowhere.parent_path()));
  const std::vector<std::vector<std::string>> usage = {
      {"--video", "show.avi"},
      {"--video", "show.mp4", "--fps", "0"},
      {"--video", "show.mp4", "--at", "1"},
      {"--video", "show.mp4", "--sheet", "s.png"},
      {"--sheet", "s.png", "-o", "frames"},
      {"--sheet", "s.png", "--until", "0"},
  };
  for (const auto &extra : usage) {
    std::vector<std::string> args = {"render", show.saver.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    Result u = Kvamake(args);
    EXPECT_EQ(u.code, 2) << extra.back() << ": " << u.err;
  }
}

TEST(RenderSheet, EveryBlockAtItsFirstStillMomentLabelled) {
  SoundShow show;
  fs::path sheet = show.dir / "sheet.png";
  Result r = Kvamake({"render", show.saver.string(), "--sheet", sheet.string(), "--size", "160x120"});
  ASSERT_EQ(r.code, 0) << r.err;
  // Each picture is taken in its wait phase, after Tile has finished; the
  // sound, which moves on at once, as the screen stood when it started.
  const std::string expected = "{\"ended_at\": null, \"sheet\": " + JsonString(sheet.string()) + ", \"cells\": [" +
                               "{\"index\": 1, \"kind\": \"picture\", \"label\": \"1 picture: Tile / None\", \"at\": ";
  ASSERT_EQ(r.out.substr(0, expected.size()), expected) << r.out;
  double first = std::stod(r.out.substr(expected.size()));
  EXPECT_GT(first, 0.1) << "Tile takes several ticks";
  EXPECT_LT(first, 2.0);
  EXPECT_NE(r.out.find("{\"index\": 2, \"kind\": \"sound\", \"label\": \"2 sound: wave\", \"at\": 2, \"still\": false}"),
            std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"label\": \"3 picture: Tile / None\""), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("\"still\": false", r.out.find("3 picture")), std::string::npos) << r.out;
  // Three cells of 200x150 (the screen's shape) with three label lines each.
  Frame f = ReadFrame(sheet);
  ASSERT_EQ(f.width, 8 + 3 * 208);
  ASSERT_EQ(f.height, 8 + 150 + 3 * 16 + 2 * 8);
  const uint32_t centres[] = {0xFF0000, 0, 0x0000FF};  // the sound's moment is not checked
  for (int cell = 0; cell < 3; cell++) {
    SCOPED_TRACE(cell);
    int x = 8 + cell * 208;
    if (centres[cell]) {
      EXPECT_EQ(f.At(x + 100, 8 + 75), centres[cell]);
    }
    EXPECT_EQ(f.At(x + 2, 8 + 2), 0x000000u) << "the show's background around the picture";
    int lit = 0;  // label pixels drawn in the light label colour
    for (int y = 8 + 150; y < f.height; y++)
      for (int dx = 0; dx < 200; dx++) lit += Near(f.At(x + dx, y), 0xF0F0F0, 60);
    EXPECT_GT(lit, 40);
  }
}

// A ticker has no still moment; its thumbnail is taken with the text in the
// middle of the band, so the middle of the band shows text.
TEST(RenderSheet, TickerIsTakenWithItsTextInTheMiddle) {
  TempDir dir;
  fs::path saver = BuildShow(dir, "title = \"T\"\nbackground = \"#000000\"\n[[block]]\nkind = \"text\"\n"
                                  "text = \"MMMM\"\nlayout = \"ticker\"\nsize = 30\ncolour = \"#FFFFFF\"\n"
                                  "back = \"#0000FF\"\nplacement = \"top-left\"\nspeed = 70\nduration = 20\n");
  fs::path sheet = dir / "sheet.png";
  Result r = Kvamake({"render", saver.string(), "--sheet", sheet.string(), "--size", "400x300"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("\"label\": \"1 text: ticker\", \"at\": "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"still\": true"), std::string::npos) << r.out;
  Frame f = ReadFrame(sheet);
  ASSERT_EQ(f.width, 8 + 208);
  // The band is at the top of the 200x150 thumbnail: white text in its
  // middle fifth, blue band at both ends.
  int white = 0;
  for (int y = 8; y < 8 + 12; y++)
    for (int x = 8 + 80; x < 8 + 120; x++) white += Near(f.At(x, y), 0xFFFFFF, 80);
  EXPECT_GT(white, 20);
  EXPECT_TRUE(Near(f.At(8 + 1, 8 + 2), 0x0000FF, 40)) << std::hex << f.At(9, 10);
  EXPECT_TRUE(Near(f.At(8 + 198, 8 + 2), 0x0000FF, 40)) << std::hex << f.At(8 + 198, 10);
}

// A shuffled show plays its pictures in another order; the sheet still
// shows each block in its own cell (found with a seed whose order is not
// the stored one: the cells' times say the order played).
TEST(RenderSheet, ShuffledShowKeepsEachBlockInItsCell) {
  TempDir dir;
  const uint32_t colours[] = {0xFF0000, 0x00FF00, 0x0000FF};
  std::string manifest = "background = \"#000000\"\nshuffle = true\n";
  for (int i = 0; i < 3; i++) {
    const uint32_t c = colours[i];
    const std::string name = fixtures::Numbered("p", i, ".png");
    fixtures::Write(dir / name, fixtures::Png(40, 30, SolidRgba(40, 30, uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c))));
    manifest += "[[block]]\nkind = \"picture\"\nfile = \"" + name + "\"\nwait = 1\n";
  }
  fs::path saver = BuildShow(dir, manifest), sheet = dir / "sheet.png";
  bool reordered = false;
  for (int seed = 1; seed <= 20 && !reordered; seed++) {
    Result r = Kvamake({"render", saver.string(), "--sheet", sheet.string(), "--size", "160x120", "--seed",
                        std::to_string(seed)});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<double> at;
    for (size_t p = r.out.find("\"at\": "); p != std::string::npos; p = r.out.find("\"at\": ", p + 1))
      at.push_back(std::stod(r.out.substr(p + 6)));
    ASSERT_EQ(at.size(), 3u) << r.out;
    reordered = !(at[0] < at[1] && at[1] < at[2]);
  }
  ASSERT_TRUE(reordered) << "no seed of 20 shuffled the pictures";
  Frame f = ReadFrame(sheet);
  for (int cell = 0; cell < 3; cell++) EXPECT_EQ(f.At(8 + cell * 208 + 100, 8 + 75), colours[cell]) << cell;
}
