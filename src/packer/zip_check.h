// The checks an archive passes before the packer carries it, and that verify repeats on a
// packed executable: the launcher's own ZIP reader validates the central directory and every
// entry's data (CRC-32), and every entry is placed where the launcher writes it (its Unicode
// Path or its name, through the launcher's entry-path check). Those places, compared as a
// Windows file system compares names, must not meet: no two entries on one path, no file
// where another entry needs a folder.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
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

// An entry and where the launcher writes it.
struct EntryPlace {
  std::string name;  // the stored name, decoded, UTF-8
  // Relative, '\' between folders, without a trailing '\'; empty for the extraction folder.
  std::u16string path;
  bool isFolder = false;
  bool byUnicodePath = false;  // path comes from the entry's Unicode Path field
};

// Places an entry as the launcher does; fails with the entry and the reason when the
// launcher refuses its path.
EntryPlace PlaceEntry(const std::u16string& name, const std::optional<std::u16string>& unicodePath);

// The path as the packer shows it: '/' between folders, a folder ending in '/'.
std::string ShowPlace(const EntryPlace& place);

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

using Warn = std::function<void(const std::string&)>;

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

// The places of a folder's names ('/' between folders, a folder ending in '/').
std::vector<EntryPlace> PlaceNames(const std::vector<std::string>& names);

// All entries together: at most 65,535; no two landing on one path (letter case compared as
// Windows file systems do, for all of Unicode); no file where another entry needs a folder;
// no two stored names the launcher's lookup by name takes for one.
void CheckPlaces(const std::vector<EntryPlace>& places);

// Warns of every entry whose full path passes Windows' 260-unit limit when the executable is
// run from a download folder with a user name of 20 characters, the longest Windows allows
// (C:\Users\<name>\Downloads\<exe name>.0\<path>; sfxpack --help states the rule).
void WarnLongPaths(const std::vector<EntryPlace>& places, const std::string& exeBaseName,
                   const Warn& warn);

// The entry the run file names: the one landing where the launcher starts the run file, with
// a stored name the launcher takes for the run file's. Returns that stored name (the record's
// spelling). Fails when there is none, it is a folder, or it lands there only by its Unicode
// Path field.
std::string ResolveRunFile(const std::vector<EntryPlace>& places, const std::string& runFile);

// The run file name's own limits: '/' between folders, at most 520 UTF-16 units.
void CheckRunFileName(const std::string& runFile);

}  // namespace sfx::pack
