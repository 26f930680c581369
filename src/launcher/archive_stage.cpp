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

// The length of the whole inflated stream, which must reach its end marker.
std::uint64_t WholeStreamLength(InflateStream& inflater, const Text& file) {
  const std::uint64_t length = inflater.SkipToEnd();
  if (!inflater.Ended()) ThrowDataEnded(file, u" is cut short after ", length);
  inflater.Reset();
  return length;
}

// The file and the inflater, released in that order before the view.
void WriteInflated(Host& host, const ResourceView& view, const Text& archiveFile,
                   std::int32_t archiveSize, Progress& progress) {
  FileStream file(host, archiveFile, FileMode::kCreateNew);
  progress.Written(archiveFile);  // this run's own file from here on
  InflateStream inflater(view.Data(), view.Size());
  const std::uint64_t count = archiveSize > 0 ? static_cast<std::uint64_t>(archiveSize)
                                              : WholeStreamLength(inflater, archiveFile);
  progress.StartWriting(count);
  ArchiveData data(inflater, archiveFile, count, progress);
  CopyStream(data, file, count);
  progress.Check();
}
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

bool WantsUnpacking(const TSfxRecord& record) {
  if (!FlagOn(record.Unpack)) return false;
  return !RecordText(record.RunFile).empty() || FlagOn(record.UnpackWithoutRunFile);
}

}  // namespace sfx
