// The mistakes of a first hour with sfxpack, each answered in one line that says what was
// meant, with its exit code: run files named as the folder is not laid out, no run file at
// all, the output named as other packers name it, a program that is no setup.
#include <gtest/gtest.h>

#include "format/utf.h"
#include "packer/setup/record_codec.h"
#include "packer_fixture.h"
#include "support/zip_builder.h"
#include "support/zlib_compress.h"

namespace sfx::pack::test {
namespace {

std::string Replace(std::string text, const std::string& token, const std::string& value) {
  for (std::size_t at; (at = text.find(token)) != std::string::npos;)
    text.replace(at, token.size(), value);
  return text;
}

struct MistakeRow {
  const char* label;
  std::vector<std::string> files;  // made in the folder "in"
  // After "build"; {W} is the work folder. --stub, the folder and, unless the row names the
  // output itself, --out {W}/Setup.exe are added.
  std::vector<std::string> args;
  std::string line;  // all of stderr (an error's after "sfxpack: "), {W} as above; "": none
  int code;
};
std::ostream& operator<<(std::ostream& os, const MistakeRow& r) { return os << r.label; }

class MistakeTest : public PackerTest, public ::testing::WithParamInterface<MistakeRow> {};

TEST_P(MistakeTest, IsAnsweredInOneLine) {
  const MistakeRow& row = GetParam();
  for (const std::string& f : row.files) WriteFile(Work() / "in" / f, "x");
  const fs::path out = Work() / "Setup.exe";
  std::vector<std::string> args{"build", "--stub", StubX86().string()};
  bool outGiven = false;
  for (const std::string& a : row.args) {
    args.push_back(Replace(a, "{W}", Work().string()));
    outGiven = outGiven || a == "-o" || a.starts_with("--out");
  }
  if (!outGiven) args.insert(args.end(), {"--out", out.string()});
  args.push_back((Work() / "in").string());
  const CliResult result = Sfxpack(args);
  const std::string prefix = row.code != 0 ? "sfxpack: " : "";  // a warning has its own
  EXPECT_EQ(result.err,
            row.line.empty() ? "" : prefix + Replace(row.line, "{W}", Work().string()) + "\n");
  EXPECT_EQ(result.code, row.code);
  EXPECT_EQ(fs::exists(out), row.code == 0) << result.out;
}

const std::vector<std::string> kTwoSetups{"bin/setup.exe", "tools/setup.exe", "setpu.exe",
                                          "readme.txt"};

INSTANTIATE_TEST_SUITE_P(
    RunFile, MistakeTest,
    ::testing::Values(
        MistakeRow{"BaseNameOfAnEntry",
                   {"bin/setup.exe", "readme.txt"},
                   {"--run", "setup.exe"},
                   "run file \"setup.exe\" is not in the archive; did you mean \"bin/setup.exe\"?",
                   1},
        MistakeRow{"BaseNameDifferingInCase",
                   {"bin/setup.exe"},
                   {"--run", "Setup.EXE"},
                   "run file \"Setup.EXE\" is not in the archive; did you mean \"bin/setup.exe\"?",
                   1},
        MistakeRow{"ClosestThreeOfMany",  // the same file name first, then a slip away
                   {"bin/setup.exe", "tools/setup.exe", "setpu.exe", "x/y/setup.exe", "readme.txt"},
                   {"--run", "setup.exe"},
                   "run file \"setup.exe\" is not in the archive; did you mean \"bin/setup.exe\", "
                   "\"x/y/setup.exe\" or \"tools/setup.exe\"?",
                   1},
        MistakeRow{"ASlipAway",
                   {"bin/setup.exe", "readme.txt"},
                   {"--run", "bin/setpu.exe"},
                   "run file \"bin/setpu.exe\" is not in the archive; did you mean "
                   "\"bin/setup.exe\"?",
                   1},
        MistakeRow{"Backslash",  // the entry it spells stands alone, not its namesakes
                   kTwoSetups,
                   {"--run", "bin\\setup.exe"},
                   "run file \"bin\\setup.exe\" holds '\\'; name it as the archive does, with "
                   "'/'; did you mean \"bin/setup.exe\"?",
                   1},
        MistakeRow{"BackslashAndCase",
                   kTwoSetups,
                   {"--run", "BIN\\Setup.exe"},
                   "run file \"BIN\\Setup.exe\" holds '\\'; name it as the archive does, with "
                   "'/'; did you mean \"bin/setup.exe\"?",
                   1},
        MistakeRow{"NothingLikeIt",
                   kTwoSetups,
                   {"--run", "install.msi"},
                   "run file \"install.msi\" is not in the archive",
                   1},
        // The launcher ignores letter case: the entry is found, and the record spells it so.
        MistakeRow{"WholePathDifferingInCase",
                   {"bin/setup.exe"},
                   {"--run", "BIN/SETUP.EXE"},
                   "run file \"BIN/SETUP.EXE\" is spelt \"bin/setup.exe\" in the "
                   "archive; the record names it so",
                   0}),
    [](const auto& info) { return std::string(info.param.label); });

const char kNoRun[] =
    "build: --run is required (the setup program to start); for a setup that starts nothing, "
    "give --unpack-without-run-file or --no-unpack";

const char kKindNeedsStart[] =
    "build: --setup-kind is for a setup program that is started; --no-unpack starts none";

const char kArchiveFileIsTheProduct[] =
    "build: --no-archive-file unpacks the entries without an archive file; --no-unpack writes "
    "only the archive file";

INSTANTIATE_TEST_SUITE_P(
    NoRunFile, MistakeTest,
    ::testing::Values(
        MistakeRow{"Refused", {"setup.exe"}, {}, kNoRun, 2},
        // Named after the other options' own mistakes, which say more.
        MistakeRow{"AfterABadLevel",
                   {"setup.exe"},
                   {"--level", "10"},
                   "--level 10: give a level from 1 to 9",
                   2},
        MistakeRow{"UnpackOnlyMeant", {"setup.exe"}, {"--unpack-without-run-file"}, "", 0},
        MistakeRow{"ArchiveOnlyMeant", {"setup.exe"}, {"--no-unpack"}, "", 0},
        MistakeRow{"KindWithoutUnpacking",
                   {"setup.exe"},
                   {"--run", "setup.exe", "--no-unpack", "--setup-kind", "nsis"},
                   kKindNeedsStart,
                   2},
        MistakeRow{"NoArchiveFileWithoutUnpacking",
                   {"setup.exe"},
                   {"--run", "setup.exe", "--no-unpack", "--no-archive-file"},
                   kArchiveFileIsTheProduct,
                   2},
        MistakeRow{"NoArchiveFileWithoutRunOrUnpacking",
                   {"setup.exe"},
                   {"--no-unpack", "--no-archive-file"},
                   kArchiveFileIsTheProduct,
                   2},
        MistakeRow{"NoArchiveFileUnpackingOnly",
                   {"setup.exe"},
                   {"--unpack-without-run-file", "--no-archive-file"},
                   "",
                   0},
        MistakeRow{"EmptyRun",
                   {"setup.exe"},
                   {"--run="},
                   "build: --run is given an empty value; give one, or leave the option out",
                   2}),
    [](const auto& info) { return std::string(info.param.label); });

INSTANTIATE_TEST_SUITE_P(
    ArchiveName, MistakeTest,
    ::testing::Values(
        MistakeRow{"ArchiveNameTooLong",
                   {"setup.exe"},
                   {"--run", "setup.exe", "--archive-name", std::string(521, 'a')},
                   "--archive-name has 521 UTF-16 units; the setup record holds at most 520",
                   2},
        MistakeRow{"ArchiveNameNotUtf8",
                   {"setup.exe"},
                   {"--run", "setup.exe", "--archive-name", "a\xff.zip"},
                   "--archive-name is not valid UTF-8 text",
                   2}),
    [](const auto& info) { return std::string(info.param.label); });

INSTANTIATE_TEST_SUITE_P(
    OutputNames, MistakeTest,
    ::testing::Values(
        MistakeRow{"DashO", {"setup.exe"}, {"-o", "{W}/Setup.exe", "--run", "setup.exe"}, "", 0},
        MistakeRow{
            "Output", {"setup.exe"}, {"--output", "{W}/Setup.exe", "--run", "setup.exe"}, "", 0},
        MistakeRow{
            "OutputEquals", {"setup.exe"}, {"--output={W}/Setup.exe", "--run", "setup.exe"}, "", 0},
        MistakeRow{"OutAndO",  // one option under three names
                   {"setup.exe"},
                   {"--out", "{W}/Setup.exe", "-o", "{W}/Other.exe", "--run", "setup.exe"},
                   "build: --out is given 2 times; give it once (see sfxpack help build)",
                   2}),
    [](const auto& info) { return std::string(info.param.label); });

// A setup that starts nothing, as an earlier sfxpack made it without --run, or as build makes
// it when told so: verify passes it and says what it does instead.
struct NothingStartedRow {
  const char* label;
  bool unpack, unpackWithoutRunFile;
  std::u16string runFile;
  std::string warning;  // "": none
};
std::ostream& operator<<(std::ostream& os, const NothingStartedRow& r) { return os << r.label; }

class NothingStartedTest : public PackerTest,
                           public ::testing::WithParamInterface<NothingStartedRow> {};

TEST_P(NothingStartedTest, VerifyPassesAndSaysWhatTheSetupDoes) {
  const NothingStartedRow& row = GetParam();
  sfx::test::ZipBuilder zip;
  zip.File("setup.exe", "MZ program");
  const std::vector<std::uint8_t> archive = zip.Bytes();
  RecordFields fields;
  fields.archiveSize = static_cast<std::int32_t>(archive.size());
  fields.unpack = row.unpack;
  fields.unpackWithoutRunFile = row.unpackWithoutRunFile;
  fields.runFile = row.runFile;
  const auto record = EncodeRecord(fields);
  const std::vector<std::uint8_t> zlib = sfx::test::ZlibCompress(archive);
  WriteFile(Work() / "record.bin", std::string(record.begin(), record.end()));
  WriteFile(Work() / "zipdata.bin", std::string(zlib.begin(), zlib.end()));
  const fs::path exe = Work() / "Setup.exe";
  ASSERT_EQ(
      Sfxpack({"attach", "--stub", StubX64().string(), "--record", (Work() / "record.bin").string(),
               "--zipdata", (Work() / "zipdata.bin").string(), "--out", exe.string()})
          .code,
      0);

  const CliResult verified = Sfxpack({"verify", exe.string()});
  EXPECT_EQ(verified.code, 0) << verified.out;
  const std::string ok = exe.string() + ": OK (1 entry, archive " + std::to_string(archive.size()) +
                         " bytes, run file \"" + Utf16ToUtf8(row.runFile) + "\")\n";
  EXPECT_EQ(verified.out,
            (row.warning.empty() ? "" : exe.string() + ": warning: " + row.warning + "\n") + ok);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, NothingStartedTest,
    ::testing::Values(
        NothingStartedRow{"NoRunFile", true, false, u"",
                          "no run file: the launcher writes the archive file and opens its "
                          "folder in Explorer; it starts no setup program"},
        NothingStartedRow{"UnpackWithoutRunFile", true, true, u"",
                          "no run file: the launcher unpacks the archive into a folder and "
                          "opens it in Explorer; it starts no setup program"},
        NothingStartedRow{"NoUnpack", false, false, u"",
                          "no run file: the launcher writes the archive file and opens its "
                          "folder in Explorer; it starts no setup program"},
        NothingStartedRow{"RunFile", true, false, u"setup.exe", ""}),
    [](const auto& info) { return std::string(info.param.label); });

// The identity Windows shows in a setup's Properties where no option and no run file gives
// one: the setup's own, from the name of --out, never the stub's.
struct OwnIdentityRow {
  const char* label;
  std::string out;                 // the name of --out
  std::vector<std::string> extra;  // build's options beside --run
  std::string productName, fileDescription, originalFilename;
};
std::ostream& operator<<(std::ostream& os, const OwnIdentityRow& r) { return os << r.label; }

class OwnIdentityTest : public PackerTest, public ::testing::WithParamInterface<OwnIdentityRow> {};

TEST_P(OwnIdentityTest, NamesTheSetup) {
  const OwnIdentityRow& row = GetParam();
  WriteFile(Work() / "in" / "setup.exe", "not a PE image: lends nothing");
  const fs::path out = Work() / row.out;
  std::vector<std::string> args{"build",     "--stub", StubX64().string(), "--run",
                                "setup.exe", "--out",  out.string()};
  args.insert(args.end(), row.extra.begin(), row.extra.end());
  args.push_back((Work() / "in").string());
  const CliResult built = Sfxpack(args);
  ASSERT_EQ(built.code, 0) << built.err;
  const std::string info = Sfxpack({"info", out.string()}).out;
  EXPECT_EQ(InfoField(info, "ProductName"), row.productName) << info;
  EXPECT_EQ(InfoField(info, "FileDescription"), row.fileDescription) << info;
  EXPECT_EQ(InfoField(info, "OriginalFilename"), row.originalFilename) << info;
  EXPECT_EQ(InfoField(info, "FileVersion (fixed)"), "0.0.0.0") << info;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, OwnIdentityTest,
    ::testing::Values(
        OwnIdentityRow{"Setup", "Setup.exe", {}, "Setup", "Setup", "Setup.exe"},
        OwnIdentityRow{"ProductNamedFile", "MyApp.exe", {}, "MyApp", "MyApp Setup", "MyApp.exe"},
        OwnIdentityRow{
            "SetupInTheName", "Demo-setup.exe", {}, "Demo-setup", "Demo-setup", "Demo-setup.exe"},
        OwnIdentityRow{
            "NotInherited", "Setup.exe", {"--no-inherit-identity"}, "Setup", "Setup", "Setup.exe"},
        // An option gives the version: the options' defaults, as before.
        OwnIdentityRow{"ProductNameGiven",
                       "Setup.exe",
                       {"--product-name", "Demo"},
                       "Demo",
                       "Demo Setup",
                       "Setup.exe"},
        OwnIdentityRow{"OriginalFilenameGiven",
                       "Setup-unsigned.exe",
                       {"--original-filename", "Setup.exe"},
                       "<ProductName missing>",
                       "Setup",
                       "Setup.exe"}),
    [](const auto& info) { return std::string(info.param.label); });

// info, winget's and verify's answer for a program that is no setup of ours.
struct NotASetupRow {
  const char* label;
  std::vector<std::string> command;  // before the file
  const char* file;                  // in the folder of the PE files that are no stubs
  std::string line;                  // the first line; {F} is the file
};
std::ostream& operator<<(std::ostream& os, const NotASetupRow& r) { return os << r.label; }

class NotASetupTest : public PackerTest, public ::testing::WithParamInterface<NotASetupRow> {};

TEST_P(NotASetupTest, SaysSoAndExitsOne) {
  const NotASetupRow& row = GetParam();
  const std::string file = (fs::path(SFX_TEST_NOT_STUBS) / row.file).string();
  std::vector<std::string> args = row.command;
  args.push_back(file);
  const CliResult result = Sfxpack(args);
  EXPECT_EQ(result.code, 1);
  const std::string& text = row.command[0] == "verify" ? result.out : result.err;
  EXPECT_EQ(text.substr(0, text.find('\n')), Replace(row.line, "{F}", file)) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, NotASetupTest,
    ::testing::Values(
        NotASetupRow{"InfoOfAProgram",
                     {"info"},
                     "unmarked.exe",
                     "sfxpack: the executable {F} has no SFXSTUB resource, so it is not a setup "
                     "made by sfxpack"},
        NotASetupRow{"InfoJsonOfAProgram",
                     {"info", "--json"},
                     "unmarked.exe",
                     "sfxpack: the executable {F} has no SFXSTUB resource, so it is not a setup "
                     "made by sfxpack"},
        NotASetupRow{"WingetOfAProgram",
                     {"info", "--winget"},
                     "unmarked.exe",
                     "sfxpack: the executable {F} has no SFXSTUB resource, so it is not a setup "
                     "made by sfxpack"},
        NotASetupRow{"InfoOfADll",
                     {"info"},
                     "library.dll",
                     "sfxpack: the executable {F} is a DLL, not a setup made by sfxpack"},
        NotASetupRow{"InfoOfAConsoleProgram",
                     {"info"},
                     "console.exe",
                     "sfxpack: the executable {F} is a console program, not a setup made by "
                     "sfxpack"},
        NotASetupRow{"VerifyOfAProgram",
                     {"verify"},
                     "unmarked.exe",
                     "{F}: the executable {F} has no SFXSTUB resource, so it is not a setup made "
                     "by sfxpack"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace sfx::pack::test
