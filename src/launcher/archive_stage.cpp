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
[[noreturn]] void ThrowCutShort(const Text& file, std::uint64_t inflated) {
  throw Failure(u"The archive data for file " + Quoted(file) + u" is cut short after " +
                Decimal(inflated) + u" bytes");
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
      if (!m_inflater.Ended()) ThrowCutShort(m_file, m_read);
      throw Failure(u"The archive data for file " + Quoted(m_file) + u" ends after " +
                    Decimal(m_read) + u" of " + Decimal(m_count) + u" bytes");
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

// The length of the whole inflated stream, which must reach its end marker.
std::uint64_t WholeStreamLength(InflateStream& inflater, const Text& file) {
  const std::uint64_t length = inflater.SkipToEnd();
  if (!inflater.Ended()) ThrowCutShort(file, length);
  inflater.Reset();
  return length;
}

// The file and the inflater, released in that order before the view.
void WriteInflated(Host& host, const ResourceView& view, const Text& archiveFile,
                   std::int32_t archiveSize, Progress& progress) {
  FileStream file(host, archiveFile, FileMode::kCreate);
  InflateStream inflater(view.Data(), view.Size());
  const std::uint64_t count = archiveSize > 0 ? static_cast<std::uint64_t>(archiveSize)
                                              : WholeStreamLength(inflater, archiveFile);
  progress.StartWriting(count);
  ArchiveData data(inflater, archiveFile, count, progress);
  CopyStream(data, file, count);
  progress.Check();
}
}  // namespace

Text WriteArchiveFile(Host& host, Random& random, std::int32_t archiveSize, Progress& progress) {
  const ResourceView view(host, kResZipData);
  const Text archiveFile = ArchiveFile(host, random);
  progress.Written(archiveFile);
  WriteInflated(host, view, archiveFile, archiveSize, progress);
  return archiveFile;
}

bool WantsUnpacking(const TSfxRecord& record) {
  if (!FlagOn(record.Unpack)) return false;
  return !RecordText(record.RunFile).empty() || FlagOn(record.UnpackWithoutRunFile);
}

}  // namespace sfx
