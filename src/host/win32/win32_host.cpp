// Win32Host: each method is the Windows call plus conversion of strings and handles.
// Text is std::u16string and Windows takes wchar_t (16 bits on Windows), so strings are
// passed by reinterpret_cast; buffers have the sizes the launcher relies on.
#include "host/win32/win32_host.h"

#include <memory>
#include <vector>

#include "host/win32/windows_api.h"

namespace sfx {
namespace {

// LoadLibraryExW with LOAD_LIBRARY_SEARCH_SYSTEM32: the DLL and every DLL it pulls in are
// searched for in System32 alone, never in the program's folder. Windows without that flag
// (Vista, 7 before KB2533623) refuses it with ERROR_INVALID_PARAMETER; there the DLL is
// loaded by its System32 path, and LOAD_WITH_ALTERED_SEARCH_PATH searches that folder
// first for what it pulls in.
HMODULE LoadSystemDll(const wchar_t* name) {
  if (HMODULE module = ::LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
    return module;
  }
  if (::GetLastError() != ERROR_INVALID_PARAMETER) return nullptr;
  wchar_t path[MAX_PATH + 32] = {};
  const UINT n = ::GetSystemDirectoryW(path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return nullptr;  // failed, or the folder did not fit
  wchar_t* end = path + n;
  *end++ = L'\\';
  for (const wchar_t* c = name; *c != 0; ++c) *end++ = *c;
  *end = 0;
  return ::LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

template <typename Function>
void Resolve(HMODULE module, const char* name, Function& function) {
  FARPROC proc = module != nullptr ? ::GetProcAddress(module, name) : nullptr;
  function = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(proc));
}

// The text of a wide buffer up to its first NUL, never beyond size units.
Text BufferText(const std::vector<wchar_t>& buffer, std::size_t size) {
  std::size_t n = 0;
  while (n < size && n < buffer.size() && buffer[n] != 0) ++n;
  return Text(reinterpret_cast<const char16_t*>(buffer.data()), n);
}

const wchar_t* W(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
const wchar_t* W(const Text& text) { return W(text.c_str()); }

template <typename T>
T* As(Handle handle) {
  return reinterpret_cast<T*>(handle);
}
template <typename T>
Handle ToHandle(T* pointer) {
  return reinterpret_cast<Handle>(pointer);
}

// The text of a wide buffer up to its first NUL, never beyond its end.
template <std::size_t N>
Text BufferText(const wchar_t (&buffer)[N]) {
  std::size_t n = 0;
  while (n < N && buffer[n] != 0) ++n;
  return Text(reinterpret_cast<const char16_t*>(buffer), n);
}

FILETIME ToFiletime(const FileTime& time) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(time.ticks);
  ft.dwHighDateTime = static_cast<DWORD>(time.ticks >> 32);
  return ft;
}

void FromFindData(const WIN32_FIND_DATAW& found, FindData& data) {
  data.attributes = found.dwFileAttributes;
  data.name = BufferText(found.cFileName);
  data.reserved0 = found.dwReserved0;
}

// ThreadProc uses the default calling convention and Windows calls a thread's entry as
// WINAPI; on x86 these differ, so the entry goes through this trampoline.
struct ThreadStart {
  ThreadProc proc;
  void* parameter;
};

// The task dialog's callback in Windows' form, handing on to the host's.
struct TaskDialogRelay {
  TaskDialogCallback callback;
  void* context;
};

HRESULT CALLBACK TaskDialogTrampoline(HWND window, UINT notification, WPARAM wParam, LPARAM,
                                      LONG_PTR data) {
  const auto* relay = reinterpret_cast<const TaskDialogRelay*>(data);
  return relay->callback(reinterpret_cast<std::uintptr_t>(window), notification, wParam,
                         relay->context);
}

DWORD WINAPI ThreadTrampoline(LPVOID raw) {
  const ThreadStart start = *static_cast<ThreadStart*>(raw);
  delete static_cast<ThreadStart*>(raw);
  return start.proc(start.parameter);
}

}  // namespace

struct Win32Host::SystemDlls {
  decltype(&::MessageBoxW) messageBox = nullptr;
  decltype(&::GetActiveWindow) getActiveWindow = nullptr;
  decltype(&::WaitForInputIdle) waitForInputIdle = nullptr;
  decltype(&::GetProcessWindowStation) getProcessWindowStation = nullptr;
  decltype(&::GetUserObjectInformationW) getUserObjectInformation = nullptr;
  decltype(&::ShellExecuteW) shellExecute = nullptr;
  decltype(&::ShellExecuteExW) shellExecuteEx = nullptr;
  decltype(&::SendMessageW) sendMessage = nullptr;
  decltype(&::FindWindowW) findWindow = nullptr;
  decltype(&::SetForegroundWindow) setForegroundWindow = nullptr;
  DWORD user32Error = ERROR_PROC_NOT_FOUND, shell32Error = ERROR_PROC_NOT_FOUND;  // when null
};

// The DLLs stay loaded for the life of the process, as imported ones would.
Win32Host::Win32Host() : m_dlls(std::make_unique<SystemDlls>()) {
  HMODULE user32 = LoadSystemDll(L"user32.dll");
  if (user32 == nullptr) m_dlls->user32Error = ::GetLastError();
  Resolve(user32, "MessageBoxW", m_dlls->messageBox);
  Resolve(user32, "GetActiveWindow", m_dlls->getActiveWindow);
  Resolve(user32, "WaitForInputIdle", m_dlls->waitForInputIdle);
  Resolve(user32, "GetProcessWindowStation", m_dlls->getProcessWindowStation);
  Resolve(user32, "GetUserObjectInformationW", m_dlls->getUserObjectInformation);
  Resolve(user32, "SendMessageW", m_dlls->sendMessage);
  Resolve(user32, "FindWindowW", m_dlls->findWindow);
  Resolve(user32, "SetForegroundWindow", m_dlls->setForegroundWindow);
  HMODULE shell32 = LoadSystemDll(L"shell32.dll");
  if (shell32 == nullptr) m_dlls->shell32Error = ::GetLastError();
  Resolve(shell32, "ShellExecuteW", m_dlls->shellExecute);
  Resolve(shell32, "ShellExecuteExW", m_dlls->shellExecuteEx);
}

Win32Host::~Win32Host() = default;

Handle Win32Host::FindResource(const char16_t* name) {
  return ToHandle(::FindResourceW(nullptr, W(name), MAKEINTRESOURCEW(10)));
}

ResourceBytes Win32Host::LoadResource(Handle resource) {
  const auto info = As<HRSRC__>(resource);
  HGLOBAL loaded = ::LoadResource(nullptr, info);
  if (loaded == nullptr) return {};
  const DWORD size = ::SizeofResource(nullptr, info);
  const void* data = ::LockResource(loaded);
  if (data == nullptr) return {};
  return {static_cast<const std::uint8_t*>(data), size};
}

void Win32Host::FreeResource(Handle resource) {
  // LoadResource hands back the same memory handle for a resource every time.
  ::FreeResource(::LoadResource(nullptr, As<HRSRC__>(resource)));
}

std::uint32_t Win32Host::GetModuleFileName(std::uint32_t size, Text& path) {
  // Windows from Vista on cuts the path to size - 1 units and a NUL; XP, and Wine, to size
  // units without one. The extra unit ends the text either way.
  std::vector<wchar_t> buffer(std::size_t{size} + 1, 0);
  const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), size);
  path = BufferText(buffer, size);
  return n;
}

Text Win32Host::GetCommandLine() {
  return Text(reinterpret_cast<const char16_t*>(::GetCommandLineW()));
}

bool Win32Host::QueryPerformanceCounter(std::int64_t& counter) {
  LARGE_INTEGER value;
  if (!::QueryPerformanceCounter(&value)) return false;
  counter = value.QuadPart;
  return true;
}

std::uint32_t Win32Host::GetTickCount() { return ::GetTickCount(); }

bool Win32Host::SetThreadLocale(std::uint32_t locale) { return ::SetThreadLocale(locale); }

std::uint32_t Win32Host::GetThreadLocale() { return ::GetThreadLocale(); }

bool Win32Host::LCMapString(std::uint32_t locale, std::uint32_t flags, const Text& source,
                            Text& result) {
  const int length = static_cast<int>(source.size());
  Text mapped(source.size(), u'\0');
  const int n = ::LCMapStringW(locale, flags, W(source), length,
                               reinterpret_cast<wchar_t*>(mapped.data()), length);
  if (n == 0) return false;
  mapped.resize(static_cast<std::size_t>(n));
  result = std::move(mapped);
  return true;
}

std::uint32_t Win32Host::GetTempFileName(const Text& folder, const Text& prefix,
                                         std::uint32_t unique, Text& name) {
  name.clear();
  // Wine copies a folder of any length into the buffer: a longer one is refused here.
  if (folder.size() > win::kMaxTempFileFolder) {
    ::SetLastError(ERROR_BUFFER_OVERFLOW);
    return 0;
  }
  wchar_t buffer[520] = {};
  const UINT result = ::GetTempFileNameW(W(folder), W(prefix), unique, buffer);
  name = BufferText(buffer);
  return result;
}

std::uint32_t Win32Host::GetTempPath(std::uint32_t size, Text& path) {
  std::vector<wchar_t> buffer(std::size_t{size} + 1, 0);
  const DWORD result = ::GetTempPathW(size, buffer.data());
  // A result of size or more is the size the path needs: the buffer holds nothing then.
  path = result != 0 && result < size ? BufferText(buffer, size) : Text();
  return result;
}

std::uint32_t Win32Host::GetWindowsDirectory(std::uint32_t size, Text& path) {
  std::vector<wchar_t> buffer(std::size_t{size} + 1, 0);
  const UINT result = ::GetWindowsDirectoryW(buffer.data(), size);
  path = result != 0 && result < size ? BufferText(buffer, size) : Text();
  return result;
}

std::uint32_t Win32Host::GetSystemDirectory(std::uint32_t size, Text& path) {
  std::vector<wchar_t> buffer(std::size_t{size} + 1, 0);
  const UINT result = ::GetSystemDirectoryW(buffer.data(), size);
  path = result != 0 && result < size ? BufferText(buffer, size) : Text();
  return result;
}

Handle Win32Host::CreateFile(const Text& path, std::uint32_t access, std::uint32_t share,
                             std::uint32_t disposition, std::uint32_t flagsAndAttributes) {
  return ToHandle(
      ::CreateFileW(W(path), access, share, nullptr, disposition, flagsAndAttributes, nullptr));
}

bool Win32Host::ReadFile(Handle file, void* buffer, std::uint32_t size, std::uint32_t& read) {
  DWORD n = 0;
  const BOOL ok = ::ReadFile(As<void>(file), buffer, size, &n, nullptr);
  read = n;
  return ok;
}

bool Win32Host::WriteFile(Handle file, const void* buffer, std::uint32_t size,
                          std::uint32_t& written) {
  DWORD n = 0;
  const BOOL ok = ::WriteFile(As<void>(file), buffer, size, &n, nullptr);
  written = n;
  return ok;
}

bool Win32Host::SetFilePointer(Handle file, std::int64_t distance, std::uint32_t method,
                               std::int64_t& position) {
  LARGE_INTEGER move;
  move.QuadPart = distance;
  LARGE_INTEGER now;
  if (!::SetFilePointerEx(As<void>(file), move, &now, method)) return false;
  position = now.QuadPart;
  return true;
}

bool Win32Host::SetFileTime(Handle file, const FileTime* creation, const FileTime* access,
                            const FileTime* write) {
  FILETIME c{}, a{}, w{};
  if (creation) c = ToFiletime(*creation);
  if (access) a = ToFiletime(*access);
  if (write) w = ToFiletime(*write);
  return ::SetFileTime(As<void>(file), creation ? &c : nullptr, access ? &a : nullptr,
                       write ? &w : nullptr);
}

bool Win32Host::LocalFileTimeToFileTime(const FileTime& local, FileTime& utc) {
  const FILETIME in = ToFiletime(local);
  FILETIME out;
  if (!::LocalFileTimeToFileTime(&in, &out)) return false;
  utc.ticks = (std::uint64_t{out.dwHighDateTime} << 32) | out.dwLowDateTime;
  return true;
}

bool Win32Host::CloseHandle(Handle handle) { return ::CloseHandle(As<void>(handle)); }

bool Win32Host::GetFileIdentity(Handle file, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(As<void>(file), &info)) return false;
  identity.volumeSerial = info.dwVolumeSerialNumber;
  identity.fileIndex = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

bool Win32Host::DeleteFile(const Text& path) { return ::DeleteFileW(W(path)); }

std::uint32_t Win32Host::GetFileAttributes(const Text& path) {
  return ::GetFileAttributesW(W(path));
}

bool Win32Host::SetFileAttributes(const Text& path, std::uint32_t attributes) {
  return ::SetFileAttributesW(W(path), attributes);
}

bool Win32Host::CreateDirectory(const Text& path) { return ::CreateDirectoryW(W(path), nullptr); }

bool Win32Host::RemoveDirectory(const Text& path) { return ::RemoveDirectoryW(W(path)); }

Handle Win32Host::FindFirstFile(const Text& pattern, FindData& data) {
  WIN32_FIND_DATAW found;
  HANDLE find = ::FindFirstFileW(W(pattern), &found);
  if (find != INVALID_HANDLE_VALUE) FromFindData(found, data);
  return ToHandle(find);
}

bool Win32Host::FindNextFile(Handle find, FindData& data) {
  WIN32_FIND_DATAW found;
  if (!::FindNextFileW(As<void>(find), &found)) return false;
  FromFindData(found, data);
  return true;
}

bool Win32Host::FindClose(Handle find) { return ::FindClose(As<void>(find)); }

std::uint32_t Win32Host::GetLastError() { return ::GetLastError(); }

void Win32Host::SetLastError(std::uint32_t code) { ::SetLastError(code); }

Text Win32Host::FormatMessage(std::uint32_t code) {
  // 0x3300: the system allocates the buffer, from the system's message table, with
  // inserts left as they stand (and no argument array to read).
  constexpr DWORD kFlags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                           FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY;
  static_assert(kFlags == 0x3300);
  wchar_t* buffer = nullptr;
  const DWORD n =
      ::FormatMessageW(kFlags, nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  Text text;
  if (buffer != nullptr) {
    text.assign(reinterpret_cast<const char16_t*>(buffer), n);
    ::LocalFree(buffer);
  }
  return text;
}

std::intptr_t Win32Host::ShellExecute(const char16_t* verb, const char16_t* file,
                                      const char16_t* parameters, const char16_t* directory,
                                      std::int32_t show) {
  if (m_dlls->shellExecute == nullptr) {
    ::SetLastError(m_dlls->shell32Error);
    return SE_ERR_DLLNOTFOUND;
  }
  return reinterpret_cast<std::intptr_t>(
      m_dlls->shellExecute(nullptr, W(verb), W(file), W(parameters), W(directory), show));
}

// The launcher fills its record with this size, found by hand for both pointer widths.
static_assert(sizeof(SHELLEXECUTEINFOW) == win::kShellExecuteInfoSize,
              "win::kShellExecuteInfoSize is not this target's SHELLEXECUTEINFOW");

bool Win32Host::ShellExecuteEx(ShellExecuteInfo& info) {
  SHELLEXECUTEINFOW real{};
  real.cbSize = sizeof(real);
  real.fMask = info.fMask;
  real.hwnd = reinterpret_cast<HWND>(info.hwnd);
  real.lpVerb = W(info.lpVerb);
  real.lpFile = W(info.lpFile);
  real.lpParameters = W(info.lpParameters);
  real.lpDirectory = W(info.lpDirectory);
  real.nShow = info.nShow;
  if (m_dlls->shellExecuteEx == nullptr) {
    ::SetLastError(m_dlls->shell32Error);
    return false;
  }
  const BOOL ok = m_dlls->shellExecuteEx(&real);
  info.hInstApp = reinterpret_cast<std::intptr_t>(real.hInstApp);
  info.hProcess = ToHandle(real.hProcess);
  return ok;
}

Handle Win32Host::CreateThread(ThreadProc proc, void* parameter, std::uint32_t flags) {
  auto start = std::make_unique<ThreadStart>(ThreadStart{proc, parameter});
  HANDLE thread = ::CreateThread(nullptr, 0, ThreadTrampoline, start.get(), flags, nullptr);
  if (thread != nullptr) start.release();  // the new thread frees it
  return ToHandle(thread);
}

std::uint32_t Win32Host::ResumeThread(Handle thread) { return ::ResumeThread(As<void>(thread)); }

std::uint32_t Win32Host::WaitForInputIdle(Handle process, std::uint32_t milliseconds) {
  if (m_dlls->waitForInputIdle == nullptr) {
    ::SetLastError(m_dlls->user32Error);
    return WAIT_FAILED;
  }
  return m_dlls->waitForInputIdle(As<void>(process), milliseconds);
}

std::uint32_t Win32Host::WaitForSingleObject(Handle object, std::uint32_t milliseconds) {
  return ::WaitForSingleObject(As<void>(object), milliseconds);
}

void Win32Host::Sleep(std::uint32_t milliseconds) { ::Sleep(milliseconds); }

bool Win32Host::GetExitCodeProcess(Handle process, std::uint32_t& exitCode) {
  DWORD code = 0;
  const BOOL ok = ::GetExitCodeProcess(As<void>(process), &code);
  exitCode = code;
  return ok;
}

std::uint32_t Win32Host::WideCharToUtf8(std::u16string_view text, char* out, std::uint32_t size) {
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, reinterpret_cast<const wchar_t*>(text.data()),
                                      static_cast<int>(text.size()), out, static_cast<int>(size),
                                      nullptr, nullptr);
  return n > 0 ? static_cast<std::uint32_t>(n) : 0;
}

Handle Win32Host::GetStdHandle(std::uint32_t which) { return ToHandle(::GetStdHandle(which)); }

bool Win32Host::GetWindowStationFlags(std::uint32_t& flags) {
  if (m_dlls->getProcessWindowStation == nullptr || m_dlls->getUserObjectInformation == nullptr) {
    ::SetLastError(m_dlls->user32Error);
    return false;
  }
  HWINSTA station = m_dlls->getProcessWindowStation();
  USEROBJECTFLAGS info{};
  DWORD needed = 0;
  if (station == nullptr ||
      !m_dlls->getUserObjectInformation(station, UOI_FLAGS, &info, sizeof info, &needed))
    return false;
  flags = info.dwFlags;
  return true;
}

std::uintptr_t Win32Host::GetActiveWindow() {
  if (m_dlls->getActiveWindow == nullptr) return 0;
  return reinterpret_cast<std::uintptr_t>(m_dlls->getActiveWindow());
}

std::int32_t Win32Host::MessageBox(std::uintptr_t owner, const Text& text, const Text& caption,
                                   std::uint32_t flags) {
  if (m_dlls->messageBox == nullptr) {
    ::SetLastError(m_dlls->user32Error);
    return 0;
  }
  return m_dlls->messageBox(reinterpret_cast<HWND>(owner), W(text), W(caption), flags);
}

std::int32_t Win32Host::TaskDialogIndirect(const TaskDialogSpec& spec, TaskDialogCallback callback,
                                           void* context, std::int32_t& button) {
  button = 0;
  // Through the manifest's dependency the name resolves to version 6 in the side-by-side
  // store; LoadSystemDll keeps any other copy out.
  decltype(&::TaskDialogIndirect) taskDialog = nullptr;
  Resolve(LoadSystemDll(L"comctl32.dll"), "TaskDialogIndirect", taskDialog);
  if (taskDialog == nullptr) return static_cast<std::int32_t>(0x80070000u | ERROR_PROC_NOT_FOUND);
  TaskDialogRelay relay{callback, context};
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof(config);
  config.dwFlags = spec.flags;
  config.dwCommonButtons = spec.commonButtons;
  config.pszWindowTitle = W(spec.windowTitle);
  config.pszMainInstruction = W(spec.mainInstruction);
  config.pszContent = W(spec.content);
  config.pfCallback = TaskDialogTrampoline;
  config.lpCallbackData = reinterpret_cast<LONG_PTR>(&relay);
  int pressed = 0;
  const HRESULT result = taskDialog(&config, &pressed, nullptr, nullptr);
  button = pressed;
  return result;
}

std::intptr_t Win32Host::SendMessage(std::uintptr_t window, std::uint32_t message,
                                     std::uintptr_t wParam, std::intptr_t lParam) {
  if (m_dlls->sendMessage == nullptr) return 0;
  return m_dlls->sendMessage(reinterpret_cast<HWND>(window), message, wParam, lParam);
}

Handle Win32Host::CreateMutex(const Text& name) {
  return ToHandle(::CreateMutexW(nullptr, FALSE, W(name)));
}

std::uintptr_t Win32Host::FindWindow(const Text& className, const Text& title) {
  if (m_dlls->findWindow == nullptr) return 0;
  return reinterpret_cast<std::uintptr_t>(m_dlls->findWindow(W(className), W(title)));
}

bool Win32Host::SetForegroundWindow(std::uintptr_t window) {
  if (m_dlls->setForegroundWindow == nullptr) return false;
  return m_dlls->setForegroundWindow(reinterpret_cast<HWND>(window));
}

}  // namespace sfx
