// Small helpers shared by kvamake's parts: failure messages, byte order,
// whole-file reading and writing.
#include <cctype>
#include <cstdio>
#include <fstream>

#include "kvamake.h"
#include "output.h"

namespace kvamake {

// Helpers that turn failures into text, move little-endian numbers in and out of byte buffers, and
// load or save a whole file in one piece. They keep no state between calls. The Put functions
// write into room the buffer must already have, and reading reports trouble by throwing a Failure
// that carries the caller's origin.
std::string LowerExtension(const fs::path &p) {
  std::string e = p.extension().string();
  for (char &c : e) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return e;
}

std::string FailureText(const Failure &f) {
  std::string s;
  if (!f.file.empty()) s = f.file + ":";
  if (!f.file.empty() && f.line > 0) s += std::to_string(f.line) + ":";
  if (!s.empty()) s += " ";
  return s + f.what();
}

void Put16(Bytes &b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void Put32(Bytes &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t Get16(const uint8_t *p) { return p[0] | (static_cast<uint32_t>(p[1]) << 8); }

uint32_t Get32(const uint8_t *p) {
  return p[0] | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

void PutText(Bytes &b, size_t at, const std::string &s) {
  std::copy(s.begin(), s.end(), b.begin() + static_cast<ptrdiff_t>(at));
}

Bytes ReadWholeFile(const fs::path &path, const Origin &at) {
  std::error_code ec;
  uintmax_t size = fs::file_size(path, ec);
  if (ec) throw Failure(at.file, at.line, "cannot read " + path.string() + ": " + ec.message());
  // Checked before the buffer is allocated, so an oversized file costs no memory.
  if (size > kMaxMediaFile) throw Failure(at.file, at.line, path.string() + " is too large");
  std::ifstream in(path, std::ios::binary);
  Bytes data(static_cast<size_t>(size));
  // A file that shrank after its size was taken fails this read instead of coming back short.
  if (!in || !in.read(reinterpret_cast<char *>(data.data()), static_cast<std::streamsize>(size)))
    throw Failure(at.file, at.line, "cannot read " + path.string());
  return data;
}

void WriteWholeFile(const fs::path &path, const Bytes &data) { WriteOutputFile(path, data); }

std::string JsonString(const std::string &s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}


}  // namespace kvamake
