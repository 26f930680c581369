// A PE32 or PE32+ image as read from a file: its headers, section table and data
// directories, every field checked against the file before it is used.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "packer/base/file_io.h"

namespace sfx::pack {

struct PeSection {
  std::string name;  // up to 8 bytes, NULs dropped
  std::uint32_t virtualSize = 0;
  std::uint32_t virtualAddress = 0;
  std::uint32_t rawSize = 0;
  std::uint32_t rawOffset = 0;
  std::uint32_t characteristics = 0;
};

struct PeDirectory {
  std::uint32_t address = 0;  // an RVA, except for the certificate table (a file offset)
  std::uint32_t size = 0;
};

class PeImage {
 public:
  // Reads and checks the headers of file; what names the file's role in messages ("stub").
  static PeImage Read(InputFile& file, const std::string& what);

  bool IsPe32Plus() const { return m_pe32Plus; }
  std::uint16_t Machine() const { return m_machine; }
  std::uint32_t FileAlignment() const { return m_fileAlignment; }
  std::uint32_t SectionAlignment() const { return m_sectionAlignment; }
  std::uint32_t SizeOfHeaders() const { return m_sizeOfHeaders; }
  std::uint32_t SizeOfImage() const { return m_sizeOfImage; }
  std::uint64_t FileSize() const { return m_fileSize; }
  const std::vector<PeSection>& Sections() const { return m_sections; }
  PeDirectory Directory(std::uint32_t index) const;
  std::uint32_t DirectoryCount() const { return static_cast<std::uint32_t>(m_directories.size()); }

  // The first SizeOfHeaders bytes, and where fields live in them.
  const std::vector<std::uint8_t>& Headers() const { return m_headers; }
  std::uint32_t OptionalHeaderOffset() const { return m_optionalOffset; }
  std::uint32_t SectionTableOffset() const { return m_sectionTableOffset; }
  std::uint32_t DirectoryOffset(std::uint32_t index) const;
  std::uint32_t NumberOfSectionsOffset() const;

  // The file offset of [rva, rva + size) when the whole range lies in one section's raw
  // data; nothing otherwise.
  std::optional<std::uint64_t> FileOffsetOf(std::uint32_t rva, std::uint32_t size) const;
  // The section whose virtual range holds rva.
  const PeSection* SectionAt(std::uint32_t rva) const;

 private:
  void ReadOptionalHeader(const std::string& what);
  void ReadSections(const std::string& what);

  bool m_pe32Plus = false;
  std::uint16_t m_machine = 0;
  std::uint32_t m_fileAlignment = 0;
  std::uint32_t m_sectionAlignment = 0;
  std::uint32_t m_sizeOfHeaders = 0;
  std::uint32_t m_sizeOfImage = 0;
  std::uint64_t m_fileSize = 0;
  std::uint32_t m_peOffset = 0;
  std::uint32_t m_optionalOffset = 0;
  std::uint32_t m_optionalSize = 0;
  std::uint32_t m_sectionTableOffset = 0;
  std::vector<std::uint8_t> m_headers;
  std::vector<PeDirectory> m_directories;
  std::vector<PeSection> m_sections;
};

// An address or file offset as messages name it: "0x" and at least eight hex digits.
std::string HexAddress(std::uint64_t value);

// What the loader refuses in the headers of image, one line each: a section whose address or
// file offset is off its alignment, sections that overlap once aligned, a first section over
// the headers, a SizeOfImage that ends before the sections do.
std::vector<std::string> SectionTableProblems(const PeImage& image);

inline std::uint64_t AlignUp(std::uint64_t value, std::uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

}  // namespace sfx::pack
