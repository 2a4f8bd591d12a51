// Finding the player image a saver is built on: --player, beside kvamake or
// in the installed PREFIX/libexec/kvasaver, $KVAMAKE_PLAYER_DIR, or the
// folders named by the build tree the running program lies in.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "saver.h"
#include "showfile/format.h"
#include "showfile/signature.h"

namespace kvamake {
namespace {

// The player folders of the CMake build tree that holds `exe` (kvamake, or a
// test linked with it, run where it was built): the nearest folder above it
// with a CMakeCache.txt, when it also holds the list kvamake-players (one
// folder a line). No paths are compiled in, so an installed kvamake, in no
// build tree, finds its players only relative to itself.
std::vector<fs::path> BuildTreePlayerDirs(const fs::path &exe) {
  std::error_code ec;
  for (fs::path dir = exe.parent_path(); !dir.empty(); dir = dir.parent_path()) {
    if (fs::exists(dir / "CMakeCache.txt", ec)) {
      std::vector<fs::path> dirs;
      std::ifstream list(dir / "kvamake-players");
      for (std::string line; std::getline(list, line);)
        if (!line.empty()) dirs.emplace_back(line);
      return dirs;
    }
    if (dir == dir.root_path()) break;
  }
  return {};
}

}  // namespace

fs::path FindPlayer(const std::string &target, const fs::path &self) {
  const char *name = target == "windows" ? "kvasaver.scr" : "kvasaver";
  std::vector<fs::path> places;
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    places.push_back(exe.parent_path());
    places.push_back(exe.parent_path().parent_path() / "libexec" / "kvasaver");  // as installed
  }
  if (!self.empty() && self.has_parent_path()) places.push_back(fs::absolute(self, ec).parent_path());
  if (const char *dir = getenv("KVAMAKE_PLAYER_DIR")) places.emplace_back(dir);
  if (!exe.empty())
    for (const fs::path &dir : BuildTreePlayerDirs(exe)) places.push_back(dir);
  std::string looked;
  std::vector<fs::path> seen;
  for (const fs::path &dir : places) {
    if (std::find(seen.begin(), seen.end(), dir) != seen.end()) continue;
    seen.push_back(dir);
    fs::path p = dir / name;
    if (fs::is_regular_file(p, ec)) return p;
    looked += (looked.empty() ? "" : ", ") + dir.string();
  }
  throw Failure("", 0, std::string("no ") + target + " player '" + name + "' found (looked in " + looked +
                           "); give one with --player FILE");
}

uint64_t BareCertificateTable(const Bytes &image) {
  MEMORYSOURCE source = {image.data(), image.size()};
  PESIGNING pe;
  if (!ReadPeSigning(ReadMemoryAt, &source, image.size(), &pe) || pe.tableSize == 0 ||
      uint64_t(pe.tableOffset) + pe.tableSize != image.size())
    return 0;
  return pe.tableOffset;
}

// A player that already carries a show (signed or not) gives only the image
// in front of it, so that building on an existing saver replaces its show
// (and drops its certificate table); a signed bare player gives the image in
// front of its certificate table.
Bytes PlayerImage(const fs::path &player) {
  Bytes image = ReadWholeFile(player, Origin{player.string(), 0});
  MEMORYSOURCE source = {image.data(), image.size()};
  int isSigned = 0;
  uint64_t end = FindShowEnd(ReadMemoryAt, &source, image.size(), &isSigned);
  if (end == 0) {
    if (uint64_t table = BareCertificateTable(image)) image.resize(static_cast<size_t>(table));
    return image;
  }
  if (end < kTrailerSize + kHeadHeaderSize) return image;
  const uint8_t *t = image.data() + end - kTrailerSize;
  if (Get32(t) != TAG_ENDB || Get32(t + 4) != kTrailerSize) return image;
  uint64_t offset = Get32(t + 12) ^ kShowOffsetMask;
  if (offset < kTrailerSize + kHeadHeaderSize || offset > end) return image;
  if (Get32(image.data() + end - offset) != TAG_HEAD) return image;
  image.resize(static_cast<size_t>(end - offset));
  return image;
}

}  // namespace kvamake
