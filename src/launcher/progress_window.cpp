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
                                            std::uintptr_t wParam, void* context) {
  auto& self = *static_cast<ProgressWindow*>(context);
  Host& host = self.ThreadHost();
  if (notification == win::kTdnButtonClicked) {
    if (wParam == static_cast<std::uintptr_t>(win::kIdCancel) && !self.m_closing) {
      self.cancelled.store(true, std::memory_order_release);
    }
    return win::kSOk;
  }
  if (notification != win::kTdnTimer && notification != win::kTdnCreated) return win::kSOk;
  if (notification == win::kTdnTimer && self.finished.load(std::memory_order_acquire)) {
    self.m_closing = true;
    host.SendMessage(window, win::kTdmClickButton, static_cast<std::uintptr_t>(win::kIdCancel), 0);
    return win::kSOk;
  }
  host.SendMessage(window, win::kTdmSetProgressBarPos, self.percent.load(), 0);
  const std::uint32_t stage = self.stage.load();
  if (stage != self.m_shownStage) {
    self.m_shownStage = stage;
    host.SendMessage(window, win::kTdmSetElementText, win::kTdeContent,
                     reinterpret_cast<std::intptr_t>(kStageText[stage]));
  }
  return win::kSOk;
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
