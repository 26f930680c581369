// Counting the work's bytes, the window opened after the delay, the user's Cancel met.
#include "launcher/progress.h"

#include <memory>

#include "format/failure.h"
#include "launcher/progress_window.h"
#include "rtl/delete_tree.h"
#include "rtl/files.h"
#include "rtl/system_paths.h"

namespace sfx {
namespace {

// How long the setup program's start waits for the window to close. A window whose thread
// does not end by then is left to itself, with what it reads: it frees itself if it ever
// ends, and goes with the process otherwise.
constexpr std::uint32_t kWindowCloseMs = 5000;
constexpr char16_t kDialogClass[] = u"#32770";  // the class of every dialog, task dialogs too
constexpr char16_t kHexDigits[] = u"0123456789abcdef";

// done of total in percent, in 32-bit arithmetic (the stub carries no 64-bit division):
// both in units of 64 KiB, which leaves room for 2.8 TB.
std::uint32_t Percent(std::uint64_t done, std::uint64_t total) {
  const auto d = static_cast<std::uint32_t>(done >> 16);
  const auto t = static_cast<std::uint32_t>(total >> 16) + 1;
  return d >= t ? 100 : d * 100 / t;
}

}  // namespace

Text UnpackLockName(Host& host) {
  constexpr std::uint32_t kShareAll =
      win::kFileShareRead | win::kFileShareWrite | win::kFileShareDelete;
  const Handle file = host.CreateFile(ModuleFileName(host), 0, kShareAll, win::kOpenExisting, 0);
  if (file == kInvalidHandle) return {};
  FileIdentity id;
  const bool known = host.GetFileIdentity(file, id);
  host.CloseHandle(file);
  if (!known) return {};
  // The volume's serial number, then the file index's two halves.
  const std::uint32_t words[3] = {id.volumeSerial, static_cast<std::uint32_t>(id.fileIndex >> 32),
                                  static_cast<std::uint32_t>(id.fileIndex)};
  char16_t name[] = u"Local\\sfx-unpack-000000000000000000000000";
  char16_t* digit = name + std::size(name) - 1;
  for (int w = 2; w >= 0; --w)
    for (std::uint32_t value = words[w], n = 0; n < 8; ++n, value >>= 4)
      *--digit = kHexDigits[value & 15];
  return name;
}

// Unfinished work (a failure is on its way to its box) goes with the Progress.
Progress::~Progress() { Finish(false); }

bool Progress::LockUnpacking() {
  const Text name = UnpackLockName(m_host);
  if (name.empty()) return true;
  m_host.SetLastError(win::kErrorSuccess);
  m_lock = m_host.CreateMutex(name);
  if (m_lock == kNullHandle || m_host.GetLastError() != win::kErrorAlreadyExists) return true;
  // The first start's window, where it has one by now.
  if (!m_settings.window) return false;
  if (const std::uintptr_t window = m_host.FindWindow(kDialogClass, m_settings.title)) {
    m_host.SetForegroundWindow(window);
  }
  return false;
}

void Progress::RemoveWork() {
  // Never throws: it runs in the destructor, while a failure goes to its box. A folder that
  // is gone already has nothing left to remove.
  if (!m_extractFolder.empty() && DirectoryExists(m_host, m_extractFolder)) {
    DeleteTree(m_host, m_extractFolder);
  }
  if (!m_archiveFile.empty()) DeleteFile(m_host, m_archiveFile);
}

void Progress::StartWriting(std::uint64_t archiveBytes, WorkStage stage) {
  m_archiveBytes = archiveBytes;
  m_stage = static_cast<std::uint32_t>(stage);
  if (m_settings.window) m_startTick = m_host.GetTickCount();
}

void Progress::StartUnpacking(std::uint64_t unpackedBytes, std::uint32_t files) {
  m_unpackedBytes = unpackedBytes;
  m_files = files;
  m_done = m_archiveBytes;
  m_stage = static_cast<std::uint32_t>(WorkStage::kUnpacking);
  if (m_window != nullptr) Publish();
}

void Progress::FilesDone(std::uint32_t done) {
  m_filesDone = done;
  if (m_window != nullptr) Publish();
  Check();
}

void Progress::PieceWritten(std::uint64_t bytes) {
  if (!m_settings.window) return;
  m_done += bytes;
  if (m_window != nullptr) {
    Publish();
    Check();
  } else if (!m_windowAsked && m_host.GetTickCount() - m_startTick >= m_settings.delayMs) {
    OpenWindow();
  }
}

void Progress::Check() const {
  if (m_window != nullptr && m_window->state.load() == ProgressWindow::kCancelled) {
    throw Cancelled{};
  }
}

void Progress::Publish() {
  // Until the archive's directory is read the unpacked size is taken as the archive's own,
  // so the bar moves on through the writing; it never moves back.
  const std::uint64_t unpacked = m_unpackedBytes != 0 ? m_unpackedBytes : m_archiveBytes;
  const std::uint32_t percent = Percent(m_done, m_archiveBytes + unpacked);
  if (percent > m_window->percent.load()) m_window->percent.store(percent);
  m_window->files.store(m_files);
  m_window->filesDone.store(m_filesDone);
  m_window->stage.store(m_stage);
}

void Progress::OpenWindow() {
  // Asked for once: a thread that cannot be had is not asked for again at every piece.
  m_windowAsked = true;
  try {
    auto window = std::make_unique<ProgressWindow>(m_host, m_settings.title);
    m_window = window.get();
    Publish();
    window->Start();
    window.release();
  } catch (const Failure&) {
    m_window = nullptr;  // the work goes on without a window
  }
}

bool Progress::Finish(bool whole) {
  bool cancelled = false;
  if (m_window != nullptr) {
    // The user's Cancel counts until the window closes: after the last piece too.
    cancelled = !m_window->Close();
    m_window->WaitFor(kWindowCloseMs);
    // Ended: gone now. Otherwise the window's thread frees it when it ends.
    m_window->Release();
    m_window = nullptr;
  }
  if (!whole || cancelled) RemoveWork();
  // The work is whole now, or gone, and handed on: nothing of it is removed any more.
  m_archiveFile.clear();
  m_extractFolder.clear();
  if (m_lock != kNullHandle) {
    m_host.CloseHandle(m_lock);
    m_lock = kNullHandle;
  }
  return cancelled;
}

}  // namespace sfx
