// What a run leaves in the downloads folder beside Setup.exe, for each way a name it wants is
// taken and each point at which a run can fail: nothing of a user's is replaced, and a failed
// run takes away what it wrote, but for the folder a person is shown to start the setup from.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "format/exit_codes.h"
#include "format/launch_options.h"
#include "launcher/progress.h"
#include "support/launcher_scenario.h"
#include "support/watchdog.h"
#include "support/zip_builder.h"

namespace sfx::test {
namespace {

const Text kSetup0 = u"D:\\Downloads\\Setup.0\\setup.exe";

struct LeftoverRow {
  const char* name;
  bool unpack;      // the record asks for unpacking and names setup.exe
  bool unattended;  // started where no one sees (a deployment agent)
  std::function<void(MemoryHost&)> arrange;
  std::vector<std::string> left;  // under D:\Downloads afterwards, Setup.exe aside
  const char* box;                // the start of the one box shown; null: none
};

std::ostream& operator<<(std::ostream& out, const LeftoverRow& row) { return out << row.name; }

ZipBuilder SetupZip() {
  ZipBuilder zip;
  zip.File("setup.exe", "MZ setup");
  zip.File("data/big.bin", std::string(100000, 'b'));
  return zip;
}

void UserFile(MemoryHost& h) { h.AddFile(kArchivePath, "the user's own notes"); }
void SetupRuns(MemoryHost& h) { h.ScriptProcess(kSetup0, ProcessScript::Runs(1000)); }
void StartFails(MemoryHost& h) {
  h.ScriptProcess(kSetup0, ProcessScript::Refuse(win::kErrorNoAssociation, 31));
}
void DiskFullIn(MemoryHost& h, const Text& path) {
  h.FailPath(HostOp::kWriteFile, path, win::kErrorDiskFull);
}

const LeftoverRow kRows[] = {
    // Names taken, the archive kept for the user.
    {"kept archive beside a user's file of its name",
     false,
     false,
     UserFile,
     {"Setup", "Setup.archive.1"},
     nullptr},
    {"kept archive beside a folder of its name",
     false,
     false,
     [](MemoryHost& h) { h.AddFile(Text(kArchivePath) + u"\\mine.txt", "mine"); },
     {"Setup\\", "Setup\\mine.txt", "Setup.archive.1"},
     nullptr},
    {"kept archive beside a read-only file of its name",
     false,
     false,
     [](MemoryHost& h) { h.AddFile(kArchivePath, "mine", win::kFileAttributeReadOnly); },
     {"Setup", "Setup.archive.1"},
     nullptr},
    // Names taken, then a whole run: the user's file stays, the run's own go.
    {"setup run beside a user's file",
     true,
     false,
     [](MemoryHost& h) {
       UserFile(h);
       SetupRuns(h);
     },
     {"Setup"},
     nullptr},
    {"setup run beside a user's file, unattended",
     true,
     true,
     [](MemoryHost& h) {
       UserFile(h);
       SetupRuns(h);
     },
     {"Setup"},
     nullptr},
    // Failures: the archive file, the unpacking, the start.
    {"archive write fails (disk full)",
     true,
     false,
     [](MemoryHost& h) { DiskFullIn(h, kArchivePath); },
     {},
     "Cannot write file"},
    {"archive write fails beside a user's file",
     true,
     false,
     [](MemoryHost& h) {
       UserFile(h);
       DiskFullIn(h, Text(kArchivePath) + u".archive.1");
     },
     {"Setup"},
     "Cannot write file"},
    {"unpack fails (disk full)",
     true,
     false,
     [](MemoryHost& h) { DiskFullIn(h, u"D:\\Downloads\\Setup.0\\data\\big.bin"); },
     {},
     "Cannot write file"},
    {"unpack fails, unattended",
     true,
     true,
     [](MemoryHost& h) { DiskFullIn(h, u"D:\\Downloads\\Setup.0\\data\\big.bin"); },
     {},
     nullptr},
    {"unpack fails beside an earlier run's folder",
     true,
     false,
     [](MemoryHost& h) {
       h.AddFile(u"D:\\Downloads\\Setup.0\\earlier.txt", "an earlier run's");
       DiskFullIn(h, u"D:\\Downloads\\Setup.1\\data\\big.bin");
     },
     {"Setup.0\\", "Setup.0\\earlier.txt"},
     "Cannot write file"},
    // A person is shown the folder to start the setup from; no one else is.
    {"start fails, a person is told",
     true,
     false,
     StartFails,
     {"Setup.0\\", "Setup.0\\data\\", "Setup.0\\data\\big.bin", "Setup.0\\setup.exe"},
     "Can't execute"},
    {"start fails, unattended", true, true, StartFails, {}, nullptr},
    {"start refused, unattended",
     true,
     true,
     [](MemoryHost& h) { h.ScriptProcess(kSetup0, ProcessScript::Refuse(win::kErrorCancelled)); },
     {},
     nullptr},
};

class LeftoverTest : public LauncherTest, public testing::WithParamInterface<LeftoverRow> {};

TEST_P(LeftoverTest, LeavesOnlyWhatTheRowSays) {
  const LeftoverRow& row = GetParam();
  Install(MakeRecord(row.unpack ? u"setup.exe" : u"", row.unpack), SetupZip().Bytes());
  host.SetWindowStationFlags(row.unattended ? 0 : win::kWsfVisible);
  Watchdog(host, 3600000);
  row.arrange(host);
  Run();
  std::vector<std::string> left = FilesUnder(kExeFolder);
  std::erase(left, "Setup.exe");
  EXPECT_EQ(left, row.left) << host.Dump();
  EXPECT_EQ(host.ReadFileBytes(kExePath), "MZ stub");
  const auto boxes = host.MessageBoxes();
  if (row.box == nullptr) {
    EXPECT_EQ(boxes.size(), 0u) << host.Dump();
  } else {
    ASSERT_EQ(boxes.size(), 1u) << host.Dump();
    EXPECT_EQ(Narrow(boxes[0].text).rfind(row.box, 0), 0u) << Narrow(boxes[0].text);
  }
  EXPECT_EQ(LeakedHandles(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Rows, LeftoverTest, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<LeftoverRow>& info) {
                           std::string name;
                           for (const char c : std::string(info.param.name))
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

// A second start while the first unpacks, by another spelling of its path, with the progress
// window and without: it ends with 0 at once, shows nothing and writes nothing.
class SecondStartTest : public LauncherTest, public testing::WithParamInterface<bool> {};

TEST_P(SecondStartTest, EndsQuietlyAndLeavesNothing) {
  const bool window = GetParam();
  Install(MakeRecord(u"setup.exe"), SetupZip().Bytes());
  if (window) {
    LaunchOptions options;
    options.flags |= kOptionProgress;
    options.progressDelayMs = 0;
    host.SetResource(u"SFXOPTIONS", EncodeLaunchOptions(options));
  }
  const ProgressSettings firstsSettings;
  Progress first(host, firstsSettings);  // the first start, still unpacking
  ASSERT_TRUE(first.LockUnpacking());
  host.AddFolderLink(u"Z:\\t", u"D:\\Downloads");
  host.SetModuleFileName(u"Z:\\t\\setup.EXE");
  host.SetCommandLine(u"\"Z:\\t\\setup.EXE\"");
  SetupRuns(host);
  EXPECT_EQ(Run(), kExitSuccess);
  EXPECT_EQ(FilesUnder(kExeFolder), std::vector<std::string>{"Setup.exe"}) << host.Dump();
  EXPECT_EQ(host.MessageBoxes().size(), 0u);
  EXPECT_EQ(host.ShellExecuteExes().size(), 0u);
  EXPECT_EQ(host.ShellExecutes().size(), 0u);
  first.Finish();
}

INSTANTIATE_TEST_SUITE_P(Window, SecondStartTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "with_progress" : "without_progress";
                         });

// Cancel after the last piece, while the window is still up (here: as the archive file goes,
// after the extraction's last check): honoured, as anything before the window closes itself.
// The work goes, nothing starts, and the run ends as cancelled.
TEST_F(LauncherTest, ACancelAfterTheLastPieceIsHonoured) {
  Install(MakeRecord(u"setup.exe"), SetupZip().Bytes());
  LaunchOptions options;
  options.flags |= kOptionProgress | kOptionExitCode;
  options.progressDelayMs = 0;
  host.SetResource(u"SFXOPTIONS", EncodeLaunchOptions(options));
  SetupRuns(host);
  Watchdog(host, 3600000);
  host.ClickDialogWhen(HostOp::kDeleteFile, [](const Text& path) { return path == kArchivePath; });
  EXPECT_EQ(Run(), kExitCancelled) << host.Dump();
  EXPECT_EQ(host.ShellExecuteExes().size(), 0u) << host.Dump();
  EXPECT_EQ(FilesUnder(kExeFolder), std::vector<std::string>{"Setup.exe"}) << host.Dump();
  ASSERT_EQ(host.TaskDialogs().size(), 1u);
  EXPECT_EQ(host.TaskDialogs()[0].button, win::kIdCancel);
}

}  // namespace
}  // namespace sfx::test
