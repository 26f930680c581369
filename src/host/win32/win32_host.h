// The real host: every operation of Host forwarded to the Windows call of the same name.
// Kept thin on purpose; behaviour lives above the host, where the in-memory host tests it.
// The program imports only KERNEL32: USER32 and SHELL32, which pull in further DLLs as they
// load, are loaded here from System32 alone, once, and their functions resolved then;
// COMCTL32 for the progress window the same way, on the first task dialog only.
#pragma once

#include <memory>

#include "host/host.h"

namespace sfx {

class Win32Host final : public Host {
 public:
  Win32Host();
  ~Win32Host() override;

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

 private:
  struct SystemDlls;  // USER32 and SHELL32 functions, null where they could not be had
  std::unique_ptr<SystemDlls> m_dlls;
};

}  // namespace sfx
