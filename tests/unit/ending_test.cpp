// Every way a run ends, over the in-memory host, for a person at a desktop and for a run no
// one can see (a window station without WSF_VISIBLE: a service, a deployment agent), each
// with and without the exit-code option: the exit code, the box or the standard error text,
// Explorer or not, and whether the shell was allowed a box of its own.
#include "launcher/ending.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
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

const Text kSetup = u"D:\\Downloads\\Setup.0\\setup.exe";
const Text kFolder0 = u"D:\\Downloads\\Setup.0\\";
const Text kStdError = u"C:\\stderr.txt";

enum class Seen { kFull, kUnattended };
enum class Packed { kWithoutOptions, kWithExitCodes };

struct EndingRow {
  const char* name;
  OutcomeKind kind;  // the outcome the arrangement leads to
  std::function<void(MemoryHost&)> arrange;
  std::uint32_t code;       // with exit codes (without them every run ends with 0, but kUncaught)
  const char* caption;      // the message's caption; null: no message
  const char* text;         // the message's text; null: any, not empty
  const char16_t* explore;  // the folder shown in Explorer to a person; null: none
  bool starts;              // the setup program's start is asked of the shell
  // The progress window: never where no one sees it, so those rows are a person's alone.
  enum Window { kNone, kShown, kSecondStart } window = kNone;
};

std::ostream& operator<<(std::ostream& out, const EndingRow& row) { return out << row.name; }
std::ostream& operator<<(std::ostream& out, Seen seen) {
  return out << (seen == Seen::kFull ? "seen" : "unseen");
}
std::ostream& operator<<(std::ostream& out, Packed packed) {
  return out << (packed == Packed::kWithExitCodes ? "exit codes" : "no options");
}

ZipBuilder SetupZip() {
  ZipBuilder zip;
  zip.File("setup.exe", "MZ setup");
  zip.File("big.bin", std::string(150000, 'x'), zip::kMethodStored);
  return zip;
}

void SetZip(MemoryHost& host, const ZipBuilder& zip) {
  host.SetResource(u"SFXZIPDATA", ZlibCompress(zip.Bytes()));
}

void SetRecord(MemoryHost& host, const TSfxRecord& record) {
  host.SetResource(u"SFXRECORD", RecordBytes(record));
}

void TestSwitch(MemoryHost& host) { host.SetCommandLine(u"\"D:\\Downloads\\Setup.exe\" /test"); }

const char kCantExecute[] =
    "Can't execute D:\\Downloads\\Setup.0\\setup.exe, you can execute it yourself.";

std::vector<EndingRow> EndingRows() {
  using K = OutcomeKind;
  return {
      {"setup_ended", K::kSetupEnded,
       [](MemoryHost& h) { h.ScriptProcess(kSetup, ProcessScript::Runs(2000, 100, 3010)); }, 3010,
       nullptr, nullptr, nullptr, true},
      {"archive_kept", K::kArchiveKept,
       [](MemoryHost& h) { SetRecord(h, MakeRecord(u"setup.exe", false)); }, kExitSuccess, nullptr,
       nullptr, u"D:\\Downloads\\", false},
      {"nothing_to_start", K::kNothingToStart,
       [](MemoryHost& h) { SetRecord(h, MakeRecord(u"", true, true)); }, kExitSuccess, nullptr,
       nullptr, u"D:\\Downloads\\Setup.0\\", false},
      {"test_passed", K::kTestPassed, TestSwitch, kExitSuccess, nullptr, nullptr, nullptr, false},
      {"test_run_file_missing", K::kTestRunFileMissing,
       [](MemoryHost& h) {
         // A folder bears the run file's name: no file to start there.
         TestSwitch(h);
         SetRecord(h, MakeRecord(u"tools/"));
         ZipBuilder zip;
         zip.Folder("tools/");
         SetZip(h, zip);
       },
       kExitTestFailed, "Test ERROR",
       "Can't find D:\\Downloads\\Setup.0\\tools/, you can execute it yourself.", nullptr, false},
      {"test_run_file_absent", K::kTestRunFileAbsent,
       [](MemoryHost& h) {
         TestSwitch(h);
         ZipBuilder zip;
         zip.File("other.exe", "MZ");
         SetZip(h, zip);
       },
       kExitTestFailed, nullptr, nullptr, nullptr, false},
      {"start_refused", K::kStartRefused,
       [](MemoryHost& h) { h.ScriptProcess(kSetup, ProcessScript::Refuse(win::kErrorCancelled)); },
       kExitCancelled, "Error", kCantExecute, u"D:\\Downloads\\Setup.0\\", true},
      {"start_failed", K::kStartFailed,
       [](MemoryHost& h) {
         h.ScriptProcess(kSetup, ProcessScript::Refuse(win::kErrorNoAssociation, 31));
       },
       kExitFailure, "Error", kCantExecute, u"D:\\Downloads\\Setup.0\\", true},
      {"cancelled", K::kCancelled,
       [](MemoryHost& h) {
         h.ClickDialogWhen(HostOp::kCreateFile,
                           [](const Text& path) { return path == kFolder0 + u"big.bin"; });
       },
       kExitCancelled, nullptr, nullptr, nullptr, false, EndingRow::kShown},
      {"already_unpacking", K::kAlreadyUnpacking, [](MemoryHost&) {}, kExitSuccess, nullptr,
       nullptr, nullptr, false, EndingRow::kSecondStart},
      {"resource_missing", K::kResourceMissing,
       [](MemoryHost& h) { h.RemoveResource(u"SFXZIPDATA"); }, kExitSuccess, "Warning",
       "No ZIP data found.", nullptr, false},
      {"record_missing", K::kResourceMissing, [](MemoryHost& h) { h.RemoveResource(u"SFXRECORD"); },
       kExitSuccess, "Warning", "No SFX record found.", nullptr, false},
      {"damaged_record", K::kDamaged,
       [](MemoryHost& h) {
         TSfxRecord record = MakeRecord(u"setup.exe");
         record.Version = 257;
         SetRecord(h, record);
       },
       kExitDamaged, "Warning", "SFX record has incorrect version.", nullptr, false},
      {"failure", K::kFailure,
       [](MemoryHost& h) {
         h.FailPath(HostOp::kCreateFile, u"D:\\Downloads\\Setup", win::kErrorAccessDenied);
       },
       kExitFailure, "Error", nullptr, nullptr, false},
      {"disk_full", K::kDiskFull,
       [](MemoryHost& h) {
         h.FailPath(HostOp::kWriteFile, u"D:\\Downloads\\Setup", win::kErrorDiskFull);
       },
       kExitDiskFull, "Error", nullptr, nullptr, false},
      {"uncaught", K::kUncaught,
       [](MemoryHost& h) {
         h.SetCommandLine(u"\"D:\\Downloads\\Setup.exe\" /x");
         h.FailCall(HostOp::kLCMapString, 1, win::kErrorInvalidParameter);
       },
       1, "Error", nullptr, nullptr, false},
  };
}

using EndingParam = std::tuple<EndingRow, Seen, Packed>;

class RunEndingTest : public LauncherTest, public testing::WithParamInterface<EndingParam> {
 protected:
  ProgressSettings firstsSettings;
  std::unique_ptr<Progress> first;  // an earlier start of the same Setup.exe, still unpacking
};

TEST_P(RunEndingTest, EachOutcomeEndsAsItsRowSays) {
  const auto& [row, seen, packed] = GetParam();
  const bool unattended = seen == Seen::kUnattended;
  Install(MakeRecord(u"setup.exe"), SetupZip().Bytes());
  LaunchOptions options;
  if (packed == Packed::kWithExitCodes) options.flags |= kOptionExitCode;
  if (row.window != EndingRow::kNone) {
    options.flags |= kOptionProgress;
    options.progressDelayMs = 0;
  }
  if (options.flags != 0) host.SetResource(u"SFXOPTIONS", EncodeLaunchOptions(options));
  if (row.window == EndingRow::kSecondStart) {
    firstsSettings.window = true;
    first = std::make_unique<Progress>(host, firstsSettings);
    ASSERT_TRUE(first->LockUnpacking());
  }
  host.SetWindowStationFlags(unattended ? 0 : win::kWsfVisible);
  host.SetStdError(kStdError);
  Watchdog(host, 3600000);
  row.arrange(host);

  const std::uint32_t code = Run();
  std::uint32_t expected = packed == Packed::kWithExitCodes ? row.code : kExitSuccess;
  if (row.kind == OutcomeKind::kUncaught) expected = row.code;
  EXPECT_EQ(code, expected) << host.Dump();

  std::string message;  // "caption|flags|text" for a box, "caption: text\r\n" on stderr
  const std::string stdError = host.ReadFileBytes(kStdError);
  if (unattended) {
    EXPECT_EQ(Boxes(), std::vector<std::string>{}) << host.Dump();
    EXPECT_EQ(Explores(), std::vector<std::string>{}) << host.Dump();
    if (row.caption == nullptr) {
      EXPECT_EQ(stdError, "");
    } else {
      const std::string head = std::string(row.caption) + ": ";
      ASSERT_TRUE(stdError.starts_with(head) && stdError.ends_with("\r\n")) << stdError;
      message = stdError.substr(head.size(), stdError.size() - head.size() - 2);
    }
  } else {
    EXPECT_EQ(stdError, "");
    const auto boxes = host.MessageBoxes();
    if (row.caption == nullptr) {
      EXPECT_EQ(Boxes(), std::vector<std::string>{}) << host.Dump();
    } else {
      ASSERT_EQ(boxes.size(), 1u) << host.Dump();
      EXPECT_EQ(Narrow(boxes[0].caption), row.caption);
      EXPECT_EQ(boxes[0].flags, std::string(row.caption) == "Warning" ? 0x30u : 0x10u);
      message = Narrow(boxes[0].text);
    }
    const std::vector<std::string> explores =
        row.explore ? std::vector<std::string>{"explore " + Narrow(row.explore)}
                    : std::vector<std::string>{};
    EXPECT_EQ(Explores(), explores) << host.Dump();
  }
  if (row.caption != nullptr) {
    EXPECT_FALSE(message.empty());
    if (row.text != nullptr) {
      EXPECT_EQ(message, row.text);
    }
  }

  const auto started = host.ShellExecuteExes();
  ASSERT_EQ(started.size(), row.starts ? 1u : 0u) << host.Dump();
  if (row.starts) {
    // Where no one can see, the shell may not show a box of its own either.
    const std::uint32_t noUi = unattended ? win::kSeeMaskFlagNoUi : 0;
    EXPECT_EQ(started[0].fMask, win::kSeeMaskNoCloseProcess | noUi);
  }
}

std::string EndingName(const testing::TestParamInfo<EndingParam>& info) {
  const auto& [row, seen, packed] = info.param;
  return std::string(row.name) + (seen == Seen::kFull ? "_seen" : "_unseen") +
         (packed == Packed::kWithExitCodes ? "_codes" : "_plain");
}

// Every row for a person and for no one, each packed with and without exit codes; the rows
// of the progress window for a person only, as no one else ever gets the window.
std::vector<EndingParam> EndingParams() {
  std::vector<EndingParam> params;
  for (const EndingRow& row : EndingRows()) {
    for (const Seen seen : {Seen::kFull, Seen::kUnattended}) {
      if (seen == Seen::kUnattended && row.window != EndingRow::kNone) continue;
      for (const Packed packed : {Packed::kWithoutOptions, Packed::kWithExitCodes}) {
        params.emplace_back(row, seen, packed);
      }
    }
  }
  return params;
}

INSTANTIATE_TEST_SUITE_P(Outcomes, RunEndingTest, testing::ValuesIn(EndingParams()), EndingName);

// The rows above reach every kind of outcome.
TEST(EndingTable, TheRunsReachEveryOutcome) {
  std::vector<bool> reached(static_cast<std::size_t>(OutcomeKind::kCount));
  for (const EndingRow& row : EndingRows()) reached[static_cast<std::size_t>(row.kind)] = true;
  for (std::size_t kind = 0; kind < reached.size(); ++kind) {
    EXPECT_TRUE(reached[kind]) << "no run ends with outcome " << kind;
  }
}

// A person at a desktop sees a run packed without options end exactly as before; where no
// one can see, the box's text goes to the standard error handle and the code stays 0.
TEST(DecideEnding, WithoutExitCodesEveryEndingIsZeroButTheUncaughtFailure) {
  for (std::size_t k = 0; k < static_cast<std::size_t>(OutcomeKind::kCount); ++k) {
    const auto kind = static_cast<OutcomeKind>(k);
    for (const DisplayMode display : {DisplayMode::kFull, DisplayMode::kUnattended}) {
      const Ending ending = DecideEnding(kind, display, ExitCodes::kZero, 3010);
      EXPECT_EQ(ending.code, kind == OutcomeKind::kUncaught ? 1u : 0u) << k;
      EXPECT_EQ(ending.box, display == DisplayMode::kFull) << k;
      if (display == DisplayMode::kUnattended) {
        EXPECT_NE(ending.folder, FolderFate::kExplored) << k;
      }
      const Ending full = DecideEnding(kind, DisplayMode::kFull, ExitCodes::kZero, 3010);
      // Unattended, only what a person would see is left out.
      EXPECT_EQ(ending.message, full.message) << k;
      if (full.folder != FolderFate::kExplored) {
        EXPECT_EQ(ending.folder, full.folder) << k;
      }
    }
  }
}

}  // namespace
}  // namespace sfx::test
