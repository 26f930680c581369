// Writing the archive file and the keep-archive ending: what lands on disk, what the user
// sees, and that the streams are released on every path.
#include "launcher/archive_stage.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <ostream>

#include "support/launcher_scenario.h"

namespace sfx::test {
namespace {

const std::string kExploreExeFolder = "explore D:\\Downloads\\";

class ArchiveStageTest : public LauncherTest {
 protected:
  // Keep-archive records, so that the stage ends the run.
  void InstallKeep(const Bytes& archive, std::int32_t archiveSize) {
    TSfxRecord record = MakeRecord(u"setup.exe", false);
    record.ArchiveSize = archiveSize;
    Install(record, archive);
  }
  Bytes ArchiveOnDisk(const Text& path = kArchivePath) const {
    return ToBytes(host.ReadFileBytes(path));
  }
  void ExpectErrorBox(const std::string& text) {
    EXPECT_EQ(Boxes(), std::vector<std::string>{BoxLine("Error", 0x10, text)}) << host.Dump();
    EXPECT_EQ(Explores(), std::vector<std::string>{});
  }
  // The writes that reached the archive file, each a whole piece of the copy.
  std::size_t WritesTo(const Text& path) const {
    std::size_t writes = 0;
    for (const HostCall& call : host.Calls())
      writes += call.op == HostOp::kWriteFile && call.argument == path;
    return writes;
  }
  // The archive file is closed before the view of SFXZIPDATA is released.
  void ExpectFileClosedBeforeView() {
    std::ptrdiff_t close = -1, free = -1, i = 0;
    for (const HostCall& call : host.Calls()) {
      if (call.op == HostOp::kCloseHandle &&
          Narrow(call.argument).find("D:\\Downloads\\Setup") != std::string::npos)
        close = i;
      if (call.op == HostOp::kFreeResource && call.argument == u"SFXZIPDATA") free = i;
      ++i;
    }
    EXPECT_GE(close, 0) << host.Dump();
    EXPECT_GT(free, close);
    EXPECT_EQ(LeakedHandles(), std::vector<std::string>{});
  }
};

struct SizeCase {
  const char* title;
  std::int32_t archiveSize;
  std::size_t expectedBytes;  // of the 150,000-byte archive; with a box, before the failure
  std::string box;            // empty: no box
};

std::ostream& operator<<(std::ostream& out, const SizeCase& c) { return out << c.title; }

class ArchiveSizeTest : public ArchiveStageTest, public testing::WithParamInterface<SizeCase> {};

TEST_P(ArchiveSizeTest, WritesThatManyBytes) {
  const Bytes archive = PatternBytes(150000);
  InstallKeep(archive, GetParam().archiveSize);
  EXPECT_EQ(Run(), 0u);
  if (GetParam().box.empty()) {
    const Bytes onDisk = ArchiveOnDisk();
    ASSERT_EQ(onDisk.size(), GetParam().expectedBytes);
    EXPECT_TRUE(std::equal(onDisk.begin(), onDisk.end(), archive.begin()));
    EXPECT_EQ(Boxes(), std::vector<std::string>{});
    EXPECT_EQ(Explores(), std::vector<std::string>{kExploreExeFolder});
  } else {
    ExpectErrorBox(GetParam().box);
    // The whole pieces went over before the data ran short; then the file went with them.
    EXPECT_EQ(WritesTo(kArchivePath), GetParam().expectedBytes / 61440);
    EXPECT_FALSE(host.Exists(kArchivePath)) << host.Dump();
  }
  ExpectFileClosedBeforeView();
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ArchiveSizeTest,
    testing::Values(SizeCase{"exact", 150000, 150000, ""},
                    SizeCase{"smaller: the first bytes", 100, 100, ""},
                    SizeCase{"smaller by one", 149999, 149999, ""},
                    SizeCase{"zero: the whole stream", 0, 150000, ""},
                    SizeCase{"negative: the whole stream", -1, 150000, ""},
                    SizeCase{"most negative", INT32_MIN, 150000, ""},
                    // Two whole pieces went over before the third ran short.
                    SizeCase{"larger by one", 150001, 2 * 61440,
                             "The archive data for file \"D:\\Downloads\\Setup\" ends after "
                             "150000 of 150001 bytes"},
                    SizeCase{"far larger", INT32_MAX, 2 * 61440,
                             "The archive data for file \"D:\\Downloads\\Setup\" ends after "
                             "150000 of 2147483647 bytes"}));

// A payload that is not a whole zlib stream, with the size known and with "the whole stream"
// alike: the run ends in the inflater's text and what was written before is removed.
struct PayloadFault {
  const char* title;
  void (*damage)(Bytes& payload);
  std::string box;
};

std::ostream& operator<<(std::ostream& out, const PayloadFault& c) { return out << c.title; }

class PayloadFaultTest : public ArchiveStageTest,
                         public testing::WithParamInterface<PayloadFault> {};

TEST_P(PayloadFaultTest, ShowsTheErrorForEitherSize) {
  TSfxRecord record = MakeRecord(u"", false);
  Bytes payload = ZlibCompress(PatternBytes(100000));
  GetParam().damage(payload);
  for (std::int32_t size : {100000, 0}) {
    record.ArchiveSize = size;
    InstallRaw(RecordBytes(record), payload);
    Run();
  }
  EXPECT_EQ(Boxes(), (std::vector<std::string>{BoxLine("Error", 0x10, GetParam().box),
                                               BoxLine("Error", 0x10, GetParam().box)}));
  EXPECT_EQ(Explores(), std::vector<std::string>{});
  EXPECT_GT(WritesTo(kArchivePath), 0u);
  EXPECT_FALSE(host.Exists(kArchivePath)) << host.Dump();
  ExpectFileClosedBeforeView();
}

void CutShort(Bytes& payload) { payload.resize(payload.size() - 30); }

// What zlib itself inflates of the cut stream, in the box's words.
std::string CutShortText() {
  Bytes payload = ZlibCompress(PatternBytes(100000));
  CutShort(payload);
  Bytes out(100000);
  uLongf outSize = static_cast<uLongf>(out.size());
  uLong inSize = static_cast<uLong>(payload.size());
  uncompress2(out.data(), &outSize, payload.data(), &inSize);
  return "The archive data for file \"D:\\Downloads\\Setup\" is cut short after " +
         std::to_string(outSize) + " bytes";
}

INSTANTIATE_TEST_SUITE_P(
    Payloads, PayloadFaultTest,
    testing::Values(PayloadFault{"damaged: zlib's own text",
                                 [](Bytes& p) {
                                   for (std::size_t i = 20; i < 60; ++i) p[i] ^= 0xA5;
                                 },
                                 "data error"},
                    // A stream without its end is never taken for a whole archive.
                    PayloadFault{"truncated: the file and how far the data went", CutShort,
                                 CutShortText()}));

// The disk stays as full as it was not: a retry finds the space again.
TEST_F(ArchiveStageTest, DiskFullNamesTheFileAndLeavesNothingOfIt) {
  const Bytes archive = PatternBytes(150000);
  InstallKeep(archive, 0);
  host.DiskFullAfter(61440 + 100);
  Run();
  ExpectErrorBox(
      "Cannot write file \"D:\\Downloads\\Setup\". There is not enough space on the disk");
  EXPECT_EQ(WritesTo(kArchivePath), 2u);  // one piece, then the one the disk refused
  EXPECT_FALSE(host.Exists(kArchivePath)) << host.Dump();
  ExpectFileClosedBeforeView();
}

// The archive file's name is taken: by a user's file (one named like the executable without
// its extension, as downloads folders hold), a folder, a read-only file, a file another
// program holds open, the running image itself (an executable without an extension), or an
// earlier Setup.archive.1 too. What is there stays as it was; the archive goes to the next
// free name of the launcher's own form, and the ending shows its folder.
struct NameClash {
  const char* title;
  std::function<void(MemoryHost&)> arrange;
  const char16_t* modulePath;  // nullptr: the fixture's Setup.exe
  Text archiveAt;
};

std::ostream& operator<<(std::ostream& out, const NameClash& c) { return out << c.title; }

class NameClashTest : public ArchiveStageTest, public testing::WithParamInterface<NameClash> {};

const Text kArchive1 = Text(kArchivePath) + u".archive.1";

TEST_P(NameClashTest, LeavesWhatIsThereAndTakesTheNextFreeName) {
  const NameClash& c = GetParam();
  if (c.modulePath != nullptr) host.SetModuleFileName(c.modulePath);
  c.arrange(host);
  const std::vector<TreeItem> before = host.Tree();
  InstallKeep(ToBytes("new archive"), 0);
  Run();
  EXPECT_EQ(Boxes(), std::vector<std::string>{}) << host.Dump();
  EXPECT_EQ(Explores(), std::vector<std::string>{kExploreExeFolder});
  EXPECT_EQ(host.ReadFileBytes(c.archiveAt), "new archive");
  // Every item that was there is there with its bytes and attributes.
  const std::vector<TreeItem> after = host.Tree();
  for (const TreeItem& item : before) {
    const auto same = std::find_if(after.begin(), after.end(), [&](const TreeItem& a) {
      return a.path == item.path && a.attributes == item.attributes && a.size == item.size;
    });
    EXPECT_NE(same, after.end()) << Narrow(item.path) << "\n" << host.Dump();
  }
  EXPECT_EQ(LeakedHandles(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Clashes, NameClashTest,
    testing::Values(
        NameClash{"a user's file", [](MemoryHost& h) { h.AddFile(kArchivePath, "my notes"); },
                  nullptr, kArchive1},
        NameClash{"a folder", [](MemoryHost& h) { h.AddFolder(kArchivePath); }, nullptr, kArchive1},
        NameClash{
            "a read-only file",
            [](MemoryHost& h) { h.AddFile(kArchivePath, "mine", win::kFileAttributeReadOnly); },
            nullptr, kArchive1},
        NameClash{"a file another program holds",
                  [](MemoryHost& h) {
                    h.AddFile(kArchivePath, "held");
                    h.HoldFile(kArchivePath, win::kGenericRead, win::kFileShareRead);
                  },
                  nullptr, kArchive1},
        // Named without an extension, the running image bears the archive's name.
        NameClash{"the running image", [](MemoryHost& h) { h.AddFile(kArchivePath, "MZ"); },
                  u"D:\\Downloads\\Setup", kArchive1},
        NameClash{"the next name too",
                  [](MemoryHost& h) {
                    h.AddFile(kArchivePath, "mine");
                    h.AddFolder(kArchive1);
                  },
                  nullptr, Text(kArchivePath) + u".archive.2"}));

TEST_F(ArchiveStageTest, RefusingExecutableFolderPutsTheArchiveInTheTemporaryFolder) {
  const auto inFolder = [](const Text& path) { return path.rfind(kExeFolder, 0) == 0; };
  host.FailWhen(HostOp::kCreateFile, inFolder, win::kErrorAccessDenied);
  host.FailWhen(HostOp::kGetTempFileName, inFolder, win::kErrorAccessDenied);
  InstallKeep(ToBytes("archive"), 0);
  Run();
  EXPECT_EQ(Boxes(), std::vector<std::string>{});
  EXPECT_EQ(host.ReadFileBytes(Text(kTempFolder) + u"Setup"), "archive");
  EXPECT_EQ(Explores(), std::vector<std::string>{"explore " + Narrow(kTempFolder)});
  EXPECT_FALSE(host.Exists(kArchivePath));
}

// The decision: Unpack first, then a run file name or UnpackWithoutRunFile; any non-zero
// byte is on.
struct DecisionCase {
  std::uint8_t unpack;
  const char16_t* runFile;
  std::uint8_t withoutRunFile;
  bool unpacks;
};

std::ostream& operator<<(std::ostream& out, const DecisionCase& c) {
  return out << "Unpack=" << int(c.unpack) << " RunFile='" << Narrow(c.runFile)
             << "' UnpackWithoutRunFile=" << int(c.withoutRunFile);
}

class DecisionTest : public testing::TestWithParam<DecisionCase> {};

TEST_P(DecisionTest, FollowsTheRecord) {
  TSfxRecord record = MakeRecord(GetParam().runFile);
  record.Unpack = GetParam().unpack;
  record.UnpackWithoutRunFile = GetParam().withoutRunFile;
  EXPECT_EQ(WantsUnpacking(record), GetParam().unpacks);
}

INSTANTIATE_TEST_SUITE_P(
    Records, DecisionTest,
    testing::Values(DecisionCase{0, u"", 0, false}, DecisionCase{0, u"setup.exe", 1, false},
                    DecisionCase{0, u"", 1, false}, DecisionCase{1, u"", 0, false},
                    DecisionCase{1, u"", 1, true}, DecisionCase{1, u"setup.exe", 0, true},
                    DecisionCase{1, u"setup.exe", 1, true}, DecisionCase{2, u"", 2, true},
                    DecisionCase{0xFF, u"setup.exe", 0, true}));

class KeepArchiveTest : public ArchiveStageTest, public testing::WithParamInterface<bool> {};

TEST_P(KeepArchiveTest, ShowsTheWorkingFolderAndKeepsTheArchiveInBothModes) {
  if (GetParam()) host.SetCommandLine(u"Setup.exe /test");
  Install(MakeRecord(u"", true, false), ToBytes("the archive"));
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(Boxes(), std::vector<std::string>{});
  EXPECT_EQ(Explores(), std::vector<std::string>{kExploreExeFolder});
  EXPECT_EQ(host.ReadFileBytes(kArchivePath), "the archive");
  EXPECT_EQ(FilesUnder(kExeFolder), (std::vector<std::string>{"Setup", "Setup.exe"}));
  EXPECT_EQ(LeakedHandles(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Modes, KeepArchiveTest, testing::Bool());

}  // namespace
}  // namespace sfx::test
