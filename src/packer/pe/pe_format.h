// The parts of the PE/COFF image format the resource writer reads and changes, each field
// offset and magic number named once.
#pragma once

#include <cstdint>

namespace sfx::pack::pe {

inline constexpr std::uint16_t kDosMagic = 0x5A4D;         // "MZ"
inline constexpr std::uint32_t kDosLfanewOffset = 0x3C;    // e_lfanew
inline constexpr std::uint32_t kPeSignature = 0x00004550;  // "PE\0\0"

// COFF file header, after the signature.
namespace coff {
inline constexpr std::uint32_t kSize = 20;
inline constexpr std::uint32_t kMachine = 0;
inline constexpr std::uint32_t kNumberOfSections = 2;
inline constexpr std::uint32_t kSizeOfOptionalHeader = 16;
}  // namespace coff

inline constexpr std::uint16_t kMachineI386 = 0x014C;
inline constexpr std::uint16_t kMachineAmd64 = 0x8664;

// Optional header; offsets are the same in PE32 and PE32+ up to the checksum.
namespace opt {
inline constexpr std::uint16_t kMagicPe32 = 0x10B;
inline constexpr std::uint16_t kMagicPe32Plus = 0x20B;
inline constexpr std::uint32_t kMagic = 0;
inline constexpr std::uint32_t kSizeOfInitializedData = 8;
inline constexpr std::uint32_t kAddressOfEntryPoint = 16;
inline constexpr std::uint32_t kSectionAlignment = 32;
inline constexpr std::uint32_t kFileAlignment = 36;
inline constexpr std::uint32_t kSizeOfImage = 56;
inline constexpr std::uint32_t kSizeOfHeaders = 60;
inline constexpr std::uint32_t kCheckSum = 64;
inline constexpr std::uint32_t kNumberOfRvaAndSizesPe32 = 92;
inline constexpr std::uint32_t kNumberOfRvaAndSizesPe32Plus = 108;
inline constexpr std::uint32_t kDataDirectoriesPe32 = 96;
inline constexpr std::uint32_t kDataDirectoriesPe32Plus = 112;
inline constexpr std::uint32_t kDataDirectorySize = 8;
}  // namespace opt

// Data directory indexes.
inline constexpr std::uint32_t kDirResource = 2;
inline constexpr std::uint32_t kDirSecurity = 4;  // certificate table: a file offset, not an RVA
inline constexpr std::uint32_t kDirBaseReloc = 5;

// Base relocation blocks: a page's RVA and the block's size, then 16-bit entries.
namespace reloc {
inline constexpr std::uint32_t kPageRva = 0;
inline constexpr std::uint32_t kBlockSize = 4;
inline constexpr std::uint32_t kBlockHeaderSize = 8;
}  // namespace reloc

// Section header.
namespace section {
inline constexpr std::uint32_t kSize = 40;
inline constexpr std::uint32_t kName = 0;
inline constexpr std::uint32_t kNameLength = 8;
inline constexpr std::uint32_t kVirtualSize = 8;
inline constexpr std::uint32_t kVirtualAddress = 12;
inline constexpr std::uint32_t kSizeOfRawData = 16;
inline constexpr std::uint32_t kPointerToRawData = 20;
inline constexpr std::uint32_t kCharacteristics = 36;
}  // namespace section

inline constexpr std::uint32_t kScnCntInitializedData = 0x00000040;
inline constexpr std::uint32_t kScnMemRead = 0x40000000;

// Resource directory: a table header, then its entries; data entries at the leaves.
namespace rsrc {
inline constexpr std::uint32_t kTableSize = 16;
inline constexpr std::uint32_t kNamedEntries = 12;
inline constexpr std::uint32_t kIdEntries = 14;
inline constexpr std::uint32_t kEntrySize = 8;
inline constexpr std::uint32_t kDataEntrySize = 16;
inline constexpr std::uint32_t kHighBit = 0x80000000u;  // name is a string / entry is a table
inline constexpr std::uint32_t kDataAlignment = 8;
inline constexpr int kLevels = 3;  // type, name, language
}  // namespace rsrc

// The page size of every Windows target: a section whose file offset and virtual address
// agree modulo this can be mapped from the file rather than read into memory.
inline constexpr std::uint64_t kPageSize = 4096;

// A 32-bit process rarely finds a gigabyte of contiguous address space for an image.
inline constexpr std::uint64_t kMaxImageSizePe32 = 1ull << 30;
inline constexpr std::uint64_t kMaxImageSizePe32Plus = 0xFFFFFFFFull;

}  // namespace sfx::pack::pe
