// Writing the archive file and the decision whether to unpack it.
#include "launcher/archive_stage.h"

#include "format/failure.h"
#include "format/text.h"
#include "launcher/work_folder.h"
#include "rtl/file_stream.h"
#include "rtl/inflate_stream.h"
#include "rtl/resource_view.h"
#include "rtl/stream_copy.h"

namespace sfx {

namespace {
// "The archive data for file "<file>"" and how far it went: how, the bytes inflated, and
// where of is given, of how many. One message for either way the data can end early.
[[noreturn]] void ThrowDataEnded(const Text& file, const char16_t* how, std::uint64_t inflated,
                                 const char16_t* of = nullptr, std::uint64_t count = 0) {
  Text text = u"The archive data for file " + Quoted(file) + how + Decimal(inflated);
  if (of != nullptr) text += of + Decimal(count);
  throw Failure(text + u" bytes");
}

// The inflater as the source of the copy. Data that ends before count bytes fails here,
// naming the file it was meant for and how far it went.
class ArchiveData final : public ReadStream {
 public:
  ArchiveData(InflateStream& inflater, const Text& file, std::uint64_t count, Progress& progress)
      : m_inflater(inflater), m_file(file), m_count(count), m_progress(progress) {}
  std::uint32_t Read(void* buffer, std::uint32_t size) override {
    const std::uint32_t got = m_inflater.Read(buffer, size);
    if (got == 0) {
      if (!m_inflater.Ended()) ThrowDataEnded(m_file, u" is cut short after ", m_read);
      ThrowDataEnded(m_file, u" ends after ", m_read, u" of ", m_count);
    }
    m_read += got;
    m_progress.PieceWritten(got);
    return got;
  }

 private:
  InflateStream& m_inflater;
  const Text& m_file;
  std::uint64_t m_count;
  Progress& m_progress;
  std::uint64_t m_read = 0;
};

// The archive's length: archiveSize, or where it is 0 or less that of the whole inflated
// stream, which must reach its end marker.
std::uint64_t ArchiveLength(InflateStream& inflater, const Text& file, std::int32_t archiveSize) {
  if (archiveSize > 0) return static_cast<std::uint64_t>(archiveSize);
  const std::uint64_t length = inflater.SkipToEnd();
  if (!inflater.Ended()) ThrowDataEnded(file, u" is cut short after ", length);
  inflater.Reset();
  return length;
}

// The archive's count bytes inflated into target, each piece counted by progress, which shows
// stage meanwhile.
void InflateArchive(InflateStream& inflater, const Text& file, std::uint64_t count,
                    WriteStream& target, Progress& progress, std::uint32_t piece, WorkStage stage) {
  progress.StartWriting(count, stage);
  ArchiveData data(inflater, file, count, progress);
  CopyStream(data, target, count, piece);
  progress.Check();
}

// The file and the inflater, released in that order before the view.
void WriteInflated(Host& host, const ResourceView& view, const Text& archiveFile,
                   std::int32_t archiveSize, Progress& progress) {
  FileStream file(host, archiveFile, FileMode::kCreateNew);
  progress.Written(archiveFile);  // this run's own file from here on
  InflateStream inflater(view.Data(), view.Size());
  InflateArchive(inflater, archiveFile, ArchiveLength(inflater, archiveFile, archiveSize), file,
                 progress, kCopyPieceSize, WorkStage::kWriting);
}

// The first pass of a run without an archive file: the inflating of WriteInflated, into the
// source, which keeps the last bytes. Its pieces are larger than a file's: zlib copies up to
// 32 KiB into its window after every call, which costs a 61,440-byte piece 7 % of the
// inflating time and a 256 KiB one little.
InflatedSource& CheckedPayload(InflatedSource& source, InflateStream& inflater, const Text& name,
                               Progress& progress) {
  InflateArchive(inflater, name, source.Size(), source, progress, 256 * 1024, WorkStage::kChecking);
  return source;
}

// The zlib header's two bytes (a stream that asks for a dictionary fails the first pass), or
// what there is of them.
std::uint64_t ZlibHeaderSize(const ResourceView& view) { return view.Size() < 2 ? view.Size() : 2; }
}  // namespace

Text FreeArchiveName(Host& host, const Text& archiveFile) {
  const Text stem = archiveFile + u".archive.";
  Text name = archiveFile;
  // Past the last number the last name stands, and its creation fails.
  for (std::uint32_t n = 1; n != 0 && host.GetFileAttributes(name) != win::kInvalidFileAttributes;
       ++n) {
    name = stem + Decimal(n);
  }
  return name;
}

Text WriteArchiveFile(Host& host, Random& random, std::int32_t archiveSize, Progress& progress) {
  const ResourceView view(host, kResZipData);
  const Text archiveFile = FreeArchiveName(host, ArchiveFile(host, random));
  WriteInflated(host, view, archiveFile, archiveSize, progress);
  return archiveFile;
}

PayloadArchive::PayloadArchive(Host& host, Random& random, std::int32_t archiveSize,
                               Progress& progress)
    : m_view(host, kResZipData),
      m_name(FreeArchiveName(host, ArchiveFile(host, random))),
      m_inflater(m_view.Data(), m_view.Size()),
      // The same bytes again, read raw past the zlib header: the first pass has met every
      // failure there is before the archive's end, and the Adler-32 over every byte is a
      // tenth of the inflating.
      m_raw(m_view.Data() + ZlibHeaderSize(m_view), m_view.Size() - ZlibHeaderSize(m_view),
            kRawDeflateWindowBits),
      m_source(m_raw, ArchiveLength(m_inflater, m_name, archiveSize)),
      m_reader(CheckedPayload(m_source, m_inflater, m_name, progress), m_name) {}

bool WantsUnpacking(const TSfxRecord& record) {
  if (!FlagOn(record.Unpack)) return false;
  return !RecordText(record.RunFile).empty() || FlagOn(record.UnpackWithoutRunFile);
}

}  // namespace sfx
