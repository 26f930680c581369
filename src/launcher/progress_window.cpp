// The progress window's thread: one task dialog, updated on its timer until the work is
// done or the user cancels.
#include "launcher/progress_window.h"

namespace sfx {
namespace {

constexpr char16_t kInstruction[] = u"Preparing the setup program";
constexpr const char16_t* kStageText[] = {u"Writing the archive", u"Unpacking the files"};

}  // namespace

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
  const std::uint32_t stage = self.stage.load();
  if (stage != self.m_shownStage) {
    self.m_shownStage = stage;
    host.SendMessage(window, win::kTdmSetElementText, win::kTdeContent,
                     reinterpret_cast<std::intptr_t>(kStageText[stage]));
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

void ProgressWindow::Execute() {
  m_shownStage = stage.load();
  TaskDialogSpec spec;
  spec.windowTitle = m_title.c_str();
  spec.mainInstruction = kInstruction;
  spec.content = kStageText[m_shownStage];
  spec.flags = win::kTdfAllowDialogCancellation | win::kTdfShowProgressBar | win::kTdfCallbackTimer;
  spec.commonButtons = win::kTdcbfCancelButton;
  std::int32_t button = 0;
  // A dialog that cannot be made ends the thread: the work goes on without a window.
  ThreadHost().TaskDialogIndirect(spec, &OnNotification, this, button);
}

}  // namespace sfx
