// Classic ZIP reading: end record, central directory, local headers and entry data.
#include "zip/zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <string>

#include "format/failure.h"
#include "format/le_view.h"
#include "format/utf.h"
#include "format/zip_format.h"
#include "format/zip_names.h"
#include "zip/crc32.h"
#include "zip/zlib_inflater.h"

namespace sfx {
namespace {

// The end record sits within its own size plus the longest comment of the archive's end.
constexpr std::uint64_t kEndSearchSpan = zip::end::kSize + zip::kMaxCommentLength;
constexpr std::uint32_t kZip64Marker32 = 0xFFFFFFFFu;
constexpr std::uint16_t kZip64Marker16 = 0xFFFF;
constexpr std::uint32_t kZip64LocatorSize = 20;

Text ZlibText(int code) {
  const char* text = zError(code);
  return Utf8ToUtf16(text != nullptr ? text : "unknown zlib error");
}

}  // namespace

ZipReader::ZipReader(ByteSource& source, Text archiveName)
    : m_source(source), m_archiveName(std::move(archiveName)) {
  ReadCentralDirectory(FindEndRecord());
  BuildIndex();
}

namespace {
constexpr std::uint32_t kEmptySlot = 0xFFFFFFFFu;

std::uint32_t FoldedHash(std::u16string_view key) {
  std::uint64_t hash = 14695981039346656037u;  // FNV-1a over the folded units
  for (char16_t c : key) hash = (hash ^ FoldAscii(c)) * 1099511628211u;
  return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

// The first slot to probe: the hash's bits mixed (Fibonacci hashing), so names alike in their
// last units still spread over the table.
std::size_t HomeSlot(std::uint32_t hash, std::size_t mask) {
  return static_cast<std::size_t>((hash * 2654435769u) >> 7) & mask;
}
}  // namespace

// The table holds at most half its slots, so a probe sequence stays short on average.
void ZipReader::BuildIndex() {
  const std::size_t count = m_records.size();
  if (count == 0) return;
  std::size_t size = 1;
  while (size < 2 * count) size *= 2;
  m_slots.assign(size, kEmptySlot);
  m_nameHashes.resize(count);
  const std::size_t mask = size - 1;
  for (std::size_t i = 0; i < count; ++i) {
    const Text name = Name(i);
    const std::uint32_t hash = FoldedHash(name);
    m_nameHashes[i] = hash;
    std::size_t slot = HomeSlot(hash, mask);
    bool known = false;  // an earlier entry of the same folded name keeps the slot
    for (; m_slots[slot] != kEmptySlot; slot = (slot + 1) & mask) {
      const std::uint32_t other = m_slots[slot];
      if (m_nameHashes[other] == hash && EqualAsciiNoCase(Name(other), name)) {
        known = true;
        break;
      }
    }
    if (!known) m_slots[slot] = static_cast<std::uint32_t>(i);
  }
}

LeView ZipReader::Record(std::size_t i) const {
  // Validated whole when the reader was made: the fixed part and the name are there.
  return *LeView(m_directory).Sub(m_records[i], zip::central::kSize);
}

std::string_view ZipReader::NameBytes(std::size_t i) const {
  const std::size_t length = Record(i).U16(zip::central::kNameLength);
  return LeView(m_directory).Sub(m_records[i] + zip::central::kSize, length)->Chars();
}

Text ZipReader::Name(std::size_t i) const {
  return DecodeEntryName(NameBytes(i), (Record(i).U16(zip::central::kFlags) & zip::kFlagUtf8) != 0);
}

ZipEntryFields ZipReader::Fields(std::size_t i) const {
  const LeView record = Record(i);
  ZipEntryFields e;
  e.versionMadeBy = record.U16(zip::central::kVersionMadeBy);
  e.versionNeeded = record.U16(zip::central::kVersionNeeded);
  e.flags = record.U16(zip::central::kFlags);
  e.method = record.U16(zip::central::kMethod);
  e.dosTime = record.U16(zip::central::kTime);
  e.dosDate = record.U16(zip::central::kDate);
  e.crc32 = record.U32(zip::central::kCrc32);
  e.compressedSize = record.U32(zip::central::kCompressedSize);
  e.uncompressedSize = record.U32(zip::central::kUncompressedSize);
  e.externalAttributes = record.U32(zip::central::kExternalAttributes);
  e.localHeaderOffset = record.U32(zip::central::kLocalHeaderOffset);
  return e;
}

ZipEntryInfo ZipReader::Entry(std::size_t i) const {
  ZipEntryInfo e;
  static_cast<ZipEntryFields&>(e) = Fields(i);
  e.nameBytes = std::string(NameBytes(i));
  e.name = Name(i);
  return e;
}

Text ZipReader::DamagedMessage(const Text& problem, const Text* entryName) const {
  Text message = u"Damaged archive " + QuotedName(m_archiveName);
  if (entryName != nullptr) message += u", entry " + QuotedName(*entryName);
  return message + u": " + problem;
}

void ZipReader::Damaged(const Text& problem) const { throw Failure(DamagedMessage(problem)); }

void ZipReader::DamagedEntry(std::size_t i, const Text& problem) const {
  const Text name = Name(i);
  throw Failure(DamagedMessage(problem, &name));
}

std::uint64_t ZipReader::FindEndRecord() {
  const std::uint64_t size = m_source.Size();
  if (size == 0) Damaged(u"the archive file is empty");
  if (size < zip::end::kSize) Damaged(u"no end of central directory record was found");
  const std::uint64_t span = std::min(size, kEndSearchSpan);
  std::vector<std::uint8_t> tail(static_cast<std::size_t>(span));
  if (!m_source.ReadAt(size - span, tail.data(), tail.size())) {
    Damaged(u"its end cannot be read");
  }
  const LeView view(tail);
  // From the end backwards: the last record whose comment fits in the file.
  for (std::size_t at = tail.size() - zip::end::kSize + 1; at-- > 0;) {
    if (view.U32(at) != zip::kEndRecordSignature) continue;
    const std::uint16_t commentLength = view.U16(at + zip::end::kCommentLength);
    if (at + zip::end::kSize + commentLength <= tail.size()) return size - span + at;
  }
  Damaged(u"no end of central directory record was found");
}

void ZipReader::ReadCentralDirectory(std::uint64_t endOffset) {
  std::uint8_t endBytes[zip::end::kSize];
  if (!m_source.ReadAt(endOffset, endBytes, sizeof endBytes)) Damaged(u"its end cannot be read");
  const LeView end(endBytes);
  const std::uint16_t entries = end.U16(zip::end::kEntries);
  const std::uint32_t centralSize = end.U32(zip::end::kCentralSize);
  const std::uint32_t centralOffset = end.U32(zip::end::kCentralOffset);
  const Text zip64 =
      u"Unsupported archive " + QuotedName(m_archiveName) + u": ZIP64 archives are not supported";
  if (centralSize == kZip64Marker32 || centralOffset == kZip64Marker32) throw Failure(zip64);
  // A ZIP64 locator sits between the directory and the end record; in a classic archive
  // the directory ends where the end record begins, and its bytes are never taken for one.
  const std::uint64_t centralEnd = std::uint64_t{centralOffset} + centralSize;
  if (endOffset >= kZip64LocatorSize && centralEnd <= endOffset - kZip64LocatorSize) {
    std::uint8_t locator[4];
    if (m_source.ReadAt(endOffset - kZip64LocatorSize, locator, sizeof locator) &&
        LeView(locator).U32(0) == zip::kZip64LocatorSignature) {
      throw Failure(zip64);
    }
  }
  if (end.U16(zip::end::kDiskNumber) != 0 || end.U16(zip::end::kCentralDisk) != 0 ||
      end.U16(zip::end::kEntriesOnDisk) != entries) {
    throw Failure(u"Unsupported archive " + QuotedName(m_archiveName) +
                  u": archives on several disks are not supported");
  }
  if (centralEnd > endOffset) {
    Damaged(u"the central directory lies outside the archive");
  }
  // The directory is a small part of the archive; it is read once and parsed in memory.
  m_directory.resize(centralSize);
  if (!m_source.ReadAt(centralOffset, m_directory.data(), m_directory.size())) {
    Damaged(u"the central directory cannot be read");
  }
  m_centralOffset = centralOffset;
  ParseCentralRecords(entries, centralOffset);
}

void ZipReader::ParseCentralRecords(std::uint32_t count, std::uint64_t centralOffset) {
  const LeView directory(m_directory);
  m_records.reserve(count);
  std::size_t at = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const Text which = u"central directory record " + Decimal(i);
    const auto fixed = directory.Sub(at, zip::central::kSize);
    if (!fixed) Damaged(which + u" is cut short");
    if (fixed->U32(zip::central::kSignature) != zip::kCentralHeaderSignature) {
      Damaged(which + u" lacks its signature");
    }
    const std::size_t variable = std::size_t{fixed->U16(zip::central::kNameLength)} +
                                 fixed->U16(zip::central::kExtraLength) +
                                 fixed->U16(zip::central::kCommentLength);
    if (!directory.Has(at, zip::central::kSize + variable)) Damaged(which + u" is cut short");
    m_records.push_back(static_cast<std::uint32_t>(at));  // the directory's size is 32-bit
    CheckCentralRecord(i, *fixed, centralOffset);
    at += zip::central::kSize + variable;
  }
  if (at != m_directory.size()) Damaged(u"the central directory does not match its entry count");
}

void ZipReader::CheckCentralRecord(std::size_t i, const LeView& record,
                                   std::uint64_t centralOffset) const {
  const ZipEntryFields e = Fields(i);
  if (e.compressedSize == kZip64Marker32 || e.uncompressedSize == kZip64Marker32 ||
      e.localHeaderOffset == kZip64Marker32) {
    throw Failure(u"Unsupported archive " + QuotedName(m_archiveName) + u", entry " +
                  QuotedName(Name(i)) + u": ZIP64 entries are not supported");
  }
  const std::uint16_t disk = record.U16(zip::central::kDiskNumberStart);
  if (disk != 0) {
    throw Failure(u"Unsupported archive " + QuotedName(m_archiveName) + u", entry " +
                  QuotedName(Name(i)) +
                  (disk == kZip64Marker16 ? u": ZIP64 entries are not supported"
                                          : u": archives on several disks are not supported"));
  }
  if (std::uint64_t{e.localHeaderOffset} + zip::local::kSize > centralOffset) {
    Damaged(u"central directory record " + Decimal(i) + u" points outside the archive");
  }
}

std::optional<std::size_t> ZipReader::Find(const Text& name) const {
  if (m_slots.empty()) return std::nullopt;
  const std::uint32_t hash = FoldedHash(name);
  const std::size_t mask = m_slots.size() - 1;
  for (std::size_t slot = HomeSlot(hash, mask); m_slots[slot] != kEmptySlot;
       slot = (slot + 1) & mask) {
    const std::uint32_t entry = m_slots[slot];
    ++m_probes;
    if (m_nameHashes[entry] == hash && EqualAsciiNoCase(Name(entry), name)) return entry;
  }
  return std::nullopt;
}

ZipLocalHeader ZipReader::ReadLocalHeader(std::size_t i) {
  const ZipEntryFields e = Fields(i);
  std::uint8_t fixedBytes[zip::local::kSize];
  if (!m_source.ReadAt(e.localHeaderOffset, fixedBytes, sizeof fixedBytes)) {
    DamagedEntry(i, u"its local header is cut short");
  }
  const LeView fixed(fixedBytes);
  if (fixed.U32(zip::local::kSignature) != zip::kLocalHeaderSignature) {
    DamagedEntry(i, u"its local header lacks its signature");
  }
  ZipLocalHeader local;
  local.flags = fixed.U16(zip::local::kFlags);
  local.dosTime = fixed.U16(zip::local::kTime);
  local.dosDate = fixed.U16(zip::local::kDate);
  const std::size_t nameLength = fixed.U16(zip::local::kNameLength);
  const std::size_t extraLength = fixed.U16(zip::local::kExtraLength);
  const std::uint64_t variableOffset = std::uint64_t{e.localHeaderOffset} + zip::local::kSize;
  local.dataOffset = variableOffset + nameLength + extraLength;
  if (local.dataOffset + e.compressedSize > m_centralOffset) {
    DamagedEntry(i, u"its data runs past the end of the entries");
  }
  std::vector<std::uint8_t> variable(nameLength + extraLength);
  if (!m_source.ReadAt(variableOffset, variable.data(), variable.size())) {
    DamagedEntry(i, u"its local header is cut short");
  }
  local.nameBytes.assign(variable.begin(), variable.begin() + nameLength);
  local.extra.assign(variable.begin() + nameLength, variable.end());
  return local;
}

std::optional<Text> ZipReader::UnicodePath(const ZipLocalHeader& local) {
  const LeView extra(local.extra);
  constexpr std::size_t kBlockHeader = 4;
  constexpr std::size_t kVersionAndCrc = 5;
  std::size_t at = 0;
  while (extra.Has(at, kBlockHeader)) {
    const std::uint16_t id = extra.U16(at);
    const auto block = extra.Sub(at + kBlockHeader, extra.U16(at + 2));
    if (!block) break;  // a block cut short ends the field
    if (id == zip::kExtraUnicodePath && block->Size() >= kVersionAndCrc) {
      const std::uint32_t nameCrc = Crc32(0, local.nameBytes.data(), local.nameBytes.size());
      if (block->U32(1) != nameCrc) return std::nullopt;
      return Utf8ToUtf16(block->Sub(kVersionAndCrc, block->Size() - kVersionAndCrc)->Chars());
    }
    at += kBlockHeader + block->Size();
  }
  return std::nullopt;
}

void ZipReader::CheckSupported(std::size_t i) const {
  const ZipEntryFields e = Fields(i);
  if ((e.flags & (zip::kFlagEncrypted | zip::kFlagStrongEncryption)) != 0) {
    throw Failure(u"Unsupported archive " + QuotedName(m_archiveName) + u", entry " +
                  QuotedName(Name(i)) + u": encrypted entries are not supported");
  }
  if (e.method != zip::kMethodStored && e.method != zip::kMethodDeflated) {
    DamagedEntry(i, u"compression method " + Decimal(e.method) + u" is not supported");
  }
}

void ZipReader::ReadData(std::size_t i, const ZipLocalHeader& local, const Sink& sink) {
  const ZipEntryFields e = Fields(i);
  CheckSupported(i);
  std::uint32_t crc = 0;
  const auto checked = [&](const std::uint8_t* bytes, std::size_t n) {
    crc = Crc32(crc, bytes, n);
    sink(bytes, n);
  };
  if (e.method == zip::kMethodStored) {
    CopyStored(i, local, checked);
  } else {
    Inflate(i, local, checked);
  }
  if (crc != e.crc32) DamagedEntry(i, u"its data does not match its CRC-32");
}

void ZipReader::CopyStored(std::size_t i, const ZipLocalHeader& local, const Sink& sink) {
  const ZipEntryFields e = Fields(i);
  if (e.uncompressedSize > e.compressedSize) {
    DamagedEntry(i, u"its data ends before its size is reached");
  }
  m_out.Reserve(static_cast<std::size_t>(std::min<std::uint64_t>(kPieceSize, e.uncompressedSize)));
  std::uint64_t done = 0;
  while (done < e.uncompressedSize) {
    const auto n =
        static_cast<std::size_t>(std::min<std::uint64_t>(m_out.size(), e.uncompressedSize - done));
    if (!m_source.ReadAt(local.dataOffset + done, m_out.data(), n)) {
      DamagedEntry(i, u"its data cannot be read");
    }
    sink(m_out.data(), n);
    done += n;
  }
}

void ZipReader::Inflate(std::size_t i, const ZipLocalHeader& local, const Sink& sink) {
  const ZipEntryFields e = Fields(i);
  if (e.uncompressedSize == 0) return;  // nothing to write; the CRC check still applies
  if (m_inflater && !m_inflater->Reset()) m_inflater.reset();  // refused: start afresh
  if (!m_inflater) m_inflater = std::make_unique<ZlibInflater>(kRawDeflateWindowBits);
  ZlibInflater& inflater = *m_inflater;
  if (!inflater.Ready()) {
    const int code = inflater.Code();
    m_inflater.reset();
    DamagedEntry(i, u"its data cannot be inflated (" + ZlibText(code) + u")");
  }
  m_in.Reserve(kPieceSize);
  m_out.Reserve(kPieceSize);
  PageBuffer& in = m_in;
  PageBuffer& out = m_out;
  std::uint64_t consumed = 0;
  const auto refill = [&]() -> std::span<const std::uint8_t> {
    if (consumed >= e.compressedSize) return {};
    const auto n =
        static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), e.compressedSize - consumed));
    if (!m_source.ReadAt(local.dataOffset + consumed, in.data(), n)) {
      DamagedEntry(i, u"its data cannot be read");
    }
    consumed += n;
    return {in.data(), n};
  };
  std::uint64_t written = 0;
  while (written < e.uncompressedSize) {
    const auto room =
        static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), e.uncompressedSize - written));
    std::size_t produced = 0;
    const auto outcome = inflater.Inflate({out.data(), room}, produced, refill);
    if (produced > 0) sink(out.data(), produced);
    written += produced;
    if (outcome == ZlibInflater::Outcome::kEnded || outcome == ZlibInflater::Outcome::kInputEnded) {
      if (written < e.uncompressedSize) {
        DamagedEntry(i, u"its data ends before its size is reached");
      }
    } else if (outcome != ZlibInflater::Outcome::kFull) {
      // A raw stream never asks for a dictionary; treat such a request as bad data.
      const int shown =
          outcome == ZlibInflater::Outcome::kNeedsDictionary ? Z_DATA_ERROR : inflater.Code();
      DamagedEntry(i, u"its deflated data is invalid (" + ZlibText(shown) + u")");
    }
  }
}

}  // namespace sfx
