// Media made in the tests for kvamake: PNG, JPEG (with an EXIF orientation),
// GIF, BMP, WAV, libsndfile's sounds and MIDI files written with the
// libraries or by hand, in a
// temporary directory that is removed afterwards.
#pragma once
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <fcntl.h>
#include <png.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli.h"
#include "kvamake.h"

namespace fixtures {

using kvamake::Bytes;
namespace fs = std::filesystem;

// "p3.png" from ("p", 3, ".png"), appended piece by piece: GCC 12 wrongly
// warns about "p" + std::to_string(n).
inline std::string Numbered(const char *stem, int n, const char *ending) {
  std::string name = stem;
  name += std::to_string(n);
  return name += ending;
}

// A fresh directory under the system's temporary directory.
struct TempDir {
  fs::path path;
  TempDir() {
    std::string t = (fs::temp_directory_path() / "kvamake-test-XXXXXX").string();
    path = mkdtemp(t.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path operator/(const std::string &name) const { return path / name; }
};

inline void Write(const fs::path &p, const Bytes &b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
}
inline void WriteText(const fs::path &p, const std::string &s) { Write(p, Bytes(s.begin(), s.end())); }
inline Bytes Read(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Reads a FIFO on a thread of its own until the writers are gone: its
// reading end is opened at once (a reader that opened it only after a
// writer was gone would wait for another for ever), and a writing end is
// held until Finish, so that the reading ends whatever a command did with
// the FIFO (opened it or not).
struct FifoReader {
  int readEnd = -1, hold = -1;
  Bytes read;
  std::thread thread;
  explicit FifoReader(const fs::path &fifo) {
    readEnd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    hold = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    fcntl(readEnd, F_SETFL, fcntl(readEnd, F_GETFL) & ~O_NONBLOCK);
    thread = std::thread([this] {
      char buffer[4096];
      for (ssize_t n; (n = ::read(readEnd, buffer, sizeof buffer)) > 0;) read.insert(read.end(), buffer, buffer + n);
    });
  }
  // What was read, once every writer is gone.
  Bytes Finish() {
    if (hold >= 0) close(hold);
    hold = -1;
    if (thread.joinable()) thread.join();
    return read;
  }
  ~FifoReader() {
    Finish();
    if (readEnd >= 0) close(readEnd);
  }
  FifoReader(const FifoReader &) = delete;
  FifoReader &operator=(const FifoReader &) = delete;
};

inline void Le16(Bytes &b, uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }
inline void Le32(Bytes &b, uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }

// A rendered frame as RGB rows; width 0 when the PNG cannot be read.
struct Frame {
  int width = 0, height = 0;
  Bytes rgb;
  uint32_t At(int x, int y) const {
    const uint8_t *p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
};

inline Frame ReadFrame(const fs::path &file) {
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

// RGBA pixels, top-down.
inline Bytes Png(int w, int h, const Bytes &rgba) {
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
  Bytes out(size);
  png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr);
  out.resize(size);
  return out;
}

// A paletted PNG: RGBA palette entries and one index per pixel.
inline Bytes PalettePng(int w, int h, const Bytes &paletteRgba, const Bytes &indices) {
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = PNG_FORMAT_RGBA_COLORMAP;
  image.colormap_entries = static_cast<png_uint_32>(paletteRgba.size() / 4);
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, indices.data(), 0, paletteRgba.data());
  Bytes out(size);
  png_image_write_to_memory(&image, out.data(), &size, 0, indices.data(), 0, paletteRgba.data());
  out.resize(size);
  return out;
}

// The EXIF APP1 body ("Exif\0\0" and a little-endian TIFF with one IFD
// entry: the orientation).
inline Bytes ExifOrientation(int orientation) {
  Bytes b = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0};
  Le32(b, 8);
  Le16(b, 1);                   // one entry
  Le16(b, 0x0112);              // Orientation
  Le16(b, 3);                   // SHORT
  Le32(b, 1);
  Le16(b, static_cast<uint32_t>(orientation));
  Le16(b, 0);
  Le32(b, 0);                   // no next IFD
  return b;
}

// RGB pixels, top-down; orientation 0 writes no EXIF block.
inline Bytes Jpeg(int w, int h, const Bytes &rgb, int orientation) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char *mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  jpeg_start_compress(&c, TRUE);
  if (orientation) {
    Bytes exif = ExifOrientation(orientation);
    jpeg_write_marker(&c, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
  }
  for (int y = 0; y < h; y++) {
    JSAMPROW row = const_cast<uint8_t *>(&rgb[static_cast<size_t>(y) * w * 3]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes out(mem, mem + size);
  free(mem);
  return out;
}

// A GIF of the given screen size whose first frame is placed at (left, top);
// `transparent` is an index or -1. A second frame follows that must be ignored.
inline Bytes Gif(int sw, int sh, int left, int top, int w, int h, const std::vector<GifColorType> &colours,
                 const Bytes &indices, int transparent) {
  struct Sink {
    static int Put(GifFileType *g, const GifByteType *b, int n) {
      auto *out = static_cast<Bytes *>(g->UserData);
      out->insert(out->end(), b, b + n);
      return n;
    }
  };
  Bytes out;
  int err = 0;
  GifFileType *g = EGifOpen(&out, Sink::Put, &err);
  int size = 2;
  while (size < static_cast<int>(colours.size())) size *= 2;
  std::vector<GifColorType> padded = colours;
  padded.resize(static_cast<size_t>(size), GifColorType{0, 0, 0});
  ColorMapObject *map = GifMakeMapObject(size, padded.data());
  EGifSetGifVersion(g, true);
  EGifPutScreenDesc(g, sw, sh, 8, 0, map);
  for (int frame = 0; frame < 2; frame++) {
    if (transparent >= 0) {
      GifByteType gce[4] = {1, 0, 0, static_cast<GifByteType>(transparent)};
      EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, gce);
    }
    EGifPutImageDesc(g, left, top, w, h, false, nullptr);
    for (int y = 0; y < h; y++) {
      Bytes row(indices.begin() + y * w, indices.begin() + (y + 1) * w);
      if (frame == 1) std::fill(row.begin(), row.end(), 0);
      EGifPutLine(g, row.data(), w);
    }
  }
  EGifCloseFile(g, &err);
  GifFreeMapObject(map);
  return out;
}

// A BMP with a BITMAPINFOHEADER: `rows` are the stored rows in file order
// (already padded), `table` BGRA entries, `masks` (3 words) for BI_BITFIELDS.
inline Bytes Bmp(int w, int h, int bits, uint32_t compression, const Bytes &table, const Bytes &rows,
                 const std::vector<uint32_t> &masks = {}) {
  Bytes b = {'B', 'M'};
  uint32_t offset = static_cast<uint32_t>(14 + 40 + 4 * masks.size() + table.size());
  Le32(b, static_cast<uint32_t>(offset + rows.size()));
  Le32(b, 0);
  Le32(b, offset);
  Le32(b, 40);
  Le32(b, static_cast<uint32_t>(w));
  Le32(b, static_cast<uint32_t>(h));
  Le16(b, 1);
  Le16(b, static_cast<uint32_t>(bits));
  Le32(b, compression);
  Le32(b, static_cast<uint32_t>(rows.size()));
  Le32(b, 0);
  Le32(b, 0);
  Le32(b, static_cast<uint32_t>(table.size() / 4));
  Le32(b, 0);
  for (uint32_t m : masks) Le32(b, m);
  b.insert(b.end(), table.begin(), table.end());
  b.insert(b.end(), rows.begin(), rows.end());
  return b;
}

// A RIFF WAVE file with the given format tag, channels, rate and bits.
inline Bytes Wav(uint32_t tag, uint32_t channels, uint32_t rate, uint32_t bits, const Bytes &samples) {
  uint32_t align = channels * bits / 8;
  Bytes b = {'R', 'I', 'F', 'F'};
  Le32(b, static_cast<uint32_t>(4 + 8 + 16 + 8 + samples.size()));
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Le32(b, 16);
  Le16(b, tag);
  Le16(b, channels);
  Le32(b, rate);
  Le32(b, rate * align);
  Le16(b, align);
  Le16(b, bits);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  Le32(b, static_cast<uint32_t>(samples.size()));
  b.insert(b.end(), samples.begin(), samples.end());
  return b;
}

// Writes `frames` frames through libsndfile; sample(frame, channel) in -1..1.
inline Bytes WriteSound(const fs::path &path, int format, int channels, int rate, int frames,
                        const std::function<double(int, int)> &sample) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
  EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
  if (!f) return {};
  std::vector<double> buf(static_cast<size_t>(frames) * static_cast<size_t>(channels));
  for (int i = 0; i < frames; i++)
    for (int c = 0; c < channels; c++) buf[static_cast<size_t>(i * channels + c)] = sample(i, c);
  sf_writef_double(f, buf.data(), frames);
  sf_close(f);
  return Read(path);
}

// A format-0 standard MIDI file of one track playing one note.
inline Bytes Midi() {
  Bytes b = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 12,
             0, 0x90, 60, 100, 96, 0x80, 60, 0, 0, 0xFF, 0x2F, 0};
  return b;
}

// What one kvamake command line printed and returned, run in-process.
struct Result {
  int code;
  std::string out, err;
};

inline Result Kvamake(std::vector<std::string> args) {
  args.insert(args.begin(), "kvamake");
  std::vector<const char *> argv;
  for (auto &a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  int code = kvamake::RunCommandLine(static_cast<int>(argv.size()), argv.data(), out, err, false);
  return {code, out.str(), err.str()};
}

#ifdef KVA_KVAMAKE_BINARY
// Runs the kvamake program of this build as a child process with 'args',
// its standard output going to the file 'out'. Its exit status (-1 when it
// did not exit), and in *peakKiB the most memory it held (resident, KiB).
inline int RunKvamakeProgram(const std::vector<std::string> &args, const fs::path &out, long *peakKiB) {
  std::vector<char *> argv{const_cast<char *>("kvamake")};
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t child = 0;
  int spawned = posix_spawn(&child, KVA_KVAMAKE_BINARY, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return -1;
  *peakKiB = usage.ru_maxrss;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

}  // namespace fixtures
