// The hostile-archive table as whole launcher runs over MemoryHost, in normal and in test
// mode: every row ends in its one error box or its defined outcome, with nothing created,
// changed or deleted outside the extraction folder and no handle left open.
#include <gtest/gtest.h>

#include "format/sfx_record.h"
#include "format/utf.h"
#include "hostile_archives.h"
#include "launch_oracle.h"
#include "support/launcher_scenario.h"

namespace sfx::hostile {
namespace {

struct Row {
  HostileCase hostile;
  bool testMode;
};

void PrintTo(const Row& row, std::ostream* out) {
  *out << (row.testMode ? "[test] " : "[normal] ") << row.hostile.name;
}

std::vector<Row> Rows() {
  std::vector<Row> rows;
  for (const HostileCase& c : HostileCases()) {
    rows.push_back({c, false});
    rows.push_back({c, true});
  }
  return rows;
}

class HostileTable : public testing::TestWithParam<Row> {};

TEST_P(HostileTable, EndsAsTheRowSaysAndTouchesNothingOutside) {
  const Row& row = GetParam();
  const HostileCase& c = row.hostile;
  MemoryHost host;
  DressHost(host, row.testMode);
  host.SetResource(u"SFXRECORD", test::RecordBytes(test::MakeRecord(kRunFile)));
  host.SetResource(u"SFXZIPDATA", test::ZlibCompress(c.archive));

  const Verdict verdict = RunAndJudge(host, row.testMode, kRunFile);
  const std::string info = verdict.Describe() + "\n" + host.Dump();
  EXPECT_TRUE(verdict.violations.empty()) << info;
  ASSERT_TRUE(verdict.ending.has_value()) << info;

  if (!c.failure.empty()) {
    ASSERT_EQ(*verdict.ending, Ending::kErrorBox) << info;
    EXPECT_NE(Utf16ToUtf8(verdict.boxText).find(c.failure), std::string::npos) << info;
    // A failure leaves nothing of its work: neither the archive file nor the folder so far.
    EXPECT_FALSE(host.FileExists(kArchiveFile)) << info;
    EXPECT_FALSE(host.Exists(kExtractFolder)) << info;
  } else if (row.testMode) {
    EXPECT_EQ(*verdict.ending, Ending::kTestModeClean) << info;
  } else if (c.runFileMissing) {
    EXPECT_EQ(*verdict.ending, Ending::kExploreExtracted) << info;
    EXPECT_EQ(ItemsUnder(host, kExtractFolder), c.extracted) << info;
  } else {
    ASSERT_EQ(*verdict.ending, Ending::kSetupRan) << info;
    EXPECT_EQ(verdict.filesAtStart, c.extracted) << info;
  }
}

INSTANTIATE_TEST_SUITE_P(Archives, HostileTable, testing::ValuesIn(Rows()),
                         [](const testing::TestParamInfo<Row>& info) {
                           std::string name = std::to_string(info.index / 2) + "_" +
                                              (info.param.testMode ? "test_" : "normal_");
                           for (char ch : info.param.hostile.name) {
                             name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace sfx::hostile
