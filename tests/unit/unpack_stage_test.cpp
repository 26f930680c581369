// Unpacking: the numbered extraction folder, the entries, the run file, the archive file's
// deletion and the three endings in test and normal mode, as they show on disk and on
// screen.
#include "launcher/unpack_stage.h"

#include <gtest/gtest.h>

#include <ostream>

#include "rtl/error_text.h"
#include "support/launcher_scenario.h"
#include "support/zip_builder.h"

namespace sfx::test {
namespace {

// The folder an unpack uses while number 0 is free. The closing backslash lets a test append an
// entry's relative name, as in kFolder0 + u"setup.exe".
const Text kFolder0 = u"D:\\Downloads\\Setup.0\\";

// One entry at the root and one below data/, which is added without a Folder call of its own, so
// extraction has to make that folder from the file's name. Each call builds the same archive
// afresh, which lets a test compare bytes against a second build.
ZipBuilder SetupZip() {
  ZipBuilder zip;
  zip.File("setup.exe", "MZ setup");
  zip.File("data/readme.txt", "read me", zip::kMethodStored);
  return zip;
}

// Googletest builds a new fixture for each test, so folder numbers start fresh there. Within one
// test the host keeps its files, message boxes and command line from one Run to the next, and the
// tests with two rounds count on that.
class UnpackTest : public LauncherTest {
 protected:
  // An empty runFile goes together with withoutRunFile set to true wherever a test wants the
  // ending without a run file.
  void InstallZip(const ZipBuilder& zip, const Text& runFile, bool withoutRunFile = false) {
    Install(MakeRecord(runFile, true, withoutRunFile), zip.Bytes());
  }
  // The switch stays on the host's command line, so every later Run in the same test is in test
  // mode too. Tests that cover both modes must therefore do the normal round first.
  void TestMode() { host.SetCommandLine(u"\"D:\\Downloads\\Setup.exe\" /test"); }
  // Gives each started process as verb, space, file, for example "runas
  // D:\Downloads\Setup.0\setup.exe". A process started with no verb at all shows as "(null)",
  // which keeps it apart from an empty verb.
  std::vector<std::string> Started() const {
    std::vector<std::string> started;
    for (const StartedProcess& p : host.Processes()) {
      started.push_back((p.verb ? Narrow(*p.verb) : "(null)") + " " + Narrow(p.file));
    }
    return started;
  }
};

struct NumberCase {
  const char* title;
  std::vector<int> taken;
  int expected;
};

// Googletest prints a parameter through this operator, so a failing row is reported by its title.
std::ostream& operator<<(std::ostream& out, const NumberCase& c) { return out << c.title; }

class FolderNumberTest : public UnpackTest, public testing::WithParamInterface<NumberCase> {};

TEST_P(FolderNumberTest, UsesTheFirstFreeNumber) {
  for (int n : GetParam().taken) {
    // One character is made per number, so taken may hold only 0 to 9: 4 gives u'0' + 4, the
    // folder Setup.4.
    host.AddFolder(u"D:\\Downloads\\Setup." + Text(1, u'0' + n));
  }
  // With no run file, normal mode ends by showing the folder and leaving it in place, so its
  // number and contents can still be checked after Run.
  InstallZip(SetupZip(), u"", true);
  EXPECT_EQ(Run(), 0u);
  const std::string folder = "D:\\Downloads\\Setup." + std::to_string(GetParam().expected) + "\\";
  EXPECT_EQ(Boxes(), std::vector<std::string>{}) << host.Dump();
  EXPECT_EQ(Explores(), std::vector<std::string>{"explore " + folder});
  EXPECT_EQ(host.ReadFileBytes(Widen(folder + "data\\readme.txt")), "read me");
}

// The rows {1} giving 0 and {0, 2} giving 1 tell the lowest free number apart from one past the
// highest taken.
INSTANTIATE_TEST_SUITE_P(Folders, FolderNumberTest,
                         testing::Values(NumberCase{"none taken", {}, 0},
                                         NumberCase{"0 taken", {0}, 1},
                                         NumberCase{"0 to 4 taken", {0, 1, 2, 3, 4}, 5},
                                         NumberCase{"numbers are not remembered", {1}, 0},
                                         NumberCase{"a gap is used", {0, 2}, 1}));

TEST_F(UnpackTest, PlainFileInTheWayCannotBeCreated) {
  host.AddFile(u"D:\\Downloads\\Setup.0", std::string("a file"));
  InstallZip(SetupZip(), u"setup.exe");
  EXPECT_EQ(Run(), 0u);
  const auto boxes = host.MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u) << host.Dump();
  EXPECT_EQ(boxes[0].caption, u"Error");
  EXPECT_EQ(boxes[0].flags, 0x10u);
  const Text prefix = u"Cant' create D:\\Downloads\\Setup.0 ";
  ASSERT_EQ(boxes[0].text.substr(0, prefix.size()), prefix) << Narrow(boxes[0].text);
  EXPECT_EQ(boxes[0].text.substr(prefix.size()), SysErrorMessage(host, win::kErrorAlreadyExists));
  EXPECT_EQ(host.ReadFileBytes(u"D:\\Downloads\\Setup.0"), "a file");
  EXPECT_FALSE(host.Exists(kArchivePath)) << "the failed run's archive file stays";
  EXPECT_EQ(Explores(), std::vector<std::string>{});
  EXPECT_EQ(LeakedHandles(), std::vector<std::string>{});
}

// The endings. Every row: archive file deleted afterwards, no handle left open.
struct EndingCase {
  const char* title;
  bool testMode;
  const char16_t* runFile;
  bool withoutRunFile;
  std::vector<std::string> boxes;
  std::vector<std::string> explores;
  std::vector<std::string> started;
  // True where the user is left with the folder in Explorer. After a run file was started the
  // folder is gone again by the end of Run, as it is in test mode.
  bool folderStays;
};

std::ostream& operator<<(std::ostream& out, const EndingCase& c) { return out << c.title; }

class EndingTest : public UnpackTest, public testing::WithParamInterface<EndingCase> {};

TEST_P(EndingTest, EndsAsTheModeAndRunFileSay) {
  const EndingCase& c = GetParam();
  if (c.testMode) TestMode();
  ZipBuilder zip = SetupZip();
  // Gives the table a name that matches an entry but is a folder, and below it a second setup.exe
  // that only a name with its sub-folder can reach.
  zip.Folder("tools/");
  zip.File("bin/setup.exe", "MZ in bin");
  InstallZip(zip, c.runFile, c.withoutRunFile);
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(Boxes(), c.boxes) << host.Dump();
  EXPECT_EQ(Explores(), c.explores);
  EXPECT_EQ(Started(), c.started);
  EXPECT_FALSE(host.Exists(kArchivePath));
  if (c.folderStays) {
    EXPECT_EQ(FilesUnder(kFolder0),
              (std::vector<std::string>{"bin\\", "bin\\setup.exe", "data\\", "data\\readme.txt",
                                        "setup.exe", "tools\\"}));
  } else {
    EXPECT_FALSE(host.Exists(kFolder0)) << host.Dump();
  }
  EXPECT_EQ(LeakedHandles(), std::vector<std::string>{});
}

const std::string kExplore0 = "explore D:\\Downloads\\Setup.0\\";

INSTANTIATE_TEST_SUITE_P(
    Endings, EndingTest,
    testing::Values(
        EndingCase{"test mode, run file there", true, u"setup.exe", false, {}, {}, {}, false},
        EndingCase{
            "test mode, run file matched by case", true, u"SETUP.EXE", false, {}, {}, {}, false},
        EndingCase{"test mode, run file in a sub-folder",
                   true,
                   u"bin/setup.exe",
                   false,
                   {},
                   {},
                   {},
                   false},
        EndingCase{"test mode, no run file", true, u"", true, {}, {}, {}, false},
        EndingCase{"test mode, run file not in the archive",
                   true,
                   u"install.exe",
                   false,
                   {},
                   {},
                   {},
                   false},
        EndingCase{"test mode, written with a backslash it never matches",
                   true,
                   u"bin\\setup.exe",
                   false,
                   {},
                   {},
                   {},
                   false},
        EndingCase{
            "test mode, run file is a folder entry",
            true,
            u"tools/",
            false,
            {BoxLine("Test ERROR", 0x10,
                     "Can't find D:\\Downloads\\Setup.0\\tools/, you can execute it yourself.")},
            {},
            {},
            false},
        EndingCase{"normal mode, run file found",
                   false,
                   u"setup.exe",
                   false,
                   {},
                   {},
                   {"runas D:\\Downloads\\Setup.0\\setup.exe"},
                   false},
        EndingCase{"normal mode, run file in a sub-folder",
                   false,
                   u"bin/setup.exe",
                   false,
                   {},
                   {},
                   {"runas D:\\Downloads\\Setup.0\\bin\\setup.exe"},
                   false},
        EndingCase{"normal mode, no run file", false, u"", true, {}, {kExplore0}, {}, true},
        EndingCase{"normal mode, run file not in the archive",
                   false,
                   u"install.exe",
                   false,
                   {},
                   {kExplore0},
                   {},
                   true}));

TEST_F(UnpackTest, RunFileMatchedByCaseIsFoundUnderTheRecordsSpelling) {
  // The entry is SETUP.EXE; the run file name setup.exe finds it on a host whose names
  // ignore case, and is started as the record spells it.
  ZipBuilder zip;
  zip.File("SETUP.EXE", "MZ");
  InstallZip(zip, u"setup.exe");
  Run();
  EXPECT_EQ(Boxes(), std::vector<std::string>{});
  EXPECT_EQ(Started(), std::vector<std::string>{"runas D:\\Downloads\\Setup.0\\setup.exe"});
}

TEST_F(UnpackTest, TurkishLocaleDoesNotMatchADottedI) {
  host.SetUserDefaultLocale(0x041F);
  ZipBuilder zip;
  zip.File("INSTALL.EXE", "MZ");
  InstallZip(zip, u"install.exe");
  Run();
  EXPECT_EQ(Started(), std::vector<std::string>{});
  EXPECT_EQ(Explores(), std::vector<std::string>{kExplore0});
}

TEST_F(UnpackTest, FirstMatchEndsTheComparisons) {
  ZipBuilder zip;
  zip.File("a.txt", "a");
  zip.File("Setup.exe", "MZ");
  // Names behind the match: each one still compared would add a mapping to the count.
  for (int i = 0; i < 6; ++i) zip.File("more" + std::to_string(i) + ".txt", "x");
  InstallZip(zip, u"setup.exe");
  Run();
  int mappings = 0;
  // Lowering both sides at each of the two comparisons would give 4, so a count of 3 also shows
  // that the run file's name is lowered only once.
  for (const HostCall& call : host.Calls()) mappings += call.op == HostOp::kLCMapString;
  EXPECT_EQ(mappings, 3);  // the first two names and the run file's once, then no more
}

TEST_F(UnpackTest, EmptyArchive) {
  for (bool testMode : {false, true}) {
    if (testMode) TestMode();
    // Installed again for each round, because a finished run deletes the archive file. The first
    // round leaves Setup.0 behind, which is why the second moves on to Setup.1.
    Install(MakeRecord(u"", true, true), ZipBuilder().Bytes());
    Run();
  }
  // Normal mode showed the empty folder and left it; test mode took the next number and
  // deleted its own folder without a word.
  EXPECT_EQ(Boxes(), std::vector<std::string>{});
  EXPECT_EQ(Explores(), std::vector<std::string>{kExplore0});
  EXPECT_TRUE(host.FolderExists(kFolder0));
  EXPECT_FALSE(host.Exists(u"D:\\Downloads\\Setup.1"));
  EXPECT_EQ(FilesUnder(kFolder0), std::vector<std::string>{});
}

// Both names lead to the same path on a host that ignores case. Were each entry extracted by its
// position, the second would overwrite the first and the file would read "second".
TEST_F(UnpackTest, DuplicateNamesExtractTheFirstEntryTwice) {
  ZipBuilder zip;
  zip.File("README.TXT", "first");
  zip.File("readme.txt", "second");
  InstallZip(zip, u"", true);
  Run();
  EXPECT_EQ(host.ReadFileBytes(kFolder0 + u"readme.txt"), "first");
}

TEST_F(UnpackTest, ReadOnlyEntryIsStillDeletedInTestMode) {
  TestMode();
  ZipBuilder zip = SetupZip();
  ZipEntrySpec locked;
  locked.name = "locked.txt";
  locked.data = "ro";
  // Windows refuses to delete a file that carries the read-only attribute, so the clean-up has to
  // get past it before the folder can go.
  locked.externalAttributes = zip::kDosReadOnly;
  zip.Add(locked);
  InstallZip(zip, u"setup.exe");
  Run();
  EXPECT_EQ(Boxes(), std::vector<std::string>{});
  EXPECT_FALSE(host.Exists(kFolder0));
}

// The deletion error changes nothing else: the folder is still shown, and the archive file simply
// remains.
TEST_F(UnpackTest, FailedArchiveDeletionPassesSilently) {
  host.FailPath(HostOp::kDeleteFile, kArchivePath, win::kErrorAccessDenied);
  InstallZip(SetupZip(), u"", true);
  Run();
  EXPECT_EQ(Boxes(), std::vector<std::string>{});
  EXPECT_EQ(Explores(), std::vector<std::string>{kExplore0});
  EXPECT_TRUE(host.FileExists(kArchivePath));
}

TEST_F(UnpackTest, FlagByteTwoCountsAsOn) {
  // The record is set up by hand because InstallZip takes its flag as a bool, which would turn a 2
  // into 1. A launcher comparing the bytes with 1 would read both flags as off.
  TSfxRecord record = MakeRecord(u"");
  record.Unpack = 2;
  record.UnpackWithoutRunFile = 2;
  Install(record, SetupZip().Bytes());
  Run();
  EXPECT_EQ(Explores(), std::vector<std::string>{kExplore0});
  EXPECT_EQ(host.ReadFileBytes(kFolder0 + u"setup.exe"), "MZ setup");
}

TEST_F(UnpackTest, RunFileWithoutNulIsAll521Units) {
  // A folder entry whose name fills all 521 units matches, and the test-mode check shows
  // the full 521 units, nothing less and nothing from beyond the field.
  host.SetMaxPath(0);
  TestMode();
  std::string name;
  // Five parts of 99 letters and a slash make 500, and 20 letters and a slash make 21 more: 521 in
  // all. The slash at the end makes it a folder entry, which brings up the box that shows the
  // name.
  for (int i = 0; i < 5; ++i) name += std::string(99, char('a' + i)) + "/";
  name += std::string(20, 'z') + "/";
  ASSERT_EQ(name.size(), kRecordTextUnits);
  TSfxRecord record = MakeRecord(u"");
  // Every unit of the field is filled and no NUL is left, so reading the name has to stop at the
  // field's end.
  for (std::size_t i = 0; i < kRecordTextUnits; ++i) record.RunFile[i] = name[i];
  ZipBuilder zip;
  zip.Folder(name);
  Install(record, zip.Bytes());
  Run();
  EXPECT_EQ(Boxes(), std::vector<std::string>{BoxLine("Test ERROR", 0x10,
                                                      "Can't find D:\\Downloads\\Setup.0\\" + name +
                                                          ", you can execute it yourself.")})
      << host.Dump();
}

struct BadArchive {
  const char* title;
  ZipBuilder zip;
};

std::ostream& operator<<(std::ostream& out, const BadArchive& c) { return out << c.title; }

class BadArchiveTest : public UnpackTest, public testing::WithParamInterface<BadArchive> {};

// Each run fails in one box and takes away what it wrote: its archive file and its folder,
// every time; an earlier run's folder is left as it is.
TEST_P(BadArchiveTest, FailsWithOneErrorBoxAndLeavesNothingOfItsOwn) {
  host.AddFile(kFolder0 + u"earlier.txt", "an earlier run's");
  for (bool testMode : {false, true}) {
    if (testMode) TestMode();
    InstallZip(GetParam().zip, u"setup.exe");
    EXPECT_EQ(Run(), 0u);
  }
  const auto boxes = host.MessageBoxes();
  ASSERT_EQ(boxes.size(), 2u) << host.Dump();
  for (const MessageBoxCall& box : boxes) {
    EXPECT_EQ(box.caption, u"Error");
    EXPECT_EQ(box.flags, 0x10u);
  }
  EXPECT_EQ(Explores(), std::vector<std::string>{});
  EXPECT_EQ(Started(), std::vector<std::string>{});
  EXPECT_FALSE(host.Exists(kArchivePath)) << host.Dump();
  EXPECT_EQ(host.ReadFileBytes(kFolder0 + u"earlier.txt"), "an earlier run's");
  EXPECT_FALSE(host.Exists(u"D:\\Downloads\\Setup.1")) << host.Dump();
  EXPECT_FALSE(host.Exists(u"D:\\Downloads\\Setup.2"));
  EXPECT_FALSE(host.Exists(u"D:\\Downloads\\x.txt"));
  EXPECT_EQ(LeakedHandles(), std::vector<std::string>{});
}

// The bad entry comes after the two good ones of SetupZip, so the failure is met in an archive
// that also holds valid entries.
ZipBuilder WithEntry(std::string name) {
  ZipBuilder zip = SetupZip();
  zip.File(std::move(name), "escape");
  return zip;
}

ZipBuilder CutShort() {
  ZipBuilder zip;
  zip.File("setup.exe", std::string(5000, 'z'));
  // Only the first 3 bytes of the deflated data are kept, so the stream ends long before it can
  // yield the 5000 bytes.
  zip.entries[0].rawData = RawDeflate(std::string(5000, 'z')).substr(0, 3);
  return zip;
}

INSTANTIATE_TEST_SUITE_P(Archives, BadArchiveTest,
                         testing::Values(BadArchive{"leaves the folder with ..",
                                                    WithEntry("../x.txt")},
                                         BadArchive{"absolute path", WithEntry("/x.txt")},
                                         BadArchive{"drive path", WithEntry("D:x.txt")},
                                         BadArchive{"deflated data cut short", CutShort()}));

}  // namespace
}  // namespace sfx::test
