// The launch options as the packer holds them: every rule between them applied where the
// command line is read; the value encoded and read back whole; and info's text and JSON forms
// printing one description, row for row.
#include "packer/commands/launch_options.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "packer/base/error.h"
#include "packer/commands/cli_adapt.h"
#include "packer_fixture.h"
#include "rtl/inflated_source.h"

namespace sfx::pack::test {
namespace {

using nlohmann::json;

// --- Checked once, at the command line ------------------------------------------------------

struct CheckRow {
  const char* label;
  LaunchArguments given;
  enum class Outcome { kTaken, kUsage, kRefused } outcome;
  std::string message;  // the refusal, or the one warning ("" for none)
};
std::ostream& operator<<(std::ostream& os, const CheckRow& r) { return os << r.label; }

LaunchArguments Args(void (*set)(LaunchArguments&)) {
  LaunchArguments a;
  set(a);
  return a;
}

class CheckLaunchOptionsTest : public ::testing::TestWithParam<CheckRow> {};

TEST_P(CheckLaunchOptionsTest, AppliesEveryRuleInOnePlace) {
  const CheckRow& r = GetParam();
  std::vector<std::string> warnings;
  const Warn warn = [&](const std::string& line) { warnings.push_back(line); };
  switch (r.outcome) {
    case CheckRow::Outcome::kTaken: {
      CheckLaunchOptions(r.given, warn);
      if (r.message.empty())
        EXPECT_EQ(warnings, std::vector<std::string>{});
      else
        EXPECT_EQ(warnings, std::vector<std::string>{r.message});
      break;
    }
    case CheckRow::Outcome::kUsage:
      try {
        CheckLaunchOptions(r.given, warn);
        ADD_FAILURE() << "taken";
      } catch (const UsageError& e) {
        EXPECT_EQ(e.message, r.message);
      }
      break;
    case CheckRow::Outcome::kRefused:
      try {
        CheckLaunchOptions(r.given, warn);
        ADD_FAILURE() << "taken";
      } catch (const Failure& f) {
        EXPECT_EQ(MessageOf(f), r.message);
      }
      break;
  }
}

using O = CheckRow::Outcome;

INSTANTIATE_TEST_SUITE_P(
    Rows, CheckLaunchOptionsTest,
    ::testing::Values(
        CheckRow{"None", {}, O::kTaken, ""},
        CheckRow{"SwitchPassedOn", Args([](LaunchArguments& a) {
                   a.options.quietSwitches = {"/S"};
                   a.options.passArguments = true;
                 }),
                 O::kTaken, ""},
        CheckRow{"SwitchNotPassedOn",
                 Args([](LaunchArguments& a) { a.options.quietSwitches = {"/S"}; }), O::kTaken,
                 "--quiet-switch without --pass-arguments: the switch makes the launcher quiet, "
                 "but the setup program gets only --run-arguments"},
        CheckRow{"DelayWithoutTheWindow", Args([](LaunchArguments& a) { a.progressDelay = "5"; }),
                 O::kUsage, "--progress-delay without --progress"},
        // The longest delay is the format's: kProgressDelayDigits nines.
        CheckRow{"LongestDelay", Args([](LaunchArguments& a) {
                   a.options.progress = true;
                   a.progressDelay = std::string(kProgressDelayDigits, '9');
                 }),
                 O::kTaken, ""},
        CheckRow{"OneDigitTooMany", Args([](LaunchArguments& a) {
                   a.options.progress = true;
                   a.progressDelay = "1" + std::string(kProgressDelayDigits, '0');
                 }),
                 O::kUsage,
                 "--progress-delay 1" + std::string(kProgressDelayDigits, '0') +
                     ": give a number of milliseconds from 0 to " +
                     std::string(kProgressDelayDigits, '9')},
        // A quiet switch is one argument, and one a winget manifest can hold.
        CheckRow{"SwitchWithABlank", Args([](LaunchArguments& a) {
                   a.options.quietSwitches = {"/S", "/qn /norestart"};
                   a.options.passArguments = true;
                 }),
                 O::kRefused,
                 "--quiet-switch \"/qn /norestart\" holds white space: the launcher compares it "
                 "with one argument at a time, so a switch is one argument (give each as its own "
                 "--quiet-switch)"},
        CheckRow{"SwitchWithATab", Args([](LaunchArguments& a) {
                   a.options.quietSwitches = {"/S\t"};
                   a.options.passArguments = true;
                 }),
                 O::kRefused,
                 "--quiet-switch \"/S\t\" holds white space: the launcher compares it with one "
                 "argument at a time, so a switch is one argument (give each as its own "
                 "--quiet-switch)"},
        CheckRow{"SwitchEmpty", Args([](LaunchArguments& a) { a.options.quietSwitches = {""}; }),
                 O::kRefused, "--quiet-switch needs a switch, such as /S"},
        CheckRow{"SwitchOfWingetsLongest", Args([](LaunchArguments& a) {
                   a.options.quietSwitches = {"/" + std::string(511, 'S')};
                   a.options.passArguments = true;
                 }),
                 O::kTaken, ""},
        CheckRow{"SwitchOneLongerThanWingetTakes", Args([](LaunchArguments& a) {
                   a.options.quietSwitches = {"/" + std::string(512, 'S')};
                   a.options.passArguments = true;
                 }),
                 O::kRefused,
                 "--quiet-switch has 513 characters; a winget manifest takes a switch of at most "
                 "512"},
        // Characters, not bytes: 512 two-byte letters are 512.
        CheckRow{"SwitchOfWingetsLongestInTwoByteLetters", Args([](LaunchArguments& a) {
                   std::string token;
                   for (int i = 0; i < 512; ++i) token += "\xC3\xA9";
                   a.options.quietSwitches = {token};
                   a.options.passArguments = true;
                 }),
                 O::kTaken, ""},
        // Rules between a launch option and the record's Unpack.
        CheckRow{"KindWithoutUnpacking", Args([](LaunchArguments& a) {
                   a.options.setupKind = "nsis";
                   a.noUnpack = true;
                 }),
                 O::kUsage,
                 "build: --setup-kind is for a setup program that is started; --no-unpack starts "
                 "none"},
        CheckRow{"NoArchiveFileWithoutUnpacking", Args([](LaunchArguments& a) {
                   a.options.noArchiveFile = true;
                   a.noUnpack = true;
                 }),
                 O::kUsage,
                 "build: --no-archive-file unpacks the entries without an archive file; "
                 "--no-unpack writes only the archive file"},
        CheckRow{"NoArchiveFileUnpacking",
                 Args([](LaunchArguments& a) { a.options.noArchiveFile = true; }), O::kTaken, ""},
        CheckRow{"NoUnpackAlone", Args([](LaunchArguments& a) { a.noUnpack = true; }), O::kTaken,
                 ""},
        CheckRow{"RunArgumentsWithANul",
                 Args([](LaunchArguments& a) { a.options.runArguments = std::string("/S\0x", 4); }),
                 O::kRefused, "--run-arguments holds a NUL"},
        CheckRow{"RunArgumentsTooLong",
                 Args([](LaunchArguments& a) { a.options.runArguments = std::string(32767, 'a'); }),
                 O::kRefused,
                 "--run-arguments has 32767 UTF-16 units; the launcher takes at most 32766"}));

// The help and verify name what the launcher holds in memory without an archive file.
static_assert(kNoArchiveFileTailBytes == InflatedSource::kTailBytes);

// --- Encoded once, read back whole ----------------------------------------------------------

TEST(LaunchOptionsValue, SurvivesEncodingAndReadingBack) {
  LaunchOptions o;
  o.runArguments = "/S /norestart Grüße";
  o.passArguments = true;
  o.exitCode = true;
  o.quietSwitches = {"/S", "/quiet"};
  o.progress = true;
  o.progressDelayMs = 250;
  o.noElevate = true;
  o.noArchiveFile = true;
  const ReadOptions read = ReadLaunchOptions(EncodeLaunchOptions(o, "Demo App"));
  ASSERT_EQ(read.damage, OptionsDamage::kNone);
  ASSERT_TRUE(read.options);
  EXPECT_EQ(read.options->runArguments, o.runArguments);
  EXPECT_TRUE(read.options->passArguments);
  EXPECT_TRUE(read.options->exitCode);
  EXPECT_EQ(read.options->quietSwitches, o.quietSwitches);
  EXPECT_TRUE(read.options->progress);
  EXPECT_EQ(read.options->progressDelayMs, 250u);
  EXPECT_EQ(read.options->progressTitle, "Demo App");
  EXPECT_TRUE(read.options->noElevate);
  EXPECT_TRUE(read.options->noArchiveFile);
}

// Each option's own bit of SFXOPTIONS, and no other: the launcher reads the bits, not names.
struct BitsRow {
  const char* label;
  void (*set)(LaunchOptions&);
  std::uint32_t flags;
};
std::ostream& operator<<(std::ostream& os, const BitsRow& r) { return os << r.label; }

class EncodedBitsTest : public ::testing::TestWithParam<BitsRow> {};

TEST_P(EncodedBitsTest, SetsTheOptionsBitsAlone) {
  LaunchOptions o;
  GetParam().set(o);
  ASSERT_TRUE(o.Given());
  sfx::LaunchOptions read;
  ASSERT_EQ(ParseLaunchOptions(EncodeLaunchOptions(o, ""), read), OptionsDamage::kNone);
  EXPECT_EQ(read.flags, GetParam().flags);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, EncodedBitsTest,
    ::testing::Values(
        BitsRow{"PassArguments", [](LaunchOptions& o) { o.passArguments = true; },
                kOptionPassArguments},
        BitsRow{"ExitCode", [](LaunchOptions& o) { o.exitCode = true; }, kOptionExitCode},
        BitsRow{"Progress", [](LaunchOptions& o) { o.progress = true; }, kOptionProgress},
        BitsRow{"NoElevate", [](LaunchOptions& o) { o.noElevate = true; }, kOptionNoElevate},
        BitsRow{"MsiPackage", [](LaunchOptions& o) { o.msiPackage = true; }, kOptionMsiPackage},
        BitsRow{"NoArchiveFile", [](LaunchOptions& o) { o.noArchiveFile = true; },
                kOptionNoArchiveFile},
        BitsRow{"NoArchiveFileWithTheWindow",
                [](LaunchOptions& o) {
                  o.noArchiveFile = true;
                  o.progress = true;
                },
                kOptionNoArchiveFile | kOptionProgress},
        // A text option alone sets no bit.
        BitsRow{"RunArgumentsAlone", [](LaunchOptions& o) { o.runArguments = "/S"; }, 0}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(LaunchOptionsValue, TakesNoTitleWithoutTheWindow) {
  LaunchOptions o;
  o.exitCode = true;
  const ReadOptions read = ReadLaunchOptions(EncodeLaunchOptions(o, "Demo App"));
  ASSERT_TRUE(read.options);
  EXPECT_FALSE(read.options->progress);
  EXPECT_EQ(read.options->progressTitle, std::nullopt);
}

TEST(LaunchOptionsValue, DamageIsReadAsDamage) {
  LaunchOptions o;
  o.exitCode = true;
  std::vector<std::uint8_t> bytes = EncodeLaunchOptions(o, "");
  bytes[8] |= 0x80;  // a flag bit no launcher knows
  const ReadOptions read = ReadLaunchOptions(bytes);
  EXPECT_EQ(read.damage, OptionsDamage::kUnknownFlags);
  EXPECT_FALSE(read.options);
}

// --- One description, two printers ----------------------------------------------------------

struct DescribedRow {
  const char* label;
  std::vector<std::string> options;
};
std::ostream& operator<<(std::ostream& os, const DescribedRow& r) { return os << r.label; }

class DescribedTest : public PackerTest, public ::testing::WithParamInterface<DescribedRow> {};

// What the text form shows for a JSON value of the options; "" where only the text form knows
// what none means.
std::string TextOf(const json& value) {
  if (value.is_boolean()) return value.get<bool>() ? "yes" : "no";
  if (value.is_number()) return std::to_string(value.get<std::uint64_t>());
  if (value.is_string()) return value.get<std::string>();
  if (value.is_object()) return "yes";
  if (value.is_array()) {
    std::string text;
    for (const json& item : value) text += (text.empty() ? "" : " ") + item.get<std::string>();
    return text.empty() ? "(none)" : text;
  }
  return "";
}

// Each key of the JSON options, nested keys under their group's label, as "Label" and value.
void ExpectSameRows(const json& options, const std::string& prefix, const std::string& text) {
  for (const auto& [key, value] : options.items()) {
    std::string label = prefix + key;
    label[prefix.size()] = static_cast<char>(std::toupper(label[prefix.size()]));
    const std::string shown = InfoField(text, label);
    EXPECT_NE(shown, "<" + label + " missing>") << text;
    if (!value.is_null()) {
      EXPECT_EQ(shown, TextOf(value)) << label;
    }
    if (value.is_object()) ExpectSameRows(value, label, text);
  }
}

TEST_P(DescribedTest, InfoTextAndJsonShowTheSameRows) {
  WriteFile(Work() / "in" / "setup.exe", "MZ setup");
  const fs::path exe = Work() / "Setup.exe";
  std::vector<std::string> args{"build",     "--stub", StubX86().string(), "--run",
                                "setup.exe", "--out",  exe.string()};
  args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
  args.push_back((Work() / "in").string());
  const CliResult built = Sfxpack(args);
  ASSERT_EQ(built.code, kExitOk) << built.err;
  const CliResult text = Sfxpack({"info", exe.string()});
  const CliResult info = Sfxpack({"info", "--json", exe.string()});
  ASSERT_EQ(info.code, kExitOk) << info.err;
  json options = json::parse(info.out)["options"];
  ASSERT_TRUE(options.is_object()) << info.out;
  options.erase("size");  // of the resource, not an option
  options.erase("version");
  ExpectSameRows(options, "", text.out);
  // And nothing more in the text form's options than those rows.
  const std::size_t from = text.out.find("SFXOPTIONS (");
  const std::size_t to = text.out.find("SFXZIPDATA");
  ASSERT_NE(from, std::string::npos);
  std::size_t rows = 0;
  for (std::size_t at = text.out.find('\n', from); at < to - 1; at = text.out.find('\n', at + 1))
    ++rows;
  std::size_t leaves = 0;
  for (const auto& [key, value] : options.items())
    leaves += 1 + (value.is_object() ? value.size() : 0);
  EXPECT_EQ(rows, leaves) << text.out;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DescribedTest,
    ::testing::Values(DescribedRow{"ExitCodeAlone", {"--exit-code"}},
                      DescribedRow{
                          "Everything",
                          {"--run-arguments", "/S /norestart", "--pass-arguments", "--exit-code",
                           "--quiet-switch", "/S", "--quiet-switch", "/quiet", "--progress",
                           "--progress-delay", "250", "--no-elevate", "--no-archive-file",
                           "--product-name", "Demo App", "--file-version", "1.0"}},
                      DescribedRow{"WindowWithoutATitle", {"--progress"}},
                      DescribedRow{"NoArchiveFile", {"--no-archive-file", "--progress"}},
                      DescribedRow{"SwitchesAlone", {"--quiet-switch", "/S", "--pass-arguments"}}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace sfx::pack::test
