// MemoryHost: a simulated Windows behind the Host interface, for tests. It keeps a Windows-like
// file tree, resources, locale, a simulated clock, scripted processes and host threads, records
// what the launcher asked of the shell and the user, and fails calls on request.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/host.h"

namespace sfx {

// Every Host operation, for the call log and for fault rules. The one list makes both the
// enumerators (kFindResource, ...) and their names for HostOpName ("FindResource", ...).
#define SFX_HOST_OPS(X)      \
  X(FindResource)            \
  X(LoadResource)            \
  X(FreeResource)            \
  X(GetModuleFileName)       \
  X(GetCommandLine)          \
  X(QueryPerformanceCounter) \
  X(GetTickCount)            \
  X(SetThreadLocale)         \
  X(GetThreadLocale)         \
  X(LCMapString)             \
  X(GetTempFileName)         \
  X(GetTempPath)             \
  X(GetWindowsDirectory)     \
  X(GetSystemDirectory)      \
  X(CreateFile)              \
  X(ReadFile)                \
  X(WriteFile)               \
  X(SetFilePointer)          \
  X(SetFileTime)             \
  X(LocalFileTimeToFileTime) \
  X(CloseHandle)             \
  X(GetFileIdentity)         \
  X(DeleteFile)              \
  X(GetFileAttributes)       \
  X(SetFileAttributes)       \
  X(CreateDirectory)         \
  X(RemoveDirectory)         \
  X(FindFirstFile)           \
  X(FindNextFile)            \
  X(FindClose)               \
  X(FormatMessage)           \
  X(ShellExecute)            \
  X(ShellExecuteEx)          \
  X(CreateThread)            \
  X(ResumeThread)            \
  X(WaitForInputIdle)        \
  X(WaitForSingleObject)     \
  X(Sleep)                   \
  X(GetExitCodeProcess)      \
  X(WideCharToUtf8)          \
  X(GetStdHandle)            \
  X(GetWindowStationFlags)   \
  X(GetActiveWindow)         \
  X(MessageBox)              \
  X(TaskDialogIndirect)      \
  X(SendMessage)             \
  X(CreateMutex)             \
  X(FindWindow)              \
  X(SetForegroundWindow)

enum class HostOp {
#define SFX_HOST_OP_ENUMERATOR(name) k##name,
  SFX_HOST_OPS(SFX_HOST_OP_ENUMERATOR)
#undef SFX_HOST_OP_ENUMERATOR
};
const char* HostOpName(HostOp op);

// One logged host call. GetLastError and SetLastError are not logged: they cannot fail.
// Every other call is, including those that cannot fail (GetCommandLine, GetTickCount,
// Sleep), so that a test can sweep FailCall over every call of a run.
struct HostCall {
  HostOp op;
  Text argument;          // the main argument: a path, a resource name, a verb + file, ...
  std::uint64_t ordinal;  // 1-based count of calls of this op so far: FailCall(op, ordinal, e)
};

struct MessageBoxCall {
  std::uintptr_t owner = 0;
  Text text;
  Text caption;
  std::uint32_t flags = 0;
};

// A null text pointer is recorded as nullopt.
struct ShellExecuteCall {
  std::optional<Text> verb, file, parameters, directory;
  std::int32_t show = 0;
};

struct ShellExecuteExCall {
  std::uint32_t cbSize = 0;
  std::uint32_t fMask = 0;
  std::uintptr_t hwnd = 0;
  std::optional<Text> verb, file, parameters, directory;
  std::int32_t show = 0;
};

struct FileTimes {
  FileTime creation, access, write;
};

// One item of Tree(): full path (stored case), attributes as GetFileAttributes reports them,
// size for files, link target for folder links.
struct TreeItem {
  Text path;
  std::uint32_t attributes = 0;
  std::uint64_t size = 0;
  Text linkTarget;
};

enum class HandleKind { kFile, kFind, kResource, kProcess, kThread, kMutex };
const char* HandleKindName(HandleKind kind);

// A handle still open (or, for resources, loaded and not freed).
struct OpenHandle {
  Handle handle = kNullHandle;
  HandleKind kind = HandleKind::kFile;
  Text what;  // path, pattern, resource name, process file
};

// What a ShellExecuteEx start does. Build one with the helpers below.
struct ProcessScript {
  enum class Start { kRefused, kNoProcess, kProcess };
  Start start = Start::kProcess;
  // Refused: ShellExecuteEx returns false with this error and hInstApp.
  std::uint32_t error = win::kErrorCancelled;
  std::intptr_t hInstApp = 5;  // SE_ERR_ACCESSDENIED, what a declined elevation gives
  // Process: lifetime and idle point in simulated ms from the start; nullopt is never.
  std::optional<std::uint64_t> runsForMs = 0;
  std::optional<std::uint64_t> idleAfterMs = 0;
  std::uint32_t exitCode = 0;
  // Runs when the process starts (and for NoProcess when the shell succeeds), on the calling
  // thread, without the host's lock: it may call the host, e.g. HoldFile.
  std::function<void(class MemoryHost&)> onStart;

  static ProcessScript Refuse(std::uint32_t error = win::kErrorCancelled,
                              std::intptr_t hInstApp = 5);
  static ProcessScript NoProcess();
  static ProcessScript Runs(std::optional<std::uint64_t> runsForMs,
                            std::optional<std::uint64_t> idleAfterMs = 0,
                            std::uint32_t exitCode = 0);
};

// A process started by ShellExecuteEx.
struct StartedProcess {
  std::uint32_t id = 0;  // 1, 2, ... in start order
  std::optional<Text> verb;
  Text file;  // as the caller passed it
  std::optional<Text> parameters, directory;
  std::int32_t show = 0;
  std::uint64_t startMs = 0;
  std::optional<std::uint64_t> endMs;  // nullopt: runs forever (until EndProcess)
  std::optional<std::uint64_t> idleMs;
  std::uint32_t exitCode = 0;
};

// A task dialog shown: what it was made with and what it was told while it was open.
struct TaskDialogRecord {
  std::uintptr_t window = 0;
  Text title, instruction, content;
  std::uint32_t flags = 0, commonButtons = 0;
  std::vector<std::int32_t> positions;  // TDM_SET_PROGRESS_BAR_POS, in order
  std::vector<Text> contents;           // TDM_SET_ELEMENT_TEXT of the content, in order
  bool open = false;
  std::int32_t button = 0;  // the click that closed it
};

class MemoryHost : public Host {
 public:
  // An empty tree with drive C:, the clock at 0, user locale 0x0409.
  MemoryHost();
  // Ends every process, releases every blocked host thread and joins it.
  ~MemoryHost() override;

  // ---- File tree (paths absolute, '\' or '/', case-insensitive) ----
  // Creates the file (and its parent folders), replacing an existing file's content.
  void AddFile(const Text& path, const std::string& bytes = {},
               std::uint32_t attributes = win::kFileAttributeArchive);
  void AddFile(const Text& path, const std::vector<std::uint8_t>& bytes,
               std::uint32_t attributes = win::kFileAttributeArchive);
  void AddFolder(const Text& path, std::uint32_t attributes = 0);  // with parents
  // A junction to a folder: DIRECTORY | REPARSE_POINT. Paths through it reach the target;
  // enumeration and RemoveDirectory see the link itself.
  void AddFolderLink(const Text& path, const Text& target);
  // Content of a file; throws std::runtime_error when there is none.
  std::string ReadFileBytes(const Text& path) const;
  bool Exists(const Text& path) const;  // file or folder (paths through links resolve)
  bool FileExists(const Text& path) const;
  bool FolderExists(const Text& path) const;
  // As GetFileAttributes reports them; kInvalidFileAttributes when absent.
  std::uint32_t AttributesOf(const Text& path) const;
  FileTimes FileTimesOf(const Text& path) const;  // throws when absent
  std::vector<TreeItem> Tree() const;             // every item, parents first, siblings sorted
  Text TreeText() const;
  // Relative paths and "\x" resolve against this; default C:\.
  void SetCurrentDirectory(const Text& path);
  // CreateFile on CON, NUL, COM1, ... (any folder, any extension): the paths, in order.
  std::vector<Text> DeviceOpens() const;

  // Another program holds the file open with this access and share mode. Throws when the
  // file is missing or the open conflicts.
  std::uint64_t HoldFile(const Text& path, std::uint32_t access = win::kGenericRead,
                         std::uint32_t share = 0);
  void ReleaseHold(std::uint64_t holdId);

  // ---- Settable fields ----
  void SetResource(const Text& name, std::vector<std::uint8_t> bytes);
  void SetResource(const Text& name, const std::string& bytes);
  void RemoveResource(const Text& name);
  void SetResourceUnloadable(const Text& name);  // FindResource finds it, LoadResource fails
  void SetModuleFileName(const Text& path);
  void SetCommandLine(const Text& commandLine);
  void SetUserDefaultLocale(std::uint32_t lcid);
  void SetThreadLocaleReportsZero(bool zero);  // GetThreadLocale answers 0
  void SetPerformanceCounterPresent(bool present);
  void SetTempPath(const Text& path);          // default C:\Temp\ (the folder is not created)
  void SetTempPathFails(bool fails);           // GetTempPath returns 0
  void SetWindowsDirectory(const Text& path);  // default C:\Windows
  void SetSystemDirectory(const Text& path);   // default C:\Windows\system32
  void SetActiveWindow(std::uintptr_t window);
  void SetTimeZoneBias(std::int32_t minutes);     // UTC = local + bias, as TIME_ZONE_INFORMATION
  void SetMessageBoxResult(std::int32_t result);  // default IDOK (1)
  // The limit of a full path for files (MAX_PATH 260, counting the NUL); 0 lifts it.
  void SetMaxPath(std::uint32_t units);
  // The standard error handle: a handle to this file, created (empty) now, which the
  // process holds from its start; without it GetStdHandle gives kNullHandle.
  void SetStdError(const Text& path);
  // USEROBJECTFLAGS.dwFlags of the process's window station; default WSF_VISIBLE.
  void SetWindowStationFlags(std::uint32_t flags);

  // ---- Records ----
  std::vector<MessageBoxCall> MessageBoxes() const;
  std::vector<ShellExecuteCall> ShellExecutes() const;
  std::vector<ShellExecuteExCall> ShellExecuteExes() const;
  std::vector<StartedProcess> Processes() const;
  std::vector<HostCall> Calls() const;
  std::vector<OpenHandle> OpenHandles() const;

  // ---- Faults ----
  // A failed call sets the last error and returns what Windows returns on failure (null or
  // invalid handle, false, 0, WAIT_FAILED; ShellExecute a code <= 32). GetCommandLine,
  // GetTickCount and Sleep cannot fail. A failed CloseHandle leaves the handle open.
  // The n-th call (1-based, counted from the host's creation) of op fails with error.
  void FailCall(HostOp op, std::uint64_t nth, std::uint32_t error);
  // Every call of op whose main argument satisfies the predicate fails with error. The
  // predicate runs under the host's lock: it must not call the host.
  void FailWhen(HostOp op, std::function<bool(const Text& argument)> predicate,
                std::uint32_t error);
  // Every call of op on this path (compared as the tree does) fails with error.
  void FailPath(HostOp op, const Text& path, std::uint32_t error);
  // WriteFile fails with ERROR_DISK_FULL (writing nothing) once the bytes written from now on
  // would pass this total.
  void DiskFullAfter(std::uint64_t bytes);
  void ClearFaults();

  // ---- Processes ----
  // Without a script, ShellExecuteEx of an existing file starts a process that has ended at
  // once; of a missing file (or a folder) it fails with ERROR_FILE_NOT_FOUND, hInstApp 2.
  // A next-script goes before path scripts; of path scripts the last one added wins.
  // Starts of a file equal to path (case-insensitive, as the tree compares) follow script.
  void ScriptProcess(const Text& path, ProcessScript script);
  // The next start, whatever its file, follows script (once; queued in order).
  void ScriptNextProcess(ProcessScript script);
  // Ends a running process now (id from Processes()).
  void EndProcess(std::uint32_t id, std::uint32_t exitCode = 0);

  // ---- Clock (simulated ms) and threads ----
  // GetTickCount and QueryPerformanceCounter (10 MHz) read the clock. Sleep moves it; so do
  // WaitForInputIdle and WaitForSingleObject called on a thread that is not a host thread
  // (the test's own thread drives time): they move it to the point that ends the wait.
  // Waits on host threads (CreateThread) block until another thread's move satisfies them.
  // After every move the mover waits until every other host thread is finished, suspended,
  // or blocked in a wait not yet satisfied: when Sleep(100) returns, a waiter released by
  // that move has already run to its end. A wait of the test's thread that nothing can ever
  // end throws std::logic_error rather than hanging.
  std::uint64_t Now() const;
  // Moves the clock as Sleep does, from the test's side.
  void AdvanceClock(std::uint64_t ms);
  // Runs action (without the lock, on the advancing thread) once the clock reaches ms.
  void At(std::uint64_t ms, std::function<void(MemoryHost&)> action);

  // ---- Windows ----
  // A task dialog runs on its caller's thread: TDN_CREATED, then TDN_TIMER whenever the
  // clock has moved 200 ms on, and TDN_BUTTON_CLICKED for each click (TDM_CLICK_BUTTON or
  // the user's) until the callback lets one close it. FailCall(kTaskDialogIndirect) is a
  // desktop where it cannot be made.
  std::vector<TaskDialogRecord> TaskDialogs() const;
  // The user clicks button on the open task dialog when op is called with an argument that
  // satisfies the predicate (under the lock: it must not call the host). The call goes on
  // once the dialog's thread has taken the click up; with no dialog open it is lost.
  void ClickDialogWhen(HostOp op, std::function<bool(const Text& argument)> predicate,
                       std::int32_t button = win::kIdCancel);
  // A top-level window of another program, for FindWindow.
  std::uintptr_t AddWindow(const Text& className, const Text& title);
  std::vector<std::uintptr_t> ForegroundRequests() const;  // SetForegroundWindow, in order
  std::vector<Text> OpenMutexes() const;                   // names, one per open handle

  // The whole state as text, for failing assertions.
  std::string Dump() const;

  // ---- Host ----
  Handle FindResource(const char16_t* name) override;
  ResourceBytes LoadResource(Handle resource) override;
  void FreeResource(Handle resource) override;
  std::uint32_t GetModuleFileName(std::uint32_t size, Text& path) override;
  Text GetCommandLine() override;
  bool QueryPerformanceCounter(std::int64_t& counter) override;
  std::uint32_t GetTickCount() override;
  bool SetThreadLocale(std::uint32_t locale) override;
  std::uint32_t GetThreadLocale() override;
  bool LCMapString(std::uint32_t locale, std::uint32_t flags, const Text& source,
                   Text& result) override;
  std::uint32_t GetTempFileName(const Text& folder, const Text& prefix, std::uint32_t unique,
                                Text& name) override;
  std::uint32_t GetTempPath(std::uint32_t size, Text& path) override;
  std::uint32_t GetWindowsDirectory(std::uint32_t size, Text& path) override;
  std::uint32_t GetSystemDirectory(std::uint32_t size, Text& path) override;
  Handle CreateFile(const Text& path, std::uint32_t access, std::uint32_t share,
                    std::uint32_t disposition, std::uint32_t flagsAndAttributes) override;
  bool ReadFile(Handle file, void* buffer, std::uint32_t size, std::uint32_t& read) override;
  bool WriteFile(Handle file, const void* buffer, std::uint32_t size,
                 std::uint32_t& written) override;
  bool SetFilePointer(Handle file, std::int64_t distance, std::uint32_t method,
                      std::int64_t& position) override;
  bool SetFileTime(Handle file, const FileTime* creation, const FileTime* access,
                   const FileTime* write) override;
  bool LocalFileTimeToFileTime(const FileTime& local, FileTime& utc) override;
  bool CloseHandle(Handle handle) override;
  bool GetFileIdentity(Handle file, FileIdentity& identity) override;
  bool DeleteFile(const Text& path) override;
  std::uint32_t GetFileAttributes(const Text& path) override;
  bool SetFileAttributes(const Text& path, std::uint32_t attributes) override;
  bool CreateDirectory(const Text& path) override;
  bool RemoveDirectory(const Text& path) override;
  Handle FindFirstFile(const Text& pattern, FindData& data) override;
  bool FindNextFile(Handle find, FindData& data) override;
  bool FindClose(Handle find) override;
  std::uint32_t GetLastError() override;
  void SetLastError(std::uint32_t code) override;
  Text FormatMessage(std::uint32_t code) override;
  std::intptr_t ShellExecute(const char16_t* verb, const char16_t* file, const char16_t* parameters,
                             const char16_t* directory, std::int32_t show) override;
  bool ShellExecuteEx(ShellExecuteInfo& info) override;
  Handle CreateThread(ThreadProc proc, void* parameter, std::uint32_t flags) override;
  std::uint32_t ResumeThread(Handle thread) override;
  std::uint32_t WaitForInputIdle(Handle process, std::uint32_t milliseconds) override;
  std::uint32_t WaitForSingleObject(Handle object, std::uint32_t milliseconds) override;
  void Sleep(std::uint32_t milliseconds) override;
  bool GetExitCodeProcess(Handle process, std::uint32_t& exitCode) override;
  std::uint32_t WideCharToUtf8(std::u16string_view text, char* out, std::uint32_t size) override;
  Handle GetStdHandle(std::uint32_t which) override;
  bool GetWindowStationFlags(std::uint32_t& flags) override;
  std::uintptr_t GetActiveWindow() override;
  std::int32_t MessageBox(std::uintptr_t owner, const Text& text, const Text& caption,
                          std::uint32_t flags) override;
  std::int32_t TaskDialogIndirect(const TaskDialogSpec& spec, TaskDialogCallback callback,
                                  void* context, std::int32_t& button) override;
  std::intptr_t SendMessage(std::uintptr_t window, std::uint32_t message, std::uintptr_t wParam,
                            std::intptr_t lParam) override;
  Handle CreateMutex(const Text& name) override;
  std::uintptr_t FindWindow(const Text& className, const Text& title) override;
  bool SetForegroundWindow(std::uintptr_t window) override;

  struct State;  // memory_state.h

 private:
  std::unique_ptr<State> m_state;
};

// For gtest output and Dump().
std::string Narrow(const Text& text);

}  // namespace sfx
