// Sound built-ins of the applet language: beep, playsound (a sound object of
// the applet block, by number), killsound and issoundplaying.
#include "showfile/objects.h"
#include "sound/sound.h"

namespace {

// beep() or beep(type): MessageBeep of the type (0 by default; a bad
// argument still beeps type 0). Two or more arguments: error 11, no beep.
int APPLETBeep(APPLET *applet, HWND window) {
  (void)window;
  APPLETARGS args;
  int code = APPLETBeginCall(applet, &args);
  if (code != 0) return code;
  int32_t result = 0;
  if (APPLETCheckCount(applet, &args, 0, 1)) {
    int32_t type = args.count == 1 ? APPLETIntArgument(applet, &args, 0, 0) : 0;
    MessageBeep(UINT(type));
    result = 1;
  }
  return APPLETEndCall(applet, &args, result);
}

// playsound(number): starts the applet block's sound object 'number' (its
// compressed form when the block's records hold one); the result is
// APPLETPlaySound's. A number no sound object carries (or one of
// 0 or less, or a bad argument read as 0) is error 16.
int APPLETPlaySoundFunction(APPLET *applet, HWND window) {
  APPLETARGS args;
  int code = APPLETBeginCall(applet, &args);
  if (code != 0) return code;
  int32_t result = 0;
  if (APPLETCheckCount(applet, &args, 1, 1)) {
    int32_t number = APPLETIntArgument(applet, &args, 0, 0);
    APPLETOBJECT object;
    if (number <= 0 ||
        !FindNumberedAppletObject(&object, applet->soundObjects, applet->soundObjectCount, DWORD(number))) {
      APPLETRecordError(applet, APPLET_ENOOBJECT);
    } else {
      result = APPLETPlayBlockSound(window, ObjectData(&object), object.objectType, applet->extension, DWORD(number));
    }
  }
  return APPLETEndCall(applet, &args, result);
}

// killsound(): asks the current sound to stop. Any argument: error 11.
int APPLETKillSoundFunction(APPLET *applet, HWND window) {
  APPLETARGS args;
  int code = APPLETBeginCall(applet, &args);
  if (code != 0) return code;
  int32_t result = 0;
  if (APPLETCheckCount(applet, &args, 0, 0)) result = APPLETKillSound(window);
  return APPLETEndCall(applet, &args, result);
}

// issoundplaying(): 1 while a sound plays (or is stopping), else 0. With an
// argument error 11 is recorded and the answer is still given.
int APPLETIsSoundPlaying(APPLET *applet, HWND window) {
  (void)window;
  APPLETARGS args;
  int code = APPLETBeginCall(applet, &args);
  if (code != 0) return code;
  APPLETCheckCount(applet, &args, 0, 0);
  return APPLETEndCall(applet, &args, APPLETIsSoundActive() ? 1 : 0);
}

}  // namespace

const APPLETFUNCTION appletSoundFunctions[] = {
    {"beep", APPLETBeep},
    {"issoundplaying", APPLETIsSoundPlaying},
    {"killsound", APPLETKillSoundFunction},
    {"playsound", APPLETPlaySoundFunction},
    {nullptr, nullptr},
};

int APPLETAddSoundFunctions() { return APPLETAddFunctions(appletSoundFunctions); }
