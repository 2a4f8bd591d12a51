// Picture import: PNG, JPEG (with its EXIF orientation), GIF (first frame)
// decoded to RGBA, then composited and stored as a packed bottom-up DIB.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include <gif_lib.h>
#include <jpeglib.h>
#include <jerror.h>
#include <libexif/exif-data.h>
#include <libimagequant.h>
#include <png.h>

#include "import.h"

namespace kvamake {

void CheckPictureSize(int64_t width, int64_t height, const Origin &at) {
  if (width <= 0 || height <= 0) throw Failure(at.file, at.line, "picture has no pixels");
  if (width > kMaxPictureSide || height > kMaxPictureSide ||
      static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxPicturePixels)
    throw Failure(at.file, at.line,
                  "picture too large (" + std::to_string(width) + "x" + std::to_string(height) +
                      "; at most " + std::to_string(kMaxPictureSide) + " a side and " +
                      std::to_string(kMaxPicturePixels / (1024 * 1024)) + " megapixels)");
}

// ---- PNG ----

Rgba DecodePng(const Bytes &file, const Origin &at) {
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
  bool paletted = (image.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
  if (paletted) {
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
  image.format = PNG_FORMAT_RGBA;
  out.pixels.assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr))
    throw Failure(at.file, at.line, std::string("bad PNG: ") + image.message);
  return out;
}

// ---- JPEG ----

namespace {

struct JpegError {
  jpeg_error_mgr mgr;  // first, so that the library's pointer is ours too
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool cutShort;
};

void JpegFail(j_common_ptr info) {
  auto *err = reinterpret_cast<JpegError *>(info->err);
  (*info->err->format_message)(info, err->message);
  longjmp(err->jump, 1);
}

// Warnings stay quiet, except that data ending early makes the picture fail
// (the library would fill the rest with grey).
void JpegWarning(j_common_ptr info, int level) {
  if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) reinterpret_cast<JpegError *>(info->err)->cutShort = true;
}

// The EXIF orientation (1..8) from the saved APP1 markers, 1 when absent.
int ExifOrientation(jpeg_decompress_struct &info) {
  for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next) {
    if (m->marker != JPEG_APP0 + 1 || m->data_length < 6 || memcmp(m->data, "Exif\0\0", 6) != 0) continue;
    ExifData *exif = exif_data_new_from_data(m->data, m->data_length);
    if (!exif) continue;
    int orientation = 1;
    ExifEntry *e = exif_data_get_entry(exif, EXIF_TAG_ORIENTATION);
    if (e && e->format == EXIF_FORMAT_SHORT && e->components >= 1 && e->size >= 2) {
      int v = exif_get_short(e->data, exif_data_get_byte_order(exif));
      if (v >= 1 && v <= 8) orientation = v;
    }
    exif_data_unref(exif);
    return orientation;
  }
  return 1;
}

// Decodes into `out` (RGBA); false with err.message filled on a failure.
bool JpegRead(const Bytes &file, Rgba &out, int &orientation, JpegError &err, const Origin &at) {
  jpeg_decompress_struct info;
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegFail;
  err.mgr.emit_message = JpegWarning;
  err.cutShort = false;
  jpeg_create_decompress(&info);
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&info, TRUE);
  int64_t w = info.image_width, h = info.image_height;
  if (w <= 0 || h <= 0 || w > kMaxPictureSide || h > kMaxPictureSide ||
      static_cast<uint64_t>(w * h) > kMaxPicturePixels) {
    jpeg_destroy_decompress(&info);
    CheckPictureSize(w, h, at);
  }
  orientation = ExifOrientation(info);
  info.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&info);
  out.width = static_cast<int>(info.output_width);
  out.height = static_cast<int>(info.output_height);
  out.pixels.assign(static_cast<size_t>(out.width) * out.height * 4, 0);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = &out.pixels[static_cast<size_t>(info.output_scanline) * out.width * 4];
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

// Turns the picture as its EXIF orientation says (the eight TIFF cases).
Rgba Orient(const Rgba &in, int orientation) {
  if (orientation <= 1 || orientation > 8) return in;
  const int W = in.width, H = in.height;
  bool swap = orientation >= 5;
  Rgba out;
  out.width = swap ? H : W;
  out.height = swap ? W : H;
  out.pixels.resize(in.pixels.size());
  for (int y = 0; y < out.height; y++)
    for (int x = 0; x < out.width; x++) {
      int sx = x, sy = y;
      switch (orientation) {
        case 2: sx = W - 1 - x; break;
        case 3: sx = W - 1 - x; sy = H - 1 - y; break;
        case 4: sy = H - 1 - y; break;
        case 5: sx = y; sy = x; break;
        case 6: sx = y; sy = H - 1 - x; break;
        case 7: sx = W - 1 - y; sy = H - 1 - x; break;
        case 8: sx = W - 1 - y; sy = x; break;
      }
      memcpy(&out.pixels[(static_cast<size_t>(y) * out.width + x) * 4],
             &in.pixels[(static_cast<size_t>(sy) * W + sx) * 4], 4);
    }
  return out;
}

}  // namespace

Rgba DecodeJpeg(const Bytes &file, const Origin &at) {
  auto err = std::make_unique<JpegError>();
  auto out = std::make_unique<Rgba>();
  int orientation = 1;
  if (!JpegRead(file, *out, orientation, *err, at))
    throw Failure(at.file, at.line, std::string("bad JPEG: ") + err->message);
  if (err->cutShort) throw Failure(at.file, at.line, "bad JPEG: the data ends early");
  return Orient(*out, orientation);
}

// ---- GIF ----

namespace {

struct GifSource {
  const Bytes *file;
  size_t at;
};

int GifRead(GifFileType *gif, GifByteType *buf, int len) {
  auto *src = static_cast<GifSource *>(gif->UserData);
  size_t n = std::min(static_cast<size_t>(len < 0 ? 0 : len), src->file->size() - src->at);
  memcpy(buf, src->file->data() + src->at, n);
  src->at += n;
  return static_cast<int>(n);
}

struct GifCloser {
  void operator()(GifFileType *g) const {
    int e;
    DGifCloseFile(g, &e);
  }
};

// Reads the first image's rows (interlaced or not) into `raster`.
bool GifReadRows(GifFileType *gif, int w, int h, Bytes &raster) {
  raster.assign(static_cast<size_t>(w) * h, 0);
  static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  int passes = gif->Image.Interlace ? 4 : 1;
  for (int p = 0; p < passes; p++)
    for (int y = passes == 1 ? 0 : kStart[p]; y < h; y += passes == 1 ? 1 : kStep[p])
      if (DGifGetLine(gif, &raster[static_cast<size_t>(y) * w], w) != GIF_OK) return false;
  return true;
}

// Reads records up to the first image's descriptor; the transparent index
// of its graphic control extension, or -1.
int GifFirstImage(GifFileType *gif, const std::function<Failure(const char *)> &fail) {
  int transparent = -1;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) != GIF_OK) throw fail(GifErrorString(gif->Error));
    if (type == TERMINATE_RECORD_TYPE) throw fail("no image in the file");
    if (type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif) != GIF_OK) throw fail(GifErrorString(gif->Error));
      return transparent;
    }
    if (type != EXTENSION_RECORD_TYPE) continue;
    int code;
    GifByteType *ext;
    if (DGifGetExtension(gif, &code, &ext) != GIF_OK) throw fail(GifErrorString(gif->Error));
    if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) transparent = (ext[1] & 1) ? ext[4] : -1;
    while (ext)
      if (DGifGetExtensionNext(gif, &ext) != GIF_OK) throw fail(GifErrorString(gif->Error));
  }
}

// The frame's raster placed on its canvas (cw x ch). Canvas pixels the frame
// does not cover are transparent: the transparent index, else a palette
// entry added for it, else (a full palette) RGBA alone.
Rgba GifCanvas(const GifImageDesc &d, int cw, int ch, const ColorMapObject &map, int transparent, const Bytes &raster) {
  Rgba out;
  out.width = cw;
  out.height = ch;
  int count = std::min(map.ColorCount, 256);
  out.palette.assign(static_cast<size_t>(count) * 4, 255);
  for (int i = 0; i < count; i++) {
    uint8_t *e = &out.palette[4 * static_cast<size_t>(i)];
    e[0] = map.Colors[i].Red, e[1] = map.Colors[i].Green, e[2] = map.Colors[i].Blue;
    if (i == transparent) e[3] = 0;
  }
  bool covers = d.Left == 0 && d.Top == 0 && d.Width >= cw && d.Height >= ch;
  int fill = transparent >= 0 && transparent < count ? transparent : -1;
  if (!covers && fill < 0 && count < 256) {
    fill = count++;
    out.palette.insert(out.palette.end(), {0, 0, 0, 0});
  }
  out.indices.assign(static_cast<size_t>(cw) * ch, static_cast<uint8_t>(fill < 0 ? 0 : fill));
  for (int y = 0; y < d.Height; y++)
    for (int x = 0; x < d.Width; x++) {
      int64_t cx = static_cast<int64_t>(d.Left) + x, cy = static_cast<int64_t>(d.Top) + y;
      if (cx >= cw || cy >= ch) continue;
      uint8_t v = raster[static_cast<size_t>(y) * d.Width + x];
      out.indices[static_cast<size_t>(cy) * cw + cx] = v < count ? v : 0;
    }
  out.pixels.resize(out.indices.size() * 4);
  for (size_t i = 0; i < out.indices.size(); i++) memcpy(&out.pixels[4 * i], &out.palette[4 * out.indices[i]], 4);
  if (!covers && fill < 0) {
    for (int y = 0; y < ch; y++)
      for (int x = 0; x < cw; x++)
        if (x < d.Left || y < d.Top || x >= d.Left + d.Width || y >= d.Top + d.Height)
          out.pixels[(static_cast<size_t>(y) * cw + x) * 4 + 3] = 0;
    out.palette.clear();
    out.indices.clear();
  }
  return out;
}

}  // namespace

Rgba DecodeGif(const Bytes &file, const Origin &at) {
  GifSource src{&file, 0};
  int err = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&src, GifRead, &err));
  std::function<Failure(const char *)> fail = [&](const char *what) {
    return Failure(at.file, at.line, std::string("bad GIF: ") + (what ? what : "unreadable"));
  };
  if (!gif) throw fail(GifErrorString(err));
  int transparent = GifFirstImage(gif.get(), fail);
  const GifImageDesc &d = gif->Image;
  CheckPictureSize(d.Width, d.Height, at);
  int cw = gif->SWidth > 0 ? gif->SWidth : d.Width, ch = gif->SHeight > 0 ? gif->SHeight : d.Height;
  CheckPictureSize(cw, ch, at);
  const ColorMapObject *map = d.ColorMap ? d.ColorMap : gif->SColorMap;
  if (!map || map->ColorCount <= 0) throw fail("no colour map");
  Bytes raster;
  if (!GifReadRows(gif.get(), d.Width, d.Height, raster)) throw fail(GifErrorString(gif->Error));
  return GifCanvas(d, cw, ch, *map, transparent, raster);
}

// ---- choosing a decoder ----

Rgba DecodePicture(const Bytes &file, const Origin &at) {
  auto starts = [&](const char *magic, size_t n) { return file.size() >= n && memcmp(file.data(), magic, n) == 0; };
  if (starts("\x89PNG\r\n\x1a\n", 8)) return DecodePng(file, at);
  if (starts("\xFF\xD8\xFF", 3)) return DecodeJpeg(file, at);
  if (starts("GIF87a", 6) || starts("GIF89a", 6)) return DecodeGif(file, at);
  if (starts("BM", 2)) return DecodeBmp(file, at);
  throw Failure(at.file, at.line, "not a PNG, JPEG, GIF or BMP picture");
}

// ---- the stored form ----

namespace {

uint8_t Over(uint8_t c, uint8_t a, uint8_t bg) { return static_cast<uint8_t>((c * a + bg * (255 - a) + 127) / 255); }

// RGBA composited over the background colour, alpha made opaque.
void Composite(Bytes &rgba, uint32_t background) {
  const uint8_t bg[3] = {static_cast<uint8_t>(background), static_cast<uint8_t>(background >> 8),
                         static_cast<uint8_t>(background >> 16)};
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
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

Bytes Quantise(int width, int height, const Bytes &rgba, const Origin &at) {
  liq_attr *attr = liq_attr_create();
  liq_image *image = attr ? liq_image_create_rgba(attr, rgba.data(), width, height, 0) : nullptr;
  liq_result *result = nullptr;
  Bytes indices(static_cast<size_t>(width) * height), palette;
  bool ok = image && liq_set_max_colors(attr, 256) == LIQ_OK && liq_image_quantize(image, attr, &result) == LIQ_OK;
  if (ok) {
    liq_set_dithering_level(result, 1.0f);
    ok = liq_write_remapped_image(result, image, indices.data(), indices.size()) == LIQ_OK;
  }
  if (ok) {
    const liq_palette *p = liq_get_palette(result);
    for (unsigned i = 0; i < p->count; i++) palette.insert(palette.end(), {p->entries[i].r, p->entries[i].g, p->entries[i].b, 255});
  }
  if (result) liq_result_destroy(result);
  if (image) liq_image_destroy(image);
  if (attr) liq_attr_destroy(attr);
  if (!ok) throw Failure(at.file, at.line, "the picture could not be reduced to 256 colours");
  return Dib8(width, height, palette, indices.data());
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
  if (colours == 8) return Quantise(picture.width, picture.height, rgba, at);
  return Dib24(picture.width, picture.height, rgba);
}

Bytes ImportPicture(const fs::path &file, uint32_t background, int colours, const Origin &at) {
  return MakeDib(DecodePicture(ReadWholeFile(file, at), at), background, colours, at);
}

}  // namespace kvamake
