// kvamake render: frames of a tiny built show played by the real player in
// virtual time (names, sizes, pixels at exact times, palette displays),
// input that ends the saver, and the command line's refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "cli.h"
#include "fixtures.h"

using namespace kvamake;
using fixtures::Kvamake;
using fixtures::Result;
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
                  ".png\"\nappear = \"None\"\ndisappear = \"None\"\nspeed = 40\nwait = 5\nduration = 2\n";
    }
    saver = BuildShow(dir, manifest);
  }
};

struct Frame {
  int width = 0, height = 0;
  Bytes rgb;
  uint32_t At(int x, int y) const {
    const uint8_t *p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
};

Frame ReadFrame(const fs::path &file) {
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  Frame f;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return f;
  image.format = PNG_FORMAT_RGB;
  f.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, f.rgb.data(), 0, nullptr)) return f;
  f.width = static_cast<int>(image.width);
  f.height = static_cast<int>(image.height);
  return f;
}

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
      {"--at", "1", "--input", "click@1:640:0"},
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
