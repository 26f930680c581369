// The setup record as bytes: written field by field at the offsets of TSfxRecord, and read
// back the same way from an executable's SFXRECORD for info and verify.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "format/sfx_record.h"

namespace sfx::pack {

struct RecordFields {
  std::int32_t version = kRecordVersion;
  std::int32_t archiveSize = 0;
  std::u16string archiveName;
  bool unpackWithoutRunFile = false;
  std::u16string runFile;
  bool unpack = true;
};

// Texts longer than 520 units fail: the launcher needs the NUL after them.
std::array<std::uint8_t, kRecordSize> EncodeRecord(const RecordFields& fields);

struct DecodedRecord {
  std::int32_t version;
  std::int32_t archiveSize;
  std::u16string archiveName;  // by the text rule: up to 521 units
  std::uint8_t unpackWithoutRunFile;
  std::u16string runFile;
  std::uint8_t unpack;
};
// bytes must hold exactly kRecordSize bytes.
DecodedRecord DecodeRecord(std::span<const std::uint8_t> bytes);

}  // namespace sfx::pack
