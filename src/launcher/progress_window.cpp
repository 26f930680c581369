// The progress window's thread: one task dialog, updated on its timer until the work is
// done or the user cancels.
#include "launcher/progress_window.h"

#include <utility>

#include "format/text.h"
#include "launcher/progress.h"

namespace sfx {

// Runs on the window's thread, in the dialog's own calls.
std::int32_t ProgressWindow::OnNotification(std::uintptr_t window, std::uint32_t notification,
                                            std::uintptr_t, void* context) {
  auto& self = *static_cast<ProgressWindow*>(context);
  Host& host = self.ThreadHost();
  // Every click ends the dialog (Cancel is its one button; Esc and the close box click it).
  if (notification == win::kTdnButtonClicked) {
    std::uint32_t open = kOpen;
    self.state.compare_exchange_strong(open, kCancelled);
    return win::kSOk;
  }
  if (notification != win::kTdnTimer && notification != win::kTdnCreated) return win::kSOk;
  self.m_window.store(window);
  host.SendMessage(window, win::kTdmSetProgressBarPos, self.percent.load(), 0);
  Text content = self.Content();
  if (content != self.m_content) {
    self.m_content = std::move(content);
    host.SendMessage(window, win::kTdmSetElementText, win::kTdeContent,
                     reinterpret_cast<std::intptr_t>(self.m_content.c_str()));
  }
  // The work ended before the dialog was made, or its close request was lost: closed here.
  if (self.state.load() == kClosing) ClickCancel(host, window);
  return win::kSOk;
}

void ProgressWindow::ClickCancel(Host& host, std::uintptr_t window) {
  host.SendMessage(window, win::kTdmClickButton, static_cast<std::uintptr_t>(win::kIdCancel), 0);
}

bool ProgressWindow::Close() {
  std::uint32_t open = kOpen;
  if (!state.compare_exchange_strong(open, kClosing)) return false;
  // A dialog not made yet closes itself as it is made (OnNotification sees kClosing).
  if (const std::uintptr_t window = m_window.load()) ClickCancel(ThreadHost(), window);
  return true;
}

Text ProgressWindow::Content() const {
  const std::uint32_t now = stage.load();
  if (now == static_cast<std::uint32_t>(WorkStage::kWriting)) return u"Writing the archive";
  if (now == static_cast<std::uint32_t>(WorkStage::kChecking)) return u"Checking the archive";
  const std::uint32_t all = files.load();
  return u"Unpacking " + Decimal(filesDone.load()) + u" of " + Decimal(all) +
         (all == 1 ? u" file" : u" files");
}

void ProgressWindow::Execute() {
  m_content = Content();
  TaskDialogSpec spec;
  spec.windowTitle = m_title.c_str();
  // The product's name (or the executable's) in the window's own text too: a screen
  // without a window manager shows no title bar.
  spec.mainInstruction = m_title.c_str();
  spec.content = m_content.c_str();
  spec.flags = win::kTdfAllowDialogCancellation | win::kTdfShowProgressBar | win::kTdfCallbackTimer;
  spec.commonButtons = win::kTdcbfCancelButton;
  std::int32_t button = 0;
  // A dialog that cannot be made ends the thread: the work goes on without a window.
  ThreadHost().TaskDialogIndirect(spec, &OnNotification, this, button);
}

}  // namespace sfx
