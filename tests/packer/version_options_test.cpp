// Build's version options: the one number rule every numeric option follows, and the
// defaults the table of version strings gives a setup, in the order the writer keeps.
#include "packer/commands/version_options.h"

#include <gtest/gtest.h>

#include "support/failure_text.h"

namespace sfx::pack::test {
namespace {

struct NumberRow {
  std::string text;
  std::optional<std::uint32_t> value;  // nothing: refused
};
std::ostream& operator<<(std::ostream& os, const NumberRow& r) {
  return os << '"' << r.text << '"';
}

class NumberOptionTest : public ::testing::TestWithParam<NumberRow> {};

TEST_P(NumberOptionTest, DecimalOrHexAfter0x) {
  const NumberRow& row = GetParam();
  if (row.value) {
    EXPECT_EQ(ParseNumberOption(row.text, 0xFFFF, "--version-language"), *row.value);
    return;
  }
  const std::string message =
      sfx::test::FailureText([&] { ParseNumberOption(row.text, 0xFFFF, "--version-language"); });
  EXPECT_EQ(message, "--version-language " + row.text +
                         ": give a number from 0 to 65535, decimal or hexadecimal after 0x");
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, NumberOptionTest,
    ::testing::Values(NumberRow{"1033", 1033}, NumberRow{"0x0409", 0x0409},
                      NumberRow{"0X407", 0x0407}, NumberRow{"0xffff", 0xFFFF},
                      // Leading zeros are decimal digits, never octal.
                      NumberRow{"0407", 407}, NumberRow{"0409", 409}, NumberRow{"01200", 1200},
                      NumberRow{"0", 0}, NumberRow{"65535", 65535}, NumberRow{"65536", {}},
                      NumberRow{"0x10000", {}}, NumberRow{"99999999999999999999999", {}},
                      NumberRow{"", {}}, NumberRow{"0x", {}}, NumberRow{"-1", {}},
                      NumberRow{"+1", {}}, NumberRow{" 1", {}}, NumberRow{"1 ", {}},
                      NumberRow{"12a", {}}, NumberRow{"0x12g", {}}, NumberRow{"1e3", {}}));

using Strings = std::vector<std::pair<std::string, std::string>>;

TEST(VersionFromTest, DefaultsFillTheUsualStringsInTheirOrder) {
  VersionOptions options;
  options.fileVersion = "2.4";
  options.strings = {{"Build", "77"}, {"ProductName", "Demo"}, {"CompanyName", "Co"}};
  const VersionInfo info = VersionFrom(options, "dist/Demo-Setup.exe");
  EXPECT_EQ(info.strings, (Strings{{"CompanyName", "Co"},
                                   {"FileDescription", "Demo Setup"},
                                   {"FileVersion", "2.4"},
                                   {"OriginalFilename", "Demo-Setup.exe"},
                                   {"ProductName", "Demo"},
                                   {"ProductVersion", "2.4"},
                                   {"Build", "77"}}));
  ASSERT_TRUE(info.productVersion);
  EXPECT_EQ(info.productVersion->parts, (std::array<std::uint16_t, 4>{2, 4, 0, 0}));
}

TEST(VersionFromTest, GivenStringsWinOverTheDefaults) {
  VersionOptions options;
  options.productVersion = "3";
  options.strings = {{"FileDescription", "Installer"}, {"OriginalFilename", "x.exe"}};
  const VersionInfo info = VersionFrom(options, "Setup.exe");
  EXPECT_EQ(info.strings, (Strings{{"FileDescription", "Installer"},
                                   {"FileVersion", "3"},
                                   {"OriginalFilename", "x.exe"},
                                   {"ProductVersion", "3"}}));
}

}  // namespace
}  // namespace sfx::pack::test
