// Whole runs that reach the elevated start, through RunProgram as the entry calls it: the
// setup program's outcome never changes the launcher's exit code, and a waiter that cannot be
// created ends the run in the one "Error" box with the folder left as it is.
#include <gtest/gtest.h>

#include "support/launcher_scenario.h"
#include "support/watchdog.h"
#include "support/zip_builder.h"

namespace sfx::test {
namespace {

const Text kSetup = u"D:\\Downloads\\Setup.0\\setup.exe";

class LaunchRunTest : public LauncherTest {
 protected:
  void InstallSetup() {
    ZipBuilder zip;
    zip.File("setup.exe", "MZ setup");
    zip.File("data/readme.txt", "read me", zip::kMethodStored);
    Install(MakeRecord(u"setup.exe"), zip.Bytes());
    Watchdog(host, 3600000);
  }
  std::vector<std::string> LeftInDownloads() const { return FilesUnder(kExeFolder); }
};

class ExitCodeTest : public LaunchRunTest, public testing::WithParamInterface<std::uint32_t> {};

TEST_P(ExitCodeTest, SetupProgramExitCodeNeverReachesTheLauncher) {
  const std::uint32_t code = GetParam();
  InstallSetup();
  host.ScriptProcess(kSetup, ProcessScript::Runs(4000, 200, code));

  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(Boxes(), std::vector<std::string>{}) << host.Dump();
  EXPECT_EQ(Explores(), std::vector<std::string>{});
  EXPECT_EQ(LeftInDownloads(), std::vector<std::string>{"Setup.exe"}) << host.Dump();
  ASSERT_EQ(host.Processes().size(), 1u);
  EXPECT_EQ(host.Processes()[0].exitCode, code);
  EXPECT_GE(host.Now(), 4000u) << "cleaned up before the setup program ended";
  EXPECT_EQ(LeakedHandles(), std::vector<std::string>{}) << host.Dump();
}

INSTANTIATE_TEST_SUITE_P(LaunchRun, ExitCodeTest, testing::Values(0u, 1u, 1603u, 0xC0000005u));

TEST_F(LaunchRunTest, DeclinedElevationShowsTheFolderWithEverythingInIt) {
  InstallSetup();
  host.ScriptProcess(kSetup, ProcessScript::Refuse());

  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(Boxes(), std::vector<std::string>{BoxLine(
                         "Error", 0x10,
                         "Can't execute D:\\Downloads\\Setup.0\\setup.exe, you can execute it "
                         "yourself.")});
  EXPECT_EQ(Explores(), std::vector<std::string>{"explore D:\\Downloads\\Setup.0\\"});
  EXPECT_EQ(LeftInDownloads(),
            (std::vector<std::string>{"Setup.0\\", "Setup.0\\data\\", "Setup.0\\data\\readme.txt",
                                      "Setup.0\\setup.exe", "Setup.exe"}))
      << host.Dump();
  EXPECT_EQ(LeakedHandles(), std::vector<std::string>{}) << host.Dump();
}

TEST_F(LaunchRunTest, WaiterThatCannotBeCreatedEndsInOneErrorBox) {
  InstallSetup();
  host.ScriptProcess(kSetup, ProcessScript::Runs(60000, 0));
  host.FailCall(HostOp::kCreateThread, 1, win::kErrorNotEnoughMemory);

  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(Boxes(), std::vector<std::string>{
                         BoxLine("Error", 0x10,
                                 "Thread creation error: " +
                                     Narrow(host.FormatMessage(win::kErrorNotEnoughMemory)))});
  EXPECT_EQ(Explores(), std::vector<std::string>{});
  EXPECT_EQ(LeftInDownloads(),
            (std::vector<std::string>{"Setup.0\\", "Setup.0\\data\\", "Setup.0\\data\\readme.txt",
                                      "Setup.0\\setup.exe", "Setup.exe"}))
      << host.Dump();
  ASSERT_EQ(host.Processes().size(), 1u);
  EXPECT_GT(*host.Processes()[0].endMs, host.Now()) << "the setup program runs on";
}

}  // namespace
}  // namespace sfx::test
