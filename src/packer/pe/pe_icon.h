// Icons for a packed executable: an .ico file read and checked, each of its images made an
// RT_ICON resource and the directory an RT_GROUP_ICON that names them by number; and a group
// read back for info.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "packer/base/file_io.h"
#include "packer/pe/pe_resources.h"

namespace sfx::pack {

inline constexpr std::uint16_t kRtIcon = 3;
inline constexpr std::uint16_t kRtGroupIcon = 14;

struct IconImage {
  std::uint16_t width = 0;  // in pixels: 256 where the directory says 0
  std::uint16_t height = 0;
  std::uint8_t colorCount = 0;
  std::uint16_t planes = 0;
  std::uint16_t bitCount = 0;
  bool png = false;                 // a PNG stream, carried as it is
  std::vector<std::uint8_t> bytes;  // the image exactly as its source holds it, or:
  // in the .ico file, [offset, offset + size): entries that share bytes are not copied apart.
  fs::path file;
  std::uint64_t offset = 0;
  std::uint32_t size = 0;
  std::uint64_t Size() const { return file.empty() ? bytes.size() : size; }
};

// Why Windows cannot make an icon of an image whose first bytes are head and whose whole
// size is size (a PNG without its IHDR, a bitmap of a kind or size it does not hold);
// nothing when it can. head holds at least the first kImageHeadBytes bytes or all of them.
inline constexpr std::size_t kImageHeadBytes = 64;
std::optional<std::string> IconImageProblem(std::span<const std::uint8_t> head, std::uint64_t size);

// More images than any icon needs (one per size and colour depth), and more bytes than any
// holds: beyond these an .ico is refused, so that entries pointing at one image many times
// cannot make a setup of gigabytes.
inline constexpr std::size_t kMaxIconImages = 256;
inline constexpr std::uint64_t kMaxIconImageBytes = 64ull << 20;

// Reads an .ico file; anything that is not a whole icon fails with one line naming the file
// and the problem.
std::vector<IconImage> ReadIconFile(const fs::path& file);

// RT_ICON firstId, firstId + 1, ... and the RT_GROUP_ICON group listing them.
std::vector<ResourceItem> IconResources(const std::vector<IconImage>& images, std::uint16_t firstId,
                                        const ResourceId& group, std::uint32_t language);

struct GroupIconEntry {
  std::uint16_t width = 0, height = 0, bitCount = 0;
  std::uint8_t colorCount = 0;
  std::uint16_t planes = 0;
  std::uint32_t size = 0;
  std::uint16_t id = 0;
};
// The entries of an RT_GROUP_ICON; a malformed one fails.
std::vector<GroupIconEntry> DecodeGroupIcon(std::span<const std::uint8_t> bytes);

}  // namespace sfx::pack
