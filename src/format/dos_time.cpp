// MS-DOS time read back: the civil fields and the FILETIME ticks they stand for.
#include "format/dos_time.h"

namespace sfx {
namespace {

constexpr std::uint64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kSecondsPerDay = 86'400;

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, as it indexes the table unchecked; FileTimeTicksFromDos tests it
// before calling.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1601-01-01 to the given date of the proleptic Gregorian calendar.
std::int64_t DaysSince1601(int year, int month, int day) {
  std::int64_t days = 0;
  for (int y = 1601; y < year; ++y) days += IsLeapYear(y) ? 366 : 365;
  for (int m = 1; m < month; ++m) days += DaysInMonth(year, m);
  // The day counts from 1, so 1601-01-01 itself gives 0.
  return days + day - 1;
}

}  // namespace

CivilTime CivilFromDos(DosTime dos) {
  // Date 0x5821 splits into 44, 1 and 1: 2024-01-01. Seconds are stored halved, so the five bits
  // can yield up to 62.
  return CivilTime{1980 + (dos.date >> 9), (dos.date >> 5) & 0x0F, dos.date & 0x1F,
                   dos.time >> 11,         (dos.time >> 5) & 0x3F, (dos.time & 0x1F) * 2};
}

std::optional<std::uint64_t> FileTimeTicksFromDos(DosTime dos) {
  const CivilTime c = CivilFromDos(dos);
  if (c.month < 1 || c.month > 12 || c.day < 1 || c.day > DaysInMonth(c.year, c.month)) {
    return std::nullopt;
  }
  // Stored seconds of 30 or 31 become 60 or 62 and are refused here.
  if (c.hour > 23 || c.minute > 59 || c.second > 59) return std::nullopt;
  const std::int64_t seconds = DaysSince1601(c.year, c.month, c.day) * kSecondsPerDay +
                               c.hour * 3600 + c.minute * 60 + c.second;
  // The year is at least 1980, so seconds is positive and the cast keeps its value.
  return static_cast<std::uint64_t>(seconds) * kTicksPerSecond;
}

}  // namespace sfx
