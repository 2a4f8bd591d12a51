// Picture import: every format libvips has a loader for (JPEG, PNG, GIF's
// first frame, WebP, TIFF, HEIC/HEIF, AVIF) and BMP through our own reader,
// turned upright, converted to sRGB and fitted to the target screen on load
// (a large JPEG is shrunk while it is decoded), then composited and stored
// as a packed bottom-up DIB.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <libimagequant.h>
#include <png.h>
#include <vips/vips.h>

#include "import.h"

namespace kvamake {

void CheckPictureSize(int64_t width, int64_t height, const Origin &at) {
  if (width <= 0 || height <= 0) throw Failure(at.file, at.line, "picture has no pixels");
  if (width > kMaxInputSide || height > kMaxInputSide ||
      static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxInputPixels)
    throw Failure(at.file, at.line,
                  "picture too large (" + std::to_string(width) + "x" + std::to_string(height) +
                      "; at most " + std::to_string(kMaxInputPixels / 1000000) + " megapixels)");
}

FittedSize FitPicture(int width, int height, const Fit &fit) {
  const double w = width, h = height, W = fit.screenWidth, H = fit.screenHeight;
  FittedSize s{width, height, 0, 0, width, height};
  auto scaled = [](double v, double by) { return std::max(1, static_cast<int>(std::lround(v * by))); };
  switch (fit.mode) {
    case FitMode::None: return s;
    case FitMode::Contain:
      if (width <= fit.screenWidth && height <= fit.screenHeight) return s;
      if (w * H > h * W)  // wider than the screen's shape: the width decides
        s.scaledWidth = fit.screenWidth, s.scaledHeight = std::min(fit.screenHeight, scaled(h, W / w));
      else
        s.scaledHeight = fit.screenHeight, s.scaledWidth = std::min(fit.screenWidth, scaled(w, H / h));
      break;
    case FitMode::Cover:
      if (w * H > h * W)
        s.scaledHeight = fit.screenHeight, s.scaledWidth = std::max(fit.screenWidth, scaled(w, H / h));
      else
        s.scaledWidth = fit.screenWidth, s.scaledHeight = std::max(fit.screenHeight, scaled(h, W / w));
      break;
    case FitMode::Width:
      s.scaledWidth = fit.screenWidth, s.scaledHeight = scaled(h, W / w);
      break;
    case FitMode::Height:
      s.scaledHeight = fit.screenHeight, s.scaledWidth = scaled(w, H / h);
      break;
  }
  s.width = std::min(s.scaledWidth, fit.screenWidth);
  s.height = std::min(s.scaledHeight, fit.screenHeight);
  // The crop's centre sits at the focus, kept inside the scaled picture.
  auto offset = [](int scaledSide, int side, double focus) {
    long left = std::lround(focus * scaledSide - side / 2.0);
    return static_cast<int>(std::clamp<long>(left, 0, scaledSide - side));
  };
  s.left = offset(s.scaledWidth, s.width, fit.focusX);
  s.top = offset(s.scaledHeight, s.height, fit.focusY);
  return s;
}

namespace {

// ---- libvips ----

void StartVips() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (VIPS_INIT("kvamake") != 0) return;
    vips_block_untrusted_set(TRUE);  // no loaders that are not made for hostile files
    vips_cache_set_max(0);           // every picture is read once
    vips_concurrency_set(1);         // kvamake runs one picture per core itself
    // Damage is reported as a failure of the picture, not as loose warnings.
    g_log_set_handler("VIPS", G_LOG_LEVEL_WARNING, [](const char *, GLogLevelFlags, const char *, void *) {}, nullptr);
  });
}

// Unreferences a VipsImage when it goes out of scope.
struct ImageRef {
  VipsImage *image = nullptr;
  ImageRef() = default;
  ImageRef(const ImageRef &) = delete;
  ImageRef &operator=(const ImageRef &) = delete;
  ~ImageRef() {
    if (image) g_object_unref(image);
  }
  // Takes the result of an operation that wrote into `next`.
  void Replace(VipsImage *next) {
    if (image) g_object_unref(image);
    image = next;
  }
};

std::string VipsMessage() {
  std::string s = vips_error_buffer();
  vips_error_clear();
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  size_t nl = s.find('\n');
  return nl == std::string::npos ? s : s.substr(0, nl);
}

// What the file's first bytes say it is; "" when nothing we know.
struct Kind {
  const char *name;      // for messages
  const char *package;   // the Debian package whose loader reads it
};

const char *const kNotAPicture = "not a JPEG, PNG, GIF, BMP, WebP, TIFF, HEIC or AVIF picture";

Kind Sniff(const Bytes &file) {
  auto starts = [&](const char *magic, size_t n, size_t at = 0) {
    return file.size() >= at + n && memcmp(file.data() + at, magic, n) == 0;
  };
  if (starts("\xFF\xD8\xFF", 3)) return {"JPEG", "libvips42"};
  if (starts("\x89PNG\r\n\x1a\n", 8)) return {"PNG", "libvips42"};
  if (starts("GIF87a", 6) || starts("GIF89a", 6)) return {"GIF", "libvips42"};
  if (starts("BM", 2)) return {"BMP", ""};
  if (starts("RIFF", 4) && starts("WEBP", 4, 8)) return {"WebP", "libwebp7"};
  if (starts("II*\0", 4) || starts("MM\0*", 4)) return {"TIFF", "libtiff6"};
  if (starts("ftyp", 4, 4)) {
    if (starts("avif", 4, 8) || starts("avis", 4, 8)) return {"AVIF", "libheif1 (libheif-plugin-dav1d on later Debian releases)"};
    for (const char *brand : {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"})
      if (starts(brand, 4, 8)) return {"HEIC", "libheif1 (libheif-plugin-libde265 on later Debian releases)"};
  }
  return {"", ""};
}

// A decoded picture from a VipsImage: 8-bit sRGB with alpha, top-down.
Rgba ToRgba(ImageRef &im, const Kind &kind, const Origin &at) {
  auto fail = [&] { return Failure(at.file, at.line, std::string("bad ") + kind.name + ": " + VipsMessage()); };
  VipsImage *out = nullptr;
  VipsInterpretation want = vips_image_get_format(im.image) == VIPS_FORMAT_USHORT ? VIPS_INTERPRETATION_RGB16
                                                                                   : VIPS_INTERPRETATION_sRGB;
  if (vips_image_get_interpretation(im.image) != want || im.image->Bands < 3) {
    if (vips_colourspace(im.image, &out, want, nullptr)) throw fail();
    im.Replace(out);
  }
  if (vips_image_get_format(im.image) != VIPS_FORMAT_UCHAR) {
    // 16-bit sources: down to 8 bits a channel.
    if (vips_colourspace(im.image, &out, VIPS_INTERPRETATION_sRGB, nullptr)) throw fail();
    im.Replace(out);
    if (vips_image_get_format(im.image) != VIPS_FORMAT_UCHAR) {
      if (vips_cast_uchar(im.image, &out, nullptr)) throw fail();
      im.Replace(out);
    }
  }
  if (im.image->Bands == 3) {
    if (vips_bandjoin_const1(im.image, &out, 255.0, nullptr)) throw fail();
    im.Replace(out);
  } else if (im.image->Bands > 4) {
    if (vips_extract_band(im.image, &out, 0, "n", 4, nullptr)) throw fail();
    im.Replace(out);
  }
  Rgba rgba;
  rgba.width = vips_image_get_width(im.image);
  rgba.height = vips_image_get_height(im.image);
  size_t size = 0;
  void *mem = vips_image_write_to_memory(im.image, &size);
  if (!mem) throw fail();
  std::unique_ptr<void, void (*)(void *)> guard(mem, g_free);
  if (size != static_cast<size_t>(rgba.width) * rgba.height * 4)
    throw Failure(at.file, at.line, std::string("bad ") + kind.name + ": unexpected pixel layout");
  rgba.pixels.assign(static_cast<uint8_t *>(mem), static_cast<uint8_t *>(mem) + size);
  return rgba;
}

// A JPEG whose entropy-coded data is cut off never reaches its end-of-image
// marker (0xFF 0xD9 cannot occur inside the coded data; markers before the
// first scan, an EXIF thumbnail among them, are stepped over).
bool JpegComplete(const Bytes &f) {
  size_t at = 2;
  while (at + 4 <= f.size()) {
    if (f[at] != 0xFF) return false;
    uint8_t marker = f[at + 1];
    if (marker == 0xFF) {
      at++;
      continue;
    }
    size_t length = static_cast<size_t>(f[at + 2]) << 8 | f[at + 3];
    if (marker == 0xDA) {
      for (size_t i = at + 2 + length; i + 1 < f.size(); i++)
        if (f[i] == 0xFF && f[i + 1] == 0xD9) return true;
      return false;
    }
    at += 2 + length;
  }
  return false;
}

// The width and height once turned upright by the orientation tag.
void UprightSize(VipsImage *im, int &width, int &height) {
  width = vips_image_get_width(im);
  height = vips_image_get_height(im);
  int orientation = 1;
  if (vips_image_get_typeof(im, VIPS_META_ORIENTATION) &&
      vips_image_get_int(im, VIPS_META_ORIENTATION, &orientation) == 0 && orientation >= 5 && orientation <= 8)
    std::swap(width, height);
}

void CheckStoredSize(const FittedSize &s, const Origin &at) {
  if (s.width > kMaxPictureSide || s.height > kMaxPictureSide)
    throw Failure(at.file, at.line,
                  "picture too large to store (" + std::to_string(s.width) + "x" + std::to_string(s.height) +
                      "; at most " + std::to_string(kMaxPictureSide) + " a side)");
}

// Crops the scaled picture to the stored size when they differ.
void CropTo(ImageRef &im, const FittedSize &s, const Kind &kind, const Origin &at) {
  if (s.width == vips_image_get_width(im.image) && s.height == vips_image_get_height(im.image)) return;
  VipsImage *out = nullptr;
  int left = std::min(s.left, std::max(0, vips_image_get_width(im.image) - s.width));
  int top = std::min(s.top, std::max(0, vips_image_get_height(im.image) - s.height));
  if (vips_extract_area(im.image, &out, left, top, std::min(s.width, vips_image_get_width(im.image)),
                        std::min(s.height, vips_image_get_height(im.image)), nullptr))
    throw Failure(at.file, at.line, std::string("bad ") + kind.name + ": " + VipsMessage());
  im.Replace(out);
}

// A colour-mapped PNG stored at its own size keeps its palette and indices
// (libvips gives pixels only), so that a picture taken out of a saver and
// built again is stored the same.
bool PalettedPng(const Bytes &file) {
  return file.size() > 25 && memcmp(file.data() + 12, "IHDR", 4) == 0 && file[25] == 3;
}

Rgba DecodePalettedPng(const Bytes &file, const Origin &at) {
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size()))
    throw Failure(at.file, at.line, std::string("bad PNG: ") + image.message);
  std::unique_ptr<png_image, void (*)(png_image *)> guard(&image, png_image_free);
  CheckPictureSize(image.width, image.height, at);
  Rgba out;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  image.format = PNG_FORMAT_RGBA_COLORMAP;
  out.palette.assign(4 * 256, 0);
  out.indices.assign(static_cast<size_t>(out.width) * out.height, 0);
  if (!png_image_finish_read(&image, nullptr, out.indices.data(), 0, out.palette.data()))
    throw Failure(at.file, at.line, std::string("bad PNG: ") + image.message);
  out.palette.resize(4 * image.colormap_entries);
  out.pixels.resize(out.indices.size() * 4);
  for (size_t i = 0; i < out.indices.size(); i++) {
    size_t e = out.indices[i] < image.colormap_entries ? out.indices[i] : 0;
    memcpy(&out.pixels[4 * i], &out.palette[4 * e], 4);
  }
  return out;
}

// The header alone, through the loader libvips chose: the declared size is
// checked (and a JPEG's end looked for) before any pixel is decoded.
void OpenHeader(const Bytes &file, const Kind &kind, const Origin &at, ImageRef &header) {
  StartVips();
  if (!vips_foreign_find_load_buffer(file.data(), file.size())) {
    vips_error_clear();
    throw Failure(at.file, at.line, std::string("this machine has no loader for ") + kind.name +
                                        " pictures: install the Debian package " + kind.package);
  }
  header.image = vips_image_new_from_buffer(file.data(), file.size(), "", "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
  if (!header.image) throw Failure(at.file, at.line, std::string("bad ") + kind.name + ": " + VipsMessage());
  CheckPictureSize(vips_image_get_width(header.image), vips_image_get_height(header.image), at);
  if (!strcmp(kind.name, "JPEG") && !JpegComplete(file))
    throw Failure(at.file, at.line, "bad JPEG: the data ends early");
}

// BMP: our reader, then libvips for the scaling.
Rgba FitBmp(const Bytes &file, const Fit &fit, const Origin &at, FittedSize *fitted) {
  Rgba in = DecodeBmp(file, at);
  FittedSize s = FitPicture(in.width, in.height, fit);
  CheckStoredSize(s, at);
  if (fitted) *fitted = s;
  if (KeepsSize(s, in.width, in.height)) return in;
  StartVips();
  const Kind kind{"BMP", ""};
  ImageRef im;
  im.image = vips_image_new_from_memory(in.pixels.data(), in.pixels.size(), in.width, in.height, 4, VIPS_FORMAT_UCHAR);
  if (!im.image) throw Failure(at.file, at.line, "bad BMP: " + VipsMessage());
  VipsImage *out = nullptr;
  if (vips_copy(im.image, &out, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr))
    throw Failure(at.file, at.line, "bad BMP: " + VipsMessage());
  im.Replace(out);
  if (vips_thumbnail_image(im.image, &out, s.scaledWidth, "height", s.scaledHeight, "size", VIPS_SIZE_FORCE, nullptr))
    throw Failure(at.file, at.line, "bad BMP: " + VipsMessage());
  im.Replace(out);
  CropTo(im, s, kind, at);
  return ToRgba(im, kind, at);
}

}  // namespace

std::string PictureFormatName(const Bytes &file) { return Sniff(file).name; }

Rgba LoadPicture(const Bytes &file, const Fit &fit, const Origin &at, FittedSize *fitted) {
  Kind kind = Sniff(file);
  if (!*kind.name) throw Failure(at.file, at.line, kNotAPicture);
  if (!strcmp(kind.name, "BMP")) return FitBmp(file, fit, at, fitted);
  auto fail = [&](const std::string &what) { return Failure(at.file, at.line, std::string("bad ") + kind.name + ": " + what); };
  int width = 0, height = 0;
  bool profiled = false;  // an embedded colour profile: converted to sRGB
  {
    ImageRef header;
    OpenHeader(file, kind, at, header);
    UprightSize(header.image, width, height);
    profiled = vips_image_get_typeof(header.image, VIPS_META_ICC_NAME) != 0;
  }
  FittedSize s = FitPicture(width, height, fit);
  CheckStoredSize(s, at);
  if (fitted) *fitted = s;
  if (PalettedPng(file) && KeepsSize(s, width, height))
    return DecodePalettedPng(file, at);
  // Shrink-on-load, orientation and the move to sRGB happen in one go.
  ImageRef im;
  if (vips_thumbnail_buffer(const_cast<uint8_t *>(file.data()), file.size(), &im.image, s.scaledWidth, "height",
                            s.scaledHeight, "size", VIPS_SIZE_FORCE, "fail_on", VIPS_FAIL_ON_TRUNCATED,
                            profiled ? "export_profile" : nullptr, "srgb", nullptr)) {
    std::string why = VipsMessage();
    if (why.find("remature end") != std::string::npos || why.find("truncated") != std::string::npos)
      why = "the data ends early (" + why + ")";
    throw fail(why);
  }
  CropTo(im, s, kind, at);
  return ToRgba(im, kind, at);
}

Rgba DecodePicture(const Bytes &file, const Origin &at) { return LoadPicture(file, Fit{}, at); }

namespace {

// A string field of the header as libvips shows EXIF entries: the value
// first, then its description in brackets.
std::string ExifText(VipsImage *im, const char *field) {
  const char *s = nullptr;
  if (!vips_image_get_typeof(im, field) || vips_image_get_string(im, field, &s) || !s) return "";
  std::string v = s;
  size_t cut = v.find(" (");
  if (cut != std::string::npos) v.resize(cut);
  while (!v.empty() && v.back() == ' ') v.pop_back();
  return v;
}

// "YYYY:MM:DD HH:MM:SS" as seconds since 1970 of the same calendar; -1 when not a date.
int64_t ExifSeconds(const std::string &s) {
  int y, mo, d, h, mi, sec;
  if (sscanf(s.c_str(), "%d:%d:%d %d:%d:%d", &y, &mo, &d, &h, &mi, &sec) != 6 || y < 1970 || mo < 1 || mo > 12 ||
      d < 1 || d > 31)
    return -1;
  // Days from the civil date (proleptic Gregorian).
  y -= mo <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400, yoe = y - era * 400;
  int64_t doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1, doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  int64_t days = era * 146097 + doe - 719468;
  return days * 86400 + h * 3600 + mi * 60 + sec;
}

}  // namespace

PictureFacts ReadPictureFacts(const Bytes &file, const Origin &at) {
  Kind kind = Sniff(file);
  PictureFacts facts;
  if (!*kind.name) throw Failure(at.file, at.line, kNotAPicture);
  if (!strcmp(kind.name, "BMP")) {
    Rgba b = DecodeBmp(file, at);
    facts.width = b.width, facts.height = b.height;
    return facts;
  }
  ImageRef header;
  OpenHeader(file, kind, at, header);
  UprightSize(header.image, facts.width, facts.height);
  facts.taken = ExifSeconds(ExifText(header.image, "exif-ifd2-DateTimeOriginal"));
  if (facts.taken < 0) facts.taken = ExifSeconds(ExifText(header.image, "exif-ifd0-DateTime"));
  facts.description = ExifText(header.image, "exif-ifd0-ImageDescription");
  return facts;
}

// ---- the stored form ----

namespace {

uint8_t Over(uint8_t c, uint8_t a, uint8_t bg) { return static_cast<uint8_t>((c * a + bg * (255 - a) + 127) / 255); }

// RGBA composited over the background colour, alpha made opaque.
void Composite(Bytes &rgba, uint32_t background) {
  const uint8_t bg[3] = {static_cast<uint8_t>(background), static_cast<uint8_t>(background >> 8),
                         static_cast<uint8_t>(background >> 16)};
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    if (rgba[i + 3] == 255) continue;
    for (int k = 0; k < 3; k++) rgba[i + k] = Over(rgba[i + k], rgba[i + 3], bg[k]);
    rgba[i + 3] = 255;
  }
}

Bytes DibHeader(int width, int height, int bits, size_t stride) {
  size_t colours = bits == 8 ? 256 : 0;
  Bytes dib(40 + 4 * colours + stride * height, 0);
  Put32(dib, 0, 40);
  Put32(dib, 4, static_cast<uint32_t>(width));
  Put32(dib, 8, static_cast<uint32_t>(height));
  Put16(dib, 12, 1);
  Put16(dib, 14, static_cast<uint32_t>(bits));
  Put32(dib, 20, static_cast<uint32_t>(stride * height));
  Put32(dib, 32, static_cast<uint32_t>(colours));
  Put32(dib, 36, static_cast<uint32_t>(colours));
  return dib;
}

// An 8-bit DIB from a palette (RGBA entries, already opaque) and indices.
Bytes Dib8(int width, int height, const Bytes &palette, const uint8_t *indices) {
  size_t stride = (static_cast<size_t>(width) + 3) & ~static_cast<size_t>(3);
  Bytes dib = DibHeader(width, height, 8, stride);
  for (size_t i = 0; i < palette.size() / 4 && i < 256; i++) {
    dib[40 + 4 * i] = palette[4 * i + 2];
    dib[40 + 4 * i + 1] = palette[4 * i + 1];
    dib[40 + 4 * i + 2] = palette[4 * i];
  }
  uint8_t *rows = dib.data() + 40 + 1024;
  for (int y = 0; y < height; y++)
    memcpy(rows + stride * (height - 1 - y), indices + static_cast<size_t>(y) * width, static_cast<size_t>(width));
  return dib;
}

Bytes Dib24(int width, int height, const Bytes &rgba) {
  size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3);
  Bytes dib = DibHeader(width, height, 24, stride);
  for (int y = 0; y < height; y++) {
    uint8_t *row = dib.data() + 40 + stride * (height - 1 - y);
    const uint8_t *src = &rgba[static_cast<size_t>(y) * width * 4];
    for (int x = 0; x < width; x++) {
      row[3 * x] = src[4 * x + 2];
      row[3 * x + 1] = src[4 * x + 1];
      row[3 * x + 2] = src[4 * x];
    }
  }
  return dib;
}

// The palette libimagequant makes from an even sample of at most about
// 60 000 pixels: the colours of a photograph are found as well from a
// thirtieth of its pixels, and the palette search costs in proportion to them.
constexpr int kQuantiseSpeed = 8;  // libimagequant's 1 (slowest) .. 10: fewer refining passes

bool SamplePalette(int width, int height, const Bytes &rgba, Bytes &palette) {
  const int step = std::max(1, static_cast<int>(std::ceil(std::sqrt(double(width) * height / 60000.0))));
  const int sw = (width + step - 1) / step, sh = (height + step - 1) / step;
  Bytes sample(static_cast<size_t>(sw) * sh * 4);
  for (int y = 0; y < sh; y++)
    for (int x = 0; x < sw; x++)
      memcpy(&sample[(static_cast<size_t>(y) * sw + x) * 4], &rgba[(static_cast<size_t>(y) * step * width + x * step) * 4], 4);
  liq_attr *attr = liq_attr_create();
  liq_image *image = attr ? liq_image_create_rgba(attr, sample.data(), sw, sh, 0) : nullptr;
  liq_result *result = nullptr;
  bool ok = image && liq_set_max_colors(attr, 256) == LIQ_OK && liq_set_speed(attr, kQuantiseSpeed) == LIQ_OK &&
            liq_image_quantize(image, attr, &result) == LIQ_OK;
  if (ok) {
    const liq_palette *p = liq_get_palette(result);
    for (unsigned i = 0; i < p->count; i++) palette.insert(palette.end(), {p->entries[i].r, p->entries[i].g, p->entries[i].b, 255});
    ok = p->count > 0;
  }
  if (result) liq_result_destroy(result);
  if (image) liq_image_destroy(image);
  if (attr) liq_attr_destroy(attr);
  return ok;
}

// Maps colours to their nearest palette entry through a table of 32 levels a
// channel, filled as colours are met (the error diffusion makes up for the
// cell's width). The table and its filled marks stay in the first-level cache.
struct NearestEntry {
  int count;
  int32_t r[256], g[256], b[256], distance[256];
  std::vector<uint8_t> table = std::vector<uint8_t>(32 * 32 * 32, 0);
  std::vector<uint8_t> filled = std::vector<uint8_t>(32 * 32 * 32 / 8, 0);

  explicit NearestEntry(const Bytes &palette) : count(static_cast<int>(std::min<size_t>(256, palette.size() / 4))) {
    for (int i = 0; i < count; i++) r[i] = palette[4 * i], g[i] = palette[4 * i + 1], b[i] = palette[4 * i + 2];
  }

  int operator()(int red, int green, int blue) {
    const unsigned cell = static_cast<unsigned>((red >> 3) << 10 | (green >> 3) << 5 | (blue >> 3));
    if (filled[cell >> 3] & (1u << (cell & 7))) return table[cell];
    // The cell's centre decides for the whole cell; the eye weighs green
    // most, then blue, then red.
    const int cr = (red & ~7) + 4, cg = (green & ~7) + 4, cb = (blue & ~7) + 4;
    for (int i = 0; i < count; i++)
      distance[i] = 2 * (r[i] - cr) * (r[i] - cr) + 4 * (g[i] - cg) * (g[i] - cg) + 3 * (b[i] - cb) * (b[i] - cb);
    int best = 0;
    for (int i = 1; i < count; i++)
      if (distance[i] < distance[best]) best = i;
    table[cell] = static_cast<uint8_t>(best);
    filled[cell >> 3] |= static_cast<uint8_t>(1u << (cell & 7));
    return best;
  }
};

// Floyd-Steinberg error diffusion onto the palette, rows alternating direction.
Bytes Diffuse(int width, int height, const Bytes &rgba, const Bytes &palette) {
  auto nearest = std::make_unique<NearestEntry>(palette);
  Bytes indices(static_cast<size_t>(width) * height);
  std::vector<int> current(static_cast<size_t>(width + 2) * 3, 0), next(current.size(), 0);
  for (int y = 0; y < height; y++) {
    std::fill(next.begin(), next.end(), 0);
    const bool forward = (y & 1) == 0;
    const int dir = forward ? 1 : -1;
    for (int i = 0; i < width; i++) {
      const int x = forward ? i : width - 1 - i;
      const uint8_t *p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
      int *err = &current[static_cast<size_t>(x + 1) * 3];
      int want[3];
      for (int k = 0; k < 3; k++) want[k] = std::clamp(p[k] + ((err[k] + 8) >> 4), 0, 255);
      int e = (*nearest)(want[0], want[1], want[2]);
      indices[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(e);
      for (int k = 0; k < 3; k++) {
        int q = want[k] - palette[4 * static_cast<size_t>(e) + k];
        current[static_cast<size_t>(x + 1 + dir) * 3 + k] += q * 7;
        next[static_cast<size_t>(x + 1 - dir) * 3 + k] += q * 3;
        next[static_cast<size_t>(x + 1) * 3 + k] += q * 5;
        next[static_cast<size_t>(x + 1 + dir) * 3 + k] += q;
      }
    }
    std::swap(current, next);
  }
  return indices;
}

Bytes Quantise(int width, int height, const Bytes &rgba, const Origin &at) {
  Bytes palette;
  if (!SamplePalette(width, height, rgba, palette))
    throw Failure(at.file, at.line, "the picture could not be reduced to 256 colours");
  return Dib8(width, height, palette, Diffuse(width, height, rgba, palette).data());
}

// The picture's own colours when there are at most 256 of them (in order of
// first use), so that 8 bits store it exactly; false when there are more.
bool ExactPalette(const Bytes &rgba, Bytes &palette, Bytes &indices) {
  std::unordered_map<uint32_t, uint8_t> seen;
  indices.resize(rgba.size() / 4);
  uint32_t last = 0xFFFFFFFFu;
  uint8_t lastIndex = 0;
  for (size_t i = 0; i < indices.size(); i++) {
    uint32_t c = rgba[4 * i] | rgba[4 * i + 1] << 8 | rgba[4 * i + 2] << 16;
    if (c != last) {
      auto it = seen.find(c);
      if (it == seen.end()) {
        if (seen.size() == 256) return false;
        it = seen.emplace(c, static_cast<uint8_t>(seen.size())).first;
        palette.insert(palette.end(), {rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2], 255});
      }
      last = c, lastIndex = it->second;
    }
    indices[i] = lastIndex;
  }
  return true;
}

}  // namespace

Bytes MakeDib(const Rgba &picture, uint32_t background, int colours, const Origin &at) {
  if (colours == 8 && !picture.indices.empty() && picture.palette.size() <= 4 * 256) {
    Bytes palette = picture.palette;
    Composite(palette, background);
    return Dib8(picture.width, picture.height, palette, picture.indices.data());
  }
  Bytes rgba = picture.pixels;
  Composite(rgba, background);
  if (colours == 8) {
    Bytes palette, indices;
    if (ExactPalette(rgba, palette, indices)) return Dib8(picture.width, picture.height, palette, indices.data());
    return Quantise(picture.width, picture.height, rgba, at);
  }
  return Dib24(picture.width, picture.height, rgba);
}

Bytes ImportPicture(const fs::path &file, uint32_t background, int colours, const Fit &fit, const Origin &at,
                    FittedSize *fitted) {
  Bytes bytes = ReadWholeFile(file, at);
  try {
    return MakeDib(LoadPicture(bytes, fit, at, fitted), background, colours, at);
  } catch (const Failure &f) {
    throw Failure(f.file, f.line, std::string(f.what()) + " (" + file.filename().string() + ")");
  }
}

void StartImporters() { StartVips(); }

}  // namespace kvamake
