// The progress window: a task dialog with a progress bar and a Cancel button, on a thread of
// its own. It reads what the main thread publishes and tells it of the user's Cancel; the
// work never waits for it, and a window that cannot be made leaves the work as it was.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/host.h"
#include "rtl/thread.h"

namespace sfx {

class ProgressWindow final : public Thread {
 public:
  // Its thread made suspended (Start shows the window). Throws Failure when the host
  // cannot make the thread.
  ProgressWindow(Host& host, const Text& title) : Thread(host), m_title(title) {}

  // Written by the main thread.
  std::atomic<std::uint32_t> percent{0};
  std::atomic<std::uint32_t> stage{0};  // WorkStage
  std::atomic<bool> finished{false};
  // Written by the window's thread.
  std::atomic<bool> cancelled{false};

 protected:
  // One task dialog, updated on its timer until the work is done or the user cancels.
  void Execute() override;

 private:
  static std::int32_t OnNotification(std::uintptr_t window, std::uint32_t notification,
                                     std::uintptr_t wParam, void* context);

  // The window's own copy: a window given up on (Progress::Finish) outlives the settings.
  const Text m_title;
  bool m_closing = false;          // the window closes itself: not the user's Cancel
  std::uint32_t m_shownStage = 0;  // the stage whose text the window shows
};

}  // namespace sfx
