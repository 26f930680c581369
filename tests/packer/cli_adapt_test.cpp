// The suggestion after an unknown option or command: the closest known name when it is close
// enough to be a slip, else the pointer to the help; and the edit distance it rests on.
#include "packer/commands/cli_adapt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace sfx::pack {
namespace {

struct DistanceRow {
  std::string a, b;
  std::size_t distance;
};
std::ostream& operator<<(std::ostream& os, const DistanceRow& r) {
  return os << '"' << r.a << "\" to \"" << r.b << '"';
}

class EditDistanceTest : public ::testing::TestWithParam<DistanceRow> {};

TEST_P(EditDistanceTest, CountsTheFewestInsertionsDeletionsAndReplacements) {
  const DistanceRow& r = GetParam();
  EXPECT_EQ(EditDistance(r.a, r.b), r.distance);
  EXPECT_EQ(EditDistance(r.b, r.a), r.distance);  // the same either way round
}

TEST_P(EditDistanceTest, WithALimitIsTheDistanceUpToItAndOneMoreAfter) {
  const DistanceRow& r = GetParam();
  const std::string_view a = r.a, b = r.b;
  for (std::size_t limit = 0; limit <= r.distance + 1; ++limit) {
    const std::size_t expected = std::min(r.distance, limit + 1);
    EXPECT_EQ(EditDistance(a, b, limit), expected) << "limit " << limit;
    EXPECT_EQ(EditDistance(b, a, limit), expected) << "limit " << limit;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, EditDistanceTest,
    ::testing::Values(DistanceRow{"", "", 0}, DistanceRow{"", "--out", 5},
                      DistanceRow{"--out", "--out", 0}, DistanceRow{"--outt", "--out", 1},
                      DistanceRow{"--defalte", "--deflate", 2},  // a swap is two replacements
                      DistanceRow{"kitten", "sitting", 3}, DistanceRow{"bulid", "build", 2},
                      DistanceRow{"--x68", "--x86", 2}, DistanceRow{"abc", "xyz", 3},
                      DistanceRow{"--json", "--jsno", 2}, DistanceRow{"a", "ab", 1},
                      DistanceRow{"bin/setup.exe", "setup.exe", 4},
                      DistanceRow{"tools/x/setup.exe", "bin/setpu.exe", 9}));

struct SuggestionRow {
  const char* label;
  std::string given;
  std::vector<std::string> candidates;
  std::string suggestion;
};
std::ostream& operator<<(std::ostream& os, const SuggestionRow& r) { return os << r.label; }

class SuggestionTest : public ::testing::TestWithParam<SuggestionRow> {};

TEST_P(SuggestionTest, NamesTheClosestWhenItIsASlip) {
  const SuggestionRow& r = GetParam();
  EXPECT_EQ(Suggestion(r.given, r.candidates, "sfxpack --help"), r.suggestion);
}

const std::vector<std::string> kOptions{"--out",   "--run",      "--deflate",
                                        "--level", "--progress", "--progress-delay"};

INSTANTIATE_TEST_SUITE_P(
    Rows, SuggestionTest,
    ::testing::Values(
        SuggestionRow{"OneLetterMore", "--outt", kOptions, " (did you mean --out?)"},
        SuggestionRow{"Swapped", "--defalte", kOptions, " (did you mean --deflate?)"},
        SuggestionRow{"TheCloserOfTwoLongNames", "--progress-dealy", kOptions,
                      " (did you mean --progress-delay?)"},
        SuggestionRow{"Exact", "--level", kOptions, " (did you mean --level?)"},
        // Two away from a short name is still a slip: the bound is never below 2.
        SuggestionRow{"TwoFromAShortName", "--ot", {"--o"}, " (did you mean --o?)"},
        SuggestionRow{"ThreeFromAShortName", "--xyz", {"--o"}, " (see sfxpack --help)"},
        // Half the candidate's length is the bound for a long one: 8 of 16 is, 9 is not.
        SuggestionRow{"HalfOfALongName",
                      "--XXXXXXXX-delay",
                      {"--progress-delay"},
                      " (did you mean --progress-delay?)"},
        SuggestionRow{"MoreThanHalfOfALongName",
                      "--XXXXXXXXXdelay",
                      {"--progress-delay"},
                      " (see sfxpack --help)"},
        SuggestionRow{"NothingClose", "--frobnicate", kOptions, " (see sfxpack --help)"},
        SuggestionRow{"NoCandidates", "--out", {}, " (see sfxpack --help)"},
        // Of two equally close, the first declared is named.
        SuggestionRow{"TieGoesToTheFirst", "--ab", {"--aa", "--bb"}, " (did you mean --aa?)"},
        SuggestionRow{
            "TieGoesToTheFirstEitherOrder", "--ab", {"--bb", "--aa"}, " (did you mean --bb?)"}));

}  // namespace
}  // namespace sfx::pack
