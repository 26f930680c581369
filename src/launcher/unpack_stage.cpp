// The unpacking stage.
#include "launcher/unpack_stage.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "format/failure.h"
#include "format/zip_names.h"
#include "launcher/archive_stage.h"
#include "launcher/work_folder.h"
#include "rtl/error_text.h"
#include "rtl/files.h"
#include "rtl/paths.h"
#include "rtl/zip_extract.h"

namespace sfx {

namespace {
constexpr std::int32_t kLastFolderNumber = std::numeric_limits<std::int32_t>::max() - 1;

// The bytes the entries unpack to, by the central directory.
std::uint64_t UnpackedSize(const ZipReader& reader) {
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < reader.Count(); ++i) total += reader.Fields(i).uncompressedSize;
  return total;
}
}  // namespace

Text MakeExtractFolder(Host& host, Random& random, const Text& baseName, bool* made) {
  const Text stem = GetWorkFolder(host, random) + baseName + u".";
  Text candidate;
  for (std::int32_t n = 0;; ++n) {
    candidate = stem + Decimal(static_cast<std::uint32_t>(n));
    if (!DirectoryExists(host, candidate)) {
      ForceDirectories(host, candidate);
      if (made) *made = true;  // no folder was there: whatever is there now is this run's
      return candidate;
    }
    // Every number taken: the last candidate is used as it stands.
    if (n == kLastFolderNumber) return candidate;
  }
}

Text CheckExtractFolder(Host& host, const Text& extractFolder) {
  if (!DirectoryExists(host, extractFolder) && !ForceDirectories(host, extractFolder)) {
    const std::uint32_t error = host.GetLastError();
    throw Failure(u"Cant' create " + ExcludeTrailingDelimiter(extractFolder) + u" " +
                      SysErrorMessage(host, error),
                  error);
  }
  return IncludeTrailingDelimiter(extractFolder);
}

bool ExtractArchive(Host& host, const LowerCase& lowerCase, ZipReader& reader,
                    const Text& extractFolder, const Text& runFileName, Progress& progress) {
  // The run file is started elevated at extractFolder + its name, so a name that would lead
  // out of the folder never counts as found, even where an entry bears it (an entry's
  // Unicode Path field decides where it is written, not its name).
  const bool runFileInside = CheckEntryPath(ToBackslashes(runFileName)).problem.empty();
  bool runFileFound = false;
  ZipExtractor extractor(reader, host, &progress);
  const std::size_t count = reader.Count();
  progress.StartUnpacking(UnpackedSize(reader), count);
  std::optional<Text> runFileLower;  // mapped once, at the first comparison
  for (std::size_t i = 0; i < count; ++i) {
    progress.FilesDone(i);
    const Text name = reader.Name(i);
    extractor.ExtractEntry(name, extractFolder);
    if (!runFileFound && runFileInside) {
      const Text nameLower = lowerCase.Lower(name);
      if (!runFileLower) runFileLower = lowerCase.Lower(runFileName);
      runFileFound = nameLower == *runFileLower;
    }
  }
  progress.FilesDone(count);
  return runFileFound;
}

UnpackedArchive UnpackArchive(Host& host, Random& random, const LowerCase& lowerCase,
                              const Text& archiveFile, const Text& runFileName, Progress& progress,
                              ZipReader* reader) {
  UnpackedArchive unpacked;
  bool made = false;
  unpacked.ExtractFolder =
      CheckExtractFolder(host, MakeExtractFolder(host, random, ExeBaseName(host), &made));
  // A folder that was there before (every number taken) is not this run's to remove.
  if (made) progress.Unpacking(unpacked.ExtractFolder);
  if (reader != nullptr) {
    unpacked.RunFileFound =
        ExtractArchive(host, lowerCase, *reader, unpacked.ExtractFolder, runFileName, progress);
    return unpacked;
  }
  {
    ZipArchive archive(host, archiveFile);  // closed on every path out, before the deletion
    unpacked.RunFileFound = ExtractArchive(host, lowerCase, archive.Reader(),
                                           unpacked.ExtractFolder, runFileName, progress);
  }
  DeleteFile(host, archiveFile);
  return unpacked;
}

UnpackedArchive UnpackPayload(Host& host, Random& random, const LowerCase& lowerCase,
                              std::int32_t archiveSize, const Text& runFileName,
                              Progress& progress) {
  PayloadArchive payload(host, random, archiveSize, progress);
  return UnpackArchive(host, random, lowerCase, {}, runFileName, progress, &payload.Reader());
}

Outcome TestRunOutcome(Host& host, const Text& extractFolder, const Text& runFileName,
                       bool haveRunFile) {
  // A run file the archive does not hold fails the test too; only the code says so.
  if (!haveRunFile) {
    const bool named = !runFileName.empty();
    return {named ? OutcomeKind::kTestRunFileAbsent : OutcomeKind::kTestPassed, {}, extractFolder};
  }
  // The run file must be there as a file, at the name the record gives.
  const Text path = extractFolder + runFileName;
  if (FileExists(host, path)) return {OutcomeKind::kTestPassed, {}, extractFolder};
  return {OutcomeKind::kTestRunFileMissing,
          u"Can't find " + path + u", you can execute it yourself.", extractFolder};
}

}  // namespace sfx
