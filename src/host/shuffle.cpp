// The order of a shuffled show's passes: units (a picture group, or one block
// that keeps its place) with the groups permuted among the groups' places.
#include "host/shuffle.h"

#include <utility>
#include <vector>

#include "platform/random.h"
#include "showfile/extension.h"
#include "showfile/format.h"

namespace {

// A run of items of the block index: a picture group, or one fixed block.
struct UNIT {
  LONG first;
  LONG length;
  bool group;
};

struct SHUFFLESTATE {
  bool on;
  std::vector<UNIT> units;     // in stored order
  std::vector<size_t> groups;  // the groups' unit numbers, in this pass's order
  std::vector<LONG> order;     // item of each position of this pass
  LONG lastPicture;            // the last picture of the pass before (0: none)
  uint32_t random;
};

SHUFFLESTATE shuffle;

// The shuffle's own generator (xorshift32; never 0).
uint32_t NextShuffleRandom() {
  uint32_t x = shuffle.random;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  shuffle.random = x;
  return x;
}

size_t RandomBelow(size_t n) { return n ? NextShuffleRandom() % n : 0; }

// The stored order as units: a picture and the texts that follow it form a
// group; a text before the first picture, a sound, an applet and any other
// block stand alone.
void ReadUnits(HWND blockIndex, LONG count) {
  BLOCK block;
  for (LONG item = 1; item < count; item++) {
    DWORD type = GetBlock(blockIndex, item, &block) ? block.blockType : 0;
    bool groupGoesOn = type == TAG_TEXT && !shuffle.units.empty() && shuffle.units.back().group &&
                       shuffle.units.back().first + shuffle.units.back().length == item;
    if (groupGoesOn) {
      shuffle.units.back().length++;
    } else {
      shuffle.units.push_back(UNIT{item, 1, type == TAG_IMAG});
      if (type == TAG_IMAG) shuffle.groups.push_back(shuffle.units.size() - 1);
    }
  }
}

}  // namespace

void BeginShuffle(HWND blockIndex, LONG count, const BLOCK *header) {
  shuffle = SHUFFLESTATE{};
  DWORD flags = 0;
  if (!GetBlockExtensionRecord(header, EXT_SHUFFLE, &flags) || !(flags & 1)) return;
  ReadUnits(blockIndex, count);
  if (shuffle.groups.size() < 2) return;
  shuffle.on = true;
  shuffle.random = uint32_t(NextRandom()) | 1u;
  shuffle.order.resize(size_t(count), 0);
}

void NewShufflePass() {
  if (!shuffle.on) return;
  std::vector<size_t> &g = shuffle.groups;
  for (size_t i = g.size() - 1; i > 0; i--) std::swap(g[i], g[RandomBelow(i + 1)]);
  // The pass must not begin with the picture the last one ended with.
  if (shuffle.units[g[0]].first == shuffle.lastPicture) std::swap(g[0], g[1 + RandomBelow(g.size() - 1)]);
  size_t position = 1, next = 0;
  for (const UNIT &u : shuffle.units) {
    const UNIT &played = u.group ? shuffle.units[g[next++]] : u;
    for (LONG k = 0; k < played.length; k++) shuffle.order[position++] = played.first + k;
  }
  shuffle.lastPicture = shuffle.units[g.back()].first;
}

LONG ShuffledItem(LONG position) {
  if (!shuffle.on || position <= 0 || size_t(position) >= shuffle.order.size()) return position;
  return shuffle.order[size_t(position)];
}
