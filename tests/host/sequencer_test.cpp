// The show sequencer on small shows built with the show writer, played in
// saving mode in virtual time: block timing, what stays on the screen and
// what is restored, cropping, colour reduction, texts, sounds and applets.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <set>

#include "effects/effect.h"
#include "applet/applet.h"
#include "host/player_run.h"
#include "host/saver.h"
#include "host/show_fixture.h"

namespace {

constexpr int kW = 80;
constexpr int kH = 60;

bool MarkerShown() { return Pixel(1, 1) == ScreenColour(kMarkerColour); }

// Samples the marker every 'step' ms; the first time it was seen.
std::optional<uint64_t> *WatchMarker(PLAYERRUN &run, uint64_t step, std::optional<uint64_t> *seen) {
  run.Every(0, run.untilMs - 1, step, [seen](uint64_t t) {
    if (!*seen && MarkerShown()) *seen = t;
  });
  return seen;
}

// The marker picture shows on its second tick (set-up, then appear).
constexpr uint64_t kMarkerSetUp = 2 * kFastTickMs;
// From a cell's end to the marker seen: the disappear tick, the cell-end
// signal handled at the next tick, the marker's set-up and the watch's 10 ms.
constexpr uint64_t kMarkerLag = 4 * kFastTickMs + 20;

struct DurationCase {
  DWORD duration;
  LONG wait;
  std::optional<uint64_t> markerFrom;  // the marker is first seen within kMarkerLag ms of this
};

// duration 1: on when the cell is done; N >= 2: after N seconds whatever the
// phase; 0: the picture's cycle repeats and the show never moves on.
TEST(Sequencer, PictureDurationDecidesWhenTheShowMovesOn) {
  const COLORREF yellow = RGB(255, 255, 0);
  const DurationCase cases[] = {
      {1, 1, 1000}, {1, 3, 3000}, {3, 10, 3000}, {3, 1, 3000}, {0, 1, std::nullopt}};
  for (const DurationCase &c : cases) {
    SCOPED_TRACE("duration " + std::to_string(c.duration) + ", wait " + std::to_string(c.wait));
    SaverFile saver([&](SHOWWRITER *w) {
      AddPicture(w, PictureHeader(c.duration, c.wait), MakeSolidDib(20, 10, yellow));
      AddMarker(w);
    });
    PLAYERRUN run;
    run.untilMs = 8000;
    std::optional<uint64_t> marker;
    WatchMarker(run, 10, &marker);
    std::set<uint64_t> pictureSeen;
    for (uint64_t t : {500u, 2500u, 5500u, 7500u})
      run.At(t, [&pictureSeen, t] { if (Pixel(kW / 2, kH / 2) == 0xFFFF00) pictureSeen.insert(t); });
    bool gap = false;  // the area was empty between two cycles
    run.Every(990, 1030, 1, [&gap](uint64_t) { gap = gap || Pixel(kW / 2, kH / 2) == 0; });
    PLAYERRESULT r = RunPlayer(saver.path, "s", run);
    EXPECT_TRUE(r.closedByHarness);
    EXPECT_TRUE(pictureSeen.count(500));
    if (c.markerFrom) {
      ASSERT_TRUE(marker.has_value());
      EXPECT_GE(*marker, *c.markerFrom);
      EXPECT_LT(*marker, *c.markerFrom + kMarkerLag);
      if (c.duration >= 2) {
        EXPECT_TRUE(pictureSeen.count(2500)) << "still on before its duration is over";
      }
    } else {
      EXPECT_FALSE(marker.has_value()) << "duration 0 never moves on";
      EXPECT_EQ(pictureSeen.size(), 4u) << "the cycle repeats";
      EXPECT_TRUE(gap) << "the picture left and came back";
    }
  }
}

// The picture under the others: a 60x40 pattern left on the screen by No Clear.
COLORREF Pattern(int x, int y) { return RGB(40 + x * 3, 30 + y * 5, 200 - x); }
constexpr int kPatternX = 10, kPatternY = 10, kPatternW = 60, kPatternH = 40;

bool ShowsPattern(int left, int top, int right, int bottom) {
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x)
      if (Pixel(x, y) != ScreenColour(Pattern(x - kPatternX, y - kPatternY))) return false;
  return true;
}

struct RestoreCase {
  const char *name;
  LONG disappear;
  bool wholePattern;  // the departure keeps to the picture and its border
};

// No Clear leaves its picture under the next block; the next picture's
// departure is undone from the area saved before it came, border included.
TEST(Sequencer, NoClearStaysAndOtherDeparturesRestoreTheSavedArea) {
  // Tile on a 20x10 picture clears whole 8x8 tiles, past the border.
  const RestoreCase cases[] = {{"None", EFFECT_NONE, true}, {"Tile", EFFECT_TILE, false}, {"Wipe in from Left", EFFECT_WLEFT, true}};
  for (const RestoreCase &c : cases) {
    SCOPED_TRACE(c.name);
    SaverFile saver([&](SHOWWRITER *w) {
      AddPicture(w, PictureHeader(1, 0, 0, EFFECT_NCLEAR), MakeColourDib(kPatternW, kPatternH, Pattern));
      AddPicture(w, PictureHeader(1, 1, 0, c.disappear), MakeSolidDib(20, 10, RGB(0, 0, 255)));
      AddMarker(w);
    });
    // The second picture is centred: (30, 25) to (50, 35).
    bool inWait = false, kept = false, restored = false, wholeRestored = false;
    PLAYERRUN run;
    run.untilMs = 4000;
    run.At(500, [&] {
      inWait = AreaIs(30, 25, 50, 35, 0x0000FF);
      // Everything of the first picture around the second one.
      kept = ShowsPattern(10, 10, 70, 25) && ShowsPattern(10, 35, 70, 50) && ShowsPattern(10, 25, 30, 35) &&
             ShowsPattern(50, 25, 70, 35);
    });
    run.At(3000, [&] {
      restored = MarkerShown() && ShowsPattern(29, 24, 51, 36);
      wholeRestored = ShowsPattern(kPatternX, kPatternY, kPatternX + kPatternW, kPatternY + kPatternH);
    });
    RunPlayer(saver.path, "s", run);
    EXPECT_TRUE(inWait);
    EXPECT_TRUE(kept) << "No Clear left the first picture on the screen";
    EXPECT_TRUE(restored) << "the second picture's area and border show the first picture again";
    if (c.wholePattern) {
      EXPECT_TRUE(wholeRestored);
    }
  }
}

// A picture larger than the screen shows its centre; when it goes, the area
// saved for its full size at its placement is put back.
TEST(Sequencer, LargePictureIsCroppedToItsCentre) {
  auto big = [](int x, int y) { return RGB(x * 2, y * 2, 77); };
  SaverFile saver([&](SHOWWRITER *w) {
    AddPicture(w, PictureHeader(1, 1), MakeColourDib(120, 90, big));
    AddMarker(w);
  }, RGB(0, 0, 0));
  bool centre = false, cleared = false;
  PLAYERRUN run;
  run.untilMs = 3000;
  run.At(500, [&] {
    centre = true;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) centre = centre && Pixel(x, y) == ScreenColour(big(x + 20, y + 15));
  });
  run.At(2000, [&] { cleared = MarkerShown() && AreaIs(4, 0, kW, kH, 0) && AreaIs(0, 4, kW, kH, 0); });
  RunPlayer(saver.path, "s", run);
  EXPECT_TRUE(centre) << "screen pixel (x, y) shows picture pixel (x + 20, y + 15)";
  EXPECT_TRUE(cleared);
}

struct ReductionCase {
  const char *name;
  int depth;
  DWORD flags;
  size_t colours;  // distinct colours in the picture's area (0: more than one)
};

// A grey that the default palette lacks: remapped to one palette colour,
// dithered to a mix, shown as it is on a true-colour display.
TEST(Sequencer, PaletteDisplayDithersOrRemapsPictures) {
  const ReductionCase cases[] = {{"dithered", 8, 0, 0}, {"remapped", 8, IMAGE_REMAP, 1}, {"true colour", 24, 0, 1}};
  for (const ReductionCase &c : cases) {
    SCOPED_TRACE(c.name);
    SaverFile saver([&](SHOWWRITER *w) {
      IMAGEHEADER h = PictureHeader(1, 2);
      h.flags = c.flags;
      AddPicture(w, h, MakeSolidDib(20, 10, RGB(100, 100, 100)));
    });
    std::set<uint32_t> seen;
    PLAYERRUN run;
    run.depth = c.depth;
    run.untilMs = 1000;
    run.At(500, [&] {
      for (int y = 25; y < 35; ++y)
        for (int x = 30; x < 50; ++x) seen.insert(Pixel(x, y));
    });
    RunPlayer(saver.path, "s", run);
    if (c.colours) {
      EXPECT_EQ(seen.size(), c.colours);
    } else {
      EXPECT_GT(seen.size(), 1u);
    }
    for (uint32_t colour : seen) {
      if (c.depth == 8) {
        EXPECT_TRUE(InDefaultPalette(colour)) << std::hex << colour;
      } else {
        EXPECT_EQ(colour, 0x646464u);
      }
    }
  }
}

// A text box on red: left on the screen unless its block asks for the
// area to be restored (flags bit 9).
TEST(Sequencer, TextStaysUnlessItsBlockRestores) {
  for (DWORD flags : {DWORD(0), TEXT_RESTORE}) {
    SCOPED_TRACE(flags ? "restore" : "stay");
    SaverFile saver([&](SHOWWRITER *w) {
      SCRTEXT t = {};
      t.flags = flags;
      t.boxWidth = 40;
      t.boxHeight = 20;
      t.fontHeight = 16;
      t.textColour = RGB(255, 255, 255);
      t.backColour = RGB(255, 0, 0);
      t.speed = 80;
      t.duration = 1;
      t.kind = 4;
      std::strcpy(t.fontName, "Arial");
      ShowWriterAddText(w, &t, "Hi", 3);
      AddMarker(w);
    });
    auto redPixels = [] {
      int n = 0;
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) n += Pixel(x, y) == 0xFF0000;
      return n;
    };
    int redWhileShown = 0, redAfter = -1;
    bool marker = false;
    PLAYERRUN run;
    run.untilMs = 2000;
    run.At(500, [&] { redWhileShown = redPixels(); });
    run.At(1500, [&] {
      marker = MarkerShown();
      redAfter = redPixels();
    });
    RunPlayer(saver.path, "s", run);
    EXPECT_GT(redWhileShown, 200);
    EXPECT_TRUE(marker);
    if (flags) {
      EXPECT_EQ(redAfter, 0);
    } else {
      EXPECT_EQ(redAfter, redWhileShown);
    }
  }
}

// Stored wave data: a PCM format record and a few silent samples.
Bytes SilentWave() {
  Bytes wave(16 + 200, 128);
  const WORD format[8] = {1, 1, 8000, 0, 8000, 0, 1, 8};
  std::memcpy(wave.data(), format, sizeof format);
  return wave;
}

void AddSound(SHOWWRITER *w, DWORD flags) {
  SOUNDHEADER s = {};
  s.flags = flags;
  Bytes wave = SilentWave();
  ShowWriterAddSound(w, &s, TAG_WAVE, wave.data(), wave.size());
}

TEST(Sequencer, SoundBlockMovesOnAtOnce) {
  SaverFile saver([](SHOWWRITER *w) {
    AddSound(w, 0);
    AddMarker(w);
  });
  std::optional<uint64_t> marker;
  PLAYERRUN run;
  run.untilMs = 200;
  WatchMarker(run, 5, &marker);
  RunPlayer(saver.path, "s", run);
  ASSERT_TRUE(marker.has_value());
  EXPECT_LE(*marker, kMarkerSetUp + 5) << "the marker's first ticks, then the watch's 5 ms";
}

TEST(Sequencer, HeldSoundBlockKeepsTheShow) {
  SaverFile saver([](SHOWWRITER *w) {
    AddSound(w, SOUND_HOLD);
    AddMarker(w);
  });
  std::optional<uint64_t> marker;
  PLAYERRUN run;
  run.untilMs = 2000;
  WatchMarker(run, 10, &marker);
  RunPlayer(saver.path, "s", run);
  EXPECT_FALSE(marker.has_value()) << "a sound with the hold flag keeps the show on its block";
}

// Shows in which no block ever waits still end on input at once.
TEST(Sequencer, ShowThatNeverWaitsStillEndsOnInput) {
  const std::function<void(SHOWWRITER *)> shows[] = {
      [](SHOWWRITER *) {},
      [](SHOWWRITER *w) {
        AddSound(w, 0);
        AddSound(w, 0);
      },
  };
  for (const auto &fill : shows) {
    SaverFile saver(fill);
    PLAYERRUN run;
    run.untilMs = 1000;
    run.At(0, [] { KvaTestKeyPress(VK_ESCAPE); });
    PLAYERRESULT r = RunPlayer(saver.path, "s", run);
    EXPECT_FALSE(r.watchdog);
    EXPECT_TRUE(r.endedByItself);
    EXPECT_LT(r.endedAt, 100u);
  }
}

void AddScript(SHOWWRITER *w, const char *script) {
  APPLETHEADER a = {};
  a.stackSize = 8192;
  ShowWriterAddApplet(w, &a, nullptr, 0, nullptr, 0, script, std::strlen(script) + 1, kStoreUncompressed);
}

int appletsFinished = 0;
void CountFinished(HWND, const APPLET *, int) { ++appletsFinished; }

// A show whose passes show nothing and wait for nothing (an applet that ends
// at once or only counts, sounds without hold) does not loop at once for
// ever: after one idle pass it rests until input, and input (here a mouse
// move to where the cursor rests, which ends nothing) lets it make one more
// pass.
TEST(Sequencer, ShowThatDoesNothingRestsUntilInput) {
  struct Case {
    const char *name;
    std::function<void(SHOWWRITER *)> fill;
  } cases[] = {
      {"an applet that ends at once", [](SHOWWRITER *w) { AddScript(w, "end()\n"); }},
      {"with sounds", [](SHOWWRITER *w) {
         AddSound(w, 0);
         AddScript(w, "end()\n");
         AddSound(w, 0);
       }},
      {"an applet that only counts", [](SHOWWRITER *w) { AddScript(w, "a = 1\nb = a + 1\n"); }},
  };
  appletfinishedhook = CountFinished;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SaverFile saver(c.fill);
    appletsFinished = 0;
    int before = -1;
    PLAYERRUN run;
    run.untilMs = 1000;
    run.cursorX = 10;
    run.cursorY = 10;
    run.At(500, [&] {
      before = appletsFinished;
      KvaTestMouse(WM_MOUSEMOVE, 10, 10);
    });
    PLAYERRESULT r = RunPlayer(saver.path, "s", run);
    EXPECT_FALSE(r.watchdog);
    EXPECT_TRUE(r.closedByHarness);
    EXPECT_EQ(before, 1) << "one pass, then rest";
    EXPECT_EQ(appletsFinished, 2) << "input brings one more pass";
  }
  appletfinishedhook = nullptr;
}

// An applet that runs to its end, and one that stops on an error, both hand
// the show on to the next block without any message.
TEST(Sequencer, FinishedAppletMovesTheShowOn) {
  for (const char *script : {"; nothing to do\n\n", "nosuchfunction(1)\n"}) {
    SCOPED_TRACE(script);
    SaverFile saver([&](SHOWWRITER *w) {
      AddScript(w, script);
      AddMarker(w);
    });
    std::optional<uint64_t> marker;
    PLAYERRUN run;
    run.untilMs = 500;
    WatchMarker(run, 5, &marker);
    KvaTestResetMessageBoxes();
    PLAYERRESULT r = RunPlayer(saver.path, "s", run);
    EXPECT_TRUE(r.closedByHarness);
    ASSERT_TRUE(marker.has_value());
    EXPECT_LE(*marker, kMarkerSetUp + 5);
    KvaTestMessageBoxInfo box;
    EXPECT_FALSE(KvaTestLastMessageBox(&box)) << "runtime errors are not shown";
  }
}

// An applet that cannot start (two labels packing to one name) tells the
// user in a message box and the show halts on its block.
TEST(Sequencer, FailedAppletStartShowsABoxAndHalts) {
  SaverFile saver([](SHOWWRITER *w) {
    AddScript(w, ":loop1\n:loop2\n");
    AddMarker(w);
  });
  std::optional<uint64_t> marker;
  PLAYERRUN run;
  run.untilMs = 2000;
  WatchMarker(run, 10, &marker);
  KvaTestResetMessageBoxes();
  HWND saverWindow = nullptr;
  run.At(0, [&] { saverWindow = hMainWindow; });
  PLAYERRESULT r = RunPlayer(saver.path, "s", run);
  EXPECT_TRUE(r.closedByHarness);
  EXPECT_FALSE(marker.has_value()) << "the show stays on the applet block";
  KvaTestMessageBoxInfo box;
  ASSERT_TRUE(KvaTestLastMessageBox(&box));
  EXPECT_EQ(box.count, 1u);
  EXPECT_STREQ(box.text, "Label previously declared");
  EXPECT_STREQ(box.caption, "Message");
  EXPECT_EQ(box.style, UINT(MB_ICONINFORMATION));
  EXPECT_EQ(box.owner, saverWindow);
}

}  // namespace
