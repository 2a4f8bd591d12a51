// The screen a show was made for, read from its header: what render, play,
// --video and --sheet take when no size is given.
#include <cstring>

#include "render.h"
#include "showfile/blocks.h"
#include "showfile/container.h"

namespace kvamake {

void ShowScreenSize(const fs::path &saver, int *width, int *height) {
  *width = kClassicScreenWidth;
  *height = kClassicScreenHeight;
  BLOCK head;
  std::memset(&head, 0, sizeof head);
  if (LoadHeaderBlock(nullptr, &head, saver.string().c_str(), nullptr) != 1) return;
  const LONG w = head.headHeader.designWidth, h = head.headHeader.designHeight;
  DestroyBlock(&head);
  if (w < kSensibleScreenMin || w > kSensibleScreenMax || h < kSensibleScreenMin || h > kSensibleScreenMax) return;
  *width = w;
  *height = h;
}

}  // namespace kvamake
