// Shows for today's screens, played whole in virtual time: transitions in
// seconds (TRAN) on screens of every size, moving texts in seconds (SCRL),
// and shuffled passes (SHUF) with their groups, fixed places and no repeats.
// KVA_PACED=full runs the whole transition table (ctest -C paced).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "effects/effect.h"
#include "host/host.h"
#include "host/player_run.h"
#include "host/show_fixture.h"
#include "host/shuffle.h"
#include "showfile/blocks.h"
#include "showfile/extension.h"

namespace {

// One extension record as an XTND block holds it (padded to 4 bytes).
Bytes Record(DWORD id, const void *data, size_t size) {
  Bytes r(8 + ((size + 3) & ~size_t(3)), 0);
  std::memcpy(r.data(), &id, 4);
  const DWORD stored = DWORD(size);
  std::memcpy(r.data() + 4, &stored, 4);
  std::memcpy(r.data() + 8, data, size);
  return r;
}

void AddRecord(SHOWWRITER *w, WORD scope, DWORD id, const void *data, size_t size) {
  Bytes r = Record(id, data, size);
  ASSERT_EQ(ShowWriterAddExtension(w, scope, r.data(), r.size()), 1);
}

COLORREF Pattern(int x, int y) { return RGB((x * 7) & 0xFF, (y * 5) & 0xFF, (x ^ y) & 0xFF); }

// What a look at the sequencer saw of the current cell.
struct CellLook {
  LONG position = -1;
  WORD phase = 0;
  bool active = false;
  LONG scrollOffset = 0;
  DWORD type = 0;
  LONG id = 0;  // the block's offsetX, which these tests use as its name
};

CellLook LookAtCell() {
  CellLook c;
  BLOCKSET *set = hMainWindow ? LockBlockSet(hMainWindow) : nullptr;
  if (!set) return c;
  c.position = set->currentBlock;
  c.phase = set->cell.phase;
  c.active = set->cell.activeEffect != CELL_NOT_ACTIVE;
  c.scrollOffset = set->cell.scrollOffset;
  c.type = set->block.blockType;
  c.id = c.type == TAG_IMAG ? set->block.imageHeader.offsetX : c.type == TAG_TEXT ? set->block.textHeader.offsetX : 0;
  UnlockBlockSet(hMainWindow);
  return c;
}

struct ArrivalCase {
  LONG effect;
  int width, height;  // the screen and the picture
  DWORD ms;           // 0: no TRAN, the classic pace
};

constexpr uint64_t kLookMs = 5;
constexpr uint64_t kClassicCaseMs = 1000;  // a classic case arrives within this

// Plays one picture of the screen's size arriving by the case's effect; the
// arrival's length (from the cell's set-up to its wait), or -1.
int64_t MeasureArrival(const ArrivalCase &c, bool *pictureShown) {
  SaverFile saver([&](SHOWWRITER *w) {
    if (c.ms) {
      const DWORD pace[2] = {c.ms, c.ms};
      AddRecord(w, EXTENSION_SCOPE_NEXT, EXT_TRANSITION, pace, sizeof pace);
    }
    IMAGEHEADER h = PictureHeader(0, 60, c.effect, EFFECT_NONE);
    h.speed = 40;
    AddPicture(w, h, MakeColourDib(c.width, c.height, Pattern));
  });
  PLAYERRUN run;
  run.width = c.width;
  run.height = c.height;
  run.untilMs = (c.ms ? c.ms : kClassicCaseMs) + 2000;
  int64_t began = -1, arrived = -1;
  run.Every(0, run.untilMs - 1, kLookMs, [&](uint64_t t) {
    if (arrived >= 0) return;
    CellLook look = LookAtCell();
    if (began < 0 && look.active && look.phase == 1) began = int64_t(t);
    if (began >= 0 && look.active && look.phase == 2) {
      arrived = int64_t(t);
      // Corners and middle of the finished picture.
      *pictureShown = true;
      for (auto [x, y] : {std::pair{0, 0}, {c.width - 1, 0}, {0, c.height - 1}, {c.width - 1, c.height - 1},
                          {c.width / 2, c.height / 2}})
        *pictureShown = *pictureShown && Pixel(x, y) == ScreenColour(Pattern(x, y));
      PostMessageA(hMainWindow, WM_CLOSE, 0, 0);
    }
  });
  RunPlayer(saver.path, "s", run);
  return arrived >= 0 && began >= 0 ? arrived - began : -1;
}

bool FullTable() {
  const char *v = getenv("KVA_PACED");
  return v && std::string(v) == "full";
}

const LONG kMovingEffects[] = {EFFECT_SCRAMBLE,  EFFECT_HSPLIT, EFFECT_PLUMMET, EFFECT_FOURWAY, EFFECT_RANDOM,
                               EFFECT_SANDBLAST, EFFECT_TILE,   EFFECT_VSPLIT,  EFFECT_WLEFT,   EFFECT_WRIGHT};

// The table: every effect at 640 x 480 with 0.5, 2 and 10 s, and a few
// effects at 1920 x 1080; KVA_PACED=full adds every effect at 1920 x 1080
// and 3840 x 2160 with every time.
std::vector<ArrivalCase> ArrivalTable() {
  std::vector<ArrivalCase> cases;
  const bool full = FullTable();
  for (LONG e : kMovingEffects) {
    for (DWORD ms : {500u, 2000u, 10000u}) {
      cases.push_back({e, 640, 480, ms});
      if (full) {
        cases.push_back({e, 1920, 1080, ms});
        cases.push_back({e, 3840, 2160, ms});
      }
    }
  }
  if (!full) {
    for (LONG e : {EFFECT_WLEFT, EFFECT_VSPLIT, EFFECT_SCRAMBLE, EFFECT_PLUMMET}) cases.push_back({e, 1920, 1080, 2000});
  }
  return cases;
}

// A transition in seconds takes its seconds for every effect on every
// screen: within 10 % (the looks come every 5 ms), ending with the whole
// picture.
TEST(PacedShow, ArrivalTakesItsSecondsOnEveryScreen) {
  for (const ArrivalCase &c : ArrivalTable()) {
    SCOPED_TRACE(std::string(effect[c.effect].name) + " " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                 " " + std::to_string(c.ms) + " ms");
    bool shown = false;
    const int64_t arrival = MeasureArrival(c, &shown);
    EXPECT_NEAR(double(arrival), double(c.ms), 0.1 * c.ms);
    EXPECT_TRUE(shown);
  }
}

// Without TRAN a picture keeps the classic pace: a Wipe in from Right of a
// 120-pixel-wide picture at speed 40 takes ceil(119 / 6) = 20 ticks of 41 ms.
TEST(PacedShow, ClassicPictureKeepsItsTicks) {
  bool shown = false;
  const int64_t arrival = MeasureArrival({EFFECT_WRIGHT, 120, 90, 0}, &shown);
  EXPECT_NEAR(double(arrival), 20.0 * 41, double(kLookMs));
  EXPECT_TRUE(shown);
}

// A ticker with SCRL crosses the screen's width in its seconds: half-way
// through them it has come half-way across (it starts at the right edge).
TEST(PacedShow, TickerCrossesTheScreenInItsSeconds) {
  for (int width : {640, 1920}) {
    SCOPED_TRACE(width);
    const DWORD crossing = 4000;
    SaverFile saver([&](SHOWWRITER *w) {
      AddRecord(w, EXTENSION_SCOPE_NEXT, EXT_SCROLL, &crossing, sizeof crossing);
      SCRTEXT t = {};
      t.fontHeight = 20;
      t.textColour = RGB(255, 255, 255);
      t.speed = 40;
      t.duration = 30;
      t.kind = 3;
      std::strcpy(t.fontName, "Arial");
      ShowWriterAddText(w, &t, "News", 5);
    });
    PLAYERRUN run;
    run.width = width;
    run.height = 200;
    run.untilMs = 3000;
    std::vector<std::pair<uint64_t, LONG>> offsets;
    run.Every(100, 2100, 1000, [&](uint64_t t) { offsets.emplace_back(t, LookAtCell().scrollOffset); });
    RunPlayer(saver.path, "s", run);
    ASSERT_EQ(offsets.size(), 3u);
    // Pixels per second: the screen's width per crossing.
    const double speed = double(width) * 1000 / crossing;
    EXPECT_NEAR(double(offsets[0].second - offsets[2].second), 2 * speed, 0.1 * 2 * speed);
    EXPECT_NEAR(double(offsets[1].second), width - speed * 1.1, 0.1 * speed + 4);
  }
}

// ---- shuffle ----

// A show of picture groups (pictures 1..5, texts after 1 and 2), two sounds
// and a text before the first picture; every block named by its offsetX.
void AddShuffleShow(SHOWWRITER *w, bool shuffle) {
  if (shuffle) {
    const DWORD on = 1;
    AddRecord(w, EXTENSION_SCOPE_SHOW, EXT_SHUFFLE, &on, sizeof on);
  }
  auto text = [w](LONG id) {
    SCRTEXT t = {};
    t.fontHeight = 10;
    t.speed = 80;
    t.duration = 1;
    t.kind = 0;
    t.offsetX = id;
    t.placement = 1;
    std::strcpy(t.fontName, "Arial");
    ShowWriterAddText(w, &t, "t", 2);
  };
  auto picture = [w](LONG id) {
    IMAGEHEADER h = PictureHeader(1, 0);
    h.offsetX = id;
    h.placement = 1;
    AddPicture(w, h, MakeSolidDib(4, 4, RGB(id * 40, 0, 0)));
  };
  auto sound = [w]() {
    SOUNDHEADER s = {};
    Bytes wave(16 + 200, 128);
    const WORD format[8] = {1, 1, 8000, 0, 8000, 0, 1, 8};
    std::memcpy(wave.data(), format, sizeof format);
    ShowWriterAddSound(w, &s, TAG_WAVE, wave.data(), wave.size());
  };
  text(100);  // item 1: before any picture, keeps its place
  picture(1);
  text(101);
  sound();    // item 4
  picture(2);
  text(201);
  text(202);
  picture(3);
  picture(4);
  sound();    // item 10
  picture(5);
}

// The items of the stored order (1 .. 11) the shuffle may move: each group,
// from its picture's item.
const std::map<LONG, std::vector<LONG>> kGroups = {{2, {2, 3}}, {5, {5, 6, 7}}, {8, {8}}, {9, {9}}, {11, {11}}};
const std::set<LONG> kFixed = {1, 4, 10};
constexpr LONG kItems = 12;  // with the header

// Plays the show and takes each pass's order from the sequencer; 'seen'
// gets the named blocks as the player showed them, in order.
std::vector<std::vector<LONG>> PlayPasses(bool shuffle, uint64_t untilMs, std::vector<LONG> *seen) {
  SaverFile saver([shuffle](SHOWWRITER *w) { AddShuffleShow(w, shuffle); });
  std::vector<std::vector<LONG>> passes;
  PLAYERRUN run;
  run.untilMs = untilMs;
  LONG last = -1;
  run.Every(0, untilMs - 1, 5, [&](uint64_t) {
    CellLook look = LookAtCell();
    // Position 0 is the header (and what a record not yet started holds).
    if (look.position == last || look.position < 1) return;
    if (look.position < last || last < 0) {
      std::vector<LONG> order;
      for (LONG p = 1; p < kItems; p++) order.push_back(ShuffledItem(p));
      passes.push_back(order);
    }
    last = look.position;
    if (look.type == TAG_IMAG || look.type == TAG_TEXT) seen->push_back(look.id);
  });
  RunPlayer(saver.path, "s", run);
  return passes;
}

// The name (offsetX) of each stored item.
LONG NameOf(LONG item) {
  static const LONG names[kItems] = {0, 100, 1, 101, 0, 2, 201, 202, 3, 4, 0, 5};
  return names[item];
}

// A pass's order as units: a fixed block's item, or a group's picture item
// (checked to be followed by its texts, in order).
std::vector<LONG> Units(const std::vector<LONG> &order) {
  std::vector<LONG> units;
  for (size_t p = 0; p < order.size();) {
    auto group = kGroups.find(order[p]);
    if (group == kGroups.end()) {
      units.push_back(order[p++]);
      continue;
    }
    for (size_t k = 0; k < group->second.size(); k++)
      EXPECT_EQ(p + k < order.size() ? order[p + k] : -1, group->second[k]) << "a picture keeps its texts, in order";
    units.push_back(-order[p]);  // groups negative
    p += group->second.size();
  }
  return units;
}

TEST(Shuffle, PassesPlayGroupsInNewOrdersAroundFixedBlocks) {
  std::vector<LONG> seen;
  std::vector<std::vector<LONG>> passes = PlayPasses(true, 120000, &seen);
  ASSERT_GE(passes.size(), 12u);
  std::set<std::vector<LONG>> distinct;
  LONG previousPicture = -1;
  std::vector<LONG> expectedSeen;
  for (const std::vector<LONG> &order : passes) {
    distinct.insert(order);
    std::multiset<LONG> all(order.begin(), order.end());
    EXPECT_EQ(all.size(), size_t(kItems - 1));
    for (LONG item = 1; item < kItems; item++) EXPECT_EQ(all.count(item), 1u) << "every block once a pass";
    // The leading text and the sounds keep their places among the groups.
    std::vector<LONG> units = Units(order);
    ASSERT_EQ(units.size(), 8u);
    const LONG fixedAt[8] = {1, 0, 4, 0, 0, 0, 10, 0};
    for (size_t u = 0; u < units.size(); u++) {
      if (fixedAt[u]) {
        EXPECT_EQ(units[u], fixedAt[u]) << "unit " << u;
        continue;
      }
      ASSERT_LT(units[u], 0) << "unit " << u << " is a group";
      EXPECT_NE(-units[u], previousPicture) << "the same picture twice in a row";
      previousPicture = -units[u];
    }
    for (LONG item : order)
      if (NameOf(item)) expectedSeen.push_back(NameOf(item));
  }
  EXPECT_GE(distinct.size(), passes.size() / 2) << "each pass a new order";
  // The player played what the orders say (the last pass may be cut short).
  ASSERT_GE(seen.size() + 9, expectedSeen.size());
  for (size_t i = 0; i < seen.size() && i < expectedSeen.size(); i++) ASSERT_EQ(seen[i], expectedSeen[i]) << i;
}

TEST(Shuffle, ShowWithoutTheRecordKeepsItsOrder) {
  std::vector<LONG> seen;
  std::vector<std::vector<LONG>> passes = PlayPasses(false, 20000, &seen);
  ASSERT_GE(passes.size(), 2u);
  std::vector<LONG> stored;
  for (LONG p = 1; p < kItems; p++) stored.push_back(p);
  for (const std::vector<LONG> &order : passes) EXPECT_EQ(order, stored);
  for (size_t i = 0; i < seen.size(); i++) {
    LONG expected = 0;
    for (LONG item = 1, k = 0; item < kItems; item++)
      if (NameOf(item) && k++ == LONG(i % 9)) expected = NameOf(item);
    ASSERT_EQ(seen[i], expected) << i;
  }
}

}  // namespace
