// The classic ZIP layout (PKWARE APPNOTE) as both the packer and the launcher's reader use it:
// signatures, fixed header sizes, field offsets, flag bits and limits, each named once.
#pragma once

#include <cstdint>

namespace sfx::zip {

inline constexpr std::uint32_t kLocalHeaderSignature = 0x04034B50;
inline constexpr std::uint32_t kCentralHeaderSignature = 0x02014B50;
inline constexpr std::uint32_t kEndRecordSignature = 0x06054B50;
inline constexpr std::uint32_t kZip64EndRecordSignature = 0x06064B50;
inline constexpr std::uint32_t kZip64LocatorSignature = 0x07064B50;
inline constexpr std::uint32_t kDataDescriptorSignature = 0x08074B50;

inline constexpr std::uint16_t kMethodStored = 0;
inline constexpr std::uint16_t kMethodDeflated = 8;

// General-purpose flag bits.
inline constexpr std::uint16_t kFlagEncrypted = 1 << 0;
inline constexpr std::uint16_t kFlagDataDescriptor = 1 << 3;
inline constexpr std::uint16_t kFlagStrongEncryption = 1 << 6;
inline constexpr std::uint16_t kFlagUtf8 = 1 << 11;

// Upper byte of version-made-by.
inline constexpr std::uint8_t kHostMsDos = 0;
inline constexpr std::uint8_t kHostUnix = 3;
inline constexpr std::uint16_t kVersionNeededDefault = 20;  // 2.0: deflate, folders

// MS-DOS attribute bits in the low byte of the external attributes.
inline constexpr std::uint8_t kDosReadOnly = 0x01;
inline constexpr std::uint8_t kDosHidden = 0x02;
inline constexpr std::uint8_t kDosSystem = 0x04;
inline constexpr std::uint8_t kDosVolumeLabel = 0x08;
inline constexpr std::uint8_t kDosDirectory = 0x10;
inline constexpr std::uint8_t kDosArchive = 0x20;

// Extra field header IDs.
inline constexpr std::uint16_t kExtraZip64 = 0x0001;
inline constexpr std::uint16_t kExtraUnicodePath = 0x7075;
inline constexpr std::uint8_t kUnicodePathVersion = 1;

// Limits of the classic format.
inline constexpr std::uint32_t kMaxEntries = 0xFFFF;
inline constexpr std::uint32_t kMaxCommentLength = 0xFFFF;

// Local file header: 30 bytes, then name and extra field.
namespace local {
inline constexpr std::uint32_t kSize = 30;
inline constexpr std::uint32_t kSignature = 0;
inline constexpr std::uint32_t kVersionNeeded = 4;
inline constexpr std::uint32_t kFlags = 6;
inline constexpr std::uint32_t kMethod = 8;
inline constexpr std::uint32_t kTime = 10;
inline constexpr std::uint32_t kDate = 12;
inline constexpr std::uint32_t kCrc32 = 14;
inline constexpr std::uint32_t kCompressedSize = 18;
inline constexpr std::uint32_t kUncompressedSize = 22;
inline constexpr std::uint32_t kNameLength = 26;
inline constexpr std::uint32_t kExtraLength = 28;
}  // namespace local

// Central directory file header: 46 bytes, then name, extra field and comment.
namespace central {
inline constexpr std::uint32_t kSize = 46;
inline constexpr std::uint32_t kSignature = 0;
inline constexpr std::uint32_t kVersionMadeBy = 4;
inline constexpr std::uint32_t kVersionNeeded = 6;
inline constexpr std::uint32_t kFlags = 8;
inline constexpr std::uint32_t kMethod = 10;
inline constexpr std::uint32_t kTime = 12;
inline constexpr std::uint32_t kDate = 14;
inline constexpr std::uint32_t kCrc32 = 16;
inline constexpr std::uint32_t kCompressedSize = 20;
inline constexpr std::uint32_t kUncompressedSize = 24;
inline constexpr std::uint32_t kNameLength = 28;
inline constexpr std::uint32_t kExtraLength = 30;
inline constexpr std::uint32_t kCommentLength = 32;
inline constexpr std::uint32_t kDiskNumberStart = 34;
inline constexpr std::uint32_t kInternalAttributes = 36;
inline constexpr std::uint32_t kExternalAttributes = 38;
inline constexpr std::uint32_t kLocalHeaderOffset = 42;
}  // namespace central

// End of central directory record: 22 bytes, then the archive comment.
namespace end {
inline constexpr std::uint32_t kSize = 22;
inline constexpr std::uint32_t kSignature = 0;
inline constexpr std::uint32_t kDiskNumber = 4;
inline constexpr std::uint32_t kCentralDisk = 6;
inline constexpr std::uint32_t kEntriesOnDisk = 8;
inline constexpr std::uint32_t kEntries = 10;
inline constexpr std::uint32_t kCentralSize = 12;
inline constexpr std::uint32_t kCentralOffset = 16;
inline constexpr std::uint32_t kCommentLength = 20;
}  // namespace end

}  // namespace sfx::zip
