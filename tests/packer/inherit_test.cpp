// The run file's version information beneath the options: which of its strings a setup keeps
// (a key spelt twice, an empty key, a number an option gives), and the record of where each
// field came from read back, damaged records refused. The whole build over real run files is
// inherit_identity.py's table.
#include <gtest/gtest.h>

#include <string>

#include "packer/commands/inherited_identity.h"
#include "packer/commands/version_options.h"
#include "packer/setup/identity_sources.h"

namespace sfx::pack::test {
namespace {

using Strings = std::vector<std::pair<std::string, std::string>>;

// The file and product numbers differ, so a mix-up of the two shows in the results; only the
// strings vary from row to row.
DecodedVersion Inherited(Strings strings) {
  DecodedVersion v;
  v.fileVersion = {4, 3, 2, 1};
  v.productVersion = {4, 3, 0, 0};
  v.language = 0x0407;
  v.codePage = 1252;
  v.strings = std::move(strings);
  return v;
}

// One merge case. The label becomes part of the test's name, so it may hold only letters, digits
// and underscores and must be unique among the rows.
struct MergeRow {
  const char* label;
  Strings inherited;
  VersionOptions given;
  Strings want;  // the setup's strings, as VersionFrom orders them
};

class InheritedVersionTest : public testing::TestWithParam<MergeRow> {};

TEST_P(InheritedVersionTest, KeepsTheRunFilesStringsBeneathTheOptions) {
  const MergeRow& row = GetParam();
  // Two steps are tested together: the inherited values are laid beneath the given options, then
  // VersionFrom builds the final information from the result. The output path matters too, as
  // OriginalFilename is expected to be its last part, "My Setup.exe".
  const VersionInfo info =
      VersionFrom(InheritedVersionOptions(Inherited(row.inherited), row.given), "out/My Setup.exe");
  // Compares whole lists, so a wrong order fails just as a wrong value does.
  EXPECT_EQ(info.strings, row.want);
}

// Builds options from strings and, where a row needs it, a file version; the other options keep
// their defaults.
VersionOptions Given(Strings strings, std::string fileVersion = "") {
  VersionOptions v;
  v.strings = std::move(strings);
  v.fileVersion = std::move(fileVersion);
  return v;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, InheritedVersionTest,
    testing::Values(MergeRow{"DescriptionAndFileNameAreTheSetupsOwn",
                             {{"FileDescription", "the installer"},
                              {"OriginalFilename", "setup.exe"},
                              {"ProductName", "Beispiel"}},
                             {},
                             {{"FileDescription", "Beispiel Setup"},
                              {"FileVersion", "4.3.2.1"},
                              {"OriginalFilename", "My Setup.exe"},
                              {"ProductName", "Beispiel"},
                              {"ProductVersion", "4.3.0.0"}}},
                    MergeRow{"AKeySpeltTwiceIsKeptOnceAsFirstSpelt",
                             {{"CompanyName", "first"}, {"COMPANYNAME", "second"}, {"", "no key"}},
                             {},
                             {{"CompanyName", "first"},
                              {"FileDescription", "Setup"},
                              {"FileVersion", "4.3.2.1"},
                              {"OriginalFilename", "My Setup.exe"},
                              {"ProductVersion", "4.3.0.0"}}},
                    MergeRow{"AnOptionWinsOverTheKeyInAnyCase",
                             {{"companyname", "inherited"}, {"Channel", "stable"}},
                             Given({{"CompanyName", "given"}}),
                             {{"CompanyName", "given"},
                              {"FileDescription", "Setup"},
                              {"FileVersion", "4.3.2.1"},
                              {"OriginalFilename", "My Setup.exe"},
                              {"ProductVersion", "4.3.0.0"},
                              {"Channel", "stable"}}},
                    MergeRow{"AGivenNumberBringsItsOwnString",
                             {{"FileVersion", "4.3.2.1 (release)"}, {"ProductVersion", "4.3 beta"}},
                             Given({}, "9.8"),
                             {{"FileDescription", "Setup"},
                              {"FileVersion", "9.8"},
                              {"OriginalFilename", "My Setup.exe"},
                              {"ProductVersion", "4.3 beta"}}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(InheritedVersionTest, TakesTheNumbersAndTheTableLanguageWhereNoOptionGivesThem) {
  VersionOptions given;
  given.productVersion = "5";
  given.codePage = "1200";
  const VersionInfo info = VersionFrom(InheritedVersionOptions(Inherited({}), given), "S.exe");
  // Must stop the test here, since the next lines dereference both versions.
  ASSERT_TRUE(info.fileVersion && info.productVersion);
  EXPECT_EQ(info.fileVersion->parts, (std::array<std::uint16_t, 4>{4, 3, 2, 1}));
  EXPECT_EQ(info.productVersion->parts, (std::array<std::uint16_t, 4>{5, 0, 0, 0}));
  EXPECT_EQ(info.language, 0x0407);
  EXPECT_EQ(info.codePage, 1200);
}

// The raw bytes of a record and whether the decoder should accept them.
struct SourcesRow {
  const char* label;
  std::string bytes;
  bool valid;
};

class IdentitySourcesTest : public testing::TestWithParam<SourcesRow> {};

// An accepted record must also encode back to exactly the same bytes, so decoding may neither drop
// nor normalise anything.
TEST_P(IdentitySourcesTest, ReadsWholeLinesOnly) {
  const SourcesRow& row = GetParam();
  // The span only borrows the row's bytes, which the test parameter keeps alive.
  const auto got = DecodeIdentitySources(
      std::span(reinterpret_cast<const std::uint8_t*>(row.bytes.data()), row.bytes.size()));
  EXPECT_EQ(got.has_value(), row.valid);
  if (got) {
    EXPECT_EQ(EncodeIdentitySources(*got),
              std::vector<std::uint8_t>(row.bytes.begin(), row.bytes.end()));
  }
}

// A record is made of lines holding a field, one tab, a source and a newline. Each refused row
// breaks one of these rules, and a single bad line refuses the whole record: in LastLineUnended
// the first line is complete, yet nothing is returned.
INSTANTIATE_TEST_SUITE_P(
    Rows, IdentitySourcesTest,
    testing::Values(SourcesRow{"TwoFields", "Icon\tthe stub\nCompanyName\t--company-name\n", true},
                    SourcesRow{"Empty", "", false},
                    SourcesRow{"LastLineUnended", "Icon\tthe stub\nVersion\tthe stub", false},
                    SourcesRow{"NoTab", "Icon the stub\n", false},
                    SourcesRow{"EmptyField", "\tthe stub\n", false},
                    SourcesRow{"EmptySource", "Icon\t\n", false},
                    SourcesRow{"CarriageReturn", "Icon\tthe stub\r\n", false},
                    SourcesRow{"SecondTab", "Icon\tthe\tstub\n", false}),
    [](const auto& info) { return std::string(info.param.label); });

// The encoder has to clean what the decoder would refuse. Tab, carriage return and newline each
// become one space, so "Key\twith\r\nends" comes back with two spaces before "ends", and an empty
// key becomes "?" because an empty field is not allowed.
TEST(IdentitySourcesTest, AKeyOfTheRunFilesStaysOneLine) {
  const std::vector<std::uint8_t> bytes =
      EncodeIdentitySources({{"Key\twith\r\nends", "the run file a.exe"}, {"", "the stub"}});
  const auto got = DecodeIdentitySources(bytes);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (std::vector<IdentitySource>{{"Key with  ends", "the run file a.exe"},
                                               {"?", "the stub"}}));
}

}  // namespace
}  // namespace sfx::pack::test
