// The setup record and the resource names: the contract between the packer, which writes
// them into a copy of the stub, and the launcher, which reads them back. Defined once here.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

namespace sfx {

static_assert(std::endian::native == std::endian::little,
              "the record is copied byte for byte; its integers are little-endian");

// Resource type RT_RCDATA and the two resource names.
inline constexpr std::uint16_t kRtRcData = 10;
inline constexpr char16_t kResZipData[] = u"SFXZIPDATA";
inline constexpr char16_t kResRecord[] = u"SFXRECORD";
// The stub's own mark (RCDATA): a 32-bit little-endian number, the version of the record and
// payload format this launcher reads. The packer takes only a stub that carries it.
inline constexpr char16_t kResStubMarker[] = u"SFXSTUB";
inline constexpr std::uint32_t kStubFormatVersion = 1;

inline constexpr std::int32_t kRecordVersion = 256;
inline constexpr std::size_t kRecordTextUnits = 521;
// The packer writes at most this many units of text, then a NUL unit.
inline constexpr std::size_t kRecordTextMaxWritten = kRecordTextUnits - 1;

// The content of SFXRECORD. The natural layout of these members is the wire layout
// (checked below), so the record is filled by one copy of its 2096 bytes.
struct TSfxRecord {
  std::int32_t Version;
  std::int32_t ArchiveSize;  // 0 or less: the whole inflated stream
  char16_t ArchiveName[kRecordTextUnits];
  std::uint8_t UnpackWithoutRunFile;
  std::uint8_t Reserved1;
  char16_t RunFile[kRecordTextUnits];
  std::uint8_t Unpack;
  std::uint8_t Reserved2;
};

inline constexpr std::size_t kRecordSize = 2096;
static_assert(sizeof(TSfxRecord) == kRecordSize);
static_assert(offsetof(TSfxRecord, Version) == 0);
static_assert(offsetof(TSfxRecord, ArchiveSize) == 4);
static_assert(offsetof(TSfxRecord, ArchiveName) == 8);
static_assert(offsetof(TSfxRecord, UnpackWithoutRunFile) == 1050);
static_assert(offsetof(TSfxRecord, Reserved1) == 1051);
static_assert(offsetof(TSfxRecord, RunFile) == 1052);
static_assert(offsetof(TSfxRecord, Unpack) == 2094);
static_assert(offsetof(TSfxRecord, Reserved2) == 2095);

// Flag rule: 0 is off, anything else is on.
constexpr bool FlagOn(std::uint8_t flag) { return flag != 0; }

// Text rule: the units before the first NUL, never beyond the field's 521 units.
inline std::u16string RecordText(const char16_t (&field)[kRecordTextUnits]) {
  std::size_t n = 0;
  while (n < kRecordTextUnits && field[n] != 0) ++n;
  return std::u16string(field, n);
}

}  // namespace sfx
