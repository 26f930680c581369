// Stored entries larger than kWholeRead are read twice, once for the CRC the local header
// needs and once to copy them, so that the archive streams straight into the solid zlib
// stream without seeking back; smaller ones are read once into memory. Through AddAll, the
// reading (and the CRC) of the files that come next runs on reader threads, a bounded number
// of bytes ahead.
// Deflated entries are held (in memory, or in a scratch file when large) until their blocks
// are all deflated, for the same reason.
#include "packer/zip/zip_writer.h"

#include <algorithm>
#include <functional>

#include "format/zip_format.h"
#include "packer/base/byte_io.h"
#include "packer/base/error.h"
#include "zip/crc32.h"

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

// An entry's deflated bytes: in memory up to a block's worth, beyond that in a scratch file.
class ZipWriter::HeldData {
 public:
  explicit HeldData(const fs::path& scratch) : m_scratch(scratch) {}
  void Append(std::span<const std::uint8_t> bytes) {
    if (!m_file && m_memory.size() + bytes.size() > kDeflateBlock) {
      m_temp = std::make_unique<TempFile>(m_scratch, "sfxpack-entry");
      m_file = std::make_unique<OutputFile>(m_temp->Path());
      m_file->Write(m_memory);
      m_memory = {};
    }
    if (m_file)
      m_file->Write(bytes);
    else
      m_memory.insert(m_memory.end(), bytes.begin(), bytes.end());
  }
  template <typename Emit>
  void EmitTo(Emit&& emit) {
    if (!m_file) return emit(std::span<const std::uint8_t>(m_memory));
    m_file->Close();
    InputFile in(m_temp->Path());
    std::vector<std::uint8_t> piece(kIoPiece);
    for (std::size_t got; (got = in.Read(piece)) != 0;) emit(std::span(piece.data(), got));
  }

 private:
  fs::path m_scratch;
  std::vector<std::uint8_t> m_memory;
  std::unique_ptr<TempFile> m_temp;
  std::unique_ptr<OutputFile> m_file;
};

namespace {

// Files up to this size are read whole, once; larger ones in pieces, twice when stored.
inline constexpr std::uint64_t kWholeRead = 1 << 20;
// What the reader threads may hold of files not yet in the archive, beyond the next one.
inline constexpr std::uint64_t kReadAheadBytes = 8 << 20;
// Reader threads: opening and reading are mostly the system's work (under Wine its server's,
// one thread), so a few keep the archive fed.
inline constexpr unsigned kMaxReaders = 4;

[[noreturn]] void FailChanged(const fs::path& path) {
  Fail(ShowPath(path) + " changed while it was being packed");
}

}  // namespace

// What a reader thread got of one file: its bytes when read whole, its CRC when stored.
struct ZipWriter::FileRead {
  bool whole = false;
  std::vector<std::uint8_t> bytes;
  std::uint32_t crc = 0;
  bool crcKnown = false;
};

// Reads the entries' files on threads of its own, in order, ahead of the entry being added.
class ZipWriter::ReadAhead {
 public:
  ReadAhead(const std::vector<SourceEntry>& entries, unsigned jobs, bool stored)
      : m_entries(entries), m_work(std::min(jobs, kMaxReaders)), m_stored(stored) {
    m_tickets.resize(entries.size());
    m_reads.resize(entries.size());
  }

  // Entry i's read, once done (a failure reading it is thrown here); the files after it are
  // being read meanwhile. Null for an entry nothing is read ahead for.
  std::shared_ptr<FileRead> Take(std::size_t i) {
    if (m_next <= i) m_next = i;
    // On one job the reads run on this thread as they are handed out: none ahead.
    const bool ahead = m_work.Jobs() > 1;
    while (m_next < m_entries.size() &&
           (m_next == i || (ahead && m_next - i < m_work.Limit() &&
                            m_bytesAhead + Held(m_entries[m_next]) <= kReadAheadBytes)))
      Start(m_next++);
    std::shared_ptr<FileRead> read = std::move(m_reads[i]);
    if (!read) return nullptr;
    m_work.DeliverThrough(m_tickets[i]);
    m_bytesAhead -= Held(m_entries[i]);
    return read;
  }

 private:
  static std::uint64_t Held(const SourceEntry& e) {
    return !e.isFolder && e.size <= kWholeRead ? e.size : 0;
  }

  void Start(std::size_t i) {
    const SourceEntry& e = m_entries[i];
    if (e.isFolder || (e.size > kWholeRead && !m_stored)) return;  // nothing to read ahead
    auto read = std::make_shared<FileRead>();
    read->whole = e.size <= kWholeRead;
    m_bytesAhead += Held(e);
    m_reads[i] = read;
    m_tickets[i] = m_work.Submit(
        [read, path = e.path, size = e.size, crc = m_stored] { Read(*read, path, size, crc); },
        [] {});
  }

  // Runs on a reader: the whole file, or its CRC over pieces.
  static void Read(FileRead& read, const fs::path& path, std::uint64_t size, bool crc) {
    InputFile in(path);
    if (read.whole) {
      // One byte more than expected: a file that grew shows.
      read.bytes.resize(static_cast<std::size_t>(size) + 1);
      std::size_t total = 0;
      for (std::size_t got;
           total < read.bytes.size() && (got = in.Read(std::span(read.bytes).subspan(total))) != 0;)
        total += got;
      if (total != size) FailChanged(path);
      read.bytes.resize(total);
      if (crc) read.crc = Crc32(0, read.bytes.data(), read.bytes.size());
    } else {
      std::vector<std::uint8_t> piece(kIoPiece);
      std::uint64_t total = 0;
      for (std::size_t got; (got = in.Read(piece)) != 0;) {
        read.crc = Crc32(read.crc, piece.data(), got);
        total += got;
      }
      if (total != size) FailChanged(path);
    }
    read.crcKnown = crc;
  }

  const std::vector<SourceEntry>& m_entries;
  OrderedWork m_work;
  bool m_stored;
  std::vector<OrderedWork::Ticket> m_tickets;
  std::vector<std::shared_ptr<FileRead>> m_reads;
  std::size_t m_next = 0;
  std::uint64_t m_bytesAhead = 0;
};

ZipWriter::ZipWriter(ByteSink& sink, OrderedWork& work, ZipWriterOptions options)
    : m_sink(sink), m_work(work), m_options(std::move(options)) {}

ZipWriter::~ZipWriter() = default;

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
  std::uint32_t crc = 0;
  std::uint64_t total = 0;
  for (;;) {
    const std::size_t got = in.Read(piece);
    if (got == 0) break;
    crc = Crc32(crc, piece.data(), got);
    total += got;
    if (to) to->Write(std::span(piece.data(), got));
    if (report && m_options.progress) m_options.progress->Advance(got);
  }
  if (total != entry.size) Fail(ShowPath(entry.path) + " changed while it was being packed");
  return crc;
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

void ZipWriter::AddStored(const SourceEntry& entry, Central& c, FileRead* read) {
  c.method = zip::kMethodStored;
  c.compressedSize = c.size;
  if (read && read->whole) {  // read ahead whole: its CRC and its bytes
    c.crc = read->crc;
    WriteLocalHeader(c);
    Emit(read->bytes);
    if (m_options.progress) m_options.progress->Advance(read->bytes.size());
    read->bytes = {};
    return;
  }
  if (!read &&
      entry.size <= kWholeRead) {  // small: read once, the CRC and the copy from one buffer
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(entry.size) + 1);
    InputFile in(entry.path);
    std::size_t total = 0;
    for (std::size_t got;
         total < bytes.size() && (got = in.Read(std::span(bytes).subspan(total))) != 0;)
      total += got;
    if (total != entry.size) FailChanged(entry.path);
    bytes.resize(total);
    c.crc = Crc32(0, bytes.data(), bytes.size());
    WriteLocalHeader(c);
    Emit(bytes);
    if (m_options.progress) m_options.progress->Advance(total);
    return;
  }
  c.crc = read && read->crcKnown ? read->crc : CopyWithCrc(entry, nullptr, false);
  WriteLocalHeader(c);
  EmitSink sink([this](std::span<const std::uint8_t> b) { Emit(b); });
  if (CopyWithCrc(entry, &sink, true) != c.crc) FailChanged(entry.path);
}

// Reads the entry into its deflater; the blocks are deflated while later entries are read.
void ZipWriter::StartDeflated(Pending& p, FileRead* read) {
  p.data = std::make_unique<HeldData>(m_options.scratch);
  HeldData* data = p.data.get();
  p.deflater =
      std::make_unique<Deflater>(m_work, m_options.level, DeflateFormat::kRaw,
                                 [data](std::span<const std::uint8_t> b) { data->Append(b); });
  if (read && read->whole) {
    const std::span<const std::uint8_t> bytes(read->bytes);
    for (std::size_t at = 0; at < bytes.size(); at += kDeflateBlock) {
      const auto piece = bytes.subspan(at, std::min(kDeflateBlock, bytes.size() - at));
      p.deflater->Write(piece);
      if (m_options.progress) m_options.progress->Advance(piece.size());
      WriteReady();
    }
    read->bytes = {};
    p.deflater->Close();
    return;
  }
  InputFile in(p.entry.path);
  std::vector<std::uint8_t> piece(kIoPiece);
  for (std::size_t got; (got = in.Read(piece)) != 0;) {
    p.deflater->Write(std::span(piece.data(), got));
    if (m_options.progress) m_options.progress->Advance(got);
    WriteReady();
  }
  if (p.deflater->BytesIn() != p.entry.size)
    Fail(ShowPath(p.entry.path) + " changed while it was being packed");
  p.deflater->Close();
}

void ZipWriter::WriteDeflated(Pending& p) {
  Central& c = p.c;
  c.crc = p.deflater->Check();
  const std::uint64_t compressed = p.deflater->BytesOut();
  if (compressed >= p.entry.size) {  // incompressible: stored costs less
    c.method = zip::kMethodStored;
    c.compressedSize = c.size;
    WriteLocalHeader(c);
    EmitSink sink([this](std::span<const std::uint8_t> b) { Emit(b); });
    if (CopyWithCrc(p.entry, &sink, false) != c.crc)
      Fail(ShowPath(p.entry.path) + " changed while it was being packed");
    return;
  }
  c.method = zip::kMethodDeflated;
  c.compressedSize = static_cast<std::uint32_t>(compressed);
  WriteLocalHeader(c);
  p.data->EmitTo([this](std::span<const std::uint8_t> b) { Emit(b); });
}

// The oldest entry in the works goes into the archive, once all its blocks are deflated.
void ZipWriter::WriteFront() {
  Pending& p = m_pending.front();
  if (p.deflater) p.deflater->Finish();
  p.c.offset = static_cast<std::uint32_t>(m_position);
  if (p.entry.isFolder)
    WriteLocalHeader(p.c);
  else if (p.deflater)
    WriteDeflated(p);
  else
    AddStored(p.entry, p.c, nullptr);
  m_central.push_back(p.c);
  m_pending.pop_front();
}

void ZipWriter::WriteReady() {
  while (!m_pending.empty() && (!m_pending.front().deflater || m_pending.front().deflater->Done()))
    WriteFront();
}

void ZipWriter::Add(const SourceEntry& entry) { AddEntry(entry, nullptr); }

void ZipWriter::AddAll(const std::vector<SourceEntry>& entries) {
  ReadAhead ahead(entries, m_work.Jobs(), m_options.method == EntryMethod::kStored);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::shared_ptr<FileRead> read = ahead.Take(i);
    AddEntry(entries[i], read.get());
  }
}

void ZipWriter::AddEntry(const SourceEntry& entry, FileRead* read) {
  if (m_central.size() + m_pending.size() >= zip::kMaxEntries)
    Fail("the archive would hold more than " + std::to_string(zip::kMaxEntries) +
         " entries, the most a classic ZIP archive can list");
  if (entry.name.size() > 0xFFFF) Fail("entry name too long: " + entry.name);
  // Stored, the entry's bytes count against the archive's size at once; deflated, only its
  // size field must hold it (0xFFFFFFFF would mark a ZIP64 entry).
  if (m_options.method == EntryMethod::kStored && entry.size > kMaxArchiveSize)
    FailTooLarge(m_position + entry.size);
  if (entry.size >= 0xFFFFFFFFull)
    Fail(ShowPath(entry.path) + " has 4 GiB or more; a classic ZIP entry cannot hold it");
  Central c{};
  c.name = entry.name;
  c.flags = IsAscii(entry.name) ? 0 : zip::kFlagUtf8;
  c.time = entry.time;
  c.size = static_cast<std::uint32_t>(entry.size);
  c.attributes = entry.attributes;
  c.method = zip::kMethodStored;
  c.crc = 0;
  c.compressedSize = 0;
  if (m_options.method == EntryMethod::kDeflated) {
    // In order behind the deflated entries before it, a folder or an empty file too.
    m_pending.push_back(Pending{entry, c, nullptr, nullptr});
    if (!entry.isFolder && entry.size > 0) StartDeflated(m_pending.back(), read);
    WriteReady();
    while (m_pending.size() > m_work.Limit()) WriteFront();
    return;
  }
  c.offset = static_cast<std::uint32_t>(m_position);
  if (entry.isFolder)
    WriteLocalHeader(c);
  else
    AddStored(entry, c, read);
  m_central.push_back(c);
}

std::uint64_t ZipWriter::Finish() {
  while (!m_pending.empty()) WriteFront();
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
