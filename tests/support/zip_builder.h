// ZipBuilder: makes ZIP archives in memory for tests, honest by default and able to lie.
//
// Every entry is written as a local header, its data and, at the end, a central-directory
// record; an end record closes the archive. By default both headers agree and hold the true
// sizes and CRC-32 of the data. Each field can be overridden per header, so a test can make
// an archive whose local and central headers disagree, whose sizes or CRC lie, whose
// signatures are wrong, whose names are arbitrary bytes, and so on. Bytes() gives the result;
// cut it with Truncated() to make a short archive.
//
//   ZipBuilder zip;
//   zip.File("bin/setup.exe", "MZ...");                 // deflated, honest
//   zip.File("readme.txt", "hi", zip::kMethodStored);
//   zip.Folder("docs/");
//   zip.File("x", "abc").Last().crc32 = 0x1234;         // a lying CRC in both headers
//   zip.end.entries = 7;                                 // a lying entry count
//   std::vector<std::uint8_t> bytes = zip.Bytes();
//
// Names are raw bytes: pass UTF-8 with flags |= zip::kFlagUtf8, or code-page-437 bytes such
// as "\x81ber.txt". UnicodePathExtra() makes the 0x7075 extra field for localExtra.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "format/zip_format.h"

namespace sfx::test {

// 2020-06-15 12:30:44 as MS-DOS date and time.
inline constexpr std::uint16_t kDefaultDosDate = ((2020 - 1980) << 9) | (6 << 5) | 15;
inline constexpr std::uint16_t kDefaultDosTime = (12 << 11) | (30 << 5) | (44 / 2);

struct ZipEntrySpec {
  explicit ZipEntrySpec(std::string name_ = {}, std::string data_ = {},
                        std::uint16_t method_ = zip::kMethodDeflated)
      : name(std::move(name_)), data(std::move(data_)), method(method_) {}

  std::string name;  // raw name bytes, in both headers unless localName is set
  std::string data;  // the entry's content, uncompressed
  // 0 stores data, 8 deflates it (raw deflate); any other method stores data as it is.
  std::uint16_t method;
  std::optional<std::string> rawData;  // written as the entry's data instead of data's coding
  std::uint16_t flags = 0;
  std::uint16_t versionMadeBy = (zip::kHostMsDos << 8) | zip::kVersionNeededDefault;
  std::uint32_t externalAttributes = zip::kDosArchive;
  std::uint16_t dosTime = kDefaultDosTime;
  std::uint16_t dosDate = kDefaultDosDate;
  std::string localExtra;
  std::string centralExtra;
  std::string comment;  // the entry's comment in the central directory

  // Lies told in both headers.
  std::optional<std::uint32_t> crc32;
  std::optional<std::uint32_t> compressedSize;
  std::optional<std::uint32_t> uncompressedSize;
  // Lies told in the local header alone (after the ones above).
  std::optional<std::string> localName;
  std::optional<std::uint16_t> localMethod;
  std::optional<std::uint16_t> localFlags;
  std::optional<std::uint16_t> localDosTime;
  std::optional<std::uint16_t> localDosDate;
  std::optional<std::uint32_t> localCrc32;
  std::optional<std::uint32_t> localCompressedSize;
  std::optional<std::uint32_t> localUncompressedSize;
  std::optional<std::uint32_t> localSignature;
  // Lies told in the central record alone.
  std::optional<std::uint16_t> centralMethod;
  std::optional<std::uint32_t> centralSignature;
  std::optional<std::uint32_t> localHeaderOffset;
  std::optional<std::uint16_t> diskNumberStart;
  std::optional<std::uint16_t> centralNameLength;  // the field, not the bytes written
};

// Overrides of the end record; unset fields hold the true values.
struct ZipEndSpec {
  std::optional<std::uint32_t> signature;
  std::optional<std::uint16_t> diskNumber;
  std::optional<std::uint16_t> centralDisk;
  std::optional<std::uint16_t> entriesOnDisk;
  std::optional<std::uint16_t> entries;  // sets entriesOnDisk too unless that is set
  std::optional<std::uint32_t> centralSize;
  std::optional<std::uint32_t> centralOffset;
  std::string comment;
  std::optional<std::uint16_t> commentLength;
  bool zip64Locator = false;  // a ZIP64 end-record locator just before the end record
  bool omit = false;          // no end record at all
};

class ZipBuilder {
 public:
  ZipBuilder& Add(ZipEntrySpec entry);
  // An honest file entry; deflated unless another method is given.
  ZipBuilder& File(std::string name, std::string data, std::uint16_t method = zip::kMethodDeflated);
  // An honest directory entry (the name should end in '/'), MS-DOS directory attribute.
  ZipBuilder& Folder(std::string name);

  // The entry added last, to tell its lies: zip.File("a", "b").Last().localSignature = 0.
  ZipEntrySpec& Last() { return entries.back(); }

  std::vector<std::uint8_t> Bytes() const;

  ZipEndSpec end;
  std::vector<ZipEntrySpec> entries;
  std::string prefix;  // bytes before the first entry (as a stub would sit there)
};

std::uint32_t Crc32(std::string_view bytes);
std::string RawDeflate(std::string_view bytes);
// One extra-field block: id, size, data.
std::string ExtraBlock(std::uint16_t id, std::string_view data);
// The Info-ZIP Unicode Path field over a name whose stored bytes are storedName.
std::string UnicodePathExtra(std::string_view utf8Path, std::string_view storedName);
// The same with a CRC of the caller's choice (a stale field carries a wrong one).
std::string UnicodePathExtraWithCrc(std::string_view utf8Path, std::uint32_t crc);
std::vector<std::uint8_t> Truncated(std::vector<std::uint8_t> bytes, std::size_t size);

}  // namespace sfx::test
