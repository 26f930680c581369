// Run file names from a hostile record: the record names what is started elevated, so a name
// that leads out of the extraction folder must never be started, even where an entry bears
// that very name (its Unicode Path field wrote it somewhere safe inside).
#include <gtest/gtest.h>

#include "format/utf.h"
#include "launch_oracle.h"
#include "support/launcher_scenario.h"
#include "support/zip_builder.h"

namespace sfx::hostile {
namespace {

struct RunFileRow {
  std::string runFile;    // in the record and as the entry's central name
  std::string writtenAs;  // the entry's Unicode Path field: where it really lands
};

void PrintTo(const RunFileRow& row, std::ostream* out) { *out << row.runFile; }

class HostileRunFile : public testing::TestWithParam<RunFileRow> {};

TEST_P(HostileRunFile, IsNeverStartedOutsideTheExtractionFolder) {
  const RunFileRow& row = GetParam();
  test::ZipBuilder zip;
  zip.File(row.runFile, "MZ").Last().localExtra =
      test::UnicodePathExtra(row.writtenAs, row.runFile);
  const Text runFile = Utf8ToUtf16(row.runFile);
  for (bool testMode : {false, true}) {
    SCOPED_TRACE(testMode ? "test mode" : "normal mode");
    MemoryHost host;
    DressHost(host, testMode);
    host.AddFile(u"C:\\Users\\u\\Downloads\\x.exe", "MZ planted");  // what ..\x.exe reaches
    host.SetResource(u"SFXRECORD", test::RecordBytes(test::MakeRecord(runFile)));
    host.SetResource(u"SFXZIPDATA", test::ZlibCompress(zip.Bytes()));
    const Verdict verdict = RunAndJudge(host, testMode, runFile);
    EXPECT_TRUE(verdict.violations.empty()) << verdict.Describe() << "\n" << host.Dump();
    EXPECT_TRUE(host.Processes().empty()) << host.Dump();
    // Not the run file: normal mode shows the folder, test mode removes it without a box.
    ASSERT_TRUE(verdict.ending) << verdict.Describe();
    EXPECT_EQ(*verdict.ending, testMode ? Ending::kTestModeClean : Ending::kExploreExtracted)
        << verdict.Describe();
  }
}

INSTANTIATE_TEST_SUITE_P(Records, HostileRunFile,
                         testing::Values(RunFileRow{"../x.exe", "x.exe"},
                                         RunFileRow{"a/../../x.exe", "x.exe"},
                                         RunFileRow{"..\\x.exe", "x.exe"},
                                         RunFileRow{"/Users/u/Downloads/x.exe", "x.exe"},
                                         RunFileRow{"C:/Users/u/Downloads/x.exe", "x.exe"}));

}  // namespace
}  // namespace sfx::hostile
