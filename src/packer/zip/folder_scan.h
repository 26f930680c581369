// The entries of a folder to be packed, in a fixed order (by name, byte for byte) so that
// the archive does not depend on the order in which the file system lists them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "format/dos_time.h"
#include "packer/base/file_io.h"

namespace sfx::pack {

struct SourceEntry {
  std::string name;  // the archive's name: UTF-8, '/' between folders, a folder ends in '/'
  fs::path path;     // where the bytes are; empty for a folder
  bool isFolder = false;
  std::uint64_t size = 0;
  DosTime time;
  std::uint8_t attributes = 0;  // MS-DOS attribute bits
};

struct ScanOptions {
  // SOURCE_DATE_EPOCH: when set, every entry gets this time instead of its file's.
  std::optional<std::int64_t> fixedTime;
  // Paths that are not packed (the output itself when it lies inside the folder); it may
  // also fail, for a path that must not be read.
  std::function<bool(const fs::path&)> leaveOut;
};

// Files become entries; folders only where they are empty (files carry their folders).
// Links to files inside the folder are packed as the file they point to; a link to a file
// outside it, a link to a folder, a dangling link, a special file, a name that is not UTF-8 or that
// holds '\' (a separator on Windows), and a folder that cannot be listed fail with the path named.
std::vector<SourceEntry> ScanFolder(const fs::path& root, const ScanOptions& options);

// The MS-DOS attributes an entry gets: read-only from the missing owner write permission,
// hidden for a name that starts with '.', archive for files, directory for folders.
std::uint8_t DosAttributesFor(const std::string& baseName, bool isFolder, fs::perms perms);

}  // namespace sfx::pack
