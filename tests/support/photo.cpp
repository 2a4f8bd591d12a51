// The photograph-like test picture: value noise over a few octaves on a sky
// gradient, hills and discs whose edges are about a pixel and a half soft at
// 5760 pixels across, so the picture has detail at every scale.
#include "support/photo.h"

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

// Lattice noise in 0..1, smoothly interpolated between hashed corners.
double Hash(int x, int y, int seed) {
  uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uint32_t(seed) * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return double((h ^ (h >> 16)) & 0xffff) / 65535.0;
}

double Noise(double x, double y, int seed) {
  int ix = int(std::floor(x)), iy = int(std::floor(y));
  double fx = x - ix, fy = y - iy;
  fx = fx * fx * (3 - 2 * fx);
  fy = fy * fy * (3 - 2 * fy);
  double a = Hash(ix, iy, seed), b = Hash(ix + 1, iy, seed), c = Hash(ix, iy + 1, seed), d = Hash(ix + 1, iy + 1, seed);
  return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

// Octaves from 'cells' across the picture up, each finer and weaker.
double Texture(double u, double v, double cells, int octaves, int seed) {
  double sum = 0, weight = 0.5, norm = 0;
  for (int o = 0; o < octaves; ++o, cells *= 2.1, weight *= 0.55) {
    sum += weight * Noise(u * cells, v * cells * 0.5625, seed + o);
    norm += weight;
  }
  return sum / norm;
}

// 0 below 'edge' - soft, 1 above 'edge' + soft, smooth in between.
double Soft(double d, double soft) {
  double t = d / soft * 0.5 + 0.5;
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  return t * t * (3 - 2 * t);
}

struct Colour {
  double r, g, b;
};
Colour Mix(Colour a, Colour b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

Colour SceneAt(double u, double v, double pixel) {
  Colour sky = Mix({70, 120, 200}, {215, 225, 235}, v * 1.6);
  double cloud = Texture(u, v, 6, 5, 11);
  sky = Mix(sky, {245, 245, 250}, Soft(cloud - 0.58, 0.08));
  double ridge = 0.48 + 0.08 * std::sin(u * 7.0) + 0.05 * (Texture(u, 0.3, 14, 4, 3) - 0.5);
  Colour hill = Mix({60, 95, 50}, {120, 140, 70}, Texture(u, v, 40, 6, 5));
  Colour c = Mix(sky, hill, Soft(v - ridge, 1.5 * pixel));
  double field = 0.72 + 0.03 * std::sin(u * 3.0 + 1.0);
  Colour ground = Mix({150, 110, 60}, {200, 170, 110}, Texture(u, v, 120, 6, 9));
  c = Mix(c, ground, Soft(v - field, 1.5 * pixel));
  const double discs[][5] = {{0.2, 0.78, 0.05, 230, 40}, {0.63, 0.85, 0.08, 40, 60}, {0.82, 0.2, 0.04, 250, 220}};
  for (const auto &d : discs) {
    double dist = std::hypot((u - d[0]) * 1.7778, v - d[1]);
    Colour fill = {d[3], d[4], 255 - d[3] * 0.5};
    c = Mix(c, Mix(fill, {20, 20, 30}, Texture(u, v, 300, 3, 17) * 0.4), Soft(d[2] - dist, 1.5 * pixel));
  }
  // Thin lines: a fence, the hardest detail to keep.
  double post = std::fabs(std::fmod(u * 90.0, 1.0) - 0.5);
  if (v > 0.6 && v < 0.7) c = Mix(c, {90, 70, 50}, Soft(0.06 - post, 1.5 * pixel * 90.0));
  return c;
}

uint8_t Channel(double v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : std::lround(v))); }

// The next number of a PPM header, past white space and comment lines; -1 when none.
int HeaderNumber(FILE *f) {
  int c = std::fgetc(f);
  while (c == '#' || c == ' ' || c == '\n' || c == '\r' || c == '\t') {
    if (c == '#')
      while (c != '\n' && c != EOF) c = std::fgetc(f);
    c = std::fgetc(f);
  }
  int v = -1;
  for (; c >= '0' && c <= '9'; c = std::fgetc(f)) v = (v < 0 ? 0 : v * 10) + (c - '0');
  return v;  // the one white space character after the number is read too
}

}  // namespace

std::vector<uint8_t> MakePhoto(int width, int height) {
  std::vector<uint8_t> out(size_t(width) * size_t(height) * 3);
  const double pixel = 1.0 / width;  // a pixel of this picture, as a fraction of its width
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      Colour c = SceneAt((x + 0.5) / width, (y + 0.5) / height, pixel);
      uint8_t *p = &out[(size_t(y) * size_t(width) + size_t(x)) * 3];
      p[0] = Channel(c.r), p[1] = Channel(c.g), p[2] = Channel(c.b);
    }
  return out;
}

bool WritePpm(const std::string &path, const std::vector<uint8_t> &pixels, int width, int height) {
  std::unique_ptr<FILE, int (*)(FILE *)> f(std::fopen(path.c_str(), "wb"), std::fclose);
  if (!f) return false;
  std::fprintf(f.get(), "P6\n%d %d\n255\n", width, height);
  return std::fwrite(pixels.data(), 1, pixels.size(), f.get()) == pixels.size();
}

bool ReadPpm(const std::string &path, std::vector<uint8_t> *pixels, int *width, int *height) {
  std::unique_ptr<FILE, int (*)(FILE *)> f(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!f || std::fgetc(f.get()) != 'P' || std::fgetc(f.get()) != '6') return false;
  *width = HeaderNumber(f.get());
  *height = HeaderNumber(f.get());
  if (*width <= 0 || *height <= 0 || HeaderNumber(f.get()) != 255) return false;
  pixels->resize(size_t(*width) * size_t(*height) * 3);
  return std::fread(pixels->data(), 1, pixels->size(), f.get()) == pixels->size();
}

double Psnr(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    double d = double(a[i]) - double(b[i]);
    sum += d * d;
  }
  if (sum == 0) return 99;
  return 10.0 * std::log10(255.0 * 255.0 / (sum / double(a.size())));
}
