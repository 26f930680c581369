// The resource tree of a PE image (type, name, language, data) read from a file, and laid
// out anew as the bytes of a resource section. Data is never loaded: each item says where
// its bytes are (in the stub, in memory, or in a file), so a payload of gigabytes streams.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <vector>

#include "packer/base/file_io.h"
#include "packer/pe/pe_image.h"

namespace sfx::pack {

// A resource type or name: a number, or a string (kept as the image spells it).
struct ResourceId {
  bool isName = false;
  std::uint16_t number = 0;
  std::u16string name;

  static ResourceId Number(std::uint16_t n) { return ResourceId{false, n, {}}; }
  static ResourceId Name(std::u16string s) { return ResourceId{true, 0, std::move(s)}; }
  bool operator==(const ResourceId&) const = default;
  std::string Show() const;
};
// The order a resource table needs: names first (by their units, upper-cased ASCII), then
// numbers ascending, so that the loader's binary search finds every entry.
bool ResourceIdLess(const ResourceId& a, const ResourceId& b);

struct ResourceData {
  enum class Where { kFile, kMemory } where = Where::kMemory;
  fs::path file;  // kFile: the bytes are [offset, offset + size) of this file
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::vector<std::uint8_t> bytes;  // kMemory
};

struct ResourceItem {
  ResourceId type;
  ResourceId name;
  std::uint32_t language = 0;
  std::uint32_t codePage = 0;
  ResourceData data;
};

// Reads every resource of image; an image without resources gives none. A malformed tree
// (an offset outside the section, data outside the file, a table nested too deep) fails.
std::vector<ResourceItem> ReadResources(const PeImage& image, const fs::path& file, InputFile& in,
                                        const std::string& what);

// Resource names match as the loader matches them: strings without regard to ASCII case.
bool SameResourceId(const ResourceId& a, const ResourceId& b);
// The first item of the given type and name, or nullptr.
const ResourceItem* FindResource(const std::vector<ResourceItem>& items, const ResourceId& type,
                                 const ResourceId& name);

// A laid-out resource section: the directory (tables, names and data entries) as bytes,
// then each item's data at its offset.
struct ResourceLayout {
  std::vector<std::uint8_t> directory;
  std::vector<std::uint64_t> dataOffsets;  // per item, from the section start
  std::uint64_t size = 0;                  // the whole section's content
};
// Sorts items into table order and lays them out for a section at sectionRva.
ResourceLayout LayOutResources(std::vector<ResourceItem>& items, std::uint32_t sectionRva);

}  // namespace sfx::pack
