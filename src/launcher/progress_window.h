// The progress window: a task dialog with a progress bar and a Cancel button, on a thread of
// its own. It reads what the main thread publishes and tells it of the user's Cancel; the
// work never waits for it, and a window that cannot be made leaves the work as it was.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/host.h"

namespace sfx {

struct ProgressShared {
  ProgressShared(Host& h, const Text& t) : host(h), title(t) {}
  Host& host;
  // The window's own copy: a window given up on (Progress::Finish) outlives the settings.
  const Text title;
  // Written by the main thread.
  std::atomic<std::uint32_t> percent{0};
  std::atomic<std::uint32_t> stage{0};  // WorkStage
  std::atomic<bool> finished{false};
  // Written by the window's thread.
  std::atomic<bool> cancelled{false};
  bool closing = false;          // the window closes itself: not the user's Cancel
  std::uint32_t shownStage = 0;  // the stage whose text the window shows
};

// The window thread's body; parameter is the ProgressShared.
std::uint32_t RunProgressWindow(void* parameter);

}  // namespace sfx
