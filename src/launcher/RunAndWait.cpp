// RunAndWait: the shell request, the idle wait, the waiter and the poll for its flag.
#include "launcher/RunAndWait.h"

#include <memory>
#include <optional>

#include "format/exit_codes.h"
#include "launcher/process_wait_thread.h"
#include "rtl/paths.h"

namespace sfx {

namespace {

// sizeof(SHELLEXECUTEINFOW) in the host's layout: 60 bytes with 32-bit pointers, 112 with
// 64-bit ones (pointer-sized members with their alignment padding).
constexpr std::uint32_t kShellExecuteInfoSize = win::kShellExecuteInfoSize;
constexpr std::uint32_t kIdleWaitMs = 120000;
constexpr std::uint32_t kPollMs = 100;

// The shell request record with the copies it points to. Owning them together releases the
// copies and the record on every path out of RunAndWait, failures included.
struct ShellRequest {
  ShellExecuteInfo info{};
  Text file;
  std::optional<Text> parameters;
  Text directory;
};

void FillExecuteInfo(ShellRequest& request, std::uintptr_t owner, const char16_t* verb,
                     const Text& file, const char16_t* parameters, std::int32_t show, bool wait,
                     std::uint32_t extraMask, const Text* directory) {
  request.info = ShellExecuteInfo{};
  request.file = file;
  if (parameters != nullptr) request.parameters.emplace(parameters);
  // Up to the last '\' or ':', or empty.
  request.directory = directory != nullptr ? *directory : FolderPart(file);

  ShellExecuteInfo& info = request.info;
  info.cbSize = kShellExecuteInfoSize;
  info.fMask = (wait ? win::kSeeMaskNoCloseProcess : 0) | extraMask;
  info.hwnd = owner;
  info.lpVerb = verb;
  info.lpFile = request.file.c_str();
  info.lpParameters = request.parameters ? request.parameters->c_str() : nullptr;
  info.lpDirectory = request.directory.c_str();
  info.nShow = show;
}

// Closes the process handle when the wait is over, or when the waiter could not be set up.
class ProcessHandleOwner {
 public:
  ProcessHandleOwner(Host& host, Handle process) : m_host(host), m_process(process) {}
  ProcessHandleOwner(const ProcessHandleOwner&) = delete;
  ProcessHandleOwner& operator=(const ProcessHandleOwner&) = delete;
  ~ProcessHandleOwner() { m_host.CloseHandle(m_process); }

 private:
  Host& m_host;
  Handle m_process;
};

// Starts the waiter on process. Until the start has succeeded the waiter is ours to free;
// afterwards it frees itself and we keep no reference.
void StartWaiter(Host& host, Handle process) {
  auto waiter = std::make_unique<TProcessWaitThread>(host);
  waiter->ProcessHandle = process;
  waiter->SetFreeOnTerminate(true);
  waiter->SetOnTerminate<&TProcessWaitThread::ProcessTerminated>(*waiter);
  waiter->Start();
  waiter.release();
}

}  // namespace

bool RunAndWait(Host& host, const char16_t* verb, const Text& file, const char16_t* parameters,
                std::int32_t show, bool wait, std::uint32_t* exitCode, std::uint32_t extraMask,
                const Text* directory) {
  auto request = std::make_unique<ShellRequest>();
  FillExecuteInfo(*request, kNullHandle, verb, file, parameters, show, wait, extraMask, directory);

  const bool ok = host.ShellExecuteEx(request->info);
  const Handle process = request->info.hProcess;
  if (process == kNullHandle) return ok;

  const ProcessHandleOwner processOwner(host, process);
  host.WaitForInputIdle(process, kIdleWaitMs);
  ProcessFinished.store(false, std::memory_order_release);
  StartWaiter(host, process);
  while (!ProcessFinished.load(std::memory_order_acquire)) host.Sleep(kPollMs);
  if (exitCode != nullptr && !host.GetExitCodeProcess(process, *exitCode)) *exitCode = kExitFailure;
  return true;
}

}  // namespace sfx
