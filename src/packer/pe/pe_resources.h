// The resource tree of a PE image (type, name, language, data) read from a file, and laid
// out anew as the bytes of a resource section. Data is never loaded: each item says where
// its bytes are (in the stub, in memory, or in a file), so a payload of gigabytes streams.
#pragma once

#include <compare>
#include <cstdint>
#include <span>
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
// The order a resource table needs: names first, ascending by their UTF-16 units compared
// exactly, then numbers ascending. The loader upper-cases the name it is asked for and
// binary-searches each table in this order, so only names stored upper-case are ever found.
bool ResourceIdLess(const ResourceId& a, const ResourceId& b);
// The name as the loader looks it up: every unit upper-cased (numbers as they are).
ResourceId LookupForm(const ResourceId& id);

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

// Two ids are one entry of a table when their numbers or their units are equal.
bool SameResourceId(const ResourceId& a, const ResourceId& b);
// The items of the given type and name as Windows finds them in the tables of an image
// (items in table order, as ReadResources gives them): the query upper-cased, each table
// binary-searched as the loader does; empty when the loader finds nothing.
std::span<const ResourceItem> FindResourceLanguages(const std::vector<ResourceItem>& items,
                                                    const ResourceId& type, const ResourceId& name);
// The language FindResource takes when it is asked for none, on a Windows whose user and
// system languages are English (United States): neutral (0), then 0x0409, then English
// (0x0009), then the table's first.
const ResourceItem* PickLanguage(std::span<const ResourceItem> languages);
// What FindResourceLanguages finds, in the language PickLanguage takes; or nullptr.
const ResourceItem* FindResource(const std::vector<ResourceItem>& items, const ResourceId& type,
                                 const ResourceId& name);
// Each resource of items (in table order) that Windows cannot find by its own type and name,
// with why: one line each.
std::vector<std::string> UnreachableResources(const std::vector<ResourceItem>& items);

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
