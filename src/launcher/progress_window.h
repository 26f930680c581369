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
  std::atomic<std::uint32_t> stage{0};                // WorkStage
  std::atomic<std::uint32_t> files{0}, filesDone{0};  // while unpacking

  // The window's end, decided once, by whichever comes first: the user's Cancel (on the
  // window's thread) or the work's end (Close, on the main thread). A click after the work's
  // end closes the window as the work asked, never as a Cancel.
  enum State : std::uint32_t { kOpen, kCancelled, kClosing };
  std::atomic<std::uint32_t> state{kOpen};
  // The work is done: the window closes now rather than at its next timer. False when the
  // user's Cancel came first.
  bool Close();

 protected:
  // One task dialog, updated on its timer until the work is done or the user cancels.
  void Execute() override;

 private:
  static std::int32_t OnNotification(std::uintptr_t window, std::uint32_t notification,
                                     std::uintptr_t wParam, void* context);
  // Closes the dialog through its Cancel button, from either thread.
  static void ClickCancel(Host& host, std::uintptr_t window);
  // The text under the product's name: the stage, and while unpacking the files done of all.
  Text Content() const;

  // The window's own copy: a window given up on (Progress::Finish) outlives the settings.
  const Text m_title;
  std::atomic<std::uintptr_t> m_window{0};  // the dialog, once it is made
  Text m_content;                           // the text the window shows
};

}  // namespace sfx
