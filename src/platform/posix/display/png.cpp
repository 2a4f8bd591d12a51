// Saving the virtual screen as a PNG file (8-bit RGB, through libpng's
// simplified writer); palette depths are written in the colours of the
// system palette.
#include <png.h>

#include <cstdio>
#include <vector>

#include "platform/posix/display/display.h"

// The whole screen is converted to R, G, B bytes first; FALSE (and no file
// left behind) when the file cannot be written.
bool KvaScreenWritePng(const char *path) {
  if (!path) return false;
  const KvaScreen *s = KvaScreenGet();
  size_t pixels = static_cast<size_t>(s->width) * static_cast<size_t>(s->height);
  std::vector<png_byte> bytes(pixels * 3);
  for (size_t i = 0; i < pixels; ++i) {
    uint32_t c = s->depth == 24 ? s->rgb[i] : s->systemPalette[s->index[i]];
    bytes[i * 3] = static_cast<png_byte>(c >> 16);
    bytes[i * 3 + 1] = static_cast<png_byte>(c >> 8);
    bytes[i * 3 + 2] = static_cast<png_byte>(c);
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(s->width);
  image.height = static_cast<png_uint_32>(s->height);
  image.format = PNG_FORMAT_RGB;
  bool ok = png_image_write_to_file(&image, path, 0, bytes.data(), 0, nullptr) != 0;
  png_image_free(&image);
  if (!ok) std::remove(path);
  return ok;
}
