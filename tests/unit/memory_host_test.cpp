// MemoryHost's own test features that other suites rely on: paths and links, holds, fault
// rules, handle tracking, scripted processes and the quiescent clock with host threads.
// (What it shares with Windows is checked by tests/contract against Wine.)
#include "host/memory/memory_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>

namespace sfx {
namespace {

using namespace win;

constexpr std::uint32_t kReadWrite = kGenericRead | kGenericWrite;

class MemoryHostTest : public ::testing::Test {
 protected:
  Handle Create(const Text& path, std::uint32_t disposition = kCreateAlways) {
    return host.CreateFile(path, kReadWrite, 0, disposition, kFileAttributeNormal);
  }
  MemoryHost host;
};

// ---- Paths ----

struct PathRow {
  const char* what;
  Text path;            // opened with OPEN_EXISTING
  std::uint32_t error;  // 0: opens C:\dir\file.txt
};

void PrintTo(const PathRow& row, std::ostream* os) { *os << row.what; }

class MemoryHostPaths : public MemoryHostTest, public ::testing::WithParamInterface<PathRow> {};

TEST_P(MemoryHostPaths, NormalisesAsWin32) {
  host.AddFile(u"C:\\Dir\\File.txt", "x");
  const Handle h = host.CreateFile(GetParam().path, kGenericRead, kFileShareRead, kOpenExisting,
                                   kFileAttributeNormal);
  if (GetParam().error == 0) {
    EXPECT_NE(h, kInvalidHandle) << host.GetLastError() << '\n' << host.Dump();
    host.CloseHandle(h);
  } else {
    EXPECT_EQ(h, kInvalidHandle);
    EXPECT_EQ(host.GetLastError(), GetParam().error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MemoryHostPaths,
    ::testing::Values(PathRow{"plain", u"C:\\dir\\file.txt", 0},
                      PathRow{"forward slashes, other case", u"c:/DIR/FILE.TXT", 0},
                      PathRow{"dot and dot-dot", u"C:\\x\\..\\dir\\.\\file.txt", 0},
                      PathRow{"doubled separators", u"C:\\\\dir\\\\file.txt", 0},
                      PathRow{"trailing dots and blanks", u"C:\\dir\\file.txt. .", 0},
                      PathRow{"one trailing dot of a folder", u"C:\\dir.\\file.txt", 0},
                      PathRow{"dot-dot above the root", u"C:\\..\\..\\dir\\file.txt", 0},
                      PathRow{"colon after the drive", u"C:\\dir\\file.txt:stream", 123},
                      PathRow{"wildcard", u"C:\\dir\\file*.txt", 123},
                      PathRow{"control character", u"C:\\dir\\fi\x1fle.txt", 123},
                      PathRow{"missing drive", u"Q:\\dir\\file.txt", 3},
                      PathRow{"missing folder", u"C:\\nodir\\file.txt", 3},
                      PathRow{"file as folder", u"C:\\dir\\file.txt\\x", 3},
                      PathRow{"missing file", u"C:\\dir\\other.txt", 2}));

TEST_F(MemoryHostTest, DeviceNamesAreRecordedNotCreated) {
  host.AddFolder(u"C:\\out");
  for (const Text path :
       {u"C:\\out\\NUL", u"C:\\out\\con.txt", u"C:\\out\\Com1", u"C:\\out\\lpt\u00B2.log"}) {
    const Handle h = Create(path);
    ASSERT_NE(h, kInvalidHandle) << Narrow(path);
    std::uint32_t written = 0;
    EXPECT_TRUE(host.WriteFile(h, "abc", 3, written));
    host.CloseHandle(h);
  }
  EXPECT_EQ(host.DeviceOpens(), (std::vector<Text>{u"C:\\out\\NUL", u"C:\\out\\con.txt",
                                                   u"C:\\out\\Com1", u"C:\\out\\lpt\u00B2.log"}));
  EXPECT_EQ(host.Tree().size(), 1u) << host.Dump();  // the folder alone
}

TEST_F(MemoryHostTest, LongPathsFailAsWithoutLongPathSupport) {
  const Text folder = u"C:\\" + Text(245, u'a');  // beyond MAX_PATH - 14
  host.AddFolder(folder);
  EXPECT_EQ(Create(folder + u"\\" + Text(30, u'b')), kInvalidHandle);
  EXPECT_EQ(host.GetLastError(), kErrorPathNotFound);
  EXPECT_FALSE(host.CreateDirectory(folder + u"\\bbbbbbbbb"));
  EXPECT_EQ(host.GetLastError(), kErrorFilenameExcedRange);
  Text name;
  EXPECT_EQ(host.GetTempFileName(folder + u"\\", u"$", 0, name), 0u);
  EXPECT_EQ(name, u"");
  host.SetMaxPath(0);
  const Handle h = Create(folder + u"\\" + Text(30, u'b'));
  EXPECT_NE(h, kInvalidHandle);
  host.CloseHandle(h);
}

TEST_F(MemoryHostTest, FolderLinksAreListedAsLinksAndResolvedInPaths) {
  host.AddFile(u"D:\\target\\inner.txt", "in");
  host.AddFolderLink(u"C:\\base\\link", u"D:\\target");
  FindData data;
  const Handle find = host.FindFirstFile(u"C:\\base\\link", data);
  ASSERT_NE(find, kInvalidHandle);
  EXPECT_EQ(data.attributes, kFileAttributeDirectory | kFileAttributeReparsePoint);
  EXPECT_EQ(data.reserved0, 0xA0000003u);
  host.FindClose(find);
  EXPECT_EQ(host.ReadFileBytes(u"C:\\base\\link\\inner.txt"), "in");
  const Handle inside = host.FindFirstFile(u"C:\\base\\link\\*.txt", data);
  ASSERT_NE(inside, kInvalidHandle);
  EXPECT_EQ(data.name, u"inner.txt");
  host.FindClose(inside);
  EXPECT_TRUE(host.RemoveDirectory(u"C:\\base\\link"));  // the link only
  EXPECT_FALSE(host.Exists(u"C:\\base\\link"));
  EXPECT_EQ(host.ReadFileBytes(u"D:\\target\\inner.txt"), "in");
}

TEST_F(MemoryHostTest, EnumerationIsSortedWithoutCaseAndHasNoDotsAtARoot) {
  host.AddFile(u"C:\\d\\b.txt");
  host.AddFile(u"C:\\d\\C.txt");
  host.AddFile(u"C:\\d\\a.txt");
  std::vector<Text> names;
  FindData data;
  Handle find = host.FindFirstFile(u"C:\\d\\*", data);
  ASSERT_NE(find, kInvalidHandle);
  do names.push_back(data.name);
  while (host.FindNextFile(find, data));
  host.FindClose(find);
  EXPECT_EQ(names, (std::vector<Text>{u".", u"..", u"a.txt", u"b.txt", u"C.txt"}));
  find = host.FindFirstFile(u"C:\\*", data);
  ASSERT_NE(find, kInvalidHandle);
  EXPECT_EQ(data.name, u"d");
  EXPECT_FALSE(host.FindNextFile(find, data));
  host.FindClose(find);
}

// ---- Holds, faults, handles ----

TEST_F(MemoryHostTest, AHoldOfAnotherProgramBlocksOpensAndDeletion) {
  host.AddFile(u"C:\\in-use.dll", "x");
  const auto hold = host.HoldFile(u"C:\\in-use.dll", kGenericRead, kFileShareRead);
  EXPECT_EQ(Create(u"C:\\in-use.dll"), kInvalidHandle);
  EXPECT_EQ(host.GetLastError(), kErrorSharingViolation);
  EXPECT_FALSE(host.DeleteFile(u"C:\\in-use.dll"));
  EXPECT_EQ(host.GetLastError(), kErrorSharingViolation);
  const Handle reader =
      host.CreateFile(u"C:\\in-use.dll", kGenericRead, kFileShareRead, kOpenExisting, 0);
  EXPECT_NE(reader, kInvalidHandle);  // a reader that shares reading is let in
  host.CloseHandle(reader);
  host.ReleaseHold(hold);
  EXPECT_TRUE(host.DeleteFile(u"C:\\in-use.dll"));
  EXPECT_THROW(host.HoldFile(u"C:\\in-use.dll"), std::runtime_error);
}

TEST_F(MemoryHostTest, FailCallFailsExactlyTheNthCallOfItsOperation) {
  host.FailCall(HostOp::kCreateFile, 2, kErrorAccessDenied);
  const Handle first = Create(u"C:\\a");
  EXPECT_NE(first, kInvalidHandle);
  EXPECT_EQ(Create(u"C:\\b"), kInvalidHandle);
  EXPECT_EQ(host.GetLastError(), kErrorAccessDenied);
  EXPECT_FALSE(host.Exists(u"C:\\b"));
  const Handle third = Create(u"C:\\c");
  EXPECT_NE(third, kInvalidHandle);
  host.CloseHandle(first);
  host.CloseHandle(third);
  const auto calls = host.Calls();
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[1].op, HostOp::kCreateFile);
  EXPECT_EQ(calls[1].argument, u"C:\\b");
  EXPECT_EQ(calls[1].ordinal, 2u);
  EXPECT_EQ(calls[4].op, HostOp::kCloseHandle);
  EXPECT_EQ(calls[4].argument, u"C:\\c");
}

TEST_F(MemoryHostTest, FailPathMatchesThePathAsTheTreeDoes) {
  host.FailPath(HostOp::kWriteFile, u"c:/OUT/x.bin", kErrorWriteProtect);
  host.AddFolder(u"C:\\out");
  const Handle x = Create(u"C:\\out\\X.BIN");
  const Handle y = Create(u"C:\\out\\y.bin");
  std::uint32_t written = 7;
  EXPECT_FALSE(host.WriteFile(x, "ab", 2, written));
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(host.GetLastError(), kErrorWriteProtect);
  EXPECT_TRUE(host.WriteFile(y, "ab", 2, written));
  host.CloseHandle(x);
  host.CloseHandle(y);
}

TEST_F(MemoryHostTest, DiskFullRefusesTheWriteThatDoesNotFit) {
  host.DiskFullAfter(10);
  const Handle h = Create(u"C:\\big");
  std::uint32_t written = 0;
  EXPECT_TRUE(host.WriteFile(h, "12345678", 8, written));
  EXPECT_FALSE(host.WriteFile(h, "abcd", 4, written));
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(host.GetLastError(), kErrorDiskFull);
  EXPECT_TRUE(host.WriteFile(h, "ab", 2, written));
  host.CloseHandle(h);
  EXPECT_EQ(host.ReadFileBytes(u"C:\\big"), "12345678ab");
}

TEST_F(MemoryHostTest, OpenHandlesListsWhatIsStillOpen) {
  host.AddFile(u"C:\\f.txt", "x");
  host.SetResource(u"SFXRECORD", std::string(16, 'r'));
  const Handle file = Create(u"C:\\f.txt", kOpenExisting);
  FindData data;
  const Handle find = host.FindFirstFile(u"C:\\*", data);
  const Handle res = host.FindResource(u"sfxrecord");
  ASSERT_NE(res, kNullHandle);
  const ResourceBytes bytes = host.LoadResource(res);
  ASSERT_NE(bytes.data, nullptr);
  EXPECT_EQ(bytes.size, 16u);
  std::vector<HandleKind> kinds;
  for (const auto& open : host.OpenHandles()) kinds.push_back(open.kind);
  EXPECT_EQ(kinds,
            (std::vector<HandleKind>{HandleKind::kFile, HandleKind::kFind, HandleKind::kResource}));
  host.CloseHandle(file);
  host.FindClose(find);
  host.FreeResource(res);
  EXPECT_TRUE(host.OpenHandles().empty()) << host.Dump();
  host.SetResourceUnloadable(u"SFXRECORD");
  EXPECT_EQ(host.LoadResource(host.FindResource(u"SFXRECORD")).data, nullptr);
}

// ---- Processes and the clock ----

ShellExecuteInfo RunAs(const char16_t* file) {
  ShellExecuteInfo info;
  info.cbSize = 60;
  info.fMask = kSeeMaskNoCloseProcess;
  info.lpVerb = u"runas";
  info.lpFile = file;
  info.nShow = kSwShow;
  return info;
}

TEST_F(MemoryHostTest, ScriptedStartsRefuseOrSucceedWithoutAProcess) {
  host.ScriptProcess(u"C:\\x\\setup.exe", ProcessScript::Refuse(kErrorCancelled, 5));
  auto info = RunAs(u"c:\\X\\SETUP.EXE");
  EXPECT_FALSE(host.ShellExecuteEx(info));
  EXPECT_EQ(host.GetLastError(), kErrorCancelled);
  EXPECT_EQ(info.hInstApp, 5);
  EXPECT_EQ(info.hProcess, kNullHandle);

  host.ScriptNextProcess(ProcessScript::NoProcess());
  info = RunAs(u"C:\\x\\setup.exe");
  EXPECT_TRUE(host.ShellExecuteEx(info));
  EXPECT_EQ(info.hProcess, kNullHandle);
  EXPECT_GT(info.hInstApp, 32);

  info = RunAs(u"C:\\missing.exe");  // no script, no file
  EXPECT_FALSE(host.ShellExecuteEx(info));
  EXPECT_EQ(host.GetLastError(), kErrorFileNotFound);
  EXPECT_TRUE(host.Processes().empty());
  EXPECT_EQ(host.ShellExecuteExes().size(), 3u);
}

TEST_F(MemoryHostTest, WaitsMoveTheClockToTheProcessesIdleAndEnd) {
  host.ScriptProcess(u"C:\\setup.exe", ProcessScript::Runs(5000, 300, 7));
  auto info = RunAs(u"C:\\setup.exe");
  ASSERT_TRUE(host.ShellExecuteEx(info));
  ASSERT_NE(info.hProcess, kNullHandle);
  EXPECT_EQ(host.WaitForInputIdle(info.hProcess, 120000), 0u);
  EXPECT_EQ(host.Now(), 300u);
  EXPECT_EQ(host.WaitForSingleObject(info.hProcess, 1000), kWaitTimeout);
  EXPECT_EQ(host.Now(), 1300u);
  EXPECT_EQ(host.WaitForSingleObject(info.hProcess, kInfinite), kWaitObject0);
  EXPECT_EQ(host.Now(), 5000u);
  EXPECT_EQ(host.WaitForInputIdle(info.hProcess, 120000), kWaitFailed);  // it has ended
  EXPECT_EQ(host.Now(), 5000u);
  const auto processes = host.Processes();
  ASSERT_EQ(processes.size(), 1u);
  EXPECT_EQ(processes[0].exitCode, 7u);
  EXPECT_EQ(processes[0].verb, u"runas");
  EXPECT_TRUE(host.CloseHandle(info.hProcess));
  EXPECT_TRUE(host.OpenHandles().empty());
}

TEST_F(MemoryHostTest, AProcessThatNeverIdlesTimesTheIdleWaitOut) {
  host.ScriptNextProcess(ProcessScript::Runs(std::nullopt, std::nullopt));
  auto info = RunAs(u"C:\\setup.exe");
  ASSERT_TRUE(host.ShellExecuteEx(info));
  EXPECT_EQ(host.WaitForInputIdle(info.hProcess, 120000), kWaitTimeout);
  EXPECT_EQ(host.Now(), 120000u);
  // Nothing can end it: the test's thread gets an exception, not a hang.
  EXPECT_THROW(host.WaitForSingleObject(info.hProcess, kInfinite), std::logic_error);
  host.EndProcess(1);
  EXPECT_EQ(host.WaitForSingleObject(info.hProcess, kInfinite), kWaitObject0);
  host.CloseHandle(info.hProcess);
}

TEST_F(MemoryHostTest, OnStartRunsWithTheHostAndTimelineActionsRunOnTime) {
  host.AddFile(u"C:\\run\\setup.exe");
  host.AddFile(u"C:\\run\\data.cab");
  std::uint64_t hold = 0;
  ProcessScript script = ProcessScript::Runs(200);
  script.onStart = [&hold](MemoryHost& h) { hold = h.HoldFile(u"C:\\run\\data.cab"); };
  host.ScriptProcess(u"C:\\run\\setup.exe", script);
  host.At(1000, [&hold](MemoryHost& h) { h.ReleaseHold(hold); });
  auto info = RunAs(u"C:\\run\\setup.exe");
  ASSERT_TRUE(host.ShellExecuteEx(info));
  EXPECT_FALSE(host.DeleteFile(u"C:\\run\\data.cab"));
  host.Sleep(999);
  EXPECT_FALSE(host.DeleteFile(u"C:\\run\\data.cab"));
  host.Sleep(1);
  EXPECT_TRUE(host.DeleteFile(u"C:\\run\\data.cab"));
  host.CloseHandle(info.hProcess);
}

// The launcher's wait: a waiter thread blocks on the process, the main thread polls a flag
// with Sleep(100). Quiescence makes the count of sleeps exact.
struct Waiter {
  MemoryHost* host;
  Handle process;
  std::atomic<bool> finished{false};
  static std::uint32_t Run(void* p) {
    auto* w = static_cast<Waiter*>(p);
    w->host->WaitForSingleObject(w->process, kInfinite);
    w->finished.store(true, std::memory_order_release);
    return 0;
  }
};

TEST(MemoryHostThreads, SleepReturnsOnlyOnceReleasedWaitersHaveRun) {
  for (int round = 0; round < 25; ++round) {
    MemoryHost host;
    host.ScriptNextProcess(ProcessScript::Runs(1050, 0));
    auto info = RunAs(u"C:\\setup.exe");
    ASSERT_TRUE(host.ShellExecuteEx(info));
    Waiter waiter{&host, info.hProcess};
    const Handle thread = host.CreateThread(&Waiter::Run, &waiter, kCreateSuspended);
    ASSERT_NE(thread, kNullHandle);
    EXPECT_EQ(host.ResumeThread(thread), 1u);
    int sleeps = 0;
    while (!waiter.finished.load(std::memory_order_acquire)) {
      host.Sleep(100);
      ++sleeps;
    }
    EXPECT_EQ(sleeps, 11) << host.Dump();
    EXPECT_EQ(host.Now(), 1100u);
    EXPECT_EQ(host.WaitForSingleObject(thread, kInfinite), kWaitObject0);
    host.CloseHandle(thread);
    host.CloseHandle(info.hProcess);
  }
}

TEST(MemoryHostThreads, DestroyingTheHostReleasesABlockedThread) {
  auto host = std::make_unique<MemoryHost>();
  host->ScriptNextProcess(ProcessScript::Runs(std::nullopt));
  auto info = RunAs(u"C:\\setup.exe");
  ASSERT_TRUE(host->ShellExecuteEx(info));
  Waiter waiter{host.get(), info.hProcess};
  host->CreateThread(&Waiter::Run, &waiter, 0);
  host->Sleep(100);
  EXPECT_FALSE(waiter.finished.load());
  host.reset();  // joins the waiter
  EXPECT_TRUE(waiter.finished.load());
}

TEST(MemoryHostThreads, CreateThreadCanBeFailed) {
  MemoryHost host;
  host.FailCall(HostOp::kCreateThread, 1, kErrorNotEnoughMemory);
  Waiter waiter{&host, kNullHandle};
  EXPECT_EQ(host.CreateThread(&Waiter::Run, &waiter, kCreateSuspended), kNullHandle);
  EXPECT_EQ(host.GetLastError(), kErrorNotEnoughMemory);
  EXPECT_TRUE(host.OpenHandles().empty());
}

TEST(MemoryHostThreads, LastErrorIsPerThread) {
  MemoryHost host;
  host.SetLastError(11);
  struct Probe {
    MemoryHost* host;
    std::uint32_t seen = 99;
    static std::uint32_t Run(void* p) {
      auto* probe = static_cast<Probe*>(p);
      probe->seen = probe->host->GetLastError();
      probe->host->SetLastError(22);
      return 0;
    }
  } probe{&host};
  const Handle t = host.CreateThread(&Probe::Run, &probe, 0);
  EXPECT_EQ(host.WaitForSingleObject(t, kInfinite), kWaitObject0);
  EXPECT_EQ(probe.seen, 0u);
  EXPECT_EQ(host.GetLastError(), 11u);
  host.CloseHandle(t);
}

// ---- Fault rules on every operation ----

// A rule's error, which no operation of a row gives of itself.
constexpr std::uint32_t kRuleError = 1117;  // ERROR_IO_DEVICE

struct FaultRow {
  HostOp op;
  // Calls the operation on a furnished host (others first where it needs a handle): true
  // when it answered as the operation fails.
  std::function<bool(MemoryHost&)> failed;
};

void PrintTo(const FaultRow& row, std::ostream* os) { *os << HostOpName(row.op); }

std::uint32_t Nothing(void*) { return 0; }

std::int32_t CancelWhenCreated(std::uintptr_t window, std::uint32_t notification, std::uintptr_t,
                               void* host) {
  if (notification == kTdnCreated)
    static_cast<MemoryHost*>(host)->SendMessage(window, kTdmClickButton, kIdCancel, 0);
  return kSOk;
}

Handle OpenFile(MemoryHost& h) {
  return h.CreateFile(u"C:\\f.txt", kReadWrite, 0, kOpenExisting, kFileAttributeNormal);
}

Handle Started(MemoryHost& h) {
  h.ScriptNextProcess(ProcessScript::Runs(1000, 0));
  auto info = RunAs(u"C:\\f.txt");
  h.ShellExecuteEx(info);
  return info.hProcess;
}

Handle FirstFind(MemoryHost& h, FindData& data) { return h.FindFirstFile(u"C:\\*", data); }

// Each operation that can fail, with a call that succeeds on the furnished host.
const FaultRow kFaultRows[] = {
    {HostOp::kFindResource, [](MemoryHost& h) { return h.FindResource(u"R") == kNullHandle; }},
    {HostOp::kLoadResource,
     [](MemoryHost& h) { return h.LoadResource(h.FindResource(u"R")).data == nullptr; }},
    {HostOp::kFreeResource,
     [](MemoryHost& h) {
       const Handle r = h.FindResource(u"R");
       h.LoadResource(r);
       h.FreeResource(r);
       return !h.OpenHandles().empty();  // still loaded
     }},
    {HostOp::kGetModuleFileName,
     [](MemoryHost& h) {
       Text path;
       return h.GetModuleFileName(262, path) == 0;
     }},
    {HostOp::kQueryPerformanceCounter,
     [](MemoryHost& h) {
       std::int64_t counter = 0;
       return !h.QueryPerformanceCounter(counter);
     }},
    {HostOp::kSetThreadLocale,
     [](MemoryHost& h) { return !h.SetThreadLocale(kLocaleUserDefault); }},
    {HostOp::kGetThreadLocale, [](MemoryHost& h) { return h.GetThreadLocale() == 0; }},
    {HostOp::kLCMapString,
     [](MemoryHost& h) {
       Text out;
       return !h.LCMapString(0x0409, kLcmapLowercase, u"A", out);
     }},
    {HostOp::kGetTempFileName,
     [](MemoryHost& h) {
       Text name;
       return h.GetTempFileName(u"C:\\d", u"$", 0, name) == 0;
     }},
    {HostOp::kGetTempPath,
     [](MemoryHost& h) {
       Text path;
       return h.GetTempPath(520, path) == 0;
     }},
    {HostOp::kGetWindowsDirectory,
     [](MemoryHost& h) {
       Text path;
       return h.GetWindowsDirectory(1024, path) == 0;
     }},
    {HostOp::kGetSystemDirectory,
     [](MemoryHost& h) {
       Text path;
       return h.GetSystemDirectory(1024, path) == 0;
     }},
    {HostOp::kCreateFile, [](MemoryHost& h) { return OpenFile(h) == kInvalidHandle; }},
    {HostOp::kReadFile,
     [](MemoryHost& h) {
       char buffer[4];
       std::uint32_t read = 0;
       return !h.ReadFile(OpenFile(h), buffer, 4, read);
     }},
    {HostOp::kWriteFile,
     [](MemoryHost& h) {
       std::uint32_t written = 0;
       return !h.WriteFile(OpenFile(h), "x", 1, written);
     }},
    {HostOp::kSetFilePointer,
     [](MemoryHost& h) {
       std::int64_t position = 0;
       return !h.SetFilePointer(OpenFile(h), 1, kFileBegin, position);
     }},
    {HostOp::kSetFileTime,
     [](MemoryHost& h) {
       const FileTime time{1};
       return !h.SetFileTime(OpenFile(h), nullptr, nullptr, &time);
     }},
    {HostOp::kLocalFileTimeToFileTime,
     [](MemoryHost& h) {
       FileTime utc;
       return !h.LocalFileTimeToFileTime(FileTime{1}, utc);
     }},
    {HostOp::kCloseHandle, [](MemoryHost& h) { return !h.CloseHandle(OpenFile(h)); }},
    {HostOp::kGetFileIdentity,
     [](MemoryHost& h) {
       FileIdentity identity;
       return !h.GetFileIdentity(OpenFile(h), identity);
     }},
    {HostOp::kDeleteFile, [](MemoryHost& h) { return !h.DeleteFile(u"C:\\f.txt"); }},
    {HostOp::kGetFileAttributes,
     [](MemoryHost& h) { return h.GetFileAttributes(u"C:\\f.txt") == kInvalidFileAttributes; }},
    {HostOp::kSetFileAttributes,
     [](MemoryHost& h) { return !h.SetFileAttributes(u"C:\\f.txt", kFileAttributeHidden); }},
    {HostOp::kCreateDirectory, [](MemoryHost& h) { return !h.CreateDirectory(u"C:\\new"); }},
    {HostOp::kRemoveDirectory, [](MemoryHost& h) { return !h.RemoveDirectory(u"C:\\d"); }},
    {HostOp::kFindFirstFile,
     [](MemoryHost& h) {
       FindData data;
       return FirstFind(h, data) == kInvalidHandle;
     }},
    {HostOp::kFindNextFile,
     [](MemoryHost& h) {
       FindData data;
       return !h.FindNextFile(FirstFind(h, data), data);
     }},
    {HostOp::kFindClose,
     [](MemoryHost& h) {
       FindData data;
       return !h.FindClose(FirstFind(h, data));
     }},
    {HostOp::kFormatMessage, [](MemoryHost& h) { return h.FormatMessage(2).empty(); }},
    {HostOp::kShellExecute,
     [](MemoryHost& h) {
       return h.ShellExecute(u"explore", u"C:\\d\\", nullptr, nullptr, kSwShow) <= 32;
     }},
    {HostOp::kShellExecuteEx,
     [](MemoryHost& h) {
       auto info = RunAs(u"C:\\f.txt");
       return !h.ShellExecuteEx(info);
     }},
    {HostOp::kCreateThread,
     [](MemoryHost& h) {
       return h.CreateThread(&Nothing, nullptr, kCreateSuspended) == kNullHandle;
     }},
    {HostOp::kResumeThread,
     [](MemoryHost& h) {
       return h.ResumeThread(h.CreateThread(&Nothing, nullptr, kCreateSuspended)) == ~0u;
     }},
    {HostOp::kWaitForInputIdle,
     [](MemoryHost& h) { return h.WaitForInputIdle(Started(h), 10) == kWaitFailed; }},
    {HostOp::kWaitForSingleObject,
     [](MemoryHost& h) { return h.WaitForSingleObject(Started(h), kInfinite) == kWaitFailed; }},
    {HostOp::kGetExitCodeProcess,
     [](MemoryHost& h) {
       std::uint32_t code = 0;
       return !h.GetExitCodeProcess(Started(h), code);
     }},
    {HostOp::kWideCharToUtf8,
     [](MemoryHost& h) {
       char out[8];
       return h.WideCharToUtf8(u"ab", out, sizeof out) == 0;
     }},
    {HostOp::kGetStdHandle,
     [](MemoryHost& h) { return h.GetStdHandle(kStdErrorHandle) == kInvalidHandle; }},
    {HostOp::kGetWindowStationFlags,
     [](MemoryHost& h) {
       std::uint32_t flags = 0;
       return !h.GetWindowStationFlags(flags);
     }},
    {HostOp::kGetActiveWindow, [](MemoryHost& h) { return h.GetActiveWindow() == 0; }},
    {HostOp::kMessageBox, [](MemoryHost& h) { return h.MessageBox(0, u"t", u"c", kMbOk) == 0; }},
    {HostOp::kTaskDialogIndirect,
     [](MemoryHost& h) {
       TaskDialogSpec spec;
       spec.commonButtons = kTdcbfCancelButton;
       std::int32_t button = 0;
       return h.TaskDialogIndirect(spec, &CancelWhenCreated, &h, button) != kSOk;
     }},
    {HostOp::kSendMessage,
     [](MemoryHost& h) {
       // Another program's window answers 0: failure is 0 with an error.
       return h.SendMessage(h.AddWindow(u"C", u"T"), 0x10, 0, 0) == 0 && h.GetLastError() != 0;
     }},
    {HostOp::kCreateMutex, [](MemoryHost& h) { return h.CreateMutex(u"Local\\m") == kNullHandle; }},
    {HostOp::kFindWindow,
     [](MemoryHost& h) {
       h.AddWindow(u"C", u"T");
       return h.FindWindow(u"C", u"T") == 0;
     }},
    {HostOp::kSetForegroundWindow,
     [](MemoryHost& h) { return !h.SetForegroundWindow(h.AddWindow(u"C", u"T")); }},
};

class MemoryHostFaults : public ::testing::TestWithParam<FaultRow> {};

// Every operation meets the fault rules before anything else, and a rule's failure is the
// operation's own: Windows' failure value, the rule's error as the last error, the call logged.
TEST_P(MemoryHostFaults, ARuleFailsTheCallAsWindowsWould) {
  const FaultRow& row = GetParam();
  for (const bool ruled : {false, true}) {
    MemoryHost host;
    host.AddFile(u"C:\\f.txt", "abc");
    host.AddFolder(u"C:\\d");
    host.SetResource(u"R", std::string("bytes"));
    host.SetActiveWindow(0x50);
    if (ruled)
      host.FailWhen(
          row.op, [](const Text&) { return true; }, kRuleError);
    host.SetLastError(0);
    const bool failed = row.failed(host);
    EXPECT_EQ(failed, ruled) << (ruled ? "ruled" : "unruled") << '\n' << host.Dump();
    if (ruled) {
      EXPECT_EQ(host.GetLastError(), kRuleError) << host.Dump();
    }
    const auto calls = host.Calls();
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(),
                            [&](const HostCall& call) { return call.op == row.op; }));
  }
}

INSTANTIATE_TEST_SUITE_P(MemoryHost, MemoryHostFaults, ::testing::ValuesIn(kFaultRows));

// An operation added to the host gets its row: all but the three that cannot fail have one.
TEST(MemoryHostFaultRows, CoverEveryOperationThatCanFail) {
  std::set<HostOp> missing = {
#define SFX_HOST_OP_ROW(name) HostOp::k##name,
      SFX_HOST_OPS(SFX_HOST_OP_ROW)
#undef SFX_HOST_OP_ROW
  };
  for (const HostOp op : {HostOp::kGetCommandLine, HostOp::kGetTickCount, HostOp::kSleep})
    missing.erase(op);
  for (const FaultRow& row : kFaultRows) missing.erase(row.op);
  std::string names;
  for (const HostOp op : missing) names += std::string(HostOpName(op)) + ' ';
  EXPECT_TRUE(missing.empty()) << names;
}

// ---- Locale and texts ----

TEST_F(MemoryHostTest, LocaleAndLowerCasingFollowTheSettings) {
  host.SetUserDefaultLocale(0x041F);
  ASSERT_TRUE(host.SetThreadLocale(kLocaleUserDefault));
  EXPECT_EQ(host.GetThreadLocale(), 0x041Fu);
  Text out;
  ASSERT_TRUE(host.LCMapString(kLocaleUserDefault, kLcmapLowercase | kLcmapLinguisticCasing,
                               u"SETUP.INI", out));
  EXPECT_EQ(out, u"setup.\u0131n\u0131");
  host.SetThreadLocaleReportsZero(true);
  EXPECT_EQ(host.GetThreadLocale(), 0u);
  host.FailCall(HostOp::kLCMapString, 2, kErrorInvalidParameter);
  EXPECT_FALSE(host.LCMapString(0x0409, kLcmapLowercase, u"A", out));
  EXPECT_EQ(host.GetLastError(), kErrorInvalidParameter);
}

TEST_F(MemoryHostTest, FormatMessageGivesWindowsTextsAndFailsOnUnknownCodes) {
  EXPECT_EQ(host.FormatMessage(2), u"The system cannot find the file specified.\r\n");
  EXPECT_EQ(host.FormatMessage(1223), u"The operation was canceled by the user.\r\n");
  EXPECT_EQ(host.FormatMessage(0xDEAD), u"");
  EXPECT_EQ(host.GetLastError(), 317u);
}

// A failing test names the calls of a run by these names (the call log in Dump, the fault
// sweep's rows), so each op must get its own, at either end of the list and between.
TEST(HostOpNames, NameEachOperationAsTheHostDoes) {
  EXPECT_STREQ(HostOpName(HostOp::kFindResource), "FindResource");
  EXPECT_STREQ(HostOpName(HostOp::kCreateFile), "CreateFile");
  EXPECT_STREQ(HostOpName(HostOp::kShellExecuteEx), "ShellExecuteEx");
  EXPECT_STREQ(HostOpName(HostOp::kMessageBox), "MessageBox");
}

}  // namespace
}  // namespace sfx
