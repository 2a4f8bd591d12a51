// Draws the demo show's pictures and composes its sounds: every medium of the
// demo is made here, from nothing. Usage: make_media OUTPUT_DIR
#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

// The buffer must hold exactly width * height * 3 bytes, because Set and the PNG writer both
// compute offsets from width without checking them. MakePicture builds it that way.
struct Picture {
  int width;
  int height;
  std::vector<uint8_t> rgb;  // rows top-down, 3 bytes a pixel
  // The caller keeps x and y inside the picture. Channels may go past 0 to 255, since the painters
  // simply add light up; fractions are cut off.
  void Set(int x, int y, double r, double g, double b) {
    // Clamping comes before the cast because converting an out-of-range double to uint8_t is
    // undefined.
    auto clamp = [](double v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
    size_t i = (static_cast<size_t>(y) * width + x) * 3;
    rgb[i] = clamp(r);
    rgb[i + 1] = clamp(g);
    rgb[i + 2] = clamp(b);
  }
};

// Every byte starts at 0, so a new picture is black. The size_t cast makes the product wider than
// int.
Picture MakePicture(int w, int h) { return Picture{w, h, std::vector<uint8_t>(size_t(w) * h * 3)}; }

// Where a file is written before it takes its name, so that a build running
// beside this one never reads half a file.
std::string Partial(const std::string &path) { return path + ".partial-" + std::to_string(getpid()); }

// Gives the finished partial file its name; false (and no partial file) when
// writing it failed.
bool Finish(const std::string &path, bool written) {
  // The rename runs only after a successful write. If it fails too, control falls through to the
  // removal, so both kinds of failure end the same way.
  if (written && std::rename(Partial(path).c_str(), path.c_str()) == 0) return true;
  std::remove(Partial(path).c_str());
  return false;
}

bool WritePngTo(const std::string &path, const Picture &p) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Both pointers are tested before png_jmpbuf uses them. A libpng error in any later call jumps
  // back to here with a nonzero value, and this branch then frees the structs and closes the file.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, p.width, p.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < p.height; ++y) {
    // Rows are packed without padding, so row y starts at byte y * width * 3.
    png_write_row(png, const_cast<png_bytep>(&p.rgb[size_t(y) * p.width * 3]));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Closing flushes the last buffered bytes, so a full disk may show up only here.
  return std::fclose(f) == 0;
}

// A sun setting over the sea, its light broken on the waves.
Picture Sunset(int w, int h) {
  Picture p = MakePicture(w, h);
  int horizon = h * 3 / 5;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      double dx = x - w / 2.0;
      double dy = y - horizon;
      double sun = std::sqrt(dx * dx + dy * dy);
      if (y < horizon) {
        double t = double(y) / horizon;
        double glow = std::exp(-sun / (w * 0.12)) * 180;
        p.Set(x, y, 90 + 160 * t + glow, 40 + 90 * t + glow * 0.8, 110 - 60 * t + glow * 0.2);
        // The disc replaces the glow just set. Only its upper half appears, as rows from the
        // horizon down take the other branch; at width 480 its radius is about 38 pixels.
        if (sun < w * 0.08) p.Set(x, y, 255, 225, 120);
      } else {
        double t = double(y - horizon) / (h - horizon);
        double wave = std::sin(x * 0.15 + y * 0.9) * std::sin(y * 0.35);
        // The streak of light widens from 0.03 of the width at the horizon to almost 0.15 at the
        // bottom. Where the wave is 0.2 or lower it keeps a quarter of its strength, which breaks
        // it into glints.
        double path = std::exp(-std::fabs(dx) / (w * (0.03 + 0.12 * t))) * (wave > 0.2 ? 1 : 0.25);
        p.Set(x, y, 20 + 230 * path, 40 + 30 * t + 170 * path, 90 + 40 * t + 60 * path);
      }
    }
  }
  return p;
}

// Interference of three circular waves, in a warm-to-cold palette.
Picture Plasma(int w, int h) {
  Picture p = MakePicture(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      double v = std::sin(std::hypot(x - w * 0.2, y - h * 0.3) * 0.09) +
                 std::sin(std::hypot(x - w * 0.8, y - h * 0.6) * 0.07) +
                 std::sin(std::hypot(x - w * 0.5, y - h * 0.9) * 0.11);
      // The sum of three sines lies between -3 and 3, so t runs from 0 to 1. Blue falls steadily
      // with t, while red peaks at the middle.
      double t = (v + 3) / 6;
      p.Set(x, y, 255 * std::sin(t * 3.14159), 255 * std::sin(t * 6.28 + 1) * 0.5 + 128,
            255 * (1 - t));
    }
  }
  return p;
}

// The Mandelbrot set's edge in the valley between its main body and the
// first bulb, coloured by escape time; the set itself is black.
Picture Fractal(int w, int h) {
  Picture p = MakePicture(w, h);
  const int kLimit = 400;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // The step per pixel is fixed, so a larger picture shows more of the plane, not finer
      // detail. A width of 360 covers 0.009.
      double cr = -0.7453 + (x - w / 2.0) * 0.000025;
      double ci = 0.1127 + (y - h / 2.0) * 0.000025;
      double zr = 0, zi = 0;
      int n = 0;
      while (n < kLimit && zr * zr + zi * zi < 4) {
        // The new real part waits in t because the next line still needs the old zr.
        double t = zr * zr - zi * zi + cr;
        zi = 2 * zr * zi + ci;
        zr = t;
        ++n;
      }
      if (n == kLimit) {
        p.Set(x, y, 0, 0, 0);
        continue;
      }
      double a = 0.12 * n;  // a rainbow that repeats every 52 steps
      p.Set(x, y, 128 + 127 * std::sin(a), 128 + 127 * std::sin(a + 2.1), 128 + 127 * std::sin(a + 4.2));
    }
  }
  return p;
}

// A chequered floor running to the horizon under a blue sky.
Picture Floor(int w, int h) {
  Picture p = MakePicture(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (y < h / 2) {
        double t = double(y) / (h / 2);
        p.Set(x, y, 60 + 120 * t, 110 + 110 * t, 230);
        continue;
      }
      // Depth falls from about h / 2 at the horizon to 1 on the bottom row. For h = 280, row 140
      // gives 140 and row 279 gives 1. The added 1 keeps the divisor above zero.
      double depth = (h / 2.0) / (y - h / 2.0 + 1);
      double u = (x - w / 2.0) * depth / 40;
      double v = depth * 4;
      // Rounding down, not towards zero, keeps the tiles left of the centre in step; otherwise the
      // two tiles around u = 0 would merge into one.
      bool dark = (int(std::floor(u)) + int(std::floor(v))) & 1;
      // Tiles keep full contrast up to depth 3, then blend into a haze colour, which hides the
      // flicker of tiles too small to draw.
      double fade = std::min(1.0, 3 / depth);
      double c = dark ? 40 : 230;
      p.Set(x, y, c * fade + 150 * (1 - fade), c * fade + 180 * (1 - fade), c * fade + 230 * (1 - fade));
    }
  }
  return p;
}

// A small red ball on transparent-looking black, for the applet.
Picture Ball(int size) {
  Picture p = MakePicture(size, size);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // The half pixel measures from pixel centres, so the ball is symmetrical: at size 32, dx
      // runs from -15.5 to 15.5.
      double dx = x - size / 2.0 + 0.5, dy = y - size / 2.0 + 0.5;
      double r = std::sqrt(dx * dx + dy * dy) / (size / 2.0);
      if (r > 1) {
        p.Set(x, y, 0, 0, 0);
      } else {
        // The brightest point sits up and to the left of the centre by 0.15 of the size.
        double light = 1 - std::hypot(dx + size * 0.15, dy + size * 0.15) / size;
        p.Set(x, y, 90 + 165 * light, 20 + 60 * light * light, 20 + 60 * light * light);
      }
    }
  }
  return p;
}

// A badge for the bouncing-logo applet: a rounded bar shading from teal to
// blue with a light rim and three dots, on black (which the applet leaves out).
Picture Logo(int w, int h) {
  Picture p = MakePicture(w, h);
  const double radius = h / 2.0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      double cx = x < radius ? radius : x > w - radius ? w - radius : x + 0.5;
      double d = std::hypot(x + 0.5 - cx, y + 0.5 - radius) / radius;
      if (d > 1) {
        p.Set(x, y, 0, 0, 0);
        continue;
      }
      double t = double(x) / w;
      double r = 20 + 40 * t, g = 170 - 90 * t, b = 160 + 80 * t;
      if (d > 0.82) r = g = b = 235;
      for (int k = 0; k < 3; ++k) {
        if (std::hypot(x + 0.5 - w * (0.3 + 0.2 * k), y + 0.5 - radius) < h * 0.16) r = g = b = 250;
      }
      p.Set(x, y, r, g, b);
    }
  }
  return p;
}

// Low byte first, as RIFF files need; the MIDI file uses PutBE instead.
void Put16(std::vector<uint8_t> &v, uint32_t x) {
  v.push_back(x & 0xff);
  v.push_back((x >> 8) & 0xff);
}
void Put32(std::vector<uint8_t> &v, uint32_t x) {
  Put16(v, x & 0xffff);
  Put16(v, x >> 16);
}
// High byte first: 480 in 2 bytes becomes 01 E0.
void PutBE(std::vector<uint8_t> &v, uint32_t x, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) v.push_back((x >> (8 * i)) & 0xff);
}

bool WritePng(const std::string &path, const Picture &p) { return Finish(path, WritePngTo(Partial(path), p)); }

bool WriteFile(const std::string &path, const std::vector<uint8_t> &bytes) {
  FILE *f = std::fopen(Partial(path).c_str(), "wb");
  bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose stands before ok in the chain so that the file is closed even after a short write.
  ok = f && std::fclose(f) == 0 && ok;
  return Finish(path, ok);
}

// A two-note chime, 22050 Hz, 16-bit mono, as a RIFF wave file.
std::vector<uint8_t> Chime() {
  const int rate = 22050;
  std::vector<int16_t> samples(rate * 3 / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    double t = double(i) / rate;
    double a = std::sin(2 * 3.14159265 * 880 * t) * std::exp(-t * 3);
    // The second note starts at phase zero after a quarter of a second, so it enters without a
    // click while the first still rings.
    double b = t > 0.25 ? std::sin(2 * 3.14159265 * 1318.5 * (t - 0.25)) * std::exp(-(t - 0.25) * 3) : 0;
    // Two notes add up to less than 2, so the factor 0.4 keeps the sum within 16 bits.
    samples[i] = static_cast<int16_t>((a + b) * 0.4 * 32767);
  }
  std::vector<uint8_t> v = {'R', 'I', 'F', 'F'};
  // The RIFF size leaves out its own 8-byte header: 4 bytes for WAVE, 24 for the format chunk and
  // 8 for the data header make 36, plus the samples.
  Put32(v, 36 + uint32_t(samples.size() * 2));
  for (char c : std::string("WAVEfmt ")) v.push_back(uint8_t(c));
  Put32(v, 16);
  Put16(v, 1);
  Put16(v, 1);
  Put32(v, rate);
  Put32(v, rate * 2);
  Put16(v, 2);
  Put16(v, 16);
  for (char c : std::string("data")) v.push_back(uint8_t(c));
  Put32(v, uint32_t(samples.size() * 2));
  for (int16_t s : samples) Put16(v, uint16_t(s));
  return v;
}

// A short waltz in C major on a piano with a bass line, as a format-0 MIDI file.
std::vector<uint8_t> Tune() {
  const int melody[] = {64, 67, 72, 71, 67, 64, 65, 69, 74, 72, 69, 65,
                        67, 71, 74, 72, 71, 67, 64, 67, 72, 72, 0, 0};
  const int bass[] = {48, 53, 55, 48, 48, 53, 55, 48};
  std::vector<uint8_t> track;
  // Writes a variable-length number, seven bits a byte with the high bit set on all but the last.
  // The groups are collected lowest first and pushed in reverse: 240 becomes 81 70. Four bytes
  // hold at most 28 bits.
  auto delta = [&](uint32_t ticks) {
    uint8_t buf[4];
    int n = 0;
    buf[n++] = ticks & 0x7f;
    while (ticks >>= 7) buf[n++] = 0x80 | (ticks & 0x7f);
    while (n) track.push_back(buf[--n]);
  };
  auto event = [&](uint32_t ticks, uint8_t a, uint8_t b, uint8_t c) {
    delta(ticks);
    track.insert(track.end(), {a, b, c});
  };
  delta(0);
  track.insert(track.end(), {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});  // 120 beats a minute
  event(0, 0xC0, 0, 0);                                                  // piano
  event(0, 0xC1, 32, 0);                                                 // acoustic bass
  // Ticks passed since the last event written. Each event takes them as its delta and resets them,
  // so a rest (melody 0) just lets them grow: the final bar's bass ends 480 ticks after its melody
  // note.
  uint32_t pending = 0;
  for (size_t i = 0; i < sizeof(melody) / sizeof(melody[0]); ++i) {
    bool barStart = i % 3 == 0;
    if (barStart) event(pending, 0x91, uint8_t(bass[(i / 3) % 8]), 80), pending = 0;
    if (melody[i]) event(pending, 0x90, uint8_t(melody[i]), 96), pending = 0;
    // At 480 ticks a quarter note this is an eighth, a quarter of a second at the tempo set above.
    pending += 240;
    if (melody[i]) event(pending, 0x80, uint8_t(melody[i]), 0), pending = 0;
    if (i % 3 == 2) event(pending, 0x81, uint8_t(bass[(i / 3) % 8]), 0), pending = 0;
  }
  delta(pending);
  track.insert(track.end(), {0xFF, 0x2F, 0x00});
  std::vector<uint8_t> v = {'M', 'T', 'h', 'd'};
  PutBE(v, 6, 4);
  PutBE(v, 0, 2);
  PutBE(v, 1, 2);
  PutBE(v, 480, 2);
  for (char c : std::string("MTrk")) v.push_back(uint8_t(c));
  // The chunk length precedes the data, which is why the track is built in its own buffer first.
  PutBE(v, uint32_t(track.size()), 4);
  v.insert(v.end(), track.begin(), track.end());
  return v;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_media OUTPUT_DIR\n");
    return 2;
  }
  std::string dir = argv[1];
  bool ok = WritePng(dir + "/sunset.png", Sunset(480, 320)) && WritePng(dir + "/plasma.png", Plasma(400, 300)) &&
            WritePng(dir + "/fractal.png", Fractal(360, 270)) && WritePng(dir + "/floor.png", Floor(420, 280)) &&
            WritePng(dir + "/preview.png", Sunset(152, 112)) && WritePng(dir + "/ball.png", Ball(32)) &&
            WritePng(dir + "/logo.png", Logo(120, 48)) && WriteFile(dir + "/chime.wav", Chime()) &&
            WriteFile(dir + "/waltz.mid", Tune());
  if (!ok) {
    std::fprintf(stderr, "make_media: cannot write the demo media into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
