// The headless display backend: the screen lives only in memory (tests and
// rendering tools read it, or save it as PNG); input comes from the test API.
#include "platform/posix/display/display.h"

namespace {

bool OpenHeadless(int *, int *, bool) { return true; }
void PresentHeadless(const KvaScreen *, const RECT *, int) {}
void PollHeadless() {}
void CloseHeadless() {}

}  // namespace

const KvaDisplayBackend kvaHeadlessBackend = {
    .name = "headless",
    .open = OpenHeadless,
    .present = PresentHeadless,
    .poll = PollHeadless,
    .close = CloseHeadless,
    .pollIntervalMs = 0,
    .refreshHz = nullptr,
    .sharedPixels = nullptr,
};
