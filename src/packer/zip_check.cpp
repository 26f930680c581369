// Archive and name checks shared by build (an input .zip or folder) and verify.
#include "packer/zip_check.h"

#include <map>

#include "format/sfx_record.h"
#include "format/utf.h"
#include "format/zip_format.h"
#include "format/zip_names.h"
#include "packer/error.h"
#include "packer/zip_writer.h"
#include "rtl/zip_reader.h"

namespace sfx::pack {

bool FileByteSource::ReadAt(std::uint64_t offset, void* buffer, std::size_t n) {
  if (offset > m_file.Size() || n > m_file.Size() - offset) return false;
  m_file.ReadAt(offset, std::span(static_cast<std::uint8_t*>(buffer), n));
  return true;
}

namespace {

std::string AsciiFolded(std::string name) {
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

void CheckName(const std::string& name, const std::string& what) {
  const EntryPathCheck check = CheckEntryPath(ToBackslashes(Utf8ToUtf16(name)));
  if (!check.problem.empty())
    Fail(what + " \"" + name + "\" is refused by the launcher: " + Utf16ToUtf8(check.problem));
}

}  // namespace

void CheckEntryNames(const std::vector<std::string>& names) {
  if (names.size() > zip::kMaxEntries)
    Fail("the archive would hold " + std::to_string(names.size()) + " entries; at most " +
         std::to_string(zip::kMaxEntries) + " fit in a classic ZIP archive");
  std::map<std::string, const std::string*> seen;
  for (const std::string& name : names) {
    CheckName(name, "entry name");
    const auto [it, fresh] = seen.emplace(AsciiFolded(name), &name);
    if (!fresh && *it->second == name) Fail("entry \"" + name + "\" appears twice");
    if (!fresh)
      Fail("entries \"" + *it->second + "\" and \"" + name +
           "\" differ only in letter case; Windows cannot hold both in one folder");
  }
}

void CheckRunFileName(const std::string& runFile) {
  if (runFile.find('\\') != std::string::npos)
    Fail("run file \"" + runFile + "\" holds '\\'; name it as the archive does, with '/'");
  const std::size_t units = Utf8ToUtf16(runFile).size();
  if (units > kRecordTextMaxWritten)
    Fail("run file name has " + std::to_string(units) +
         " UTF-16 units; the setup record holds at most " + std::to_string(kRecordTextMaxWritten));
}

std::string ResolveRunFile(const std::vector<std::string>& names, const std::string& runFile) {
  const std::string* match = nullptr;
  for (const std::string& name : names)
    if (name == runFile) match = &name;
  if (!match)
    for (const std::string& name : names)
      if (!match && AsciiFolded(name) == AsciiFolded(runFile)) match = &name;
  if (!match) Fail("run file \"" + runFile + "\" is not in the archive");
  if (!match->empty() && match->back() == '/')
    Fail("run file \"" + runFile + "\" names a folder, not a file");
  return *match;
}

ArchiveListing CheckArchive(ByteSource& source, const std::string& archiveName,
                            Progress* progress) {
  ArchiveListing listing;
  listing.size = source.Size();
  if (listing.size > kMaxArchiveSize)
    Fail("archive " + archiveName + " has " + std::to_string(listing.size) +
         " bytes; the setup record can describe at most " + std::to_string(kMaxArchiveSize));
  BufferedByteSource buffered(source);
  ZipReader reader(buffered, Utf8ToUtf16(archiveName));
  std::vector<std::string> names;
  for (std::size_t i = 0; i < reader.Count(); ++i) {
    const ZipEntryInfo& e = reader.Entry(i);
    ListedEntry entry;
    entry.name = Utf16ToUtf8(e.name);
    entry.isFolder = !entry.name.empty() && entry.name.back() == '/';
    entry.size = e.uncompressedSize;
    entry.compressedSize = e.compressedSize;
    entry.method = e.method;
    entry.crc = e.crc32;
    entry.time = DosTime{e.dosTime, e.dosDate};
    entry.hostSystem = static_cast<std::uint8_t>(e.versionMadeBy >> 8);
    entry.dosAttributes = static_cast<std::uint8_t>(e.externalAttributes);
    reader.CheckSupported(i);
    const ZipLocalHeader local = reader.ReadLocalHeader(i);
    if (const auto unicode = ZipReader::UnicodePath(local))
      CheckName(Utf16ToUtf8(*unicode), "entry path");
    reader.ReadData(i, local, [&](const std::uint8_t*, std::size_t n) {
      if (progress) progress->Advance(n);
    });
    names.push_back(entry.name);
    listing.entries.push_back(std::move(entry));
  }
  CheckEntryNames(names);
  return listing;
}

}  // namespace sfx::pack
