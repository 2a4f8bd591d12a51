// Allocation-failure sweeps: whichever allocation of a start is refused, the
// start either fails leaving nothing behind or plays and is then released.
#include "platform/posix/testing.h"
#include "sound/sound_posix.h"

namespace {

class SoundAllocTest : public SoundPosixTest {
 protected:
  // Refuses the n-th allocation of a start for n = 1, 2, ... until a start
  // sees no refusal, checking after each that nothing is left over. Returns
  // how many starts had an allocation refused.
  uint64_t Sweep(HGLOBAL data, DWORD kind) {
    for (uint64_t n = 1; n < 100; ++n) {
      SCOPED_TRACE(n);
      size_t memory = KvaTestLiveHandles(HK_MEMORY);
      KvaTestFailAllocation(n, false);
      int started = APPLETPlaySound(window, data, kind);
      bool refused = KvaTestAllocationFailures() > 0;
      KvaTestResetAllocationFaults();
      if (started) {
        EXPECT_TRUE(RunUntil([] { return !APPLETIsSoundActive(); }));
      } else {
        EXPECT_TRUE(refused);
        EXPECT_FALSE(APPLETIsSoundActive());
      }
      Pump();
      EXPECT_EQ(KvaTestLiveHandles(HK_MEMORY), memory);
      EXPECT_EQ(KvaTestOpenWaveDevices() + KvaTestOpenSequencers(), 0u);
      EXPECT_EQ(APPLETtemppath[0], '\0');
      if (!refused) {
        EXPECT_TRUE(started);
        return n - 1;
      }
    }
    ADD_FAILURE() << "the sweep did not end";
    return 0;
  }
};

TEST_F(SoundAllocTest, WaveStartSurvivesEveryRefusedAllocation) {
  HGLOBAL data = Keep(Memory(WaveData(8000, 1, 8, Ramp(400))));
  EXPECT_GE(Sweep(data, TAG_WAVE), 3u);  // the copy, the header, the device
}

TEST_F(SoundAllocTest, MidiStartSurvivesEveryRefusedAllocation) {
  if (KvaTestSoundFontPath().empty()) GTEST_SKIP() << "no General MIDI SoundFont installed";
  HGLOBAL data = Keep(Memory(OneNoteMidi(96)));
  EXPECT_GE(Sweep(data, TAG_MIDI), 1u);  // the sequencer device
  EXPECT_TRUE(ScratchIsEmpty());
}

}  // namespace
