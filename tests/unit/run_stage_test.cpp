// The elevated run as the unpack stage hands on to it: what is started, which boxes appear,
// whether Explorer opens, and what stays on disk, for each way the start and the run go.
#include "launcher/run_stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <vector>

#include "format/failure.h"
#include "host/memory/memory_host.h"
#include "support/watchdog.h"

namespace sfx {
namespace {

// Ends in a delimiter, so that names can be appended directly. The archive file lies beside this
// folder, not in it, and is therefore deleted on its own.
constexpr char16_t kFolder[] = u"C:\\Downloads\\Setup.0\\";
constexpr char16_t kArchive[] = u"C:\\Downloads\\Setup";
const Text kReadme = Text(kFolder) + u"data\\readme.txt";

int Count(const MemoryHost& host, HostOp op) {
  int count = 0;
  for (const HostCall& call : host.Calls()) count += call.op == op;
  return count;
}

// One way the start and the run can go, with what must be left on disk. The archive has a field of
// its own because it lies outside the extraction folder.
struct StageRow {
  const char* name;
  Text runFile;
  ProcessScript script;
  // Another program holds the archive file open from the start until this time.
  std::optional<std::uint64_t> archiveHeldUntilMs;
  bool refused;               // the fall-back box and Explorer
  std::vector<Text> staying;  // paths still there afterwards (all others are gone)
  bool archiveStays;
};

std::ostream& operator<<(std::ostream& out, const StageRow& row) { return out << row.name; }

// The extraction folder as the unpack stage leaves it, and the archive file that its first
// deletion did not remove.
class StageFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    host.AddFile(u"C:\\Downloads\\Setup.exe", "MZ");
    host.AddFile(Text(kFolder) + u"setup.exe", "MZ");
    host.AddFile(Text(kFolder) + u"bin\\setup.exe", "MZ");
    // Read-only, so the clean-up has to cope with that attribute: in the rows where the setup
    // program ends normally this file must be gone as well.
    host.AddFile(kReadme, "read me", win::kFileAttributeReadOnly | win::kFileAttributeArchive);
    host.AddFile(kArchive, "PK");  // left by a first deletion that did not succeed
    test::Watchdog(host, 3600000);
  }

  MemoryHost host;
  // Declared after the host it is built on: members are made in this order and destroyed in
  // reverse, so the host outlives the session.
  Session session{host};  // no launch options: boxes, Explorer, exit code 0
};

class RunStageTest : public StageFixture, public ::testing::WithParamInterface<StageRow> {};

// The hold is taken when the process starts and is not released when it ends. The later clean-up
// then cannot delete the readme, and the folders above it stay because they are not empty.
ProcessScript HoldsReadme() {
  ProcessScript script = ProcessScript::Runs(2000, 100);
  script.onStart = [](MemoryHost& h) { h.HoldFile(kReadme); };
  return script;
}

TEST_P(RunStageTest, StartsTheRunFileAndLeavesTheDiskAsExpected) {
  const StageRow& row = GetParam();
  // The record's '/' becomes '\\' in the path started; the program starts in its own folder.
  Text path = Text(kFolder) + row.runFile;
  std::replace(path.begin(), path.end(), u'/', u'\\');
  const Text ownFolder = path.substr(0, path.rfind(u'\\') + 1);
  host.ScriptProcess(path, row.script);
  if (row.archiveHeldUntilMs) {
    const std::uint64_t hold = host.HoldFile(kArchive);
    host.At(*row.archiveHeldUntilMs, [hold](MemoryHost& h) { h.ReleaseHold(hold); });
  }

  EndRun(session, RunSetupStage(session, kFolder, row.runFile, kArchive));

  const auto started = host.ShellExecuteExes();
  ASSERT_EQ(started.size(), 1u) << host.Dump();
  EXPECT_EQ(started[0].verb, std::optional<Text>(u"runas"));
  EXPECT_EQ(started[0].file, std::optional<Text>(path));
  EXPECT_EQ(started[0].directory, std::optional<Text>(ownFolder));
  EXPECT_EQ(started[0].parameters, std::nullopt);
  EXPECT_EQ(started[0].show, win::kSwShow);
  EXPECT_EQ(started[0].fMask, win::kSeeMaskNoCloseProcess);

  const auto boxes = host.MessageBoxes();
  const auto explores = host.ShellExecutes();
  if (row.refused) {
    ASSERT_EQ(boxes.size(), 1u) << host.Dump();
    EXPECT_EQ(boxes[0].text, u"Can't execute " + path + u", you can execute it yourself.");
    EXPECT_EQ(boxes[0].caption, u"Error");
    EXPECT_EQ(boxes[0].flags, win::kMbIconError | win::kMbOk);
    ASSERT_EQ(explores.size(), 1u) << host.Dump();
    EXPECT_EQ(explores[0].verb, std::optional<Text>(u"explore"));
    EXPECT_EQ(explores[0].file, std::optional<Text>(kFolder));
    EXPECT_EQ(explores[0].parameters, std::nullopt);
    EXPECT_EQ(explores[0].directory, std::nullopt);
    EXPECT_EQ(explores[0].show, win::kSwShow);
    EXPECT_EQ(Count(host, HostOp::kCreateThread), 0) << "no waiter after a refused start";
  } else {
    EXPECT_TRUE(boxes.empty()) << host.Dump();
    EXPECT_TRUE(explores.empty()) << host.Dump();
  }

  std::vector<Text> all = {Text(kFolder) + u"setup.exe", Text(kFolder) + u"bin\\setup.exe", kReadme,
                           Text(kFolder) + u"data\\", kFolder};
  for (const Text& item : all) {
    const bool stays = std::find(row.staying.begin(), row.staying.end(), item) != row.staying.end();
    EXPECT_EQ(host.Exists(item), stays) << Narrow(item) << "\n" << host.Dump();
  }
  EXPECT_EQ(host.FileExists(kArchive), row.archiveStays) << host.Dump();
  EXPECT_TRUE(host.FileExists(u"C:\\Downloads\\Setup.exe"));
}

// The disk untouched by any clean-up. It uses kReadme, which is defined earlier in this file and
// is therefore initialized first.
const std::vector<Text> kEverything = {Text(kFolder) + u"setup.exe",
                                       Text(kFolder) + u"bin\\setup.exe", kReadme,
                                       Text(kFolder) + u"data\\", kFolder};

// A refused start keeps everything, whatever the error code. Once the start is accepted the folder
// is cleaned up, even after exit code 1603 or when no process came back. The archive is tried
// again after the run: a hold until 1000 is over when the run ends at 3000, so the file goes,
// while a hold until 9000 keeps it, and the stage still returns normally.
INSTANTIATE_TEST_SUITE_P(
    RunSetupStage, RunStageTest,
    ::testing::Values(StageRow{"elevation_declined", u"setup.exe", ProcessScript::Refuse(),
                               std::nullopt, true, kEverything, true},
                      StageRow{"file_nothing_can_start", u"setup.exe",
                               ProcessScript::Refuse(win::kErrorNoAssociation, 31), std::nullopt,
                               true, kEverything, true},
                      StageRow{"shell_hands_back_no_process",
                               u"setup.exe",
                               ProcessScript::NoProcess(),
                               std::nullopt,
                               false,
                               {},
                               false},
                      StageRow{"setup_ends",
                               u"setup.exe",
                               ProcessScript::Runs(5000, 300),
                               std::nullopt,
                               false,
                               {},
                               false},
                      StageRow{"setup_fails_with_1603",
                               u"setup.exe",
                               ProcessScript::Runs(5000, 300, 1603),
                               std::nullopt,
                               false,
                               {},
                               false},
                      StageRow{"run_file_in_a_sub_folder",
                               u"bin/setup.exe",
                               ProcessScript::Runs(1000),
                               std::nullopt,
                               false,
                               {},
                               false},
                      StageRow{"child_holds_a_file_open",
                               u"setup.exe",
                               HoldsReadme(),
                               std::nullopt,
                               false,
                               {kReadme, Text(kFolder) + u"data\\", kFolder},
                               false},
                      StageRow{"archive_freed_during_the_run",
                               u"setup.exe",
                               ProcessScript::Runs(3000),
                               1000,
                               false,
                               {},
                               false},
                      StageRow{"archive_still_held_after_the_run",
                               u"setup.exe",
                               ProcessScript::Runs(3000),
                               9000,
                               false,
                               {},
                               true}),
    [](const auto& info) { return std::string(info.param.name); });

// Failures raised in the stage reach the catch-all; the stage shows nothing itself.
using RunStageFailureTest = StageFixture;

TEST_F(RunStageFailureTest, WaiterThatCannotBeCreatedLeavesTheFolderAndOpensNothing) {
  host.ScriptProcess(Text(kFolder) + u"setup.exe", ProcessScript::Runs(60000));
  host.FailCall(HostOp::kCreateThread, 1, win::kErrorNotEnoughMemory);
  // The failure leaves the stage before its clean-up. The process was started and runs for 60000
  // ms, so deleting now would take files from under it.
  EXPECT_THROW(RunSetupStage(session, kFolder, u"setup.exe", kArchive), Failure);
  EXPECT_TRUE(host.MessageBoxes().empty());
  EXPECT_TRUE(host.ShellExecutes().empty());
  for (const Text& item : kEverything) EXPECT_TRUE(host.Exists(item)) << Narrow(item);
  EXPECT_TRUE(host.FileExists(kArchive));
}

// A setup program that takes its own folder with it: the deletion fails, and the archive
// file is then not deleted a second time.
TEST_F(RunStageFailureTest, FolderGoneBeforeTheCleanUpFailsItAndKeepsTheArchive) {
  ProcessScript script = ProcessScript::Runs(1000);
  script.onStart = [](MemoryHost& h) {
    for (const char16_t* file : {u"setup.exe", u"bin\\setup.exe", u"data\\readme.txt"}) {
      // The readme is read-only, and Windows does not delete such a file until the attribute is
      // cleared.
      h.SetFileAttributes(Text(kFolder) + file, win::kFileAttributeNormal);
      h.DeleteFile(Text(kFolder) + file);
    }
    // A folder must be empty to be removed, so the sub-folders go first; the empty name at the end
    // stands for the extraction folder itself.
    for (const char16_t* folder : {u"bin", u"data", u""}) h.RemoveDirectory(Text(kFolder) + folder);
  };
  host.ScriptProcess(Text(kFolder) + u"setup.exe", script);
  ASSERT_THROW(RunSetupStage(session, kFolder, u"setup.exe", kArchive), Failure);
  EXPECT_FALSE(host.Exists(kFolder));
  // The archive is free to be deleted here, so its presence shows that the failed folder deletion
  // ended the stage before the second attempt.
  EXPECT_TRUE(host.FileExists(kArchive)) << host.Dump();
  EXPECT_TRUE(host.MessageBoxes().empty());
}

}  // namespace
}  // namespace sfx
