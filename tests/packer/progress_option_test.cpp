// build --progress as info reads it back: the window's delay, and its title taken from the
// setup's product name (none where the setup has only the launcher's own version
// information); the delay's range, and --progress-delay alone, refused as usage.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include "packer_fixture.h"

namespace sfx::pack::test {
namespace {

using nlohmann::json;

// Two parameterised suites drive the command line through Sfxpack. The first builds an executable
// from a one-file folder, reads its options back with info --json and then runs verify on the same
// file, so each step needs the one before it. The second passes options that must be refused and
// compares the exit code and both output streams exactly. A row holds just the options under test
// and the expected outcome; the test body supplies the rest of the command line.
struct ProgressRow {
  const char* label;
  std::vector<std::string> options;
  json progress;  // info --json's options.progress; null: no window (or no options at all)
};
std::ostream& operator<<(std::ostream& os, const ProgressRow& r) { return os << r.label; }

class ProgressOptionTest : public PackerTest, public testing::WithParamInterface<ProgressRow> {
 protected:
  // gtest calls this override alone, so the base fixture's SetUp has to be called from here, and
  // before Work() is first used.
  void SetUp() override {
    PackerTest::SetUp();
    // A few bytes are enough, as the packed program is never run here; they hold no version
    // information, so a title can come only from the row's options.
    WriteFile(Work() / "in" / "setup.exe", "MZ setup");
  }
};

TEST_P(ProgressOptionTest, InfoShowsTheWindowAsBuilt) {
  // The output lies beside the folder "in", not inside it, so it can't become part of what is
  // packed.
  const fs::path exe = Work() / "Setup.exe";
  std::vector<std::string> args{"build",     "--stub", StubX86().string(), "--run",
                                "setup.exe", "--out",  exe.string()};
  // The row's options go before the input folder, which stays the last argument; an empty list
  // leaves a plain build.
  args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
  args.push_back((Work() / "in").string());
  const CliResult built = Sfxpack(args);
  // ASSERT ends the row here, since info and verify would otherwise report on a file that may not
  // exist.
  ASSERT_EQ(built.code, kExitOk) << built.err;
  const CliResult info = Sfxpack({"info", "--json", exe.string()});
  ASSERT_EQ(info.code, kExitOk) << info.err;
  const json options = json::parse(info.out)["options"];
  // options is null when the executable has none, and then progress counts as null too. When it is
  // an object the key must be present, because the const operator[] of nlohmann::json does not
  // allow a missing key.
  const json progress = options.is_object() ? options["progress"] : json();
  // The whole value is compared, so an extra, missing or differently typed member fails the row as
  // well as a wrong delay.
  EXPECT_EQ(progress, GetParam().progress) << info.out;
  const CliResult verify = Sfxpack({"verify", exe.string()});
  EXPECT_EQ(verify.code, kExitOk) << verify.out << verify.err;
}

// --progress alone gives a delay of 1000 ms. Both ends of the range are built, 0 and 999999999,
// and both spellings of the option, with a space and with "=". The hexadecimal row reads 0x7d0 as
// 7 * 256 + 13 * 16 = 2000.
INSTANTIATE_TEST_SUITE_P(Rows, ProgressOptionTest,
                         testing::Values(ProgressRow{"NotAsked", {}, json()},
                                         ProgressRow{
                                             "NotAskedBesideOtherOptions", {"--exit-code"}, json()},
                                         ProgressRow{"TheLaunchersOwnVersionNamesNoProduct",
                                                     {"--progress"},
                                                     {{"delayMs", 1000}, {"title", nullptr}}},
                                         ProgressRow{"TheProductNameIsTheTitle",
                                                     {"--progress", "--product-name", "Grüße Setup",
                                                      "--file-version", "1.2"},
                                                     {{"delayMs", 1000}, {"title", "Grüße Setup"}}},
                                         ProgressRow{"AtOnce",
                                                     {"--progress", "--progress-delay", "0"},
                                                     {{"delayMs", 0}, {"title", nullptr}}},
                                         ProgressRow{"TheLongestDelay",
                                                     {"--progress", "--progress-delay=999999999"},
                                                     {{"delayMs", 999999999}, {"title", nullptr}}},
                                         ProgressRow{"HexadecimalAsEveryNumberOption",
                                                     {"--progress", "--progress-delay", "0x7d0"},
                                                     {{"delayMs", 2000}, {"title", nullptr}}}),
                         [](const auto& info) { return std::string(info.param.label); });

struct RefusedRow {
  const char* label;
  std::vector<std::string> options;
  std::string message;  // the one line on stderr, after "sfxpack: "
};
std::ostream& operator<<(std::ostream& os, const RefusedRow& r) { return os << r.label; }

// No work folder is needed: "in" and "a.exe" are just names on a command line that must be refused
// for its options.
class ProgressUsageTest : public testing::TestWithParam<RefusedRow> {};

TEST_P(ProgressUsageTest, IsRefusedInOneLine) {
  std::vector<std::string> args{"build", "--out", "a.exe"};
  args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
  args.push_back("in");
  const CliResult r = Sfxpack(args);
  EXPECT_EQ(r.code, kExitUsage);
  // Comparing all of stderr, with its single closing newline, is what proves that there is one
  // line and no usage text after it.
  EXPECT_EQ(r.err, "sfxpack: " + GetParam().message + "\n");
  EXPECT_EQ(r.out, "");
}

// 500 is a valid delay, so the first row can be refused only for the missing --progress.
// 1000000000 is the first value past the longest delay accepted above.
INSTANTIATE_TEST_SUITE_P(
    Rows, ProgressUsageTest,
    testing::Values(
        RefusedRow{"DelayWithoutTheWindow",
                   {"--progress-delay", "500"},
                   "--progress-delay without --progress"},
        RefusedRow{
            "DelayPastNineDigits",
            {"--progress", "--progress-delay", "1000000000"},
            "--progress-delay 1000000000: give a number of milliseconds from 0 to 999999999"},
        RefusedRow{"DelayNegative",
                   {"--progress", "--progress-delay", "-1"},
                   "--progress-delay -1: give a number of milliseconds from 0 to 999999999"},
        RefusedRow{"DelayInSeconds",
                   {"--progress", "--progress-delay", "2s"},
                   "--progress-delay 2s: give a number of milliseconds from 0 to 999999999"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace sfx::pack::test
