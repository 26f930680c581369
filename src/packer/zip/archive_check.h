// The checks an archive passes before the packer carries it, and that verify repeats on a
// packed executable: the launcher's own ZIP reader validates the central directory and every
// entry's data (CRC-32), every entry is placed where the launcher writes it, and the places
// together pass CheckPlaces. What it read comes back as a listing for info.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/dos_time.h"
#include "packer/base/progress.h"
#include "packer/zip/entry_place.h"
#include "packer/zip/place_check.h"
#include "zip/byte_source.h"

namespace sfx::pack {

struct ListedEntry {
  std::string name;  // the stored name, UTF-8; a folder's name ends in '/'
  std::string path;  // where it lands (ShowPlace)
  bool isFolder = false;
  std::uint32_t size = 0;
  std::uint32_t compressedSize = 0;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  DosTime time;
  std::uint8_t hostSystem = 0;  // upper byte of version-made-by
  std::uint8_t dosAttributes = 0;
};

struct ArchiveListing {
  std::uint64_t size = 0;
  std::vector<ListedEntry> entries;
  std::vector<EntryPlace> places;  // one per entry, in the same order
};

struct CheckOptions {
  Progress* progress = nullptr;
  Warn warn;                          // may be empty
  std::string exeBaseName = "Setup";  // the executable's name without ".exe", for long paths
};

// Reads the whole archive: its directory, every entry's method and data against its CRC-32,
// every entry's place, the places together (CheckPlaces), the entry count and the archive's
// size against what the record can hold. The first problem fails with a message naming the
// archive and the entry. Warns of names Windows will spell otherwise and of long paths.
ArchiveListing CheckArchive(ByteSource& source, const std::string& archiveName,
                            const CheckOptions& options);

}  // namespace sfx::pack
