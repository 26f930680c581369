// The checks an archive passes before the packer carries it, and that verify repeats on a
// packed executable: the launcher's own ZIP reader validates the central directory and every
// entry's data (CRC-32), and every name passes the launcher's entry-path check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/dos_time.h"
#include "packer/file_io.h"
#include "packer/progress.h"
#include "rtl/byte_source.h"

namespace sfx::pack {

// A file read through the ZIP reader's read-at interface.
class FileByteSource final : public ByteSource {
 public:
  explicit FileByteSource(InputFile& file) : m_file(file) {}
  bool ReadAt(std::uint64_t offset, void* buffer, std::size_t n) override;
  std::uint64_t Size() override { return m_file.Size(); }

 private:
  InputFile& m_file;
};

struct ListedEntry {
  std::string name;  // UTF-8; a folder's name ends in '/'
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
};

// Reads the whole archive: its directory, every entry's data against its CRC-32, every name
// (and Unicode Path) through the entry-path check, two names the same but for letter case,
// the entry count and the archive's size against what the record can hold. The first
// problem fails with a message naming the archive and the entry.
ArchiveListing CheckArchive(ByteSource& source, const std::string& archiveName, Progress* progress);

// Names a folder or archive supplies, before anything is compressed: each must pass the
// launcher's entry-path check, and no two may differ only in letter case (the launcher
// would write the first one's data for both).
void CheckEntryNames(const std::vector<std::string>& names);

// The entry the run file names: the same name, or failing that the same but for ASCII letter
// case; returns the archive's spelling. Fails when there is none or it is a folder.
std::string ResolveRunFile(const std::vector<std::string>& names, const std::string& runFile);

// The run file name's own limits: '/' between folders, at most 520 UTF-16 units.
void CheckRunFileName(const std::string& runFile);

}  // namespace sfx::pack
