// MS-DOS dates and times as ZIP entries carry them, turned into a FILETIME of local time.
#pragma once

#include <cstdint>
#include <optional>

#include "host/host.h"

namespace sfx {

// The local FILETIME of an MS-DOS date and time, or nothing when they form no valid date and
// time (month 0, day 31 of a 30-day month, hour 24, seconds 60 and the like).
std::optional<FileTime> DosDateTimeToLocalFileTime(std::uint16_t date, std::uint16_t time);

}  // namespace sfx
