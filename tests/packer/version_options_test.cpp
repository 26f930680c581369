// Build's version options: the defaults the table of version strings gives a setup, in the
// order the writer keeps.
#include "packer/commands/version_options.h"

#include <gtest/gtest.h>

namespace sfx::pack::test {
namespace {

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
