// The one interface through which the launcher reaches Windows. Each method is one Windows
// operation the launcher uses, typed in C++: strings in, result out, the error code left for
// GetLastError as Windows does. Win32Host forwards to the real calls; MemoryHost simulates
// them for tests. Nothing in this header includes a Windows header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "format/text.h"

namespace sfx {

// Opaque handles. kNullHandle is NULL; kInvalidHandle is INVALID_HANDLE_VALUE.
using Handle = std::uintptr_t;
inline constexpr Handle kNullHandle = 0;
inline constexpr Handle kInvalidHandle = ~Handle{0};

// Constants with their Windows values, named once.
namespace win {
inline constexpr std::uint32_t kGenericRead = 0x80000000u;
inline constexpr std::uint32_t kGenericWrite = 0x40000000u;
inline constexpr std::uint32_t kFileShareRead = 0x1;
inline constexpr std::uint32_t kFileShareWrite = 0x2;
inline constexpr std::uint32_t kFileShareDelete = 0x4;
inline constexpr std::uint32_t kCreateNew = 1;
inline constexpr std::uint32_t kCreateAlways = 2;
inline constexpr std::uint32_t kOpenExisting = 3;
inline constexpr std::uint32_t kFileAttributeReadOnly = 0x1;
inline constexpr std::uint32_t kFileAttributeHidden = 0x2;
inline constexpr std::uint32_t kFileAttributeSystem = 0x4;
inline constexpr std::uint32_t kFileAttributeDirectory = 0x10;
inline constexpr std::uint32_t kFileAttributeArchive = 0x20;
inline constexpr std::uint32_t kFileAttributeNormal = 0x80;
inline constexpr std::uint32_t kFileAttributeTemporary = 0x100;
inline constexpr std::uint32_t kFileAttributeReparsePoint = 0x400;
inline constexpr std::uint32_t kFileFlagDeleteOnClose = 0x04000000u;
inline constexpr std::uint32_t kFileFlagBackupSemantics = 0x02000000u;
inline constexpr std::uint32_t kFileFlagOpenReparsePoint = 0x00200000u;
inline constexpr std::uint32_t kInvalidFileAttributes = 0xFFFFFFFFu;
inline constexpr std::uint32_t kFileWriteAttributes = 0x100;
inline constexpr std::uint32_t kFileBegin = 0;
inline constexpr std::uint32_t kFileCurrent = 1;
inline constexpr std::uint32_t kFileEnd = 2;

inline constexpr std::uint32_t kErrorSuccess = 0;
inline constexpr std::uint32_t kErrorInvalidFunction = 1;
inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorPathNotFound = 3;
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorInvalidHandle = 6;
inline constexpr std::uint32_t kErrorNotEnoughMemory = 8;
inline constexpr std::uint32_t kErrorWriteProtect = 19;
inline constexpr std::uint32_t kErrorSharingViolation = 32;
inline constexpr std::uint32_t kErrorHandleEof = 38;
inline constexpr std::uint32_t kErrorFileExists = 80;
inline constexpr std::uint32_t kErrorInvalidParameter = 87;
inline constexpr std::uint32_t kErrorDiskFull = 112;
inline constexpr std::uint32_t kErrorInvalidName = 123;
inline constexpr std::uint32_t kErrorBufferOverflow = 111;
inline constexpr std::uint32_t kErrorInsufficientBuffer = 122;
inline constexpr std::uint32_t kErrorDirNotEmpty = 145;
inline constexpr std::uint32_t kErrorAlreadyExists = 183;
inline constexpr std::uint32_t kErrorFilenameExcedRange = 206;
inline constexpr std::uint32_t kErrorNoMoreFiles = 18;
inline constexpr std::uint32_t kErrorResourceDataNotFound = 1812;
inline constexpr std::uint32_t kErrorResourceNameNotFound = 1814;
inline constexpr std::uint32_t kErrorCancelled = 1223;
inline constexpr std::uint32_t kErrorNoAssociation = 1155;
inline constexpr std::uint32_t kErrorInvalidWindowHandle = 1400;

// MAX_PATH less the 14 units GetTempFileNameW appends ('\', prefix, number, ".tmp", NUL).
inline constexpr std::uint32_t kMaxTempFileFolder = 260 - 14;

inline constexpr std::uint32_t kLocaleUserDefault = 0x0400;
inline constexpr std::uint32_t kLcmapLowercase = 0x00000100;
inline constexpr std::uint32_t kLcmapLinguisticCasing = 0x01000000;

inline constexpr std::uint32_t kMbOk = 0x0;
inline constexpr std::uint32_t kMbIconError = 0x10;
inline constexpr std::uint32_t kMbIconWarning = 0x30;
inline constexpr std::int32_t kSwShow = 5;
// sizeof(SHELLEXECUTEINFOW), the record's cbSize: 60 bytes with 32-bit pointers, 112 with
// 64-bit ones (the pointer-sized members with their alignment padding). Win32Host checks it
// against the Windows headers at compile time.
inline constexpr std::uint32_t kShellExecuteInfoSize = sizeof(void*) == 8 ? 112 : 60;
inline constexpr std::uint32_t kSeeMaskNoCloseProcess = 0x40;
inline constexpr std::uint32_t kSeeMaskFlagNoUi = 0x400;
inline constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;
inline constexpr std::uint32_t kWaitObject0 = 0;
inline constexpr std::uint32_t kWaitTimeout = 258;
inline constexpr std::uint32_t kWaitFailed = 0xFFFFFFFFu;
inline constexpr std::uint32_t kCreateSuspended = 0x4;
inline constexpr std::uint32_t kStdErrorHandle = 0xFFFFFFF4u;  // STD_ERROR_HANDLE, (DWORD)-12
inline constexpr std::uint32_t kWsfVisible = 0x1;              // USEROBJECTFLAGS.dwFlags
inline constexpr std::uint32_t kErrorHandleDiskFull = 39;

// The task dialog of the progress window: flags, its Cancel button, notifications, messages.
inline constexpr std::uint32_t kTdfAllowDialogCancellation = 0x8;
inline constexpr std::uint32_t kTdfShowProgressBar = 0x200;
inline constexpr std::uint32_t kTdfCallbackTimer = 0x800;
inline constexpr std::uint32_t kTdcbfCancelButton = 0x8;
inline constexpr std::int32_t kIdCancel = 2;
inline constexpr std::uint32_t kTdnCreated = 0;
inline constexpr std::uint32_t kTdnButtonClicked = 2;
inline constexpr std::uint32_t kTdnTimer = 4;
inline constexpr std::uint32_t kTdmClickButton = 0x400 + 102;
inline constexpr std::uint32_t kTdmSetProgressBarPos = 0x400 + 106;
inline constexpr std::uint32_t kTdmSetElementText = 0x400 + 108;
inline constexpr std::uintptr_t kTdeContent = 0;
inline constexpr std::int32_t kSOk = 0;
inline constexpr std::int32_t kSFalse = 1;
}  // namespace win

// A FILETIME: 100-ns intervals since 1601-01-01.
struct FileTime {
  std::uint64_t ticks = 0;
};

// What FindFirstFileW/FindNextFileW report of one item.
struct FindData {
  std::uint32_t attributes = 0;
  Text name;
  std::uint32_t reserved0 = 0;  // reparse tag when attributes has the reparse-point bit
};

// The bytes of a loaded resource, read-only, valid until FreeResource.
struct ResourceBytes {
  const std::uint8_t* data = nullptr;
  std::uint64_t size = 0;
};

// SHELLEXECUTEINFOW with the members the launcher sets and reads. Texts are null when absent.
struct ShellExecuteInfo {
  std::uint32_t cbSize = 0;
  std::uint32_t fMask = 0;
  std::uintptr_t hwnd = 0;
  const char16_t* lpVerb = nullptr;
  const char16_t* lpFile = nullptr;
  const char16_t* lpParameters = nullptr;
  const char16_t* lpDirectory = nullptr;
  std::int32_t nShow = 0;
  std::intptr_t hInstApp = 0;     // set by the shell
  Handle hProcess = kNullHandle;  // set by the shell with kSeeMaskNoCloseProcess
};

// What GetFileInformationByHandle says of which file a handle holds: one file, however its
// path is spelt (letter case, short names, another drive mapped to the same folder).
struct FileIdentity {
  std::uint32_t volumeSerial = 0;
  std::uint64_t fileIndex = 0;  // nFileIndexHigh, nFileIndexLow
};

using ThreadProc = std::uint32_t (*)(void* parameter);

// TASKDIALOGCONFIG with the members the progress window sets; texts are null when absent.
struct TaskDialogSpec {
  const char16_t* windowTitle = nullptr;
  const char16_t* mainInstruction = nullptr;
  const char16_t* content = nullptr;
  std::uint32_t flags = 0;
  std::uint32_t commonButtons = 0;
};

// The dialog's callback (PFTASKDIALOGCALLBACK without lParam, which the window never reads),
// run on the dialog's thread. It returns an HRESULT: S_FALSE keeps the dialog open on a click.
using TaskDialogCallback = std::int32_t (*)(std::uintptr_t window, std::uint32_t notification,
                                            std::uintptr_t wParam, void* context);

class Host {
 public:
  Host() = default;
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  virtual ~Host() = default;

  // Resources of the running module, RT_RCDATA by name. FindResource gives 0 when absent.
  virtual Handle FindResource(const char16_t* name) = 0;
  // LoadResource + SizeofResource + LockResource: data null when the bytes cannot be had.
  virtual ResourceBytes LoadResource(Handle resource) = 0;
  virtual void FreeResource(Handle resource) = 0;

  // GetModuleFileNameW(NULL, buffer, size): the length of the path when it fits (at most
  // size - 1); size when it does not, with ERROR_INSUFFICIENT_BUFFER and the path cut to
  // what the buffer held; 0 on failure. path gets the buffer's text up to its first NUL,
  // never more than size units. GetCommandLineW.
  virtual std::uint32_t GetModuleFileName(std::uint32_t size, Text& path) = 0;
  virtual Text GetCommandLine() = 0;

  // The seed: QueryPerformanceCounter (false where there is none), else GetTickCount.
  virtual bool QueryPerformanceCounter(std::int64_t& counter) = 0;
  virtual std::uint32_t GetTickCount() = 0;

  virtual bool SetThreadLocale(std::uint32_t locale) = 0;
  virtual std::uint32_t GetThreadLocale() = 0;
  // LCMapStringW: false (0) on failure with the error left for GetLastError.
  virtual bool LCMapString(std::uint32_t locale, std::uint32_t flags, const Text& source,
                           Text& result) = 0;

  // GetTempFileNameW(folder, prefix, unique, buffer of 520 units): the buffer's text up to
  // its first NUL goes to name (left empty when the call wrote nothing). Returns the result.
  // A folder longer than kMaxTempFileFolder units fails with ERROR_BUFFER_OVERFLOW and
  // touches nothing: Windows takes no longer one, and a longer one would not fit a buffer
  // of MAX_PATH units.
  virtual std::uint32_t GetTempFileName(const Text& folder, const Text& prefix,
                                        std::uint32_t unique, Text& name) = 0;
  // GetTempPathW(size, buffer); GetWindowsDirectoryW(buffer, size); GetSystemDirectoryW(buffer,
  // size). The length of the path when it fits (at most size - 1); when it does not, the size
  // a buffer would need, NUL included, with path empty; 0 on failure.
  virtual std::uint32_t GetTempPath(std::uint32_t size, Text& path) = 0;
  virtual std::uint32_t GetWindowsDirectory(std::uint32_t size, Text& path) = 0;
  virtual std::uint32_t GetSystemDirectory(std::uint32_t size, Text& path) = 0;

  // Files. CreateFile gives kInvalidHandle on failure.
  virtual Handle CreateFile(const Text& path, std::uint32_t access, std::uint32_t share,
                            std::uint32_t disposition, std::uint32_t flagsAndAttributes) = 0;
  virtual bool ReadFile(Handle file, void* buffer, std::uint32_t size, std::uint32_t& read) = 0;
  virtual bool WriteFile(Handle file, const void* buffer, std::uint32_t size,
                         std::uint32_t& written) = 0;
  // SetFilePointerEx: moves and reports the new position.
  virtual bool SetFilePointer(Handle file, std::int64_t distance, std::uint32_t method,
                              std::int64_t& position) = 0;
  // SetFileTime on an open handle; a null pointer leaves that time as it is.
  virtual bool SetFileTime(Handle file, const FileTime* creation, const FileTime* access,
                           const FileTime* write) = 0;
  // LocalFileTimeToFileTime: local time to UTC by the host's time zone.
  virtual bool LocalFileTimeToFileTime(const FileTime& local, FileTime& utc) = 0;
  virtual bool CloseHandle(Handle handle) = 0;
  // GetFileInformationByHandle: the file's identity (its volume's serial number and its file
  // index); false on failure.
  virtual bool GetFileIdentity(Handle file, FileIdentity& identity) = 0;
  virtual bool DeleteFile(const Text& path) = 0;
  virtual std::uint32_t GetFileAttributes(const Text& path) = 0;
  virtual bool SetFileAttributes(const Text& path, std::uint32_t attributes) = 0;
  virtual bool CreateDirectory(const Text& path) = 0;
  virtual bool RemoveDirectory(const Text& path) = 0;
  // FindFirstFileW gives kInvalidHandle when nothing matches or the folder is missing.
  virtual Handle FindFirstFile(const Text& pattern, FindData& data) = 0;
  virtual bool FindNextFile(Handle find, FindData& data) = 0;
  virtual bool FindClose(Handle find) = 0;

  virtual std::uint32_t GetLastError() = 0;
  virtual void SetLastError(std::uint32_t code) = 0;
  // FormatMessageW(0x3300, code, language 0): the system's text, as the host gives it.
  virtual Text FormatMessage(std::uint32_t code) = 0;

  // ShellExecuteW(NULL, verb, file, parameters, directory, show); null texts for none.
  virtual std::intptr_t ShellExecute(const char16_t* verb, const char16_t* file,
                                     const char16_t* parameters, const char16_t* directory,
                                     std::int32_t show) = 0;
  virtual bool ShellExecuteEx(ShellExecuteInfo& info) = 0;

  // CreateThread with the given flags (kCreateSuspended), ResumeThread.
  virtual Handle CreateThread(ThreadProc proc, void* parameter, std::uint32_t flags) = 0;
  virtual std::uint32_t ResumeThread(Handle thread) = 0;
  virtual std::uint32_t WaitForInputIdle(Handle process, std::uint32_t milliseconds) = 0;
  virtual std::uint32_t WaitForSingleObject(Handle object, std::uint32_t milliseconds) = 0;
  virtual void Sleep(std::uint32_t milliseconds) = 0;
  // GetExitCodeProcess: false on failure.
  virtual bool GetExitCodeProcess(Handle process, std::uint32_t& exitCode) = 0;

  // WideCharToMultiByte(CP_UTF8, 0, text, its length, out, size, NULL, NULL): the bytes
  // written, 0 on failure (a lone surrogate becomes U+FFFD).
  virtual std::uint32_t WideCharToUtf8(std::u16string_view text, char* out, std::uint32_t size) = 0;
  // GetStdHandle: kNullHandle where the process has none, kInvalidHandle on failure.
  virtual Handle GetStdHandle(std::uint32_t which) = 0;
  // GetUserObjectInformationW(GetProcessWindowStation(), UOI_FLAGS): USEROBJECTFLAGS.dwFlags
  // of the process's window station; false when either call fails. One method for the two
  // calls, which the launcher only ever makes together.
  virtual bool GetWindowStationFlags(std::uint32_t& flags) = 0;

  virtual std::uintptr_t GetActiveWindow() = 0;
  virtual std::int32_t MessageBox(std::uintptr_t owner, const Text& text, const Text& caption,
                                  std::uint32_t flags) = 0;

  // TaskDialogIndirect (comctl32 version 6, loaded on the first call): modal on the calling
  // thread until a click the callback lets through; button gets its id. An HRESULT, 0 on
  // success; a failure (no desktop, no such control) shows nothing. Wine without a display
  // answers 0 with button -1: the dialog could not be made.
  virtual std::int32_t TaskDialogIndirect(const TaskDialogSpec& spec, TaskDialogCallback callback,
                                          void* context, std::int32_t& button) = 0;
  // SendMessageW; for kTdmSetElementText lParam is a const char16_t*.
  virtual std::intptr_t SendMessage(std::uintptr_t window, std::uint32_t message,
                                    std::uintptr_t wParam, std::intptr_t lParam) = 0;
  // CreateMutexW(NULL, FALSE, name): a handle, with ERROR_ALREADY_EXISTS left for
  // GetLastError when another holder made it first; null on failure.
  virtual Handle CreateMutex(const Text& name) = 0;
  // FindWindowW(className, title): a top-level window, 0 when there is none.
  virtual std::uintptr_t FindWindow(const Text& className, const Text& title) = 0;
  virtual bool SetForegroundWindow(std::uintptr_t window) = 0;
};

}  // namespace sfx
