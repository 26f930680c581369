// MS-DOS dates and times as ZIP entries carry them: two-second steps, 1980 to 2107.
#pragma once

#include <cstdint>
#include <ctime>

namespace sfx::pack {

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
CivilTime CivilFromDos(DosTime dos);

}  // namespace sfx::pack
