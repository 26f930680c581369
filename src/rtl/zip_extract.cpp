// Writing ZIP entries onto the host, with as few host calls per entry as the job takes:
// create, write(s), set time, close, and set attributes where they differ from a new file's.
#include "rtl/zip_extract.h"

#include <algorithm>

#include "format/dos_time.h"
#include "format/failure.h"
#include "format/zip_format.h"
#include "format/zip_names.h"
#include "rtl/error_text.h"
#include "rtl/files.h"
#include "rtl/paths.h"
#include "rtl/stream_copy.h"

namespace sfx {
namespace {

// Names come from the archive: control characters are shown as U+FFFD (see DisplayName).

}  // namespace

void ZipExtractor::ExtractEntry(const Text& name, const Text& folder) {
  const auto index = m_reader.Find(name);
  if (!index) {
    throw Failure(u"Archive " + QuotedName(m_reader.ArchiveName()) + u" holds no entry " +
                  QuotedName(name));
  }
  ExtractIndex(*index, folder);
}

void ZipExtractor::ExtractIndex(std::size_t i, const Text& extractFolder) {
  const Text folder = IncludeTrailingDelimiter(extractFolder);
  const Text name = m_reader.Name(i);
  m_reader.CheckSupported(i);
  const ZipLocalHeader local = m_reader.ReadLocalHeader(i);
  const EntryPathCheck check = EntryLandingPath(name, ZipReader::UnicodePath(local));
  if (!check.problem.empty()) {
    throw Failure(u"Unsafe entry " + QuotedName(name) + u" in archive " +
                  QuotedName(m_reader.ArchiveName()) + u": " + check.problem);
  }
  const bool isFolder = check.path.empty() || check.path.back() == kPathDelimiter;
  EnsureFolder(folder, FolderPart(check.path), name);
  if (isFolder) return;
  const Text target = folder + check.path;
  WriteFile(i, local, target);
  SetAttributes(i, target);
}

void ZipExtractor::EnsureFolder(const Text& root, const Text& relativeFolder,
                                const Text& entryName) {
  if (!KnownFolder(FoldAsciiCase(root))) {
    if (!ForceDirectories(m_host, root)) {
      throw Failure(u"Cannot create folder " + QuotedName(ExcludeTrailingDelimiter(root)) + u". " +
                    SysErrorMessage(m_host, m_host.GetLastError()));
    }
    AddFolder(FoldAsciiCase(root));
  }
  // Top down from the root, so every folder costs one call, and none once it is known.
  for (std::size_t end = relativeFolder.find(kPathDelimiter); end != Text::npos;
       end = relativeFolder.find(kPathDelimiter, end + 1)) {
    const Text path = root + relativeFolder.substr(0, end);
    Text key = FoldAsciiCase(path);
    if (KnownFolder(key)) continue;
    CreateOneFolder(path, entryName);
    AddFolder(std::move(key));
  }
}

bool ZipExtractor::KnownFolder(const Text& key) const {
  return std::binary_search(m_folders.begin(), m_folders.end(), key);
}

void ZipExtractor::AddFolder(Text key) {
  const auto at = std::lower_bound(m_folders.begin(), m_folders.end(), key);
  if (at == m_folders.end() || *at != key) m_folders.insert(at, std::move(key));
}

void ZipExtractor::CreateOneFolder(const Text& path, const Text& entryName) {
  if (m_host.CreateDirectory(path)) return;
  const std::uint32_t error = m_host.GetLastError();
  if (error == win::kErrorAlreadyExists && DirectoryExists(m_host, path)) return;
  throw Failure(u"Cannot create folder " + QuotedName(path) + u" for entry " +
                    QuotedName(entryName) + u". " + SysErrorMessage(m_host, error),
                error);
}

void ZipExtractor::WriteFile(std::size_t i, const ZipLocalHeader& local, const Text& target) {
  FileStream file(m_host, target, FileMode::kCreate);
  // A write the host refuses fails in the stream, naming the file and the host's reason.
  m_reader.ReadData(i, local, [&](const std::uint8_t* bytes, std::size_t n) {
    WriteBuffer(file, bytes, static_cast<std::uint32_t>(n));  // n <= ZipReader::kPieceSize
    if (m_observer) m_observer->PieceWritten(n);
  });
  // Set through the handle already held, which saves opening the file again; nothing is
  // written after it, so the times stay.
  SetTimes(file.NativeHandle(), local);
  file.Close();
}

void ZipExtractor::SetTimes(Handle file, const ZipLocalHeader& local) {
  const auto localTicks = FileTimeTicksFromDos(DosTime{local.dosTime, local.dosDate});
  if (!localTicks) return;
  FileTime utc;
  if (!m_host.LocalFileTimeToFileTime(FileTime{*localTicks}, utc)) return;
  m_host.SetFileTime(file, &utc, nullptr, &utc);
}

void ZipExtractor::SetAttributes(std::size_t i, const Text& target) {
  const ZipEntryFields e = m_reader.Fields(i);
  if ((e.versionMadeBy >> 8) != zip::kHostMsDos) return;
  // The volume-label bit means nothing for a file; the directory bit neither, since this
  // entry is a file (Windows ignores that bit in SetFileAttributesW anyway).
  const std::uint8_t attributes = static_cast<std::uint8_t>(e.externalAttributes) &
                                  ~(zip::kDosVolumeLabel | zip::kDosDirectory);
  // A file just created carries the archive bit alone already: no call needed for that.
  if (attributes == zip::kDosArchive) return;
  m_host.SetFileAttributes(target, attributes == 0 ? win::kFileAttributeNormal : attributes);
}

ZipArchive::ZipArchive(Host& host, const Text& path, PieceObserver* observer)
    : m_file(host, path, FileMode::kOpenRead),
      m_buffered(m_file),
      m_reader(m_buffered, path),
      m_extractor(m_reader, host, observer) {}

}  // namespace sfx
