// The .ico layout (a directory of 16-byte entries, each pointing at an image in the file)
// and the group icon resource (the same entries, 14 bytes each, naming RT_ICON numbers).
#include "packer/pe/pe_icon.h"

#include <algorithm>

#include "packer/base/byte_io.h"
#include "packer/base/error.h"

namespace sfx::pack {

namespace {

namespace ico {
inline constexpr std::uint32_t kHeaderSize = 6;
inline constexpr std::uint32_t kEntrySize = 16;
inline constexpr std::uint16_t kTypeIcon = 1;
inline constexpr std::uint32_t kGroupEntrySize = 14;
}  // namespace ico

inline constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
inline constexpr std::uint32_t kBitmapInfoHeaderSize = 40;
// Icons are kilobytes; this bounds what the packer reads into memory for one.
inline constexpr std::uint64_t kMaxIconFile = 64ull << 20;

std::uint16_t Pixels(std::uint8_t field) { return field == 0 ? 256 : field; }

std::string Images(std::uint64_t count) {
  return std::to_string(count) + (count == 1 ? " image" : " images");
}

}  // namespace

std::vector<IconImage> ReadIconFile(const fs::path& file) {
  InputFile in(file);
  const std::string named = "the icon " + ShowPath(file);
  if (in.Size() > kMaxIconFile) Fail(named + " is too large for an icon file");
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(in.Size()));
  in.ReadAt(0, bytes);
  const ByteReader r(bytes, named);
  if (bytes.size() < ico::kHeaderSize) Fail(named + " is cut short: it has no icon directory");
  if (r.U16(0) != 0 || r.U16(2) != ico::kTypeIcon)
    Fail(named + " is not an icon file (its header is not that of an .ico)");
  const std::uint16_t count = r.U16(4);
  if (count == 0) Fail(named + " holds no images");
  if (!r.Holds(ico::kHeaderSize, static_cast<std::uint64_t>(count) * ico::kEntrySize))
    Fail(named + " claims " + Images(count) + ", but its directory is cut short after " +
         std::to_string((bytes.size() - ico::kHeaderSize) / ico::kEntrySize));
  std::vector<IconImage> images;
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::uint64_t at = ico::kHeaderSize + static_cast<std::uint64_t>(i) * ico::kEntrySize;
    IconImage image;
    image.width = Pixels(r.U8(at));
    image.height = Pixels(r.U8(at + 1));
    image.colorCount = r.U8(at + 2);
    image.planes = r.U16(at + 4);
    image.bitCount = r.U16(at + 6);
    const std::uint32_t size = r.U32(at + 8), offset = r.U32(at + 12);
    const std::string which = "image " + std::to_string(i + 1) + " of " + std::to_string(count);
    if (size == 0) Fail(named + ": " + which + " is empty");
    if (offset < ico::kHeaderSize + static_cast<std::uint64_t>(count) * ico::kEntrySize)
      Fail(named + " claims " + Images(count) +
           ", but its directory runs into the images' data (it holds fewer)");
    if (!r.Holds(offset, size))
      Fail(named + " is cut short: " + which + " lies past the end of the file");
    const auto data = r.Bytes(offset, size);
    image.png = data.size() >= sizeof kPngSignature &&
                std::equal(std::begin(kPngSignature), std::end(kPngSignature), data.begin());
    if (!image.png && (data.size() < kBitmapInfoHeaderSize ||
                       ByteReader(data, which).U32(0) != kBitmapInfoHeaderSize))
      Fail(named + ": " + which + " is neither a PNG nor a bitmap");
    image.bytes.assign(data.begin(), data.end());
    images.push_back(std::move(image));
  }
  return images;
}

std::vector<ResourceItem> IconResources(const std::vector<IconImage>& images, std::uint16_t firstId,
                                        const ResourceId& group, std::uint32_t language) {
  std::vector<ResourceItem> items;
  ByteWriter dir;
  dir.U16(0);
  dir.U16(ico::kTypeIcon);
  dir.U16(static_cast<std::uint16_t>(images.size()));
  for (std::size_t i = 0; i < images.size(); ++i) {
    const IconImage& image = images[i];
    const auto id = static_cast<std::uint16_t>(firstId + i);
    dir.U8(static_cast<std::uint8_t>(image.width == 256 ? 0 : image.width));
    dir.U8(static_cast<std::uint8_t>(image.height == 256 ? 0 : image.height));
    dir.U8(image.colorCount);
    dir.U8(0);
    dir.U16(image.planes);
    dir.U16(image.bitCount);
    dir.U32(static_cast<std::uint32_t>(image.bytes.size()));
    dir.U16(id);
    ResourceItem item;
    item.type = ResourceId::Number(kRtIcon);
    item.name = ResourceId::Number(id);
    item.language = language;
    item.data.bytes = image.bytes;
    item.data.size = image.bytes.size();
    items.push_back(std::move(item));
  }
  ResourceItem g;
  g.type = ResourceId::Number(kRtGroupIcon);
  g.name = group;
  g.language = language;
  g.data.bytes = std::move(dir.Data());
  g.data.size = g.data.bytes.size();
  items.push_back(std::move(g));
  return items;
}

std::vector<GroupIconEntry> DecodeGroupIcon(std::span<const std::uint8_t> bytes) {
  const ByteReader r(bytes, "the group icon");
  if (r.U16(0) != 0 || r.U16(2) != ico::kTypeIcon) Fail("the group icon has a wrong header");
  const std::uint16_t count = r.U16(4);
  std::vector<GroupIconEntry> entries;
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::uint64_t at =
        ico::kHeaderSize + static_cast<std::uint64_t>(i) * ico::kGroupEntrySize;
    GroupIconEntry e;
    e.width = Pixels(r.U8(at));
    e.height = Pixels(r.U8(at + 1));
    e.colorCount = r.U8(at + 2);
    e.planes = r.U16(at + 4);
    e.bitCount = r.U16(at + 6);
    e.size = r.U32(at + 8);
    e.id = r.U16(at + 12);
    entries.push_back(e);
  }
  return entries;
}

}  // namespace sfx::pack
