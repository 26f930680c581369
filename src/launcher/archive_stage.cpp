// Writing the archive file and the decision whether to unpack it.
#include "launcher/archive_stage.h"

#include "launcher/work_folder.h"
#include "rtl/file_stream.h"
#include "rtl/inflate_stream.h"
#include "rtl/resource_view.h"
#include "rtl/stream_copy.h"

namespace sfx {

namespace {
// The archive file as the target of the piecewise copy.
class FileWriter final : public WriteStream {
 public:
  explicit FileWriter(FileStream& file) : m_file(file) {}
  std::uint32_t Write(const void* buffer, std::uint32_t size) override {
    return static_cast<std::uint32_t>(m_file.Write(buffer, size));
  }

 private:
  FileStream& m_file;
};
}  // namespace

Text WriteArchiveFile(Host& host, Random& random, std::int32_t archiveSize) {
  // Declared in the order taken, so they are released inflater, file, view.
  const ResourceView view(host, kResZipData);
  const Text archiveFile = ArchiveFile(host, random);
  FileStream file(host, archiveFile, FileMode::Create);
  InflateStream inflater(view.Data(), view.Size());
  std::uint64_t count = 0;
  if (archiveSize > 0) {
    count = static_cast<std::uint64_t>(archiveSize);
  } else {
    count = inflater.SkipToEnd();
    inflater.Reset();
  }
  FileWriter writer(file);
  CopyStream(inflater, writer, count);
  return archiveFile;
}

bool WantsUnpacking(const TSfxRecord& record) {
  if (!FlagOn(record.Unpack)) return false;
  return !RecordText(record.RunFile).empty() || FlagOn(record.UnpackWithoutRunFile);
}

}  // namespace sfx
