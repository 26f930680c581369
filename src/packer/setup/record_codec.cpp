// Offsets come from TSfxRecord itself (offsetof), so the codec cannot drift from the layout.
#include "packer/setup/record_codec.h"

#include <cstddef>

#include "packer/base/byte_io.h"
#include "packer/base/error.h"

namespace sfx::pack {

namespace {

void PutText(std::span<std::uint8_t> bytes, std::size_t at, const std::u16string& text,
             const char* field) {
  if (text.size() > kRecordTextMaxWritten)
    Fail(std::string(field) + " has " + std::to_string(text.size()) +
         " UTF-16 units; the setup record holds at most " + std::to_string(kRecordTextMaxWritten));
  for (std::size_t i = 0; i < text.size(); ++i) PutU16(bytes, at + 2 * i, text[i]);
}

std::u16string GetText(const ByteReader& r, std::size_t at) {
  std::u16string text;
  for (std::size_t i = 0; i < kRecordTextUnits; ++i) {
    const char16_t unit = r.U16(at + 2 * i);
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

}  // namespace

std::array<std::uint8_t, kRecordSize> EncodeRecord(const RecordFields& fields) {
  std::array<std::uint8_t, kRecordSize> bytes{};
  PutU32(bytes, offsetof(TSfxRecord, Version), static_cast<std::uint32_t>(fields.version));
  PutU32(bytes, offsetof(TSfxRecord, ArchiveSize), static_cast<std::uint32_t>(fields.archiveSize));
  PutText(bytes, offsetof(TSfxRecord, ArchiveName), fields.archiveName, "the archive name");
  bytes[offsetof(TSfxRecord, UnpackWithoutRunFile)] = fields.unpackWithoutRunFile ? 1 : 0;
  PutText(bytes, offsetof(TSfxRecord, RunFile), fields.runFile, "the run file name");
  bytes[offsetof(TSfxRecord, Unpack)] = fields.unpack ? 1 : 0;
  return bytes;
}

DecodedRecord DecodeRecord(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != kRecordSize)
    Fail("SFXRECORD has " + std::to_string(bytes.size()) + " bytes, not " +
         std::to_string(kRecordSize));
  const ByteReader r(bytes, "SFXRECORD");
  DecodedRecord d;
  d.version = static_cast<std::int32_t>(r.U32(offsetof(TSfxRecord, Version)));
  d.archiveSize = static_cast<std::int32_t>(r.U32(offsetof(TSfxRecord, ArchiveSize)));
  d.archiveName = GetText(r, offsetof(TSfxRecord, ArchiveName));
  d.unpackWithoutRunFile = r.U8(offsetof(TSfxRecord, UnpackWithoutRunFile));
  d.runFile = GetText(r, offsetof(TSfxRecord, RunFile));
  d.unpack = r.U8(offsetof(TSfxRecord, Unpack));
  return d;
}

}  // namespace sfx::pack
