// kvamake play: plays a saver in a desktop window (SDL) with the real clock,
// running the player's saving mode in this process; input ends it.
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/posix/display/display.h"
#include "platform/posix/kernel/clock.h"
#include "platform/posix/kernel/ending.h"
#include "render.h"

namespace kvamake {

namespace {

bool HaveDesktop() {
  const char *x11 = std::getenv("DISPLAY");
  const char *wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

}  // namespace

// The window is the whole screen of the player; seed 1 as for render, so
// the random effects come in the same order each time.
void PlaySaver(const PlayOptions &o) {
  std::error_code ec;
  if (!fs::is_regular_file(o.saver, ec)) throw Failure(o.saver.string(), 0, "no such saver file");
  if (!HaveDesktop())
    throw Failure("", 0, "no display available (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                         "'kvamake render' makes frames without one");
  KvaEndOnSignals(nullptr);  // Ctrl-C ends the saver through its own clean-up
  // A display that is set but does not answer would hold SDL for minutes.
  std::string why;
  if (!KvaDisplayAnswers(&why)) throw Failure("", 0, why + "; 'kvamake render' makes frames without one");
  KvaDisplayChooseOutput(kvaOutputWindow, 0);
  KvaDisplayConfigure(o.width, o.height, o.depth, "sdl");
  if (std::strcmp(KvaDisplayBackendName(), "sdl") != 0)
    throw Failure("", 0, "the display cannot be opened for a window");
  KvaClockSetVirtual(false);
  RunPlayerOn(o.saver, 1);
}

}  // namespace kvamake
