// What the run stage asks the shell to start, by the launch options: the run file with the verb
// "runas" (or "open" with no elevation asked), or for a Windows Installer package msiexec.exe
// from the host's system folder with /i and the package's full path before the run and passed
// arguments, in the package's folder; msiexec's exit code comes back as the setup program's.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>

#include "format/exit_codes.h"
#include "host/memory/memory_host.h"
#include "launcher/run_stage.h"
#include "support/watchdog.h"

namespace sfx {
namespace {

constexpr char16_t kFolder[] = u"C:\\Downloads\\Setup.0\\";
constexpr char16_t kArchive[] = u"C:\\Downloads\\Setup";
constexpr char16_t kCommandLine[] = u"\"C:\\Downloads\\Setup.exe\" /qn /l*v \"C:\\my log.txt\"";

struct StartRow {
  const char* name;
  std::uint32_t flags;  // the launch options' bits
  Text runArguments;
  Text runFile;
  Text systemFolder;  // the host's; empty: GetSystemDirectory fails
  // What the shell is asked for; a file of none: nothing is started.
  const char16_t* verb;
  Text file;
  std::optional<Text> parameters;
  Text directory;
};
std::ostream& operator<<(std::ostream& out, const StartRow& row) { return out << row.name; }

class SetupStartTest : public ::testing::TestWithParam<StartRow> {
 protected:
  void SetUp() override {
    host.AddFile(u"C:\\Downloads\\Setup.exe", "MZ");
    host.AddFile(Text(kFolder) + u"setup.exe", "MZ");
    host.AddFile(Text(kFolder) + u"product.msi", "package");
    host.AddFile(Text(kFolder) + u"pkg\\Product One.msi", "package");
    // A msiexec.exe beside the run file and in the working folder is never the one started.
    host.AddFile(Text(kFolder) + u"msiexec.exe", "MZ planted");
    host.AddFile(u"C:\\Downloads\\msiexec.exe", "MZ planted");
    host.SetCommandLine(kCommandLine);
    test::Watchdog(host, 3600000);
  }

  MemoryHost host;
};

TEST_P(SetupStartTest, AsksTheShellForTheRightProgram) {
  const StartRow& row = GetParam();
  if (row.systemFolder.empty())
    host.FailCall(HostOp::kGetSystemDirectory, 1, win::kErrorInvalidParameter);
  else
    host.SetSystemDirectory(row.systemFolder);
  if (!row.file.empty()) host.ScriptProcess(row.file, ProcessScript::Runs(2000, 100, 3010));
  Session session{host};
  session.options.flags = row.flags;
  session.options.runArguments = row.runArguments;
  session.codes = ExitCodes::kOutcome;

  const std::uint32_t code =
      EndRun(session, RunSetupStage(session, kFolder, row.runFile, kArchive));

  const auto started = host.ShellExecuteExes();
  if (row.file.empty()) {
    EXPECT_TRUE(started.empty()) << host.Dump();
    EXPECT_EQ(code, kExitFailure) << host.Dump();
    EXPECT_TRUE(host.Exists(kFolder)) << "the folder stays for the user";
    return;
  }
  ASSERT_EQ(started.size(), 1u) << host.Dump();
  EXPECT_EQ(started[0].verb, std::optional<Text>(row.verb));
  EXPECT_EQ(started[0].file, std::optional<Text>(row.file));
  EXPECT_EQ(started[0].parameters, row.parameters);
  EXPECT_EQ(started[0].directory, std::optional<Text>(row.directory));
  EXPECT_EQ(code, 3010u) << "the started program's code comes back";
  EXPECT_FALSE(host.Exists(kFolder)) << host.Dump();
}

constexpr std::uint32_t kPass = kOptionPassArguments | kOptionExitCode;
const Text kSystem = u"C:\\Windows\\system32";
const Text kMsiexec = u"C:\\Windows\\system32\\msiexec.exe";

INSTANTIATE_TEST_SUITE_P(
    RunSetupStage, SetupStartTest,
    ::testing::Values(
        StartRow{"elevated_by_default", kOptionExitCode, u"", u"setup.exe", kSystem, u"runas",
                 Text(kFolder) + u"setup.exe", std::nullopt, kFolder},
        StartRow{"no_elevation_asked", kOptionExitCode | kOptionNoElevate, u"", u"setup.exe",
                 kSystem, u"open", Text(kFolder) + u"setup.exe", std::nullopt, kFolder},
        StartRow{"no_elevation_arguments_passed", kPass | kOptionNoElevate, u"/norestart",
                 u"setup.exe", kSystem, u"open", Text(kFolder) + u"setup.exe",
                 u"/norestart /qn /l*v \"C:\\my log.txt\"", kFolder},
        StartRow{"package", kOptionExitCode | kOptionMsiPackage, u"", u"product.msi", kSystem,
                 u"runas", kMsiexec, u"/i \"C:\\Downloads\\Setup.0\\product.msi\"", kFolder},
        StartRow{"package_run_and_passed_arguments", kPass | kOptionMsiPackage, u"REBOOT=R",
                 u"product.msi", kSystem, u"runas", kMsiexec,
                 u"/i \"C:\\Downloads\\Setup.0\\product.msi\" REBOOT=R /qn /l*v \"C:\\my log.txt\"",
                 kFolder},
        StartRow{"package_without_elevation", kPass | kOptionMsiPackage | kOptionNoElevate, u"",
                 u"product.msi", kSystem, u"open", kMsiexec,
                 u"/i \"C:\\Downloads\\Setup.0\\product.msi\" /qn /l*v \"C:\\my log.txt\"",
                 kFolder},
        // The folder part ends at the last '\', as for any run file.
        StartRow{"package_in_a_sub_folder", kOptionExitCode | kOptionMsiPackage, u"",
                 u"pkg\\Product One.msi", kSystem, u"runas", kMsiexec,
                 u"/i \"C:\\Downloads\\Setup.0\\pkg\\Product One.msi\"", Text(kFolder) + u"pkg\\"},
        // The system folder is the host's, wherever it is, with or without its delimiter.
        StartRow{"system_folder_elsewhere", kOptionExitCode | kOptionMsiPackage, u"",
                 u"product.msi", u"D:\\WINNT\\System32\\", u"runas",
                 u"D:\\WINNT\\System32\\msiexec.exe", u"/i \"C:\\Downloads\\Setup.0\\product.msi\"",
                 kFolder},
        // Without it msiexec is looked for nowhere: the start fails as a start the shell refuses.
        StartRow{"system_folder_unknown", kOptionExitCode | kOptionMsiPackage, u"", u"product.msi",
                 u"", u"runas", u"", std::nullopt, kFolder}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sfx
