// Where the new resource section goes in a copy of a stub. The image keeps one resource
// section: the stub's own is replaced, and a relocation section that follows it moves down
// into its place, so the new section can be the last one and grow with the payload. Only a
// stub laid out otherwise gets the section appended, its old one left unreferenced.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "packer/pe/pe_image.h"

namespace sfx::pack {

struct MovedSection {
  std::size_t from;  // its index in the stub's section table
  std::uint32_t virtualAddress;
  std::uint32_t rawOffset;
};

struct Placement {
  std::size_t index;         // section table slot of the new resource section
  std::size_t sectionCount;  // sections in the written table
  std::uint32_t virtualAddress;
  std::uint64_t rawOffset;
  std::uint64_t keepEnd;                // stub bytes [SizeOfHeaders, keepEnd) are copied unchanged
  std::optional<std::size_t> replaced;  // the stub's resource section, gone from the table
  std::optional<std::size_t> retired;   // the stub's resource section, left where it was
  std::vector<MovedSection> moved;      // sections after the replaced one, in table order
};

// contentEnd: the end of what the stub holds without its certificate table.
Placement PlaceResourceSection(const PeImage& image, InputFile& in, std::uint64_t contentEnd);

// The first file offset at or after from, on the file alignment, that lies at the same place
// in its page as va does.
std::uint64_t PageCongruentOffset(std::uint64_t from, std::uint64_t va, const PeImage& image);

}  // namespace sfx::pack
