// MS-DOS time in both directions: what the packer writes for a moment is what extraction
// reads back as that moment, and fields that form no date or time are refused.
#include "format/dos_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

namespace sfx {
namespace {

constexpr std::int64_t kSeconds1601To1970 = 11'644'473'600;
constexpr std::uint64_t kTicksPerSecond = 10'000'000;

constexpr std::uint16_t Date(int year, int month, int day) {
  return static_cast<std::uint16_t>((year - 1980) << 9 | month << 5 | day);
}
constexpr std::uint16_t Time(int hour, int minute, int second) {
  return static_cast<std::uint16_t>(hour << 11 | minute << 5 | second / 2);
}

class DosTimeRoundTrip : public testing::TestWithParam<std::int64_t> {};

// Seconds since 1970 read as UTC, so the local-time ticks equal the moment's own ticks.
TEST_P(DosTimeRoundTrip, ReadsBackTheMomentItWasMadeFrom) {
  const std::int64_t seconds = GetParam();
  const auto ticks = FileTimeTicksFromDos(DosTimeFromUtc(seconds));
  ASSERT_TRUE(ticks.has_value());
  EXPECT_EQ(*ticks, static_cast<std::uint64_t>(seconds + kSeconds1601To1970) * kTicksPerSecond);
}

INSTANTIATE_TEST_SUITE_P(Moments, DosTimeRoundTrip,
                         testing::Values(315532800,     // 1980-01-01 00:00:00, the first
                                         951782400,     // 2000-02-29, a leap day of a 400 year
                                         1709164798,    // 2024-02-28 23:59:58
                                         4354819198));  // 2107-12-31 23:59:58, the last

struct InvalidRow {
  const char* what;
  DosTime dos;
};

std::ostream& operator<<(std::ostream& out, const InvalidRow& row) { return out << row.what; }

class DosTimeInvalid : public testing::TestWithParam<InvalidRow> {};

TEST_P(DosTimeInvalid, GivesNoTicks) {
  EXPECT_FALSE(FileTimeTicksFromDos(GetParam().dos).has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Fields, DosTimeInvalid,
    testing::Values(InvalidRow{"month 0", {Time(12, 0, 0), Date(2000, 0, 1)}},
                    InvalidRow{"month 13", {Time(12, 0, 0), Date(2000, 13, 1)}},
                    InvalidRow{"day 0", {Time(12, 0, 0), Date(2000, 1, 0)}},
                    InvalidRow{"April 31", {Time(12, 0, 0), Date(2000, 4, 31)}},
                    InvalidRow{"February 29 of 2100", {Time(12, 0, 0), Date(2100, 2, 29)}},
                    InvalidRow{"hour 24", {Time(24, 0, 0), Date(2000, 1, 1)}},
                    InvalidRow{"minute 60", {Time(23, 60, 0), Date(2000, 1, 1)}},
                    InvalidRow{"second 60", {Time(23, 59, 60), Date(2000, 1, 1)}}));

TEST(DosTimeCivil, ClampsYearsOutsideTheRangeToItsEnds) {
  EXPECT_EQ(DosTimeFromUtc(0), DosTimeFromCivil(1980, 1, 1, 0, 0, 0));
  const CivilTime last = CivilFromDos(DosTimeFromCivil(2200, 6, 1, 12, 0, 0));
  EXPECT_EQ(last.year, 2107);
  EXPECT_EQ(last.month, 12);
  EXPECT_EQ(last.day, 31);
  EXPECT_EQ(last.second, 58);
}

}  // namespace
}  // namespace sfx
