// Stored entries are read twice, once for the CRC the local header needs and once to copy
// them, so that the archive streams straight into the solid zlib stream without seeking back.
// Deflated entries go through a scratch file first, for the same reason.
#include "packer/zip/zip_writer.h"

#include <zlib.h>

#include <functional>

#include "format/zip_format.h"
#include "packer/base/byte_io.h"
#include "packer/base/error.h"

namespace sfx::pack {

namespace {

inline constexpr std::uint16_t kVersionMadeBy = (zip::kHostMsDos << 8) | zip::kVersionNeededDefault;

std::string Megabytes(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

[[noreturn]] void FailTooLarge(std::uint64_t size) {
  Fail("the archive would be " + std::to_string(size) + " bytes (" + Megabytes(size) +
       "); the setup record can describe at most " + std::to_string(kMaxArchiveSize) +
       " bytes (2 GiB less one byte)");
}

}  // namespace

bool IsAscii(std::string_view name) {
  for (const char c : name)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

std::uint64_t StoredArchiveSize(const std::vector<SourceEntry>& entries) {
  std::uint64_t size = zip::end::kSize;
  for (const SourceEntry& e : entries)
    size += zip::local::kSize + zip::central::kSize + 2 * e.name.size() + e.size;
  return size;
}

ZipWriter::ZipWriter(ByteSink& sink, EntryMethod method, fs::path scratch, Progress* progress)
    : m_sink(sink), m_method(method), m_scratch(std::move(scratch)), m_progress(progress) {}

void ZipWriter::Emit(std::span<const std::uint8_t> bytes) {
  if (m_position + bytes.size() > kMaxArchiveSize) FailTooLarge(m_position + bytes.size());
  m_sink.Write(bytes);
  m_position += bytes.size();
}

void ZipWriter::WriteLocalHeader(const Central& c) {
  ByteWriter w;
  w.U32(zip::kLocalHeaderSignature);
  w.U16(zip::kVersionNeededDefault);
  w.U16(c.flags);
  w.U16(c.method);
  w.U16(c.time.time);
  w.U16(c.time.date);
  w.U32(c.crc);
  w.U32(c.compressedSize);
  w.U32(c.size);
  w.U16(static_cast<std::uint16_t>(c.name.size()));
  w.U16(0);
  w.Append(c.name);
  Emit(w.Data());
}

std::uint32_t ZipWriter::CopyWithCrc(const SourceEntry& entry, ByteSink* to, bool report) {
  InputFile in(entry.path);
  std::vector<std::uint8_t> piece(kIoPiece);
  uLong crc = crc32(0, nullptr, 0);
  std::uint64_t total = 0;
  for (;;) {
    const std::size_t got = in.Read(piece);
    if (got == 0) break;
    crc = crc32(crc, piece.data(), static_cast<uInt>(got));
    total += got;
    if (to) to->Write(std::span(piece.data(), got));
    if (report && m_progress) m_progress->Advance(got);
  }
  if (total != entry.size) Fail(ShowPath(entry.path) + " changed while it was being packed");
  return static_cast<std::uint32_t>(crc);
}

namespace {

// Counts what it passes on, so the copy into the archive goes through Emit's limit check.
class EmitSink : public ByteSink {
 public:
  explicit EmitSink(std::function<void(std::span<const std::uint8_t>)> emit)
      : m_emit(std::move(emit)) {}
  void Write(std::span<const std::uint8_t> bytes) override { m_emit(bytes); }

 private:
  std::function<void(std::span<const std::uint8_t>)> m_emit;
};

}  // namespace

void ZipWriter::AddStored(const SourceEntry& entry, Central& c) {
  c.method = zip::kMethodStored;
  c.crc = CopyWithCrc(entry, nullptr, false);
  c.compressedSize = c.size;
  WriteLocalHeader(c);
  EmitSink sink([this](std::span<const std::uint8_t> b) { Emit(b); });
  if (CopyWithCrc(entry, &sink, true) != c.crc)
    Fail(ShowPath(entry.path) + " changed while it was being packed");
}

void ZipWriter::AddDeflated(const SourceEntry& entry, Central& c) {
  TempFile scratch(m_scratch, "sfxpack-entry");
  std::uint64_t compressed = 0;
  {
    OutputFile out(scratch.Path());
    Deflater deflater(out, 9, DeflateFormat::kRaw);
    c.crc = CopyWithCrc(entry, &deflater, true);
    deflater.Finish();
    out.Close();
    compressed = out.Position();
  }
  if (compressed >= entry.size) {  // incompressible: stored costs less
    c.method = zip::kMethodStored;
    c.compressedSize = c.size;
    WriteLocalHeader(c);
    EmitSink sink([this](std::span<const std::uint8_t> b) { Emit(b); });
    if (CopyWithCrc(entry, &sink, false) != c.crc)
      Fail(ShowPath(entry.path) + " changed while it was being packed");
    return;
  }
  c.method = zip::kMethodDeflated;
  c.compressedSize = static_cast<std::uint32_t>(compressed);
  WriteLocalHeader(c);
  InputFile in(scratch.Path());
  std::vector<std::uint8_t> piece(kIoPiece);
  for (std::size_t got; (got = in.Read(piece)) != 0;) Emit(std::span(piece.data(), got));
}

void ZipWriter::Add(const SourceEntry& entry) {
  if (m_central.size() >= zip::kMaxEntries)
    Fail("the archive would hold more than " + std::to_string(zip::kMaxEntries) +
         " entries, the most a classic ZIP archive can list");
  if (entry.name.size() > 0xFFFF) Fail("entry name too long: " + entry.name);
  // Stored, the entry's bytes count against the archive's size at once; deflated, only its
  // size field must hold it (0xFFFFFFFF would mark a ZIP64 entry).
  if (m_method == EntryMethod::kStored && entry.size > kMaxArchiveSize)
    FailTooLarge(m_position + entry.size);
  if (entry.size >= 0xFFFFFFFFull)
    Fail(ShowPath(entry.path) + " has 4 GiB or more; a classic ZIP entry cannot hold it");
  Central c{};
  c.name = entry.name;
  c.flags = IsAscii(entry.name) ? 0 : zip::kFlagUtf8;
  c.time = entry.time;
  c.size = static_cast<std::uint32_t>(entry.size);
  c.offset = static_cast<std::uint32_t>(m_position);
  c.attributes = entry.attributes;
  c.method = zip::kMethodStored;
  if (entry.isFolder) {
    c.crc = 0;
    c.compressedSize = 0;
    WriteLocalHeader(c);
  } else if (m_method == EntryMethod::kDeflated && entry.size > 0) {
    AddDeflated(entry, c);
  } else {
    AddStored(entry, c);
  }
  m_central.push_back(c);
}

std::uint64_t ZipWriter::Finish() {
  const std::uint64_t centralOffset = m_position;
  for (const Central& c : m_central) {
    ByteWriter w;
    w.U32(zip::kCentralHeaderSignature);
    w.U16(kVersionMadeBy);
    w.U16(zip::kVersionNeededDefault);
    w.U16(c.flags);
    w.U16(c.method);
    w.U16(c.time.time);
    w.U16(c.time.date);
    w.U32(c.crc);
    w.U32(c.compressedSize);
    w.U32(c.size);
    w.U16(static_cast<std::uint16_t>(c.name.size()));
    w.U16(0);  // extra field
    w.U16(0);  // comment
    w.U16(0);  // disk number start
    w.U16(0);  // internal attributes
    w.U32(c.attributes);
    w.U32(c.offset);
    w.Append(c.name);
    Emit(w.Data());
  }
  const std::uint64_t centralSize = m_position - centralOffset;
  ByteWriter w;
  w.U32(zip::kEndRecordSignature);
  w.U16(0);
  w.U16(0);
  w.U16(static_cast<std::uint16_t>(m_central.size()));
  w.U16(static_cast<std::uint16_t>(m_central.size()));
  w.U32(static_cast<std::uint32_t>(centralSize));
  w.U32(static_cast<std::uint32_t>(centralOffset));
  w.U16(0);
  Emit(w.Data());
  return m_position;
}

}  // namespace sfx::pack
