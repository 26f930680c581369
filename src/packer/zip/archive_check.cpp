// An archive read whole by the launcher's own ZIP reader, as build and verify check it.
#include "packer/zip/archive_check.h"

#include <algorithm>

#include "format/sfx_record.h"
#include "format/utf.h"
#include "format/zip_format.h"
#include "packer/base/error.h"
#include "packer/base/terminal_text.h"
#include "packer/zip/zip_writer.h"
#include "zip/zip_reader.h"

namespace sfx::pack {

namespace {

// Compression methods by their number in the ZIP format, for a refusal that says which.
std::string MethodName(std::uint16_t method) {
  switch (method) {
    case 1: return "shrunk";
    case 6: return "imploded";
    case 9: return "deflate64";
    case 12: return "bzip2";
    case 14: return "LZMA";
    case 93: return "Zstandard";
    case 95: return "xz";
    case 96: return "JPEG";
    case 97: return "WavPack";
    case 98: return "PPMd";
    case 99: return "AES encrypted";
    default: return "unknown";
  }
}

bool IsAsciiBytes(const std::string& bytes) {
  for (const char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// A name Windows will spell otherwise than its maker meant: bytes past ASCII, read as code
// page 437 because nothing says they are UTF-8.
void WarnCodePage437(const ZipEntryInfo& e, bool unicodePath, const Warn& warn) {
  if (!warn || unicodePath || (e.flags & zip::kFlagUtf8) != 0 || IsAsciiBytes(e.nameBytes)) return;
  const std::u16string asUtf8 = Utf8ToUtf16(e.nameBytes);
  const bool validUtf8 = Utf16ToUtf8(asUtf8) == e.nameBytes;
  const std::string stored = validUtf8 ? ShowName(asUtf8) : ShowName(e.name);
  warn("entry " + Quote(stored) +
       " is not ASCII and carries neither the UTF-8 flag nor a Unicode Path field: Windows "
       "will name it " +
       Quote(ShowName(e.name)) + " (code page 437); pack the folder instead to keep its name");
}

ListedEntry ListEntry(const ZipEntryInfo& e, const EntryPlace& place) {
  ListedEntry entry;
  entry.name = ShowName(e.name);
  entry.path = ShowPlace(place);
  entry.isFolder = place.isFolder;
  entry.size = e.uncompressedSize;
  entry.compressedSize = e.compressedSize;
  entry.method = e.method;
  entry.crc = e.crc32;
  entry.time = DosTime{e.dosTime, e.dosDate};
  entry.hostSystem = static_cast<std::uint8_t>(e.versionMadeBy >> 8);
  entry.dosAttributes = static_cast<std::uint8_t>(e.externalAttributes);
  return entry;
}

}  // namespace

ArchiveListing CheckArchive(ByteSource& source, const std::string& archiveName,
                            const CheckOptions& options) {
  ArchiveListing listing;
  listing.size = source.Size();
  if (listing.size > kMaxArchiveSize)
    Fail("archive " + archiveName + " has " + std::to_string(listing.size) +
         " bytes; the setup record can describe at most " + std::to_string(kMaxArchiveSize));
  BufferedByteSource buffered(source);
  ZipReader reader(buffered, Utf8ToUtf16(archiveName));
  // Entries are read in the order their bytes lie, so that a source read as a stream (a
  // packed executable's payload) goes forward only; the listing keeps the directory's order.
  std::vector<std::size_t> order(reader.Count());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return reader.Fields(a).localHeaderOffset < reader.Fields(b).localHeaderOffset;
  });
  listing.entries.resize(order.size());
  listing.places.resize(order.size());
  for (const std::size_t i : order) {
    const ZipEntryInfo& e = reader.Entry(i);
    if (e.method != zip::kMethodStored && e.method != zip::kMethodDeflated)
      Fail("archive " + archiveName + ", entry " + Quote(ShowName(e.name)) +
           ": compression method " + std::to_string(e.method) + " (" + MethodName(e.method) +
           ") is not supported; the launcher reads stored and deflated entries");
    if ((e.flags & zip::kFlagUtf8) != 0 && !IsValidUtf8(e.nameBytes))
      Fail("archive " + archiveName + ", entry " + Quote(ShowName(e.name)) +
           ": its name is flagged UTF-8 but is not valid UTF-8, and the launcher would write "
           "U+FFFD in place of the bytes that are not");
    reader.CheckSupported(i);
    const ZipLocalHeader local = reader.ReadLocalHeader(i);
    const std::optional<std::u16string> unicodePath = ZipReader::UnicodePath(local);
    EntryPlace place = PlaceEntry(e.name, unicodePath);
    WarnCodePage437(e, unicodePath.has_value(), options.warn);
    reader.ReadData(i, local, [&](const std::uint8_t*, std::size_t n) {
      if (options.progress) options.progress->Advance(n);
    });
    listing.entries[i] = ListEntry(e, place);
    listing.places[i] = std::move(place);
  }
  CheckPlaces(listing.places);
  WarnLongPaths(listing.places, options.exeBaseName, options.warn);
  return listing;
}

}  // namespace sfx::pack
