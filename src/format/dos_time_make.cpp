// MS-DOS time made from civil, UTC and local times: the packer's direction, kept apart from
// reading so that the stub, which only reads, links none of it. The UTC path is computed here
// (days from civil, Howard Hinnant's algorithm) so that it needs no time-zone support of the
// C library.
#include "format/dos_time.h"

namespace sfx {

DosTime DosTimeFromCivil(int year, int month, int day, int hour, int minute, int second) {
  if (year < 1980) return DosTime{0, (1 << 5) | 1};  // 1980-01-01 00:00:00
  if (year > 2107) return DosTimeFromCivil(2107, 12, 31, 23, 59, 58);
  DosTime dos;
  dos.time = static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
  dos.date = static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
  return dos;
}

DosTime DosTimeFromUtc(std::int64_t seconds) {
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  if (year < 1980) return DosTimeFromCivil(1979, 1, 1, 0, 0, 0);
  if (year > 2107) return DosTimeFromCivil(2108, 1, 1, 0, 0, 0);
  return DosTimeFromCivil(static_cast<int>(year), month, day, static_cast<int>(rest / 3600),
                          static_cast<int>(rest % 3600 / 60), static_cast<int>(rest % 60));
}

DosTime DosTimeFromLocal(std::time_t seconds) {
  const std::tm* local = std::localtime(&seconds);  // single-threaded tool
  if (!local) return DosTimeFromUtc(static_cast<std::int64_t>(seconds));
  return DosTimeFromCivil(local->tm_year + 1900, local->tm_mon + 1, local->tm_mday, local->tm_hour,
                          local->tm_min, local->tm_sec);
}

}  // namespace sfx
