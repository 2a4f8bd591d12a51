// The sound built-ins' argument rules and errors, and the paths that need
// no sound device (these run on both targets).
#include "sound/sound_fixture.h"

namespace {

class SoundBuiltinsTest : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    AddObject(false, 2, TAG_PICT, "not looked at");  // number 2 is only a picture
    AddObject(true, 3, MakeTag('x', 'y', 'z', 'w'), "of no sound kind");
  }
};

struct BuiltinCase {
  const char *script;
  int finish;        // the last APPLETProcessLine result
  int32_t result;    // returnvalue after the last line; -1: not checked
};

TEST_F(SoundBuiltinsTest, ErrorsAndResults) {
  const BuiltinCase cases[] = {
      {"beep(1,2)", APPLET_EARGCOUNT, 0},
      {"beep(@none)", APPLET_EUNDECLARED, 1},
      {"playsound()", APPLET_EARGCOUNT, 0},
      {"playsound(3,3)", APPLET_EARGCOUNT, 0},
      {"playsound(0)", APPLET_ENOOBJECT, 0},
      {"playsound(-3)", APPLET_ENOOBJECT, 0},
      {"playsound(9)", APPLET_ENOOBJECT, 0},
      {"playsound(2)", APPLET_ENOOBJECT, 0},
      {"playsound(\"3\")", APPLET_ENOOBJECT, 0},  // error 4 first, then 16 for number 0
      {"playsound(@none)", APPLET_ENOOBJECT, 0},
      {"killsound(1)", APPLET_EARGCOUNT, 0},
      {"issoundplaying(1)", APPLET_EARGCOUNT, 0},  // answered all the same
      {"declareint(@r)\n@r=playsound(3)", -1, 1},  // another kind plays nothing
      {"declareint(@n,3)\n@n=playsound(@n)", -1, 1},
      {"killsound()", -1, 1},
      {"issoundplaying()", -1, 0},
  };
  for (const BuiltinCase &c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(RunScript(c.script), c.finish) << APPLETError(&applet);
    if (c.result >= 0) {
      EXPECT_EQ(returnvalue.flags, VF_INTEGER);
      EXPECT_EQ(APPLETGetIntFromValue(&returnvalue), c.result);
    }
    EXPECT_FALSE(APPLETIsSoundActive());
  }
}

TEST_F(SoundBuiltinsTest, BuiltinsAreFoundByNameInAnyCase) {
  for (const char *name : {"beep", "PlaySound", "KILLSOUND", "issoundplaying"}) {
    const APPLETFUNCTION *row = APPLETFindFunction(name, std::strlen(name));
    ASSERT_NE(row, nullptr) << name;
  }
  EXPECT_EQ(APPLETAddSoundFunctions(), 1);  // joining again changes nothing
}

TEST_F(SoundBuiltinsTest, PlaySoundOfAnotherKindPlaysNothing) {
  HGLOBAL data = Memory("anything");
  EXPECT_EQ(APPLETPlaySound(window, data, TAG_PICT), 1);
  EXPECT_FALSE(APPLETIsSoundActive());
  EXPECT_EQ(APPLETKillSound(window), 1);
  EXPECT_EQ(APPLETHandleMessage(window, MM_WOM_DONE, 0, 0), 0);
  EXPECT_EQ(APPLETHandleMessage(window, MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL, 77), 0);
  GlobalFree(data);
}

}  // namespace
