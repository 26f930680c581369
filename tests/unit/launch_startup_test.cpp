// LaunchSetup's start: the two resources, the setup record and the catch-all, seen as the
// user sees them: the boxes, the exit code, and that nothing is written before the record
// is accepted.
#include <gtest/gtest.h>

#include <ostream>

#include "launcher/MainUnit.h"
#include "support/launcher_scenario.h"

namespace sfx::test {
namespace {

const std::string kNoZipData = BoxLine("Warning", 0x30, "No ZIP data found.");
const std::string kNoRecord = BoxLine("Warning", 0x30, "No SFX record found.");
const std::string kWrongSize = BoxLine("Warning", 0x30, "SFX record has incorrect size.");
const std::string kWrongVersion = BoxLine("Warning", 0x30, "SFX record has incorrect version.");

class StartupTest : public LauncherTest {
 protected:
  // The whole tree as text, to show that a run left no trace.
  std::string TreeNow() const { return Narrow(host.TreeText()); }
};

TEST_F(StartupTest, NeitherResourceShowsOnlyTheZipDataWarning) {
  const std::string before = TreeNow();
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(Boxes(), std::vector<std::string>{kNoZipData}) << host.Dump();
  EXPECT_EQ(TreeNow(), before);
}

TEST_F(StartupTest, RecordWithoutZipDataShowsTheZipDataWarning) {
  host.SetResource(u"SFXRECORD", RecordBytes(MakeRecord(u"setup.exe")));
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(Boxes(), std::vector<std::string>{kNoZipData});
}

TEST_F(StartupTest, ZipDataWithoutRecordShowsTheRecordWarning) {
  host.SetResource(u"SFXZIPDATA", ZlibCompress(ToBytes("PK")));
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(Boxes(), std::vector<std::string>{kNoRecord});
}

struct RecordCase {
  const char* title;
  std::size_t size;
  std::int32_t version;
  std::string box;
};

std::ostream& operator<<(std::ostream& out, const RecordCase& c) { return out << c.title; }

class RecordCheckTest : public StartupTest, public testing::WithParamInterface<RecordCase> {};

TEST_P(RecordCheckTest, ShowsTheWarningAndWritesNothing) {
  TSfxRecord record = MakeRecord(u"setup.exe", false);
  record.Version = GetParam().version;
  Bytes bytes = RecordBytes(record);
  bytes.resize(GetParam().size, 0);
  InstallRaw(bytes, ZlibCompress(ToBytes("archive")));
  const std::string before = TreeNow();
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(Boxes(), std::vector<std::string>{GetParam().box}) << host.Dump();
  EXPECT_EQ(TreeNow(), before);
  EXPECT_TRUE(host.ShellExecutes().empty());
  EXPECT_EQ(LeakedHandles(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Records, RecordCheckTest,
    testing::Values(RecordCase{"2095 bytes", 2095, 256, kWrongSize},
                    RecordCase{"2097 bytes", 2097, 256, kWrongSize},
                    RecordCase{"1 byte", 1, 256, kWrongSize},
                    // A wrong size is reported even when the version would be wrong too.
                    RecordCase{"2097 bytes, version 1", 2097, 1, kWrongSize},
                    RecordCase{"version 255", 2096, 255, kWrongVersion},
                    RecordCase{"version 257", 2096, 257, kWrongVersion},
                    RecordCase{"version 65536", 2096, 65536, kWrongVersion},
                    RecordCase{"version -256", 2096, -256, kWrongVersion}));

TEST_F(StartupTest, UnloadableRecordIsAFailureNamingIt) {
  Install(MakeRecord(u"setup.exe", false), ToBytes("archive"));
  host.SetResourceUnloadable(u"SFXRECORD");
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(Boxes(),
            std::vector<std::string>{BoxLine("Error", 0x10, "Resource SFXRECORD not found")});
}

TEST_F(StartupTest, UnloadableZipDataIsAFailureNamingItAndNothingIsWritten) {
  Install(MakeRecord(u"setup.exe", false), ToBytes("archive"));
  host.SetResourceUnloadable(u"SFXZIPDATA");
  const std::string before = TreeNow();
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(Boxes(),
            std::vector<std::string>{BoxLine("Error", 0x10, "Resource SFXZIPDATA not found")});
  EXPECT_EQ(TreeNow(), before);
  EXPECT_TRUE(host.ShellExecutes().empty());
}

TEST_F(StartupTest, FailureInsideTheGuardedPartShowsOneErrorBoxAndExitsWithZero) {
  Install(MakeRecord(u"setup.exe", false), ToBytes("archive"));
  host.FailPath(HostOp::kCreateFile, kArchivePath, win::kErrorAccessDenied);
  EXPECT_EQ(Run(), 0u);
  const auto boxes = host.MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u) << host.Dump();
  EXPECT_EQ(boxes[0].caption, u"Error");
  EXPECT_EQ(boxes[0].flags, 0x10u);
  EXPECT_NE(boxes[0].text.find(kArchivePath), Text::npos) << Narrow(boxes[0].text);
  EXPECT_TRUE(host.ShellExecutes().empty());
}

TEST_F(StartupTest, BoxesAreOwnedByTheActiveWindow) {
  host.SetActiveWindow(0x1234);
  Run();
  const auto boxes = host.MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].owner, 0x1234u);
}

// ArchiveName carries nothing the launcher uses: zeros, a name, or a field without a NUL.
class ArchiveNameTest : public StartupTest, public testing::WithParamInterface<char16_t> {};

TEST_P(ArchiveNameTest, ChangesNothing) {
  TSfxRecord record = MakeRecord(u"", false);
  std::fill(std::begin(record.ArchiveName), std::end(record.ArchiveName), GetParam());
  Install(record, ToBytes("archive"));
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(Boxes(), std::vector<std::string>{}) << host.Dump();
  EXPECT_EQ(Explores(), std::vector<std::string>{"explore D:\\Downloads\\"});
  EXPECT_EQ(host.ReadFileBytes(kArchivePath), "archive");
}

INSTANTIATE_TEST_SUITE_P(Fills, ArchiveNameTest, testing::Values(u'\0', u'Z', u'\xFFFF'));

}  // namespace
}  // namespace sfx::test
