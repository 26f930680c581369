// Path text helpers: folder part, file-name part, extension removal and trailing delimiters.
// Pure text work on Windows paths ('\' and ':' delimit); nothing here touches the host.
#pragma once

#include "host/host.h"

namespace sfx {

inline constexpr char16_t kPathDelimiter = u'\\';
inline constexpr char16_t kDriveDelimiter = u':';

// Up to and including the last '\' or ':'; empty when there is neither.
Text FolderPart(const Text& path);
// What follows the last '\' or ':'.
Text FileNamePart(const Text& path);
// The path without the last extension: cut at the last '.' of the file-name part, so
// "D:\a.b\Setup.en.exe" gives "D:\a.b\Setup.en"; a name without '.' stays as it is.
Text RemoveLastExtension(const Text& path);
// The path with one '\' at its end: appended unless it already ends in one (an empty path
// becomes "\", as the runtime's helper has always done).
Text IncludeTrailingDelimiter(const Text& path);
// The path without its one trailing '\', if it has one.
Text ExcludeTrailingDelimiter(const Text& path);

}  // namespace sfx
