// The places of all entries together, compared as a Windows file system compares names:
// no two entries on one path, no file where another entry needs a folder, no name that a
// volume's short names can make another's; and the paths that grow past MAX_PATH where a
// user runs the setup.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "packer/zip/entry_place.h"

namespace sfx::pack {

using Warn = std::function<void(const std::string&)>;

// Windows' limit on a path: MAX_PATH less the terminating NUL.
inline constexpr std::size_t kMaxPathUnits = 259;
// The longest user name Windows allows, which makes the longest download folder.
inline constexpr std::size_t kLongestUserName = 20;

// All entries together: at most 65,535; no two landing on one path (letter case compared as
// Windows file systems do, for all of Unicode); no file where another entry needs a folder;
// no two stored names the launcher's lookup by name takes for one.
void CheckPlaces(const std::vector<EntryPlace>& places);

// Warns of every entry whose full path passes Windows' 260-unit limit when the executable is
// run from a download folder with a user name of 20 characters, the longest Windows allows
// (C:\Users\<name>\Downloads\<exe name>.0\<path>; sfxpack --help states the rule).
void WarnLongPaths(const std::vector<EntryPlace>& places, const std::string& exeBaseName,
                   const Warn& warn);

}  // namespace sfx::pack
