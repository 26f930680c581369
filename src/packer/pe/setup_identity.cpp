// A setup program's first RT_GROUP_ICON with the RT_ICON images it names, and the RT_VERSION
// Windows reads, read through the same checked readers as a stub.
#include "packer/pe/setup_identity.h"

#include <algorithm>

#include "packer/base/byte_io.h"
#include "packer/base/error.h"
#include "packer/pe/packed_identity.h"
#include "packer/pe/pe_format.h"
#include "packer/pe/pe_image.h"
#include "packer/pe/pe_resources.h"

namespace sfx::pack {

namespace {

// Icon images and version information are kilobytes; this bounds what one may make the
// packer read into memory.
inline constexpr std::uint64_t kMaxIdentityItem = 16ull << 20;

std::vector<std::uint8_t> ItemBytes(InputFile& in, const ResourceItem& item,
                                    const std::string& what) {
  if (item.data.size > kMaxIdentityItem)
    Fail("the " + what + " holds a resource " + std::to_string(item.data.size) +
         " bytes long where an icon or version is expected");
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(item.data.size));
  in.ReadAt(item.data.offset, bytes);
  return bytes;
}

const ResourceItem* FirstOfType(const std::vector<ResourceItem>& items, std::uint16_t type) {
  // Items come in table order: the first group is the one Explorer shows.
  const auto it = std::find_if(items.begin(), items.end(), [&](const ResourceItem& i) {
    return !i.type.isName && i.type.number == type;
  });
  return it == items.end() ? nullptr : &*it;
}

std::vector<IconImage> IconOf(InputFile& in, const std::vector<ResourceItem>& items,
                              const std::string& what) {
  const ResourceItem* group = FirstOfType(items, kRtGroupIcon);
  if (!group) return {};
  const std::string named = "the " + what + "'s group icon " + group->name.Show();
  std::vector<GroupIconEntry> entries;
  try {
    entries = DecodeGroupIcon(ItemBytes(in, *group, what));
  } catch (const Failure& failure) {
    Fail(named + " is malformed: " + MessageOf(failure));
  }
  if (entries.empty()) Fail(named + " lists no images");
  if (entries.size() > kMaxIconImages)
    Fail(named + " lists " + std::to_string(entries.size()) + " images; an icon may hold at most " +
         std::to_string(kMaxIconImages));
  std::vector<IconImage> images;
  std::uint64_t total = 0;
  for (const GroupIconEntry& e : entries) {
    const ResourceItem* item =
        FindResource(items, ResourceId::Number(kRtIcon), ResourceId::Number(e.id));
    if (!item || item->data.size == 0)
      Fail(named + " names the icon image " + std::to_string(e.id) + ", which is not there");
    IconImage image;
    image.width = e.width;
    image.height = e.height;
    image.colorCount = e.colorCount;
    image.planes = e.planes;
    image.bitCount = e.bitCount;
    total += item->data.size;
    if (total > kMaxIconImageBytes)
      Fail(named + "'s images come to more than " + std::to_string(kMaxIconImageBytes >> 20) +
           " MiB, counted once for each entry; an icon holds far less");
    // Copied: the run file may be a scratch copy, gone before the setup is written.
    image.bytes = ItemBytes(in, *item, what);
    images.push_back(std::move(image));
  }
  return images;
}

// "MZ", and where its header points, "PE\0\0": a PE image, if perhaps a damaged one. A file
// without both (a script, an installer database, an MS-DOS program) is none.
bool HasPeSignature(InputFile& in) {
  std::uint8_t dos[pe::kDosLfanewOffset + 4] = {};
  if (in.Size() < sizeof dos) return false;
  in.ReadAt(0, dos);
  const ByteReader r(dos, "the MS-DOS header");
  const std::uint32_t peAt = r.U32(pe::kDosLfanewOffset);
  std::uint8_t signature[4] = {};
  if (r.U16(0) != pe::kDosMagic || peAt > in.Size() - sizeof signature) return false;
  in.ReadAt(peAt, signature);
  return ByteReader(signature, "the PE signature").U32(0) == pe::kPeSignature;
}

}  // namespace

std::optional<SetupIdentity> ReadSetupIdentity(const fs::path& file, const std::string& what) {
  InputFile in(file);
  if (!HasPeSignature(in)) return std::nullopt;
  const PeImage image = PeImage::Read(in, what);
  const std::vector<ResourceItem> items = ReadResources(image, file, in, what);
  SetupIdentity identity;
  identity.icon = IconOf(in, items, what);
  if (const ResourceItem* version = VersionWindowsReads(items)) {
    identity.version = DecodeVersionResource(ItemBytes(in, *version, what));
    if (!identity.version) Fail("the " + what + "'s version information is malformed");
  }
  return identity;
}

}  // namespace sfx::pack
