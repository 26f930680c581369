// Reading classic ZIP archives: the central directory is found, validated whole and indexed
// when the reader is made; entry data is then streamed out in bounded pieces (stored copied,
// deflated inflated with zlib) and checked against its CRC-32. ZIP64, archives on several
// disks and encrypted entries are refused with a message saying so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/function_ref.h"
#include "format/le_view.h"
#include "format/page_buffer.h"
#include "format/text.h"
#include "zip/byte_source.h"
#include "zip/zlib_inflater.h"

namespace sfx {

// The fixed fields of an entry's central-directory record.
struct ZipEntryFields {
  std::uint16_t versionMadeBy = 0;
  std::uint16_t versionNeeded = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t dosTime = 0;
  std::uint16_t dosDate = 0;
  std::uint32_t crc32 = 0;
  std::uint32_t compressedSize = 0;
  std::uint32_t uncompressedSize = 0;
  std::uint32_t externalAttributes = 0;
  std::uint32_t localHeaderOffset = 0;
};

// One entry as its central-directory record gives it.
struct ZipEntryInfo : ZipEntryFields {
  std::string nameBytes;  // as stored
  Text name;              // decoded: UTF-8 with flag bit 11, code page 437 otherwise
};

// What an entry's local header adds: its own name bytes, time and extra field, and where the
// data begins.
struct ZipLocalHeader {
  std::string nameBytes;
  std::vector<std::uint8_t> extra;
  std::uint16_t flags = 0;
  std::uint16_t dosTime = 0;
  std::uint16_t dosDate = 0;
  std::uint64_t dataOffset = 0;
};

class ZipReader {
 public:
  // Receives each piece of an entry's data, in order; at most kPieceSize bytes a call.
  using Sink = FunctionRef<void(const std::uint8_t* bytes, std::size_t n)>;
  static constexpr std::size_t kPieceSize = 64 * 1024;

  // Validates the whole central directory of source; throws Failure on anything damaged or
  // unsupported. archiveName names the archive in messages (a path, for the launcher).
  ZipReader(ByteSource& source, Text archiveName);
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  // Entries are kept as their records in the central directory read once; names and fields
  // are decoded from there on each call, so 65,535 entries cost little beyond those bytes.
  std::size_t Count() const { return m_records.size(); }
  Text Name(std::size_t i) const;
  ZipEntryFields Fields(std::size_t i) const;
  ZipEntryInfo Entry(std::size_t i) const;
  const Text& ArchiveName() const { return m_archiveName; }

  // The first entry, by index, whose name equals name with only A-Z folded.
  std::optional<std::size_t> Find(const Text& name) const;
  // Index slots Find has examined so far; lookups stay linear in total when this does.
  std::uint64_t NameProbes() const { return m_probes; }

  // Throws Failure naming the entry when it is encrypted or its method is neither stored
  // nor deflated: what can be known before anything is written for it.
  void CheckSupported(std::size_t i) const;
  // Reads and checks entry i's local header (signature, lengths, data inside the archive).
  ZipLocalHeader ReadLocalHeader(std::size_t i);
  // Streams exactly the entry's uncompressed size to sink and checks the CRC-32. Throws
  // Failure naming the entry for an encrypted entry, a method other than stored or deflated,
  // data that does not inflate or ends too soon, and a CRC mismatch.
  void ReadData(std::size_t i, const ZipLocalHeader& local, const Sink& sink);

  // The relative path to write entry i at: the local header's Unicode Path field (0x7075)
  // when its CRC-32 matches the local name bytes, else the entry's name; '/' stays '/'.
  static std::optional<Text> UnicodePath(const ZipLocalHeader& local);

  // "Damaged archive "<archive>"[, entry "<name>"]: <problem>".
  Text DamagedMessage(const Text& problem, const Text* entryName = nullptr) const;

 private:
  std::uint64_t FindEndRecord();
  void ReadCentralDirectory(std::uint64_t endOffset);
  void ParseCentralRecords(std::uint32_t count, std::uint64_t centralOffset);
  void CheckCentralRecord(std::size_t i, const LeView& record, std::uint64_t centralOffset) const;
  void BuildIndex();
  LeView Record(std::size_t i) const;
  std::string_view NameBytes(std::size_t i) const;
  [[noreturn]] void Damaged(const Text& problem) const;
  [[noreturn]] void DamagedEntry(std::size_t i, const Text& problem) const;
  void CopyStored(std::size_t i, const ZipLocalHeader& local, const Sink& sink);
  void Inflate(std::size_t i, const ZipLocalHeader& local, const Sink& sink);

  ByteSource& m_source;
  Text m_archiveName;
  std::uint64_t m_centralOffset = 0;
  std::vector<std::uint8_t> m_directory;  // the central directory as stored
  std::vector<std::uint32_t> m_records;   // where each entry's record begins in it
  // The first-match index: open addressing over a power-of-two table of entry numbers,
  // keyed by the A-Z folded hash of the decoded name, which is kept per entry so that a
  // probe decodes a name only when the hashes agree.
  std::vector<std::uint32_t> m_nameHashes;
  std::vector<std::uint32_t> m_slots;
  mutable std::uint64_t m_probes = 0;
  // Kept from entry to entry, made on first use: a fresh inflater and fresh 64 KiB buffers
  // for every entry cost the heap an allocation and release of about 160 KiB each time,
  // which under Wine maps and unmaps memory for every file. Page-aligned, as the window is.
  std::unique_ptr<ZlibInflater> m_inflater;
  PageBuffer m_in;
  PageBuffer m_out;
};

}  // namespace sfx
