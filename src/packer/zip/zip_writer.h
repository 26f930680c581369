// Writes a classic ZIP archive (one disk, 32-bit fields, no ZIP64) entry by entry into a
// sink, never holding an entry's data whole: the launcher's reader takes exactly this form.
#pragma once

#include <cstdint>
#include <vector>

#include "packer/base/progress.h"
#include "packer/zip/folder_scan.h"
#include "packer/zip/zlib_stream.h"

namespace sfx::pack {

enum class EntryMethod { kStored, kDeflated };

// The largest archive the setup record can describe: ArchiveSize is signed 32-bit.
inline constexpr std::uint64_t kMaxArchiveSize = 0x7FFFFFFF;

class ZipWriter {
 public:
  // scratch: a folder for one scratch file per deflated entry.
  ZipWriter(ByteSink& sink, EntryMethod method, fs::path scratch, Progress* progress);
  void Add(const SourceEntry& entry);
  // Writes the central directory and the end record; returns the archive's size.
  std::uint64_t Finish();

 private:
  struct Central {
    std::string name;
    std::uint16_t flags, method;
    DosTime time;
    std::uint32_t crc, compressedSize, size, offset;
    std::uint8_t attributes;
  };
  void Emit(std::span<const std::uint8_t> bytes);
  void WriteLocalHeader(const Central& c);
  void AddStored(const SourceEntry& entry, Central& c);
  void AddDeflated(const SourceEntry& entry, Central& c);
  std::uint32_t CopyWithCrc(const SourceEntry& entry, ByteSink* to, bool report);

  ByteSink& m_sink;
  EntryMethod m_method;
  fs::path m_scratch;
  Progress* m_progress;
  std::uint64_t m_position = 0;
  std::vector<Central> m_central;
};

// The size a stored archive of these entries will have, known before any data is read, so
// that an archive too large for the record is refused at once.
std::uint64_t StoredArchiveSize(const std::vector<SourceEntry>& entries);

// Entry names that are not ASCII are flagged as UTF-8 (general-purpose bit 11).
bool IsAscii(std::string_view name);

}  // namespace sfx::pack
