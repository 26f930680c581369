// The exit-code table (from which the packer's help, the man page and winget manifests are
// made) against the launcher's endings: every code an ending gives is a row of the table, and
// every row is a code some ending gives, so that a row can neither be missing nor stale.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "format/exit_codes.h"
#include "launcher/ending.h"

namespace sfx::test {
namespace {

std::set<std::uint32_t> TableCodes() {
  std::set<std::uint32_t> codes;
  for (const ExitCodeRow& row : kExitCodeTable) codes.insert(row.code);
  return codes;
}

// What the launcher's own outcomes end with, for a person and for an unattended run, with
// exit codes and without (the setup program's own code aside).
std::set<std::uint32_t> EndingCodes() {
  std::set<std::uint32_t> codes;
  for (std::size_t k = 0; k < static_cast<std::size_t>(OutcomeKind::kCount); ++k) {
    const auto kind = static_cast<OutcomeKind>(k);
    for (const DisplayMode display : {DisplayMode::kFull, DisplayMode::kUnattended})
      for (const ExitCodes rule : {ExitCodes::kZero, ExitCodes::kOutcome})
        codes.insert(DecideEnding(kind, display, rule, 0).code);
  }
  return codes;
}

TEST(ExitCodeTable, HoldsEveryCodeAnEndingGivesAndNoOther) {
  EXPECT_EQ(TableCodes(), EndingCodes());
}

TEST(ExitCodeTable, HoldsEachCodeOnceWithAMeaning) {
  std::set<std::uint32_t> seen;
  for (const ExitCodeRow& row : kExitCodeTable) {
    EXPECT_TRUE(seen.insert(row.code).second) << row.code;
    EXPECT_NE(std::string(row.meaning), "") << row.code;
  }
}

// The setup program's own code passes through: a deployment tool cannot tell its 0 or its 1
// from the launcher's, so a manifest maps neither.
TEST(ExitCodeTable, MapsNoCodeTheSetupProgramCouldEndWithToo) {
  for (const ExitCodeRow& row : kExitCodeTable) {
    if (row.code == kExitSuccess || row.code == kExitStartupFailure) {
      EXPECT_EQ(row.wingetResponse, nullptr) << row.code;
    }
  }
}

}  // namespace
}  // namespace sfx::test
