// sfxpack's command line as a user meets it: wrong command lines named with the closest
// right one, help per command, --version, --opt=value, and verify --json.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "packer_fixture.h"

namespace sfx::pack::test {
namespace {

using nlohmann::json;

struct UsageRow {
  const char* label;
  std::vector<std::string> args;
  std::string message;  // the one line on stderr, after "sfxpack: "
};
std::ostream& operator<<(std::ostream& os, const UsageRow& r) { return os << r.label; }

class UsageTest : public ::testing::TestWithParam<UsageRow> {};

TEST_P(UsageTest, SaysWhatIsWrongInOneLineAndExitsTwo) {
  const CliResult r = Sfxpack(GetParam().args);
  EXPECT_EQ(r.code, kExitUsage);
  EXPECT_EQ(r.err, "sfxpack: " + GetParam().message + "\n");
  EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, UsageTest,
    ::testing::Values(
        UsageRow{"NoCommand", {}, "no command given (try sfxpack --help)"},
        UsageRow{"MisspeltCommand", {"bulid", "in"}, "unknown command bulid (did you mean build?)"},
        UsageRow{
            "UnknownCommand", {"frobnicate"}, "unknown command frobnicate (see sfxpack --help)"},
        UsageRow{"MisspeltOption",
                 {"build", "--outt", "x.exe", "in"},
                 "build: unknown option --outt (did you mean --out?)"},
        UsageRow{"MisspeltOptionWithValue",
                 {"build", "--out=x.exe", "--defalte", "in"},
                 "build: unknown option --defalte (did you mean --deflate?)"},
        UsageRow{"UnknownBeforeMissing",  // named first, though --out is missing too
                 {"build", "--ouput=x.exe", "in"},
                 "build: unknown option --ouput (did you mean --output?)"},
        UsageRow{"OptionOfAnotherCommand",
                 {"info", "--record", "r", "x.exe"},
                 "info: unknown option --record (see sfxpack help info)"},
        UsageRow{"JsonMisspelt",
                 {"verify", "--jsno", "x.exe"},
                 "verify: unknown option --jsno (did you mean --json?)"},
        UsageRow{"UnknownTopLevelOption",
                 {"--verison"},
                 "unknown option --verison (did you mean --version?)"},
        UsageRow{"SecondInput", {"verify", "a.exe", "b.exe"}, "verify: unexpected argument b.exe"},
        UsageRow{
            "MissingOut", {"build", "in"}, "build: --out is required (see sfxpack help build)"},
        UsageRow{"MissingInput",
                 {"build", "--out", "x.exe"},
                 "build: INPUT is required (see sfxpack help build)"},
        UsageRow{"ValueMissing",
                 {"build", "in", "--out"},
                 "build: --out: 1 required FILE missing (see sfxpack help build)"},
        UsageRow{"OptionTwice",
                 {"build", "--out", "a.exe", "--out=b.exe", "in"},
                 "build: --out is given 2 times; give it once (see sfxpack help build)"},
        UsageRow{"FlagTwice",
                 {"build", "--deflate", "--deflate", "--out", "a.exe", "in"},
                 "build: --deflate is given 2 times; give it once (see sfxpack help build)"},
        UsageRow{"ValueMissingMidCommand",  // not "unexpected argument in"
                 {"build", "--icon", "--run", "setup.exe", "--out", "a.exe", "in"},
                 "build: --icon needs a value, but --run follows it"},
        UsageRow{"ValueMissingBeforeAnOptionWithItsValue",
                 {"build", "--out", "a.exe", "--product-name", "--file-version=1", "in"},
                 "build: --product-name needs a value, but --file-version follows it"},
        UsageRow{
            "EmptyVersion",  // an unset $VERSION in a CI script
            {"build", "--file-version", "", "--out", "a.exe", "in"},
            "build: --file-version is given an empty value; give one, or leave the option out"},
        UsageRow{
            "EmptyProductName",
            {"build", "--product-name=", "--out", "a.exe", "in"},
            "build: --product-name is given an empty value; give one, or leave the option out"},
        UsageRow{"EmptyOut",
                 {"build", "--out", "", "in"},
                 "build: --out is given an empty value; give one, or leave the option out"},
        UsageRow{"EmptyInput",
                 {"info", ""},
                 "info: FILE.EXE is given an empty value; give one, or leave the option out"},
        UsageRow{"TwoStubs",
                 {"build", "--x64", "--stub", "s.exe", "--out", "a.exe", "in"},
                 "give only one of --x86, --x64 and --stub"},
        UsageRow{
            "RecordAndNoRecord",
            {"attach", "--stub", "s", "--record", "r", "--no-record", "--no-zipdata", "--out", "o"},
            "give one of --record FILE and --no-record"},
        UsageRow{"NeitherZipdataNorNoZipdata",
                 {"attach", "--stub", "s", "--no-record", "--out", "o"},
                 "give one of --zipdata FILE and --no-zipdata"},
        // A range option's value that is no number at all names the option's own range.
        UsageRow{"LevelOverItsRange",
                 {"build", "--level", "10", "--out", "a.exe", "in"},
                 "--level 10: give a level from 1 to 9"},
        UsageRow{"LevelNegative",
                 {"build", "--level", "-1", "--out", "a.exe", "in"},
                 "--level -1: give a level from 1 to 9"},
        UsageRow{"JobsNotANumber",
                 {"build", "--jobs", "1e3", "--out", "a.exe", "in"},
                 "--jobs 1e3: give a number from 1 to 256"},
        UsageRow{"JobsPastAnyNumber",
                 {"build", "--jobs", "99999999999", "--out", "a.exe", "in"},
                 "--jobs 99999999999: give a number from 1 to 256"},
        UsageRow{"HelpOfUnknownCommand",
                 {"help", "bulid"},
                 "help: unknown command bulid (try sfxpack --help)"}),
    [](const auto& info) { return std::string(info.param.label); });

struct HelpRow {
  const char* label;
  std::vector<std::string> args;
  std::string command;  // whose help is printed alone
};
std::ostream& operator<<(std::ostream& os, const HelpRow& r) { return os << r.label; }

class HelpTest : public ::testing::TestWithParam<HelpRow> {};

const std::vector<std::string> kCommands{"build", "attach", "info", "verify"};

TEST_P(HelpTest, PrintsThatCommandsHelpAlone) {
  const CliResult r = Sfxpack(GetParam().args);
  EXPECT_EQ(r.code, kExitOk);
  EXPECT_EQ(r.err, "");
  for (const std::string& command : kCommands) {
    const bool shown = r.out.find("Usage: sfxpack " + command + " ") != std::string::npos;
    EXPECT_EQ(shown, command == GetParam().command) << command << " in\n" << r.out;
  }
  EXPECT_NE(r.out.find("Usage: sfxpack " + GetParam().command + " "), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HelpTest,
    ::testing::Values(HelpRow{"BuildDashDashHelp", {"build", "--help"}, "build"},
                      HelpRow{"HelpBuild", {"help", "build"}, "build"},
                      HelpRow{"HelpAfterOtherOptions", {"build", "--out", "x.exe", "-h"}, "build"},
                      HelpRow{"HelpAfterAnUnknownOption", {"build", "--outt", "--help"}, "build"},
                      HelpRow{"InfoDashH", {"info", "-h"}, "info"},
                      HelpRow{"HelpVerify", {"help", "verify"}, "verify"},
                      HelpRow{"HelpAttach", {"attach", "--help"}, "attach"},
                      HelpRow{"HelpHelp", {"help", "help"}, "help"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(CommandHelp, LeavesTheOverviewsFooterToTheOverview) {
  const std::string footer = "Run 'sfxpack help COMMAND'";
  for (const std::string& command : kCommands) {
    const CliResult r = Sfxpack({"help", command});
    EXPECT_EQ(r.out.find(footer), std::string::npos) << command << ":\n" << r.out;
  }
  const std::string manual = HelpText();
  const std::size_t first = manual.find(footer);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(manual.find(footer, first + 1), std::string::npos) << manual;
}

TEST(TopLevelHelp, IsTheWholeManual) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, std::vector<std::string>{"help"}}) {
    const CliResult r = Sfxpack(args);
    EXPECT_EQ(r.code, kExitOk);
    EXPECT_EQ(r.out, HelpText() + "\n");
    for (const std::string& command : kCommands)
      EXPECT_NE(r.out.find("Usage: sfxpack " + command + " "), std::string::npos) << command;
    for (const char* option :
         {"--run", "--no-unpack", "--unpack-without-run-file", "--deflate", "--x86", "--x64",
          "--stub", "--record", "--no-zipdata", "--json", "--version"})
      EXPECT_NE(r.out.find(option), std::string::npos) << option;
  }
}

TEST(VersionTest, PrintsTheProjectsVersion) {
  const CliResult r = Sfxpack({"--version"});
  EXPECT_EQ(r.code, kExitOk);
  EXPECT_EQ(r.out, std::string("sfxpack ") + SFX_TEST_VERSION + "\n");
  EXPECT_EQ(Version(), SFX_TEST_VERSION);
}

class CliPackTest : public PackerTest {
 protected:
  void SetUp() override {
    PackerTest::SetUp();
    setenv("SOURCE_DATE_EPOCH", "1600000000", 1);
    WriteFile(Work() / "in" / "setup.exe", "MZ setup");
    WriteFile(Work() / "in" / "data" / "a.txt", "a");
  }
  void TearDown() override { unsetenv("SOURCE_DATE_EPOCH"); }
};

TEST_F(CliPackTest, OptionEqualsValueMeansTheSameAsTwoArguments) {
  // One name in two folders: the name is part of the setup.
  fs::create_directories(Work() / "spaced");
  fs::create_directories(Work() / "joined");
  const fs::path spaced = Work() / "spaced" / "Setup.exe", joined = Work() / "joined" / "Setup.exe";
  const CliResult a = Sfxpack({"build", "--stub", StubX86().string(), "--run", "data/a.txt",
                               "--out", spaced.string(), (Work() / "in").string()});
  const CliResult b = Sfxpack({"build", "--stub=" + StubX86().string(), "--run=data/a.txt",
                               "--out=" + joined.string(), (Work() / "in").string()});
  ASSERT_EQ(a.code, kExitOk) << a.err;
  ASSERT_EQ(b.code, kExitOk) << b.err;
  EXPECT_EQ(ReadBytes(spaced), ReadBytes(joined));
  EXPECT_EQ(InfoField(Sfxpack({"info", joined.string()}).out, "RunFile"), "data/a.txt");
}

TEST_F(CliPackTest, VerifyJsonOfAGoodExecutableCarriesWhatInfoJsonShows) {
  const fs::path exe = Work() / "Setup.exe";
  ASSERT_EQ(Sfxpack({"build", "--stub", StubX86().string(), "--run", "setup.exe", "--out",
                     exe.string(), (Work() / "in").string()})
                .code,
            kExitOk);
  const CliResult verify = Sfxpack({"verify", "--json", exe.string()});
  const CliResult info = Sfxpack({"info", "--json", exe.string()});
  ASSERT_EQ(verify.code, kExitOk) << verify.out;
  ASSERT_EQ(info.code, kExitOk) << info.err;
  const json v = json::parse(verify.out), i = json::parse(info.out);
  EXPECT_EQ(v["ok"], true);
  EXPECT_EQ(v["problems"], json::array());
  EXPECT_EQ(v["file"], exe.string());
  for (const char* key : {"record", "zipData", "entries"}) EXPECT_EQ(v[key], i[key]) << key;
  EXPECT_EQ(i["record"]["runFile"], "setup.exe");
  EXPECT_EQ(i["sfxpack"], SFX_TEST_VERSION);
  EXPECT_EQ(Sfxpack({"info", exe.string()})
                .out.rfind(std::string("sfxpack ") + SFX_TEST_VERSION + "\n", 0),
            0u);
  std::vector<std::string> names;
  for (const json& e : i["entries"]) names.push_back(e["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"data/a.txt", "setup.exe"}));
}

// A repeatable option's values go in as given, one an occurrence: none of them is read as a
// list, whatever brackets or commas it holds.
TEST_F(CliPackTest, RepeatableOptionsTakeEachValueAsGiven) {
  const fs::path exe = Work() / "Setup.exe";
  const CliResult built =
      Sfxpack({"build", "--stub", StubX86().string(), "--run", "setup.exe", "--pass-arguments",
               "--quiet-switch=[x]", "--quiet-switch", "[/S,/Q]", "--quiet-switch", "/a,/b",
               "--version-string", "Comments=[one,two]", "--version-string=[Key]=v", "--out",
               exe.string(), (Work() / "in").string()});
  ASSERT_EQ(built.code, kExitOk) << built.err;
  const json i = json::parse(Sfxpack({"info", "--json", exe.string()}).out);
  EXPECT_EQ(i["options"]["quietSwitches"], json::array({"[x]", "[/S,/Q]", "/a,/b"}));
  EXPECT_EQ(i["version"]["strings"]["Comments"], "[one,two]");
  EXPECT_EQ(i["version"]["strings"]["[Key]"], "v");
}

// A file that cannot be read as a packed executable at all still gives a script one JSON
// object naming the problem, from verify --json and from info --json alike.
TEST_F(CliPackTest, JsonOfAnUnreadableFileIsOneObjectWithTheProblem) {
  const fs::path exe = Work() / "Setup.exe";
  ASSERT_EQ(Sfxpack({"build", "--stub", StubX86().string(), "--run", "setup.exe", "--out",
                     exe.string(), (Work() / "in").string()})
                .code,
            kExitOk);
  const std::string packed = ReadFile(exe);
  const std::uint32_t peAt =
      static_cast<std::uint8_t>(packed[0x3C]) | static_cast<std::uint8_t>(packed[0x3D]) << 8;
  std::string manySections = packed;
  manySections[peAt + 6] = manySections[peAt + 7] = '\xff';  // NumberOfSections 65535
  // The first section named with line breaks and placed past the end of the file: its
  // refusal quotes the name, and must stay one line.
  std::string brokenSection = packed;
  const std::uint32_t optionalSize = static_cast<std::uint8_t>(packed[peAt + 20]) |
                                     static_cast<std::uint8_t>(packed[peAt + 21]) << 8;
  const std::uint32_t section = peAt + 24 + optionalSize;
  brokenSection.replace(section, 8, std::string("\r\n$\x1b[2J", 8));
  brokenSection.replace(section + 20, 4, std::string("\x00\xff\xff\x7f", 4));
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"empty", ""},
      {"text", "#!/bin/sh\necho hello\n"},
      {"mz-only", "MZ"},
      {"one-byte-short", packed.substr(0, packed.size() - 1)},
      {"half", packed.substr(0, packed.size() / 2)},
      {"huge-section-count", manySections},
      {"section-named-with-line-breaks", brokenSection},
  };
  for (const auto& [name, bytes] : rows) {
    const fs::path file = Work() / (name + ".exe");
    WriteFile(file, bytes);
    const CliResult verify = Sfxpack({"verify", "--json", file.string()});
    EXPECT_EQ(verify.code, kExitFailed) << name;
    const json v = json::parse(verify.out, nullptr, false);
    ASSERT_TRUE(v.is_object()) << name << ": " << verify.out;
    EXPECT_EQ(v["ok"], false) << name;
    ASSERT_FALSE(v["problems"].empty()) << name;
    for (const json& p : v["problems"]) {
      EXPECT_TRUE(p["code"].is_string() && !p["code"].get<std::string>().empty()) << name;
      EXPECT_TRUE(p["text"].is_string() && !p["text"].get<std::string>().empty()) << name;
    }
    const CliResult info = Sfxpack({"info", "--json", file.string()});
    EXPECT_EQ(info.code, kExitFailed) << name;
    const json i = json::parse(info.out, nullptr, false);
    ASSERT_TRUE(i.is_object()) << name << ": " << info.out;
    ASSERT_FALSE(i["problems"].empty()) << name;
    // info stops at the problem verify stops at.
    EXPECT_EQ(i["problems"][0]["text"], v["problems"][0]["text"]) << name;
    EXPECT_EQ(std::count(info.err.begin(), info.err.end(), '\n'), 1) << name << info.err;
  }
  const CliResult missing = Sfxpack({"verify", "--json", (Work() / "absent.exe").string()});
  EXPECT_EQ(missing.code, kExitFailed);
  EXPECT_TRUE(json::parse(missing.out, nullptr, false).is_object()) << missing.out;
}

TEST_F(CliPackTest, VerifyJsonOfABrokenExecutableNamesEachProblemAndExitsOne) {
  const fs::path exe = Work() / "norecord.exe";
  WriteFile(Work() / "zipdata.bin", "not zlib");
  ASSERT_EQ(Sfxpack({"attach", "--stub", StubX86().string(), "--no-record", "--zipdata",
                     (Work() / "zipdata.bin").string(), "--out", exe.string()})
                .code,
            kExitOk);
  const CliResult verify = Sfxpack({"verify", "--json", exe.string()});
  EXPECT_EQ(verify.code, kExitFailed);
  const json v = json::parse(verify.out);
  EXPECT_EQ(v["ok"], false);
  ASSERT_EQ(v["problems"].size(), 2u) << v.dump(2);
  // Each problem a stable code for scripts beside its text.
  EXPECT_EQ(v["problems"][0]["code"], "record-missing");
  EXPECT_NE(v["problems"][0]["text"].get<std::string>().find("SFXRECORD is missing"),
            std::string::npos);
  EXPECT_EQ(v["problems"][1]["code"], "archive");
  EXPECT_FALSE(v["problems"][1]["text"].get<std::string>().empty());
  EXPECT_EQ(v["record"], nullptr);
  EXPECT_EQ(v["entries"], nullptr);
  EXPECT_EQ(v["zipData"]["size"], 8);
}

}  // namespace
}  // namespace sfx::pack::test
