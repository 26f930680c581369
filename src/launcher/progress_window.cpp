// The progress window's thread: one task dialog, updated on its timer until the work is
// done or the user cancels.
#include "launcher/progress_window.h"

#include "launcher/progress.h"

namespace sfx {
namespace {

constexpr char16_t kInstruction[] = u"Preparing the setup program";
constexpr const char16_t* kStageText[] = {u"Writing the archive", u"Unpacking the files"};

// Runs on the window's thread, in the dialog's own calls.
std::int32_t OnNotification(std::uintptr_t window, std::uint32_t notification,
                            std::uintptr_t wParam, void* context) {
  auto& shared = *static_cast<ProgressShared*>(context);
  Host& host = shared.host;
  if (notification == win::kTdnButtonClicked) {
    if (wParam == static_cast<std::uintptr_t>(win::kIdCancel) && !shared.closing) {
      shared.cancelled.store(true, std::memory_order_release);
    }
    return win::kSOk;
  }
  if (notification != win::kTdnTimer && notification != win::kTdnCreated) return win::kSOk;
  if (notification == win::kTdnTimer && shared.finished.load(std::memory_order_acquire)) {
    shared.closing = true;
    host.SendMessage(window, win::kTdmClickButton, static_cast<std::uintptr_t>(win::kIdCancel), 0);
    return win::kSOk;
  }
  host.SendMessage(window, win::kTdmSetProgressBarPos, shared.percent.load(), 0);
  const std::uint32_t stage = shared.stage.load();
  if (stage != shared.shownStage) {
    shared.shownStage = stage;
    host.SendMessage(window, win::kTdmSetElementText, win::kTdeContent,
                     reinterpret_cast<std::intptr_t>(kStageText[stage]));
  }
  return win::kSOk;
}

}  // namespace

std::uint32_t RunProgressWindow(void* parameter) {
  auto& shared = *static_cast<ProgressShared*>(parameter);
  shared.shownStage = shared.stage.load();
  TaskDialogSpec spec;
  spec.windowTitle = shared.title.c_str();
  spec.mainInstruction = kInstruction;
  spec.content = kStageText[shared.shownStage];
  spec.flags = win::kTdfAllowDialogCancellation | win::kTdfShowProgressBar | win::kTdfCallbackTimer;
  spec.commonButtons = win::kTdcbfCancelButton;
  std::int32_t button = 0;
  // A dialog that cannot be made ends the thread: the work goes on without a window.
  shared.host.TaskDialogIndirect(spec, &OnNotification, &shared, button);
  return 0;
}

}  // namespace sfx
