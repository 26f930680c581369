// Writes a classic ZIP archive (one disk, 32-bit fields, no ZIP64) entry by entry into a
// sink, never holding an entry's data whole: the launcher's reader takes exactly this form.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "packer/base/progress.h"
#include "packer/zip/folder_scan.h"
#include "packer/zip/zlib_stream.h"

namespace sfx::pack {

enum class EntryMethod { kStored, kDeflated };

// The largest archive the setup record can describe: ArchiveSize is signed 32-bit.
inline constexpr std::uint64_t kMaxArchiveSize = 0x7FFFFFFF;

struct ZipWriterOptions {
  EntryMethod method = EntryMethod::kStored;
  int level = kMaxDeflateLevel;  // of deflated entries
  fs::path scratch;              // a folder for the deflated entries too large to hold
  Progress* progress = nullptr;
};

// Deflated entries are deflated by the workers while the next ones are read; each goes into
// the archive, in the order added, once its compressed size and CRC are known.
class ZipWriter {
 public:
  ZipWriter(ByteSink& sink, OrderedWork& work, ZipWriterOptions options);
  ~ZipWriter();
  void Add(const SourceEntry& entry);
  // Adds each entry in turn, as Add does, while threads of their own read the files that
  // come next (and take their CRCs), so that the files' opening and reading overlaps the
  // work of this thread and of the compressing workers.
  void AddAll(const std::vector<SourceEntry>& entries);
  // Writes the entries still in the works, the central directory and the end record;
  // returns the archive's size.
  std::uint64_t Finish();

 private:
  struct Central {
    std::string name;
    std::uint16_t flags, method;
    DosTime time;
    std::uint32_t crc, compressedSize, size, offset;
    std::uint8_t attributes;
  };
  class HeldData;
  class ReadAhead;
  struct FileRead;
  struct Pending {
    SourceEntry entry;
    Central c;
    std::unique_ptr<HeldData> data;      // the deflated bytes, once delivered
    std::unique_ptr<Deflater> deflater;  // null: a folder or an empty file
  };
  void Emit(std::span<const std::uint8_t> bytes);
  void WriteLocalHeader(const Central& c);
  void AddEntry(const SourceEntry& entry, FileRead* read);
  void AddStored(const SourceEntry& entry, Central& c, FileRead* read);
  void StartDeflated(Pending& p, FileRead* read);
  void WriteDeflated(Pending& p);
  void WriteFront();
  void WriteReady();
  std::uint32_t CopyWithCrc(const SourceEntry& entry, ByteSink* to, bool report);

  ByteSink& m_sink;
  OrderedWork& m_work;
  ZipWriterOptions m_options;
  std::uint64_t m_position = 0;
  std::vector<Central> m_central;
  std::deque<Pending> m_pending;  // deflated entries not yet in the archive, in order
};

// The size a stored archive of these entries will have, known before any data is read, so
// that an archive too large for the record is refused at once.
std::uint64_t StoredArchiveSize(const std::vector<SourceEntry>& entries);

// Entry names that are not ASCII are flagged as UTF-8 (general-purpose bit 11).
bool IsAscii(std::string_view name);

}  // namespace sfx::pack
