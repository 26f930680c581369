// Writing the archive file and the keep-archive ending: what lands on disk, what the user
// sees, and that the streams are released on every path.
#include "launcher/archive_stage.h"

#include <gtest/gtest.h>
#include <zlib.h>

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
  std::size_t expectedBytes;  // of the 150,000-byte archive
  std::string box;            // empty: no box
};

std::ostream& operator<<(std::ostream& out, const SizeCase& c) { return out << c.title; }

class ArchiveSizeTest : public ArchiveStageTest, public testing::WithParamInterface<SizeCase> {};

TEST_P(ArchiveSizeTest, WritesThatManyBytes) {
  const Bytes archive = PatternBytes(150000);
  InstallKeep(archive, GetParam().archiveSize);
  EXPECT_EQ(Run(), 0u);
  const Bytes onDisk = ArchiveOnDisk();
  ASSERT_EQ(onDisk.size(), GetParam().expectedBytes);
  EXPECT_TRUE(std::equal(onDisk.begin(), onDisk.end(), archive.begin()));
  if (GetParam().box.empty()) {
    EXPECT_EQ(Boxes(), std::vector<std::string>{});
    EXPECT_EQ(Explores(), std::vector<std::string>{kExploreExeFolder});
  } else {
    ExpectErrorBox(GetParam().box);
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
// alike: the run ends in the inflater's text and what was written before stays.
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
  EXPECT_TRUE(host.FileExists(kArchivePath));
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

TEST_F(ArchiveStageTest, DiskFullNamesTheFileAndKeepsWhatWasWritten) {
  const Bytes archive = PatternBytes(150000);
  InstallKeep(archive, 0);
  host.DiskFullAfter(61440 + 100);
  Run();
  ExpectErrorBox(
      "Cannot write file \"D:\\Downloads\\Setup\". There is not enough space on the disk");
  EXPECT_EQ(ArchiveOnDisk().size(), 61440u);
  ExpectFileClosedBeforeView();
}

// The archive file's path is taken by a file that is open and shares reads only: an error box
// names the path, and the file is left as it was.
struct HeldFile {
  const char* title;
  const char16_t* modulePath;  // nullptr: the fixture's Setup.exe
  std::string content;
};

std::ostream& operator<<(std::ostream& out, const HeldFile& c) { return out << c.title; }

class HeldFileTest : public ArchiveStageTest, public testing::WithParamInterface<HeldFile> {};

TEST_P(HeldFileTest, IsNotOverwritten) {
  if (GetParam().modulePath != nullptr) host.SetModuleFileName(GetParam().modulePath);
  host.AddFile(kArchivePath, GetParam().content);
  const auto hold = host.HoldFile(kArchivePath, win::kGenericRead, win::kFileShareRead);
  InstallKeep(ToBytes("new archive"), 0);
  Run();
  const auto boxes = host.MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u) << host.Dump();
  EXPECT_EQ(boxes[0].caption, u"Error");
  EXPECT_EQ(boxes[0].flags, 0x10u);
  EXPECT_NE(boxes[0].text.find(u"\"D:\\Downloads\\Setup\""), Text::npos) << Narrow(boxes[0].text);
  EXPECT_EQ(Explores(), std::vector<std::string>{});
  EXPECT_EQ(host.ReadFileBytes(kArchivePath), GetParam().content);
  host.ReleaseHold(hold);
}

INSTANTIATE_TEST_SUITE_P(
    Holders, HeldFileTest,
    testing::Values(HeldFile{"another program's file", nullptr, "another program's file"},
                    // Named without an extension, the running image is the archive's path;
                    // it is open for execution, sharing reads only.
                    HeldFile{"the running image", u"D:\\Downloads\\Setup", "MZ running image"}));

TEST_F(ArchiveStageTest, EarlierArchiveFileIsOverwritten) {
  host.AddFile(kArchivePath, std::string(5000, 'o'));
  InstallKeep(ToBytes("new"), 0);
  Run();
  EXPECT_EQ(host.ReadFileBytes(kArchivePath), "new");
}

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
