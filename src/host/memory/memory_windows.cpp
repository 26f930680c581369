// The in-memory host's desktop: task dialogs run on their caller's thread against the
// simulated clock, the messages the progress window sends them, named mutexes, other
// programs' windows and requests to bring one to the front.
#include <algorithm>

#include "host/memory/memory_state.h"

namespace sfx {
namespace {

constexpr std::int32_t kEFail = static_cast<std::int32_t>(0x80004005u);
constexpr std::uint64_t kTimerMs = 200;  // how often Windows sends TDN_TIMER, about
constexpr char16_t kDialogClass[] = u"#32770";

}  // namespace

void MemoryHost::State::ClickOpenDialog(std::int32_t button) {
  // The caller holds the lock through a unique_lock of its own: borrow it for the waits.
  std::unique_lock<HostMutex> lock(mutex, std::adopt_lock);
  WaitQuiescent(lock);  // a dialog about to open is open now
  for (std::size_t i = 0; i < dialogs.size(); ++i) {
    if (!dialogs[i].open) continue;
    dialogClicks[i].push_back(button);
    WaitQuiescent(lock);
    break;
  }
  lock.release();
}

std::int32_t MemoryHost::TaskDialogIndirect(const TaskDialogSpec& spec, TaskDialogCallback callback,
                                            void* context, std::int32_t& button) {
  auto& s = *m_state;
  button = 0;
  const Text title = spec.windowTitle ? Text(spec.windowTitle) : Text{};
  HostCallScope call(s, HostOp::kTaskDialogIndirect, title);
  if (call.Failed()) return kEFail;
  const std::size_t i = s.dialogs.size();
  TaskDialogRecord record;
  record.window = s.nextWindow += 0x10;
  record.title = title;
  if (spec.mainInstruction) record.instruction = spec.mainInstruction;
  if (spec.content) record.content = spec.content;
  record.flags = spec.flags;
  record.commonButtons = spec.commonButtons;
  record.open = true;
  s.dialogs.push_back(record);
  s.dialogClicks.emplace_back();
  s.windows.push_back(WindowRec{record.window, kDialogClass, title, i});
  const std::uintptr_t window = record.window;
  auto notify = [&](std::uint32_t notification, std::uintptr_t wParam) {
    call.lock.unlock();
    const std::int32_t result = callback(window, notification, wParam, context);
    call.lock.lock();
    return result;
  };
  notify(win::kTdnCreated, 0);
  std::uint64_t lastTick = s.clock;
  while (!s.shutdown) {
    const bool woken = s.BlockUntil(
        call.lock, [&] { return !s.dialogClicks[i].empty() || s.clock >= lastTick + kTimerMs; });
    if (!woken) break;
    if (s.dialogClicks[i].empty()) {
      lastTick = s.clock;
      notify(win::kTdnTimer, 0);
      continue;
    }
    const std::int32_t clicked = s.dialogClicks[i].front();
    s.dialogClicks[i].pop_front();
    if (notify(win::kTdnButtonClicked, static_cast<std::uintptr_t>(clicked)) == win::kSOk) {
      button = clicked;
      break;
    }
  }
  s.dialogs[i].open = false;
  s.dialogs[i].button = button;
  std::erase_if(s.windows, [&](const WindowRec& w) { return w.id == window; });
  s.changed.notify_all();
  return win::kSOk;
}

std::intptr_t MemoryHost::SendMessage(std::uintptr_t window, std::uint32_t message,
                                      std::uintptr_t wParam, std::intptr_t lParam) {
  auto& s = *m_state;
  const HostCallScope call(s, HostOp::kSendMessage, Hex(message));
  if (call.Failed()) return 0;
  auto w = std::find_if(s.windows.begin(), s.windows.end(),
                        [&](const WindowRec& r) { return r.id == window; });
  if (w == s.windows.end()) return s.SetError(win::kErrorInvalidWindowHandle), 0;
  if (!w->dialog) return 0;
  TaskDialogRecord& dialog = s.dialogs[*w->dialog];
  switch (message) {
    case win::kTdmSetProgressBarPos: {
      const std::int32_t previous = dialog.positions.empty() ? 0 : dialog.positions.back();
      dialog.positions.push_back(static_cast<std::int32_t>(wParam));
      return previous;
    }
    case win::kTdmSetElementText:
      if (wParam == win::kTdeContent) {
        dialog.contents.push_back(reinterpret_cast<const char16_t*>(lParam));
      }
      return 0;
    case win::kTdmClickButton:
      s.dialogClicks[*w->dialog].push_back(static_cast<std::int32_t>(wParam));
      s.changed.notify_all();
      return 0;
  }
  return 0;
}

Handle MemoryHost::CreateMutex(const Text& name) {
  auto& s = *m_state;
  const HostCallScope call(s, HostOp::kCreateMutex, name);
  if (call.Failed()) return kNullHandle;
  const bool existed = std::any_of(s.handles.begin(), s.handles.end(), [&](const auto& h) {
    return h.second.kind == HandleKind::kMutex && h.second.what == name;
  });
  HandleRec rec;
  rec.kind = HandleKind::kMutex;
  rec.what = name;
  const Handle handle = s.NewHandle(std::move(rec));
  s.SetError(existed ? win::kErrorAlreadyExists : win::kErrorSuccess);
  return handle;
}

std::uintptr_t MemoryHost::FindWindow(const Text& className, const Text& title) {
  auto& s = *m_state;
  const HostCallScope call(s, HostOp::kFindWindow, title);
  if (call.Failed()) return 0;
  for (const WindowRec& w : s.windows)
    if (w.className == className && w.title == title) return w.id;
  s.SetError(win::kErrorFileNotFound);
  return 0;
}

bool MemoryHost::SetForegroundWindow(std::uintptr_t window) {
  auto& s = *m_state;
  HostCallScope call(s);
  s.foregroundRequests.push_back(window);
  if (call.Fails(HostOp::kSetForegroundWindow, Hex(window))) return false;
  return std::any_of(s.windows.begin(), s.windows.end(),
                     [&](const WindowRec& w) { return w.id == window; });
}

// ---- Test side ----

std::vector<TaskDialogRecord> MemoryHost::TaskDialogs() const {
  std::unique_lock lock(m_state->mutex);
  return m_state->dialogs;
}

void MemoryHost::ClickDialogWhen(HostOp op, std::function<bool(const Text&)> predicate,
                                 std::int32_t button) {
  std::unique_lock lock(m_state->mutex);
  m_state->clickRules.push_back(DialogClickRule{op, std::move(predicate), button});
}

std::uintptr_t MemoryHost::AddWindow(const Text& className, const Text& title) {
  std::unique_lock lock(m_state->mutex);
  auto& s = *m_state;
  s.windows.push_back(WindowRec{s.nextWindow += 0x10, className, title, std::nullopt});
  return s.windows.back().id;
}

std::vector<std::uintptr_t> MemoryHost::ForegroundRequests() const {
  std::unique_lock lock(m_state->mutex);
  return m_state->foregroundRequests;
}

std::vector<Text> MemoryHost::OpenMutexes() const {
  std::unique_lock lock(m_state->mutex);
  std::vector<Text> names;
  for (const auto& [handle, rec] : m_state->handles)
    if (rec.kind == HandleKind::kMutex) names.push_back(rec.what);
  return names;
}

}  // namespace sfx
