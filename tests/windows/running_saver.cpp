// The running-saver comparison's measuring tool (tests/windows/running_saver.sh):
//   running_saver media DIR          writes the show's pictures and song into DIR
//   running_saver watch REFDIR SECS  watches the X screen for SECS seconds
//                                    while the Windows saver runs, and
//                                    compares it with the frames that
//                                    kvamake render left in REFDIR
// "watch" takes screenshots with ImageMagick's import. It measures the
// animation pace of the show's first picture (a Tile arrival: 16 tiles of
// 8 x 8 pixels a tick) on the screen and in the rendered frames, and
// compares every still moment of the render with the screenshots taken
// near that moment: exact outside the areas of text and curved shapes,
// within a bound inside them. It prints its figures and exits with 1 when a
// check fails.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sndfile.h>

#include "import.h"
#include "store_jpeg.h"

namespace {

namespace fs = std::filesystem;

constexpr int kW = 1024, kH = 768;  // the screen of the comparison

// A screen as 0x00RRGGBB values, rows top-down.
using Screen = std::vector<uint32_t>;

// A rectangle of pixels, right and bottom exclusive.
struct BOX {
  int left, top, right, bottom;
};

// ---- the show's pictures ----

// A 24-bit bottom-up BMP of w x h pixels coloured by 'colour(x, y)'.
template <class Colour>
bool WriteBmp(const fs::path &path, int w, int h, Colour colour) {
  const uint32_t stride = uint32_t(w * 3 + 3) & ~3u, size = 54 + stride * uint32_t(h);
  std::vector<uint8_t> file(size, 0);
  auto put = [&](size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) file[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  file[0] = 'B', file[1] = 'M';
  put(2, size, 4), put(10, 54, 4), put(14, 40, 4), put(18, uint32_t(w), 4), put(22, uint32_t(h), 4);
  put(26, 1, 2), put(28, 24, 2), put(34, stride * uint32_t(h), 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint32_t c = colour(x, y);  // 0xRRGGBB
      size_t at = 54 + size_t(h - 1 - y) * stride + size_t(x) * 3;
      file[at] = uint8_t(c), file[at + 1] = uint8_t(c >> 8), file[at + 2] = uint8_t(c >> 16);
    }
  }
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(file.data()), std::streamsize(file.size()));
  return bool(out);
}

// Gradients with a checker of sharp edges, never black (the background),
// so that every shown pixel tells and a misplaced one shows.
uint32_t Pattern(int x, int y, int seed) {
  uint32_t r = 32 + uint32_t((x * 7 + seed * 40) % 224), g = 32 + uint32_t((y * 5 + seed * 70) % 224);
  uint32_t b = ((x / 16 + y / 16 + seed) % 2) ? 230 : 60;
  return r << 16 | g << 8 | b;
}

// The song that plays under the show, stored compressed (a FLAC source of
// more than 5 s): a melody of plain tones, 60 s of 44100 Hz stereo.
bool WriteSong(const fs::path &path) {
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = 2;
  info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return false;
  static const double notes[] = {262, 294, 330, 349, 392, 440, 494, 523};
  std::vector<double> frames(2 * 44100);
  bool ok = true;
  for (int second = 0; ok && second < 60; ++second) {
    for (int i = 0; i < 44100; ++i) {
      double t = second + i / 44100.0, v = 0.2 * std::sin(2 * M_PI * notes[second % 8] * t);
      frames[size_t(2 * i)] = v, frames[size_t(2 * i + 1)] = 0.5 * v;
    }
    ok = sf_writef_double(f, frames.data(), 44100) == 44100;
  }
  return sf_close(f) == 0 && ok;
}

// A photograph-like picture (soft gradients, hills, fine grain) stored as
// JPEG by kvamake's encoder, so that both players decode a stream.
bool WriteJpeg(const fs::path &path, int w, int h) {
  const size_t stride = size_t(w * 3 + 3) & ~size_t(3);
  kvamake::Bytes dib(40 + stride * size_t(h), 0);
  const int32_t header[] = {40, w, h};
  std::memcpy(dib.data(), header, sizeof header);
  dib[12] = 1, dib[14] = 24;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      double hill = 0.55 * h + 0.12 * h * std::sin(x * 0.013) + 0.05 * h * std::sin(x * 0.041 + 1.0);
      uint32_t grain = (uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u) >> 27;  // 0..31
      int r, g, b;
      if (y < hill) r = 90 + y * 80 / h, g = 140 + y * 60 / h, b = 220 - y * 40 / h;
      else r = 60 + int(grain), g = 110 + int(grain) + (x / 7 + y / 5) % 23, b = 40 + int(grain / 2);
      uint8_t *p = &dib[40 + size_t(h - 1 - y) * stride + size_t(x) * 3];
      p[0] = uint8_t(b), p[1] = uint8_t(g), p[2] = uint8_t(r);
    }
  }
  kvamake::Bytes stream = kvamake::EncodeJpeg(dib, 90);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(stream.data()), std::streamsize(stream.size()));
  return !stream.empty() && bool(out);
}

int WriteMedia(const fs::path &dir) {
  bool ok = WriteSong(dir / "song.flac") && WriteBmp(dir / "pace.bmp", kW, kH, [](int x, int y) { return Pattern(x, y, 0); }) &&
            WriteBmp(dir / "wipe.bmp", 480, 360, [](int x, int y) { return Pattern(x, y, 1); }) &&
            WriteBmp(dir / "split.bmp", 480, 360, [](int x, int y) { return Pattern(x, y, 2); }) &&
            WriteBmp(dir / "quad.bmp", 400, 300, [](int x, int y) { return Pattern(x, y, 3); }) &&
            WriteBmp(dir / "paced.bmp", 480, 600, [](int x, int y) { return Pattern(x, y, 4); }) &&
            WriteJpeg(dir / "photo.jpg", 560, 420);
  if (!ok) std::fprintf(stderr, "running_saver: cannot write the pictures and the song into %s\n", dir.c_str());
  return ok ? 0 : 2;
}

// ---- screens ----

double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// One screenshot of the X screen through import (binary PPM on its output);
// empty when it fails. '*at' is the middle of the time it took.
Screen TakeScreenshot(double *at) {
  double before = Now();
  FILE *p = popen("import -silent -window root -depth 8 ppm:- 2>/dev/null", "r");
  if (!p) return {};
  std::vector<uint8_t> data;
  uint8_t buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) data.insert(data.end(), buffer, buffer + n);
  pclose(p);
  *at = (before + Now()) / 2;
  // "P6", width, height, maximum, one white space, then the pixels.
  int w = 0, h = 0, maxval = 0, used = 0;
  if (data.size() < 16 || std::sscanf(reinterpret_cast<const char *>(data.data()), "P6 %d %d %d%n", &w, &h, &maxval, &used) != 3 ||
      w != kW || h != kH || maxval != 255 || data.size() < size_t(used) + 1 + size_t(w * h * 3))
    return {};
  const uint8_t *px = data.data() + used + 1;
  Screen s(size_t(kW) * kH);
  for (size_t i = 0; i < s.size(); ++i) s[i] = uint32_t(px[3 * i]) << 16 | uint32_t(px[3 * i + 1]) << 8 | px[3 * i + 2];
  return s;
}

Screen ReadFrame(const fs::path &file) {
  std::ifstream in(file, std::ios::binary);
  kvamake::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  kvamake::Rgba rgba;
  try {
    rgba = kvamake::DecodePicture(bytes, kvamake::Origin{file.string(), 0});
  } catch (const std::exception &) {
    return {};
  }
  if (rgba.width != kW || rgba.height != kH) return {};
  Screen s(size_t(kW) * kH);
  for (size_t i = 0; i < s.size(); ++i) {
    const uint8_t *p = &rgba.pixels[4 * i];
    s[i] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
  return s;
}

long NonBlack(const Screen &s) { return long(s.size()) - long(std::count(s.begin(), s.end(), 0u)); }

// ---- the pace ----

struct Sample {
  double t;
  long shown;  // pixels of the first picture on the screen
};

// Least-squares line through the samples of the Tile arrival between 5 %
// and 95 % of the picture: shown pixels a second, and the time at which the
// line leaves 0. False with fewer than three samples.
bool FitArrival(const std::vector<Sample> &samples, double *slope, double *start, int *used) {
  const double all = double(kW) * kH;
  double n = 0, st = 0, sv = 0, stt = 0, stv = 0;
  for (const Sample &s : samples) {
    if (s.shown < 0.05 * all || s.shown > 0.95 * all) continue;
    n += 1, st += s.t, sv += double(s.shown), stt += s.t * s.t, stv += s.t * double(s.shown);
  }
  *used = int(n);
  if (n < 3) return false;
  *slope = (n * stv - st * sv) / (n * stt - st * st);
  *start = (st - sv / *slope) / n;
  return *slope > 0;
}

// ---- the still moments ----

// Where the two targets may differ by design: the text block's glyphs and
// the applet's thick ellipse and pie (their edges are the platform's).
struct AREA {
  const char *what;
  int left, top, right, bottom;
  long bound;  // differing pixels allowed inside
};
const AREA kAreas[] = {
    {"text glyphs", 40, 40, 560, 150, 2500},
    // The caption in several scripts: its box's left edge (x 60..63) and the
    // start of its top edge (x 60..99, y 180..183), left of and above the
    // glyphs, are compared exactly; the rest of the box, whose width is the
    // platform's measure of the text, is not (measured: 3534 pixels differ).
    {"caption glyphs", 64, 184, 556, 240, 5000},
    {"caption box's top edge", 100, 180, 556, 184, 400},
    {"ellipse and pie edges", 540, 240, 1000, 400, 800},
};
constexpr int kAreaCount = int(sizeof kAreas / sizeof kAreas[0]);

struct STILL {
  double from, to;  // render times of its first and last identical frame
  Screen screen;
  bool found = false;
  long exact = -1;               // differing pixels outside the areas, best shot
  long inArea[kAreaCount] = {};  // differing pixels inside each area, best shot
  double shotAt = 0;             // the best shot's estimated show time
  BOX box{0, 0, 0, 0};          // around the differences outside the areas
};

int AreaOf(int x, int y) {
  for (int i = 0; i < kAreaCount; ++i)
    if (x >= kAreas[i].left && x < kAreas[i].right && y >= kAreas[i].top && y < kAreas[i].bottom) return i;
  return -1;
}

// Compares a shot with a still; keeps it when it is the best so far (fewest
// differences outside the areas, then fewest inside).
void Score(STILL *still, const Screen &shot, double showAt) {
  long exact = 0, inArea[kAreaCount] = {};
  BOX box{kW, kH, 0, 0};
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      size_t i = size_t(y) * kW + size_t(x);
      if (shot[i] == still->screen[i]) continue;
      int a = AreaOf(x, y);
      ++(a < 0 ? exact : inArea[a]);
      if (a < 0) box = BOX{std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1), std::max(box.bottom, y + 1)};
    }
  }
  long total = 0, best = 0;
  for (int a = 0; a < kAreaCount; ++a) total += inArea[a], best += still->inArea[a];
  if (still->found && (exact > still->exact || (exact == still->exact && total >= best))) return;
  still->found = true;
  still->exact = exact;
  std::copy(inArea, inArea + kAreaCount, still->inArea);
  still->shotAt = showAt;
  still->box = box;
}

// The rendered frames at 0.25 s steps: the pace samples of the first
// picture's arrival and the still moments (identical frames for at least
// 1.5 s, not all background).
bool ReadReference(const fs::path &dir, std::vector<Sample> *pace, std::vector<STILL> *stills) {
  std::vector<std::pair<uint64_t, fs::path>> frames;
  for (const auto &e : fs::directory_iterator(dir)) {
    unsigned long ms;
    if (std::sscanf(e.path().filename().c_str(), "frame-%lu.png", &ms) == 1) frames.push_back({ms, e.path()});
  }
  std::sort(frames.begin(), frames.end());
  Screen run;
  double runFrom = 0, last = 0;
  bool arriving = true;
  auto close = [&] {
    if (!run.empty() && last - runFrom >= 1.5 && NonBlack(run) > 0) stills->push_back({runFrom, last, run});
  };
  for (const auto &[ms, file] : frames) {
    Screen s = ReadFrame(file);
    if (s.empty()) {
      std::fprintf(stderr, "running_saver: cannot read %s\n", file.c_str());
      return false;
    }
    double t = double(ms) / 1000;
    if (arriving) {
      long shown = NonBlack(s);
      pace->push_back({t, shown});
      arriving = shown < long(kW) * kH;
    }
    if (s != run) {
      close();
      run = std::move(s);
      runFrom = t;
    }
    last = t;
  }
  close();
  return true;
}

int Watch(const fs::path &refdir, double seconds) {
  std::vector<Sample> refPace, shotPace;
  std::vector<STILL> stills;
  if (!ReadReference(refdir, &refPace, &stills)) return 2;
  double refSlope, refStart;
  int refUsed;
  if (!FitArrival(refPace, &refSlope, &refStart, &refUsed)) {
    std::printf("running_saver: the rendered frames show no Tile arrival\n");
    return 1;
  }
  std::printf("render: Tile arrival from %.2f s; still moments:", refStart);
  for (const STILL &s : stills) std::printf(" %.2f-%.2f s", s.from, s.to);
  std::printf("\n");
  std::fflush(stdout);
  // Screenshots until the time is up: during the arrival they count the
  // shown pixels; once the arrival's line is known they are compared with
  // the still moments within 3 seconds of their estimated show time.
  const double begin = Now();
  double slope = 0, start = 0;
  int used = 0, shots = 0;
  bool aligned = false, arrived = false;
  while (Now() - begin < seconds) {
    double at;
    Screen shot = TakeScreenshot(&at);
    if (shot.empty()) {
      std::printf("running_saver: no screenshot (is ImageMagick's import installed and DISPLAY set?)\n");
      return 2;
    }
    ++shots;
    at -= begin;
    if (!aligned) {
      long shown = NonBlack(shot);
      shotPace.push_back({at, shown});
      arrived = arrived || shown > 0;
      if (arrived && shown == long(kW) * kH) aligned = FitArrival(shotPace, &slope, &start, &used);
      if (!aligned) continue;
    }
    double showAt = at - start + refStart;
    for (STILL &still : stills)
      if (showAt > still.from - 3 && showAt < still.to + 3) Score(&still, shot, showAt);
  }
  int failures = 0;
  if (!aligned) {
    std::printf("FAIL: the first picture's Tile arrival was not seen on the screen in %.0f s (%d screenshots)\n",
                seconds, shots);
    return 1;
  }
  // Ticks over 5 s: 1024 pixels a tick (16 tiles of 8 x 8).
  double refTicks = refSlope * 5 / 1024, wineTicks = slope * 5 / 1024, ratio = wineTicks / refTicks;
  std::printf("pace: ticks of a speed-80 Tile arrival over 5 s: %.1f in virtual time (%d frames), %.1f under Wine "
              "(%d screenshots); ratio %.3f\n",
              refTicks, refUsed, wineTicks, used, ratio);
  if (std::fabs(ratio - 1) > 0.05) {
    std::printf("FAIL: the paces differ by more than 5 %%\n");
    ++failures;
  }
  std::printf("%d screenshots in %.0f s; %zu still moments\n", shots, seconds, stills.size());
  for (const STILL &s : stills) {
    std::printf("still %5.2f-%5.2f s: ", s.from, s.to);
    if (!s.found) {
      std::printf("no screenshot near it\n");
      ++failures;
      continue;
    }
    bool ok = s.exact == 0;
    std::printf("best screenshot at %5.2f s: %ld pixels differ outside the areas", s.shotAt, s.exact);
    for (int a = 0; a < kAreaCount; ++a) {
      std::printf(", %ld in the %s (bound %ld)", s.inArea[a], kAreas[a].what, kAreas[a].bound);
      ok = ok && s.inArea[a] <= kAreas[a].bound;
    }
    if (s.exact > 0) std::printf(" (from %d,%d to %d,%d)", s.box.left, s.box.top, s.box.right, s.box.bottom);
    std::printf("%s\n", ok ? "" : "  FAIL");
    failures += ok ? 0 : 1;
  }
  return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::strcmp(argv[1], "media") == 0) return WriteMedia(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "watch") == 0) return Watch(argv[2], std::atof(argv[3]));
  std::fprintf(stderr, "usage: running_saver media DIR | running_saver watch REFDIR SECONDS\n");
  return 2;
}
