// MS-DOS date and time to FILETIME ticks, checked field by field.
#include "rtl/dos_time.h"

namespace sfx {
namespace {

constexpr std::uint64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kSecondsPerDay = 86'400;

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1601-01-01 to the given date of the proleptic Gregorian calendar.
std::int64_t DaysSince1601(int year, int month, int day) {
  std::int64_t days = 0;
  for (int y = 1601; y < year; ++y) days += IsLeapYear(y) ? 366 : 365;
  for (int m = 1; m < month; ++m) days += DaysInMonth(year, m);
  return days + day - 1;
}

}  // namespace

std::optional<FileTime> DosDateTimeToLocalFileTime(std::uint16_t date, std::uint16_t time) {
  // The seven-bit year field spans 1980 to 2107, so the day count below is never negative and the
  // ticks fit 64 bits. Date 0x5821 splits into 44, 1 and 1: 2024-01-01.
  const int year = 1980 + (date >> 9);
  const int month = (date >> 5) & 0x0F;
  const int day = date & 0x1F;
  const int hour = time >> 11;
  const int minute = (time >> 5) & 0x3F;
  // DOS stores seconds halved: 29 means 58, while 30 and 31 give 60 and 62 and are refused below.
  const int second = (time & 0x1F) * 2;
  // The month range must be tested first: the field can hold 0 or 13 to 15, which would index
  // outside the table in DaysInMonth.
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return std::nullopt;
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  const std::int64_t seconds =
      DaysSince1601(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
  // Midnight on 1980-01-01 is 138,426 days after 1601-01-01.
  return FileTime{static_cast<std::uint64_t>(seconds) * kTicksPerSecond};
}

}  // namespace sfx
