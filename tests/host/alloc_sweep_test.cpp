// Allocation failures across a whole show: start-up, loading and the first
// seconds of play of a show with every kind of block (a photograph stored as
// JPEG among them, decoded as it comes), with the n-th
// allocation (memory block, GDI object, device context) refused, for n
// from 1 to the number of allocations a clean run makes. Every run must end
// when it is closed and leave no handle behind. The normal run takes every
// n-th step of about sixty; KVA_SWEEP=full (the alloc_sweep target) takes
// every allocation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/player_run.h"
#include "host/show_fixture.h"
#include "showfile/format.h"
#include "showfile/objects.h"
#include "support/jpeg_sample.h"

namespace {

SaverFile EveryKindOfBlock() {
  return SaverFile([](SHOWWRITER *w) {
    ShowWriterSetTitle(w, "Sweep", "every kind of block");
    IMAGEHEADER h = PictureHeader(1, 1, 4, 9);
    Bytes dib = MakeColourDib(20, 14, [](int x, int y) { return RGB(x * 12, y * 18, 90); });
    ShowWriterAddPicture(w, &h, dib.data(), dib.size(), 9);
    IMAGEHEADER photo = PictureHeader(1, 0, 4, 9);
    AddJpegPicture(w, &photo, kSampleJpeg, kSampleJpegSize, kSampleJpegWidth, kSampleJpegHeight, RGB(9, 9, 9));
    SCRTEXT t = {};
    t.fontHeight = 12;
    t.speed = 80;
    t.duration = 1;
    t.kind = 4;
    t.boxWidth = 40;
    t.boxHeight = 30;
    t.flags = TEXT_SHOW_BACKGROUND;
    t.textColour = RGB(255, 255, 0);
    std::strcpy(t.fontName, "Arial");
    ShowWriterAddText(w, &t, "A box of words", 15);
    APPLETHEADER a = {};
    a.stackSize = 8192;
    Bytes picture = MakeTestDib(6, 5, 8, 3);
    Bytes wave = MakeWaveData(400, 0x90);
    SHOWOBJECT pictures[] = {{TAG_PICT, 1, picture.data(), picture.size()}};
    SHOWOBJECT sounds[] = {{TAG_WAVE, 2, wave.data(), wave.size()}};
    const char script[] =
        "declarestring($s,\"text\")\n"
        "savescreenarea(0,0,30,20)\n"
        "setbrushcolor(255)\nfillrect(2,2,20,20)\n"
        "drawpicture(1,3,4)\n"
        "setposition(4,30)\nprint($s,12)\n"
        "savegraphicstate()\nsetpencolor(65280)\nline(0,0,40,30)\nrestoregraphicstate()\n"
        "playsound(2)\n"
        "sleep(150)\n"
        "restorescreenarea(0,0)\n";
    ShowWriterAddApplet(w, &a, pictures, 1, sounds, 1, script, sizeof script, 9);
    SOUNDHEADER s = {};
    ShowWriterAddSound(w, &s, TAG_WAVE, wave.data(), wave.size());
    AddMarker(w, 1);
  });
}

std::vector<size_t> LiveHandles() {
  std::vector<size_t> live;
  for (int kind = HK_MEMORY; kind <= HK_OTHER; ++kind) live.push_back(KvaTestLiveHandles(HandleKind(kind)));
  return live;
}

PLAYERRESULT Play(const SaverFile &saver) {
  PLAYERRUN run;
  run.width = 64;
  run.height = 48;
  run.untilMs = 3000;
  return RunPlayer(saver.path, "s", run);
}

TEST(AllocationSweep, WholeShowLeavesNothingBehind) {
  SaverFile saver = EveryKindOfBlock();
  KvaTestResetMessageBoxes();
  Play(saver);  // the first run sets up what stays for the process (fonts, stock objects)
  const std::vector<size_t> before = LiveHandles();
  KvaTestResetAllocationFaults();
  PLAYERRESULT clean = Play(saver);
  const uint64_t total = KvaTestAllocationCount();
  ASSERT_TRUE(clean.closedByHarness);
  ASSERT_EQ(LiveHandles(), before);
  ASSERT_GT(total, 50u) << "the show makes allocations to refuse";
  const char *mode = std::getenv("KVA_SWEEP");
  const uint64_t stride = mode && std::strcmp(mode, "full") == 0 ? 1 : total / 60 + 1;
  uint64_t refused = 0;
  for (uint64_t n = 1; n <= total; n += stride) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(total));
    KvaTestFailAllocation(n, false);
    PLAYERRESULT r = Play(saver);
    refused += KvaTestAllocationFailures();
    KvaTestResetAllocationFaults();
    EXPECT_FALSE(r.watchdog);
    EXPECT_TRUE(r.closedByHarness || r.endedByItself);
    ASSERT_EQ(LiveHandles(), before) << "handles of each kind, from memory blocks on";
  }
  EXPECT_GE(refused, total / stride) << "each run refused its allocation";
}

}  // namespace
