// The .res layout: DataSize and HeaderSize, then type and name (0xFFFF and a number, or a
// NUL-terminated UTF-16 string), padding to 32 bits, DataVersion, MemoryFlags, LanguageId,
// Version and Characteristics; the data follows the header and the next entry starts on a
// 32-bit boundary. The file opens with an empty entry that marks it as 32-bit.
#include "packer/pe/res_file.h"

#include "packer/base/byte_io.h"
#include "packer/base/error.h"
#include "packer/pe/pe_compose.h"

namespace sfx::pack {

namespace {

inline constexpr std::uint16_t kNumberedId = 0xFFFF;
inline constexpr std::uint32_t kMinHeaderSize = 32;
inline constexpr std::uint32_t kTailSize = 16;  // DataVersion to Characteristics
// Resource files carry icons, bitmaps and texts; this bounds the directory the packer reads.
inline constexpr std::uint64_t kMaxHeaderBytes = 64ull << 20;

// A name as the resource compiler stores it: upper-cased, since Windows upper-cases the name
// it is asked for and compares exactly. A name led by '#' is one FindResource reads as a
// number, so no call can ask for it.
ResourceId StoredId(ResourceId id, const std::string& named) {
  if (!id.isName) return id;
  if (!id.name.empty() && id.name.front() == u'#')
    Fail(named + " holds a resource named \"" + id.Show() +
         "\": Windows reads a name that starts with # as a number, so it cannot be found");
  if (id.name.empty()) Fail(named + " holds a resource with an empty name");
  return LookupForm(id);
}

}  // namespace

std::vector<ResourceItem> ReadResFile(const fs::path& file) {
  InputFile in(file);
  const std::string named = "the resource file " + ShowPath(file);
  std::vector<ResourceItem> items;
  for (std::uint64_t at = 0; at < in.Size();) {
    if (in.Size() - at < 8) Fail(named + " is cut short");
    std::uint8_t sizes[8];
    in.ReadAt(at, sizes);
    const ByteReader s(sizes, named);
    const std::uint32_t dataSize = s.U32(0), headerSize = s.U32(4);
    if (headerSize < kMinHeaderSize || headerSize > kMaxHeaderBytes || headerSize % 4 != 0)
      Fail(named + " is not a compiled resource file (an entry's header size is " +
           std::to_string(headerSize) + ")");
    if (in.Size() - at < static_cast<std::uint64_t>(headerSize) + dataSize)
      Fail(named + " is cut short: an entry's data lies past the end of the file");
    std::vector<std::uint8_t> header(headerSize);
    in.ReadAt(at, header);
    const ByteReader h(header, named);
    std::uint64_t field = 8;
    auto id = [&]() {
      if (h.U16(field) == kNumberedId) {
        const std::uint16_t number = h.U16(field + 2);
        field += 4;
        return ResourceId::Number(number);
      }
      std::u16string name;
      for (char16_t c; (c = h.U16(field)) != 0; field += 2) name.push_back(c);
      field += 2;
      return ResourceId::Name(std::move(name));
    };
    ResourceItem item;
    item.type = StoredId(id(), named);
    item.name = StoredId(id(), named);
    field = AlignUp(field, 4);
    if (field + kTailSize > headerSize) Fail(named + " has an entry whose header is cut short");
    item.language = h.U16(field + 6);
    item.data.where = ResourceData::Where::kFile;
    item.data.file = file;
    item.data.offset = at + headerSize;
    item.data.size = dataSize;
    const bool empty = !item.type.isName && item.type.number == 0 && dataSize == 0;
    if (!empty) {
      for (const ResourceItem& other : items)
        if (SameResourceId(other.type, item.type) && SameResourceId(other.name, item.name) &&
            other.language == item.language)
          Fail(named + " holds resource " + ShowResource(item.type, item.name) +
               " twice (names count upper-cased, as Windows looks them up)");
      items.push_back(std::move(item));
    }
    at = AlignUp(at + headerSize + dataSize, 4);
  }
  if (items.empty()) Fail(named + " holds no resources");
  return items;
}

}  // namespace sfx::pack
