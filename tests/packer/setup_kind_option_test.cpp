// build's --setup-kind, --no-elevate and the .msi run file as info --json reads them back
// through the launcher's own reader: the kind's quiet switches (unless --quiet-switch gives
// others), --pass-arguments and --exit-code; the verb's and the msiexec start's bits; the kind
// and how it was found. The refusals leave no output.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "packer/commands/cli.h"
#include "packer/setup/packed_exe.h"
#include "packer/zip/zip_writer.h"
#include "packer_fixture.h"

namespace sfx::pack::test {
namespace {

using nlohmann::json;

fs::path Fixture(const std::string& name) { return fs::path(SFX_TEST_SETUP_KINDS) / name; }

struct KindOptionRow {
  const char* label;
  const char* fixture;
  const char* run;  // the run file's name in the input folder
  std::vector<std::string> options;
  json launch;       // info --json's options: these keys with these values; null: no options
  json setupKind;    // info --json's setupKind; its "found" is matched as a prefix
  const char* says;  // a line of build's output contains this; empty: none asked
};
std::ostream& operator<<(std::ostream& os, const KindOptionRow& r) { return os << r.label; }

const json kMsiSwitches = {"/qn", "/quiet", "/passive", "/q"};

class SetupKindOptionTest : public PackerTest, public testing::WithParamInterface<KindOptionRow> {
 protected:
  CliResult Build(const fs::path& input, const fs::path& exe, const KindOptionRow& row) {
    std::vector<std::string> args{"build", "--stub", StubX86().string(), "--run",
                                  row.run, "--out",  exe.string()};
    args.insert(args.end(), row.options.begin(), row.options.end());
    args.push_back(input.string());
    return Sfxpack(args);
  }
};

TEST_P(SetupKindOptionTest, InfoReadsBackWhatTheKindGave) {
  const KindOptionRow& row = GetParam();
  fs::create_directories(Work() / "in");
  fs::copy_file(Fixture(row.fixture), Work() / "in" / row.run);
  const fs::path exe = Work() / "Setup.exe";
  const CliResult built = Build(Work() / "in", exe, row);
  ASSERT_EQ(built.code, kExitOk) << built.err;
  if (*row.says) {
    EXPECT_NE(built.out.find(row.says), std::string::npos) << built.out;
  }
  const CliResult info = Sfxpack({"info", "--json", exe.string()});
  ASSERT_EQ(info.code, kExitOk) << info.err;
  const json read = json::parse(info.out);
  if (row.launch.is_null()) {
    EXPECT_TRUE(read["options"].is_null()) << read["options"];
  } else {
    ASSERT_TRUE(read["options"].is_object()) << read["options"];
    for (const auto& [key, value] : row.launch.items())
      EXPECT_EQ(read["options"][key], value) << key << " in " << read["options"];
  }
  if (row.setupKind.is_null()) {
    EXPECT_TRUE(read["setupKind"].is_null()) << read["setupKind"];
  } else {
    const json& kind = read["setupKind"];
    ASSERT_TRUE(kind.is_object()) << kind;
    EXPECT_EQ(kind["kind"], row.setupKind["kind"]);
    EXPECT_EQ(kind["quietSwitches"], row.setupKind["quietSwitches"]);
    const char* how = row.setupKind.contains("found") ? "found" : "given";
    ASSERT_TRUE(kind.contains(how)) << kind;
    EXPECT_EQ(kind[how].get<std::string>().rfind(row.setupKind[how].get<std::string>(), 0), 0u)
        << kind;
  }
  const CliResult verify = Sfxpack({"verify", exe.string()});
  EXPECT_EQ(verify.code, kExitOk) << verify.out << verify.err;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SetupKindOptionTest,
    testing::Values(
        KindOptionRow{
            "AutoNsis",
            "nsis-setup.exe",
            "setup.exe",
            {"--setup-kind", "auto"},
            {{"passArguments", true},
             {"exitCode", true},
             {"quietSwitches", {"/S"}},
             {"noElevate", false},
             {"msiPackage", false}},
            {{"kind", "nsis"}, {"found", "NSIS first header at 0x"}, {"quietSwitches", "kind"}},
            "setup kind nsis (NSIS first header at 0x"},
        KindOptionRow{
            "AutoInno",
            "inno-setup.exe",
            "setup.exe",
            {"--setup-kind", "auto"},
            {{"quietSwitches", {"/VERYSILENT", "/SILENT"}}, {"msiPackage", false}},
            {{"kind", "inno"}, {"found", "Inno Setup loader table"}, {"quietSwitches", "kind"}},
            ""},
        KindOptionRow{"AutoBurn",
                      "burn-bundle.exe",
                      "bundle.exe",
                      {"--setup-kind", "auto"},
                      {{"quietSwitches", {"/quiet", "/passive", "/q", "/silent"}}},
                      {{"kind", "burn"}, {"found", ".wixburn section"}, {"quietSwitches", "kind"}},
                      ""},
        KindOptionRow{
            "AutoMsi",
            "product.msi",
            "product.msi",
            {"--setup-kind", "auto"},
            {{"passArguments", true}, {"quietSwitches", kMsiSwitches}, {"msiPackage", true}},
            {{"kind", "msi"}, {"found", "Windows Installer database"}, {"quietSwitches", "kind"}},
            "run file product.msi is a Windows Installer package: the launcher starts "
            "msiexec /i with it"},
        // The name alone makes the launcher start msiexec, with no other option.
        KindOptionRow{
            "MsiByItsName",
            "product.msi",
            "Product.MSI",
            {},
            {{"passArguments", false}, {"quietSwitches", json::array()}, {"msiPackage", true}},
            nullptr,
            "the launcher starts msiexec /i with it"},
        // A package named otherwise is one by its kind.
        KindOptionRow{
            "MsiRenamedFoundByItsClass",
            "product.msi",
            "package.bin",
            {"--setup-kind", "auto"},
            {{"msiPackage", true}},
            {{"kind", "msi"}, {"found", "Windows Installer database"}, {"quietSwitches", "kind"}},
            ""},
        // Explicit options win: the given switch, not the kind's.
        KindOptionRow{
            "GivenKindGivenSwitch",
            "plain.exe",
            "setup.exe",
            {"--setup-kind", "inno", "--quiet-switch", "/SP-"},
            {{"passArguments", true}, {"exitCode", true}, {"quietSwitches", {"/SP-"}}},
            {{"kind", "inno"}, {"given", "--setup-kind inno"}, {"quietSwitches", "given"}},
            "quiet switches /SP- (given)"},
        KindOptionRow{"NoElevate",
                      "plain.exe",
                      "setup.exe",
                      {"--no-elevate"},
                      {{"noElevate", true}, {"passArguments", false}, {"msiPackage", false}},
                      nullptr,
                      ""},
        KindOptionRow{"NoElevateMsi",
                      "refused.msi",
                      "refused.msi",
                      {"--no-elevate", "--setup-kind", "msi"},
                      {{"noElevate", true}, {"msiPackage", true}, {"exitCode", true}},
                      {{"kind", "msi"}, {"given", "--setup-kind msi"}, {"quietSwitches", "kind"}},
                      ""},
        KindOptionRow{"NoneOfThem", "plain.exe", "setup.exe", {}, nullptr, nullptr, ""}));

struct KindRefusalRow {
  const char* label;
  const char* fixture;
  const char* run;
  std::vector<std::string> options;  // --run RUN is given unless run is empty
  int code;
  const char* says;
};
std::ostream& operator<<(std::ostream& os, const KindRefusalRow& r) { return os << r.label; }

class SetupKindRefusalTest : public PackerTest,
                             public testing::WithParamInterface<KindRefusalRow> {};

TEST_P(SetupKindRefusalTest, RefusedInOneLineAndNothingWritten) {
  const KindRefusalRow& row = GetParam();
  const std::string name = *row.run ? row.run : "setup.exe";
  fs::create_directories(Work() / "in");
  fs::copy_file(Fixture(row.fixture), Work() / "in" / name);
  const fs::path exe = Work() / "Setup.exe";
  std::vector<std::string> args{"build", "--stub", StubX86().string(), "--out", exe.string()};
  if (*row.run) args.insert(args.end(), {"--run", row.run});
  args.insert(args.end(), row.options.begin(), row.options.end());
  args.push_back((Work() / "in").string());
  const CliResult built = Sfxpack(args);
  EXPECT_EQ(built.code, row.code) << built.err;
  EXPECT_NE(built.err.find(row.says), std::string::npos) << built.err;
  EXPECT_EQ(std::count(built.err.begin(), built.err.end(), '\n'), 1) << built.err;
  EXPECT_FALSE(fs::exists(exe));
  EXPECT_EQ(FilesIn(Work()), std::vector<std::string>{"in"});
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SetupKindRefusalTest,
    testing::Values(
        KindRefusalRow{"AutoOverAPlainProgram",
                       "plain.exe",
                       "setup.exe",
                       {"--setup-kind", "auto"},
                       kExitFailed,
                       "run file setup.exe is none of the setups --setup-kind auto knows (NSIS, "
                       "Inno Setup, WiX Burn bundle, Windows Installer package); give "
                       "--setup-kind nsis, inno, burn, msi, or --quiet-switch, --pass-arguments "
                       "and --exit-code"},
        KindRefusalRow{"AutoOverAProgramNamedMsi",
                       "plain.exe",
                       "setup.msi",
                       {"--setup-kind", "auto"},
                       kExitFailed,
                       "lacks the compound-file signature"},
        KindRefusalRow{"AnotherKindForAnMsi",
                       "product.msi",
                       "product.msi",
                       {"--setup-kind", "nsis"},
                       kExitFailed,
                       "is named as a Windows Installer package, which the launcher starts "
                       "through msiexec"},
        KindRefusalRow{"NoRunFile",
                       "plain.exe",
                       "",
                       {"--setup-kind", "nsis", "--unpack-without-run-file"},
                       kExitFailed,
                       "--setup-kind nsis needs a run file (--run)"},
        KindRefusalRow{"UnknownKind",
                       "plain.exe",
                       "setup.exe",
                       {"--setup-kind", "wise"},
                       kExitUsage,
                       "--setup-kind wise: give auto or one of nsis, inno, burn, msi"},
        KindRefusalRow{"KindTwice",
                       "plain.exe",
                       "setup.exe",
                       {"--setup-kind", "nsis", "--setup-kind", "inno"},
                       kExitUsage,
                       "--setup-kind"},
        KindRefusalRow{"NoElevateTwice",
                       "plain.exe",
                       "setup.exe",
                       {"--no-elevate", "--no-elevate"},
                       kExitUsage,
                       "--no-elevate"}));

// A .zip input: the kind is told from the run file's entry, read out of the archive.
TEST_F(PackerTest, SetupKindAutoReadsTheRunFileOutOfAZipInput) {
  fs::create_directories(Work() / "in");
  fs::copy_file(Fixture("nsis-setup.exe"), Work() / "in" / "setup.exe");
  const fs::path first = Work() / "first.exe";
  ASSERT_EQ(Sfxpack({"build", "--stub", StubX86().string(), "--run", "setup.exe", "--out",
                     first.string(), (Work() / "in").string()})
                .code,
            kExitOk);
  InputFile file(first);
  const PackedExe packed = ReadPackedExe(file);
  ASSERT_TRUE(packed.zipData);
  const fs::path archive = Work() / "payload.zip";
  InflatePayload(file, *packed.zipData, archive, kMaxArchiveSize);
  const fs::path exe = Work() / "Setup.exe";
  const CliResult built =
      Sfxpack({"build", "--stub", StubX86().string(), "--run", "setup.exe", "--setup-kind", "auto",
               "--out", exe.string(), archive.string()});
  ASSERT_EQ(built.code, kExitOk) << built.err;
  const json read = json::parse(Sfxpack({"info", "--json", exe.string()}).out);
  EXPECT_EQ(read["setupKind"]["kind"], "nsis") << read["setupKind"];
  EXPECT_EQ(read["options"]["quietSwitches"], json({"/S"}));
  EXPECT_EQ(FilesIn(Work()),
            (std::vector<std::string>{"Setup.exe", "first.exe", "in", "payload.zip"}));
}

}  // namespace
}  // namespace sfx::pack::test
