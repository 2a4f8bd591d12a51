// The program entry of the player.
#include <ctime>

#include "host/host.h"
#include "imaging/palette.h"

// Stores the instance handle, seeds randomness and reads the display depth before window creation,
// then exits with code 1.
int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nShowCmd) {
  hInst = hInstance;
  SeedRandom(static_cast<uint32_t>(time(nullptr)));
  devicebits = GetDisplayBits();
  CreateScreenSaverWindow(hInst, hPrevInstance, lpCmdLine, nShowCmd);
  ExitProcess(1);
}
