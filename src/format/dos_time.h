// MS-DOS dates and times as ZIP entries carry them, in both directions: made from civil or
// epoch times (two-second steps, 1980 to 2107) by the packer, and read back as civil times
// or as FILETIME ticks of local time by the inspector and the launcher's extraction.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

namespace sfx {

struct DosTime {
  std::uint16_t time = 0;
  std::uint16_t date = 0;
  bool operator==(const DosTime&) const = default;
};

// From a broken-down civil time; years outside 1980..2107 are clamped to the range's ends.
DosTime DosTimeFromCivil(int year, int month, int day, int hour, int minute, int second);
// Seconds since 1970 read in UTC (SOURCE_DATE_EPOCH: the same on every machine).
DosTime DosTimeFromUtc(std::int64_t seconds);
// Seconds since 1970 read in this machine's local time zone, as ZIP tools write file times.
DosTime DosTimeFromLocal(std::time_t seconds);

struct CivilTime {
  int year, month, day, hour, minute, second;
};
// The fields as they stand, unchecked.
CivilTime CivilFromDos(DosTime dos);

// The FILETIME ticks (100 ns since 1601-01-01) of the date and time, still in local time,
// or nothing when they form no valid date and time (month 0, day 31 of a 30-day month,
// hour 24, seconds 60 and the like).
std::optional<std::uint64_t> FileTimeTicksFromDos(DosTime dos);

}  // namespace sfx
