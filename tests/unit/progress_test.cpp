// The progress window over the in-memory host: when it opens, what it shows, how it closes,
// and the user's Cancel at each stage of the work, which must leave nothing on disk.
#include "launcher/progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <ostream>

#include "format/exit_codes.h"
#include "format/launch_options.h"
#include "launcher/archive_stage.h"
#include "launcher/unpack_stage.h"
#include "rtl/delete_tree.h"
#include "support/launcher_scenario.h"
#include "support/zip_builder.h"

namespace sfx::test {
namespace {

const Text kFolder0 = u"D:\\Downloads\\Setup.0\\";
// The window's close request (TDM_CLICK_BUTTON), as the host records the message.
const Text kClickButton = u"466";

std::string Pattern(std::size_t size) {
  const Bytes bytes = PatternBytes(size);
  return std::string(bytes.begin(), bytes.end());
}

// Stored entries, so that the archive file and the big entry take several pieces each.
ZipBuilder ThreeEntries() {
  ZipBuilder zip;
  zip.File("a.txt", "first", zip::kMethodStored);
  zip.File("big.bin", Pattern(200000), zip::kMethodStored);
  zip.File("setup.exe", "MZ setup", zip::kMethodStored);
  return zip;
}

ProgressSettings Window(std::uint32_t delayMs) {
  ProgressSettings settings;
  settings.window = true;
  settings.delayMs = delayMs;
  settings.title = u"Example Product";
  return settings;
}

class ProgressTest : public LauncherTest {
 protected:
  void SetUp() override { Install(MakeRecord(u"setup.exe"), ThreeEntries().Bytes()); }

  // The work as the launcher runs it: the archive written, then unpacked, then the window
  // closed. False when the user cancelled.
  bool Work(const ProgressSettings& settings) {
    Random random;
    random.Seed(host);
    const LowerCase lowerCase(host, 0x0409);
    Progress progress(host, settings);
    try {
      const Text archive = WriteArchiveFile(host, random, 0, progress);
      UnpackArchive(host, random, lowerCase, archive, u"setup.exe", progress);
    } catch (const Cancelled&) {
      progress.RemoveWork();
      progress.Finish();
      return false;
    }
    return !progress.Finish();
  }

  std::size_t CallsOf(HostOp op) const {
    const auto calls = host.Calls();
    return static_cast<std::size_t>(
        std::count_if(calls.begin(), calls.end(), [&](const HostCall& c) { return c.op == op; }));
  }
  bool EverCreated(const Text& path) const {
    for (const HostCall& c : host.Calls())
      if (c.op == HostOp::kCreateFile && c.argument == path) return true;
    return false;
  }
};

TEST_F(ProgressTest, WithoutAWindowAskedForTheWorkMakesNoCallOfItsOwn) {
  ASSERT_TRUE(Work(ProgressSettings{}));
  for (HostOp op : {HostOp::kGetTickCount, HostOp::kCreateThread, HostOp::kTaskDialogIndirect,
                    HostOp::kCreateMutex}) {
    EXPECT_EQ(CallsOf(op), 0u) << HostOpName(op);
  }
  EXPECT_EQ(host.ReadFileBytes(kFolder0 + u"setup.exe"), "MZ setup");
}

TEST_F(ProgressTest, AQuickUnpackOpensNoWindow) {
  // The simulated clock stands still while the work runs: it never takes a second.
  ASSERT_TRUE(Work(Window(1000)));
  EXPECT_EQ(CallsOf(HostOp::kCreateThread), 0u);
  EXPECT_TRUE(host.TaskDialogs().empty()) << host.Dump();
  EXPECT_EQ(host.ReadFileBytes(kFolder0 + u"big.bin"), Pattern(200000));
}

TEST_F(ProgressTest, TheWindowShowsTheProductAndClosesItselfWhenTheWorkIsDone) {
  ASSERT_TRUE(Work(Window(0)));
  const auto dialogs = host.TaskDialogs();
  ASSERT_EQ(dialogs.size(), 1u) << host.Dump();
  const TaskDialogRecord& d = dialogs[0];
  EXPECT_EQ(Narrow(d.title), "Example Product");
  // The product's name in the window's own text too: a screen without a window manager
  // shows no title bar.
  EXPECT_EQ(Narrow(d.instruction), "Example Product");
  // The window's thread starts while the archive is written; by the time it reads the
  // stage the work may have gone on to unpacking.
  EXPECT_TRUE(d.content == u"Writing the archive" || d.content.starts_with(u"Unpacking "))
      << Narrow(d.content);
  EXPECT_EQ(d.commonButtons, win::kTdcbfCancelButton);
  EXPECT_EQ(d.flags & (win::kTdfShowProgressBar | win::kTdfAllowDialogCancellation),
            win::kTdfShowProgressBar | win::kTdfAllowDialogCancellation);
  EXPECT_FALSE(d.open);
  ASSERT_FALSE(d.positions.empty());
  EXPECT_TRUE(std::is_sorted(d.positions.begin(), d.positions.end()));
  EXPECT_LE(d.positions.back(), 100);
  // Closed by the window itself, not taken for the user's Cancel: everything is there.
  EXPECT_EQ(host.ReadFileBytes(kFolder0 + u"setup.exe"), "MZ setup");
  EXPECT_FALSE(host.Exists(kArchivePath));
}

TEST_F(ProgressTest, AWindowThatCannotBeMadeLeavesTheWorkAsItWas) {
  for (HostOp op : {HostOp::kTaskDialogIndirect, HostOp::kCreateThread}) {
    SCOPED_TRACE(HostOpName(op));
    host.ClearFaults();
    host.FailCall(op, CallsOf(op) + 1, win::kErrorNotEnoughMemory);
    ASSERT_TRUE(Work(Window(0)));
    EXPECT_EQ(host.ReadFileBytes(kFolder0 + u"big.bin"), Pattern(200000));
    DeleteTree(host, kFolder0);
  }
}

// A window that will not close when the work is done (its own close request fails) is
// waited for a while and then left to itself: the work is done and the run may go on, the
// window's thread outlives the Progress and its settings, and once the window does close the
// thread frees itself, its handle with it.
TEST_F(ProgressTest, AWindowThatWillNotCloseIsLeftToItselfAndFreesItselfLater) {
  auto stuck = std::make_shared<std::atomic<bool>>(true);
  const Text clickButton = u"466";  // TDM_CLICK_BUTTON, as the host records the message
  ASSERT_EQ(win::kTdmClickButton, 0x466u);
  host.FailWhen(
      HostOp::kSendMessage,
      [stuck, clickButton](const Text& message) { return *stuck && message == clickButton; },
      win::kErrorInvalidWindowHandle);
  auto threadHandles = [&] {
    std::size_t count = 0;
    for (const OpenHandle& open : host.OpenHandles()) count += open.kind == HandleKind::kThread;
    return count;
  };
  {
    const ProgressSettings settings = Window(0);
    ASSERT_TRUE(Work(settings));
  }
  ASSERT_EQ(host.TaskDialogs().size(), 1u) << host.Dump();
  EXPECT_TRUE(host.TaskDialogs()[0].open) << host.Dump();
  EXPECT_EQ(threadHandles(), 1u) << host.Dump();
  EXPECT_EQ(host.ReadFileBytes(kFolder0 + u"setup.exe"), "MZ setup");
  EXPECT_FALSE(host.Exists(kArchivePath));

  *stuck = false;  // the window's next timer closes it
  host.AdvanceClock(1000);
  EXPECT_FALSE(host.TaskDialogs()[0].open) << host.Dump();
  EXPECT_EQ(host.TaskDialogs()[0].button, win::kIdCancel);
  EXPECT_EQ(threadHandles(), 0u) << "the window's thread did not free itself\n" << host.Dump();
  // Closed by itself: never taken for the user's Cancel, so the work stays.
  EXPECT_EQ(host.ReadFileBytes(kFolder0 + u"setup.exe"), "MZ setup");
}

// The work's end closes the window at once, not at the window's next timer: with the
// simulated clock standing still from the work's end on, no timer comes, and the window is
// gone all the same when Finish returns.
TEST_F(ProgressTest, TheWorksEndClosesTheWindowWithoutWaitingForItsTimer) {
  const ProgressSettings settings = Window(0);
  Progress progress(host, settings);
  progress.StartWriting(1000);
  progress.PieceWritten(1000);  // past the delay: the window's thread starts
  host.AdvanceClock(1);         // returns once that thread waits in its open dialog
  ASSERT_EQ(host.TaskDialogs().size(), 1u) << host.Dump();
  ASSERT_TRUE(host.TaskDialogs()[0].open) << host.Dump();
  const std::uint64_t end = host.Now();
  EXPECT_FALSE(progress.Finish());
  EXPECT_FALSE(host.TaskDialogs()[0].open) << host.Dump();
  EXPECT_EQ(host.Now(), end) << "the window closed on a timer\n" << host.Dump();
}

// What the window says as the work goes on: the stage, and while unpacking, the files done
// of all (the noun agrees with the count of all). The window reads it at each timer.
TEST_F(ProgressTest, TheWindowCountsTheFilesDoneOfAll) {
  for (const std::uint32_t files : {12u, 1u}) {
    SCOPED_TRACE(files);
    const ProgressSettings settings = Window(0);
    Progress progress(host, settings);
    progress.StartWriting(1000);
    progress.PieceWritten(1000);  // the window opens while the archive is written
    host.AdvanceClock(1);
    progress.StartUnpacking(1000, files);
    progress.FilesDone(0);
    host.AdvanceClock(200);
    progress.FilesDone(1);
    host.AdvanceClock(200);
    progress.FilesDone(files);
    host.AdvanceClock(200);
    EXPECT_FALSE(progress.Finish());
    const TaskDialogRecord d = host.TaskDialogs().back();
    EXPECT_EQ(Narrow(d.content), "Writing the archive");
    const std::vector<Text> expected =
        files == 1 ? std::vector<Text>{u"Unpacking 0 of 1 file", u"Unpacking 1 of 1 file"}
                   : std::vector<Text>{u"Unpacking 0 of 12 files", u"Unpacking 1 of 12 files",
                                       u"Unpacking 12 of 12 files"};
    EXPECT_EQ(d.contents, expected) << host.Dump();
  }
}

struct CancelCase {
  const char* stage;
  HostOp op;          // the user clicks Cancel when the work makes this call ...
  Text argument;      // ... on this path
  Text neverCreated;  // a file the work must not have begun; empty: all were
};

std::ostream& operator<<(std::ostream& out, const CancelCase& c) { return out << c.stage; }

class CancelTest : public ProgressTest, public testing::WithParamInterface<CancelCase> {};

TEST_P(CancelTest, LeavesNothingBehind) {
  const CancelCase& c = GetParam();
  host.ClickDialogWhen(c.op, [&](const Text& argument) { return argument == c.argument; });
  EXPECT_FALSE(Work(Window(0))) << host.Dump();
  EXPECT_EQ(FilesUnder(kExeFolder), std::vector<std::string>{"Setup.exe"}) << host.Dump();
  if (!c.neverCreated.empty()) {
    EXPECT_FALSE(EverCreated(c.neverCreated)) << host.Dump();
  }
  EXPECT_EQ(LeakedHandles(), std::vector<std::string>{}) << host.Dump();
  EXPECT_TRUE(host.Processes().empty());
  const auto dialogs = host.TaskDialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].button, win::kIdCancel);
}

INSTANTIATE_TEST_SUITE_P(
    EachStage, CancelTest,
    testing::Values(CancelCase{"while the archive file is written", HostOp::kWriteFile,
                               kArchivePath, kFolder0 + u"a.txt"},
                    CancelCase{"while an entry is extracted", HostOp::kCreateFile,
                               kFolder0 + u"big.bin", kFolder0 + u"setup.exe"},
                    CancelCase{"between two entries", HostOp::kCloseHandle, kFolder0 + u"a.txt",
                               kFolder0 + u"big.bin"},
                    // The last piece, and the moments between it and the window's close.
                    CancelCase{"as the last piece is written", HostOp::kWriteFile,
                               kFolder0 + u"setup.exe", u""},
                    CancelCase{"as the last entry is closed", HostOp::kCloseHandle,
                               kFolder0 + u"setup.exe", u""},
                    CancelCase{"as the archive file is deleted", HostOp::kDeleteFile, kArchivePath,
                               u""}),
    [](const auto& info) { return "Row" + std::to_string(info.index); });

// Two starts of one Setup.exe, its path spelled in two ways: the second one meets the first
// one's lock, brings its window to the front and does nothing else.
TEST_F(ProgressTest, ASecondStartWhileTheFirstUnpacksBringsItsWindowForward) {
  const ProgressSettings settings = Window(0);
  Progress first(host, settings);
  ASSERT_TRUE(first.LockUnpacking());
  ASSERT_EQ(host.OpenMutexes().size(), 1u);
  EXPECT_EQ(Narrow(host.OpenMutexes()[0]).rfind("Local\\sfx-unpack-", 0), 0u);

  host.AddWindow(u"#32770", u"Another Product");
  const std::uintptr_t firstsWindow = host.AddWindow(u"#32770", u"Example Product");
  host.SetModuleFileName(u"d:\\DOWNLOADS\\setup.EXE");
  Progress second(host, settings);
  EXPECT_FALSE(second.LockUnpacking());
  EXPECT_EQ(host.ForegroundRequests(), std::vector<std::uintptr_t>{firstsWindow});

  // Another executable, or the same once the first is done, unpacks.
  host.AddFile(u"D:\\Downloads\\Setup2.exe", "MZ another");
  host.SetModuleFileName(u"D:\\Downloads\\Setup2.exe");
  Progress other(host, settings);
  EXPECT_TRUE(other.LockUnpacking());
  other.Finish();
  first.Finish();
  second.Finish();
  EXPECT_TRUE(host.OpenMutexes().empty());
  host.SetModuleFileName(kExePath);
  Progress later(host, settings);
  EXPECT_TRUE(later.LockUnpacking());
}

// The lock goes by the file, not by how its path is spelt: through a link from another
// drive, and without a window, a second start ends at once and looks for no window.
TEST_F(ProgressTest, ASecondStartByAnotherPathToTheFileEndsWithoutAWindow) {
  const ProgressSettings none;
  Progress first(host, none);
  ASSERT_TRUE(first.LockUnpacking());
  host.AddFolderLink(u"C:\\t", u"D:\\Downloads");
  host.SetModuleFileName(u"C:\\t\\SETUP.exe");
  Progress second(host, none);
  EXPECT_FALSE(second.LockUnpacking());
  EXPECT_EQ(CallsOf(HostOp::kFindWindow), 0u);
  // A copy of the file is another file.
  host.AddFile(u"C:\\t2\\Setup.exe", host.ReadFileBytes(kExePath));
  host.SetModuleFileName(u"C:\\t2\\Setup.exe");
  Progress copy(host, none);
  EXPECT_TRUE(copy.LockUnpacking());
}

// ---- As the launch options ask for it ----

struct OptionsRow {
  const char* name;
  std::uint32_t flags;
  Text title;        // in the options; empty: none
  Text arguments;    // the launcher's own command line after its program name
  bool window;       // a window shows
  Text windowTitle;  // and bears this title
};

std::ostream& operator<<(std::ostream& out, const OptionsRow& row) { return out << row.name; }

// The whole launcher, with the progress window asked for by the launch options.
class OptionsFixture : public ProgressTest {
 protected:
  void SetUp() override {}
  void InstallWith(std::uint32_t flags, const Text& title) {
    Install(MakeRecord(u"setup.exe"), ThreeEntries().Bytes());
    LaunchOptions options;
    options.flags = flags;
    options.progressDelayMs = 0;
    options.progressTitle = title;
    options.AddQuietSwitch(u"/S");
    host.SetResource(u"SFXOPTIONS", EncodeLaunchOptions(options));
  }
};

class ProgressOptionsTest : public OptionsFixture,
                            public testing::WithParamInterface<OptionsRow> {};

TEST_P(ProgressOptionsTest, TheWindowShowsWhereTheOptionsAskAndSomeoneSeesIt) {
  const OptionsRow& row = GetParam();
  InstallWith(row.flags, row.title);
  host.SetCommandLine(u"\"D:\\Downloads\\Setup.exe\"" + row.arguments);
  EXPECT_EQ(Run(), 0u) << host.Dump();
  const auto dialogs = host.TaskDialogs();
  ASSERT_EQ(dialogs.size(), row.window ? 1u : 0u) << host.Dump();
  if (row.window) {
    EXPECT_EQ(Narrow(dialogs[0].title), Narrow(row.windowTitle));
    EXPECT_EQ(Narrow(dialogs[0].instruction), Narrow(row.windowTitle));
  }
  // The setup program ran as it does without a window.
  ASSERT_EQ(host.Processes().size(), 1u);
  EXPECT_FALSE(host.Exists(kFolder0));
}

INSTANTIATE_TEST_SUITE_P(
    Options, ProgressOptionsTest,
    testing::Values(
        OptionsRow{"product", kOptionProgress, u"Example Product", u"", true, u"Example Product"},
        OptionsRow{"no_title", kOptionProgress, u"", u"", true, u"Setup.exe"},
        OptionsRow{"unattended", kOptionProgress, u"Example Product", u" /S", false, u""},
        OptionsRow{"not_asked", 0, u"Example Product", u"", false, u""}),
    [](const auto& info) { return std::string(info.param.name); });

// Cancel ends the run as a cancelled install where the options ask for exit codes, with 0
// otherwise; either way nothing is left and nothing started.
TEST_F(ProgressOptionsTest, CancelEndsWithTheCancelledCodeWhereCodesAreAsked) {
  for (const std::uint32_t flags : {kOptionProgress, kOptionProgress | kOptionExitCode}) {
    SCOPED_TRACE(flags);
    InstallWith(flags, u"Example Product");
    host.ClickDialogWhen(HostOp::kCreateFile,
                         [](const Text& path) { return path == kFolder0 + u"big.bin"; });
    const std::uint32_t expected = (flags & kOptionExitCode) ? kExitCancelled : 0u;
    EXPECT_EQ(Run(), expected) << host.Dump();
    EXPECT_EQ(FilesUnder(kExeFolder), std::vector<std::string>{"Setup.exe"}) << host.Dump();
    EXPECT_TRUE(host.Processes().empty());
    EXPECT_EQ(Boxes(), std::vector<std::string>{});
    EXPECT_EQ(Explores(), std::vector<std::string>{});
  }
}

// A Cancel up to the moment the window closes ends the run as a Cancel, even after the last
// piece; one that comes with the window's close request is too late: the window is closing
// as the work asked, and the setup program starts.
struct LateCancelRow {
  const char* name;
  HostOp op;
  Text argument;
  bool cancelled;
};

std::ostream& operator<<(std::ostream& out, const LateCancelRow& row) { return out << row.name; }

class LateCancelTest : public OptionsFixture, public testing::WithParamInterface<LateCancelRow> {};

TEST_P(LateCancelTest, IsHonouredUntilTheWindowCloses) {
  const LateCancelRow& row = GetParam();
  InstallWith(kOptionProgress | kOptionExitCode, u"Example Product");
  host.ClickDialogWhen(row.op, [&](const Text& argument) { return argument == row.argument; });
  const std::uint32_t code = Run();
  const auto dialogs = host.TaskDialogs();
  ASSERT_EQ(dialogs.size(), 1u) << host.Dump();
  EXPECT_FALSE(dialogs[0].open);
  EXPECT_EQ(dialogs[0].button, win::kIdCancel);
  EXPECT_EQ(Boxes(), std::vector<std::string>{});
  if (row.cancelled) {  // nothing left, nothing started
    EXPECT_EQ(code, kExitCancelled) << host.Dump();
    EXPECT_TRUE(host.Processes().empty()) << host.Dump();
    EXPECT_EQ(FilesUnder(kExeFolder), std::vector<std::string>{"Setup.exe"}) << host.Dump();
  } else {
    EXPECT_EQ(code, 0u) << host.Dump();
    EXPECT_EQ(host.Processes().size(), 1u) << host.Dump();
    EXPECT_FALSE(host.Exists(kFolder0)) << host.Dump();
  }
}

INSTANTIATE_TEST_SUITE_P(
    LastPiece, LateCancelTest,
    testing::Values(LateCancelRow{"last_piece", HostOp::kWriteFile, kFolder0 + u"setup.exe", true},
                    LateCancelRow{"archive_deleted", HostOp::kDeleteFile, kArchivePath, true},
                    LateCancelRow{"with_the_close_request", HostOp::kSendMessage, kClickButton,
                                  false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sfx::test
