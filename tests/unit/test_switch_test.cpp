// The test switch and the lower-casing it stands on: only the first argument counts, in any
// letter case, under the locale the thread held at start-up.
#include <gtest/gtest.h>

#include <ostream>

#include "launcher/MainUnit.h"
#include "launcher/program.h"
#include "rtl/error_text.h"
#include "rtl/lower_case.h"
#include "support/failure_text.h"
#include "support/launcher_scenario.h"

namespace sfx::test {
namespace {

struct SwitchCase {
  const char* title;
  Text commandLine;
  bool testMode;
};

std::ostream& operator<<(std::ostream& out, const SwitchCase& c) { return out << c.title; }

class TestSwitchTest : public testing::TestWithParam<SwitchCase> {};

TEST_P(TestSwitchTest, FirstArgumentDecides) {
  MemoryHost host;
  host.SetCommandLine(GetParam().commandLine);
  const LowerCase lowerCase(host, StartupLocale(host));
  EXPECT_EQ(IsTestMode(host, lowerCase), GetParam().testMode);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, TestSwitchTest,
    testing::Values(SwitchCase{"/test", u"Setup.exe /test", true},
                    SwitchCase{"/TEST", u"Setup.exe /TEST", true},
                    SwitchCase{"/Test", u"Setup.exe /Test", true},
                    SwitchCase{"quoted", u"Setup.exe \"/test\"", true},
                    SwitchCase{"quoted program", u"\"D:\\My Files\\Setup.exe\" /test", true},
                    SwitchCase{"more arguments after it", u"Setup.exe /test x y", true},
                    SwitchCase{"second argument", u"Setup.exe x /test", false},
                    SwitchCase{"-test", u"Setup.exe -test", false},
                    SwitchCase{"/tests", u"Setup.exe /tests", false},
                    SwitchCase{"/test:1", u"Setup.exe /test:1", false},
                    SwitchCase{"none", u"Setup.exe", false},
                    SwitchCase{"empty command line", u"", false}));

TEST(LowerCaseTest, StartupKeepsTheUsersDefaultLocale) {
  MemoryHost host;
  host.SetUserDefaultLocale(0x041F);  // Turkish
  const std::uint32_t locale = StartupLocale(host);
  EXPECT_EQ(locale, 0x041Fu);
  const LowerCase lowerCase(host, locale);
  // Turkish casing: dotless i for I, so the names differ where English would match.
  EXPECT_EQ(lowerCase.Lower(u"I"), u"\u0131");
  EXPECT_FALSE(lowerCase.SameName(u"INSTALL.EXE", u"install.exe"));
  // A later change of the thread's locale does not move the locale captured at start-up.
  host.SetThreadLocale(0x0409);
  EXPECT_FALSE(lowerCase.SameName(u"INSTALL.EXE", u"install.exe"));
}

TEST(LowerCaseTest, NoThreadLocaleMeansEnglish) {
  MemoryHost host;
  host.SetUserDefaultLocale(0x041F);
  host.SetThreadLocaleReportsZero(true);
  EXPECT_EQ(StartupLocale(host), 0x0409u);
}

TEST(LowerCaseTest, ComparesUnitByUnitAfterLowering) {
  MemoryHost host;
  const LowerCase lowerCase(host, 0x0409);
  EXPECT_TRUE(lowerCase.SameName(u"SETUP.EXE", u"setup.exe"));
  EXPECT_TRUE(lowerCase.SameName(u"Bin/Setup.exe", u"bin/setup.EXE"));
  EXPECT_FALSE(lowerCase.SameName(u"bin\\setup.exe", u"bin/setup.exe"));
  EXPECT_FALSE(lowerCase.SameName(u"setup.exe ", u"setup.exe"));
}

TEST(LowerCaseTest, FailedMappingThrowsTheHostsText) {
  MemoryHost host;
  host.FailCall(HostOp::kLCMapString, 1, win::kErrorInvalidParameter);
  const LowerCase lowerCase(host, 0x0409);
  EXPECT_EQ(FailureText([&] { lowerCase.Lower(u"/TEST"); }),
            Utf16ToUtf8(SysErrorMessage(host, win::kErrorInvalidParameter)));
}

// Before the catch-all, a failure ends the process through the default handler.
TEST_F(LauncherTest, FailedLowerCasingOfTheSwitchEndsWithExitCodeOne) {
  Install(MakeRecord(u"setup.exe", false), ToBytes("archive"));
  host.SetCommandLine(u"Setup.exe /TEST");
  host.FailCall(HostOp::kLCMapString, 1, win::kErrorInvalidParameter);
  EXPECT_EQ(Run(), 1u);
  const auto boxes = host.MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u) << host.Dump();
  EXPECT_EQ(boxes[0].caption, u"Error");
  EXPECT_EQ(boxes[0].flags, 0x10u);
  EXPECT_EQ(boxes[0].text, SysErrorMessage(host, win::kErrorInvalidParameter));
  EXPECT_FALSE(host.Exists(kArchivePath));  // the run never started
}

}  // namespace
}  // namespace sfx::test
