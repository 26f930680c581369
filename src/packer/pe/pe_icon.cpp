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

// A side is one byte on disk, which cannot hold 256, so 0 stands for it: 48 stays 48 and 0 becomes
// 256. IconResources turns 256 back into 0.
std::uint16_t Pixels(std::uint8_t field) { return field == 0 ? 256 : field; }

std::string Images(std::uint64_t count) {
  return std::to_string(count) + (count == 1 ? " image" : " images");
}

// The two kinds of bitmap BitmapProblem accepts: plain pixels, and pixels whose colour layout is
// given by masks after the header.
inline constexpr std::uint32_t kBiRgb = 0, kBiBitfields = 3;
// More pixels on a side than any resource could hold the bits of.
inline constexpr std::uint64_t kMaxSide = 1u << 20;

// Expects the signature to have been matched by the caller. U32 reads little-endian while PNG is
// big-endian, so the two constants are byte-swapped: a length stored as 00 00 00 0D reads as
// 0x0D000000.
std::optional<std::string> PngProblem(const ByteReader& r) {
  // The signature, then the IHDR chunk: length 13, "IHDR", width and height (big-endian).
  if (!r.Holds(0, 24) || r.U32(8) != 0x0D000000 || r.U32(12) != 0x52444849)
    return "is a PNG without its IHDR header";
  // Puts a big-endian number together byte by byte: 00 00 01 00 gives 256. The top byte is widened
  // to unsigned first, because shifting 0x80 or more by 24 as an int would reach the sign bit.
  const auto big = [&](std::uint64_t at) {
    return static_cast<std::uint32_t>(r.U8(at)) << 24 | r.U8(at + 1) << 16 | r.U8(at + 2) << 8 |
           r.U8(at + 3);
  };
  if (big(16) == 0 || big(20) == 0) return "is a PNG of no pixels";
  return std::nullopt;
}

// The caller has made sure that the 40 header bytes are readable. size is that of the whole image,
// which may be longer than what r holds.
std::optional<std::string> BitmapProblem(const ByteReader& r, std::uint64_t size) {
  // The sides are signed on disk, a negative height meaning rows stored top to bottom. Widening to
  // 64 bits lets even the lowest 32-bit value be negated without overflow.
  const std::int64_t width = static_cast<std::int32_t>(r.U32(4));
  const std::int64_t height = static_cast<std::int32_t>(r.U32(8));
  const std::uint16_t bits = r.U16(14);
  const std::uint32_t compression = r.U32(16), colorsUsed = r.U32(32);
  if (r.U16(12) != 1) return std::string("is a bitmap of more than one plane");
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return "is a bitmap of " + std::to_string(bits) + " bits per pixel";
  if (compression != kBiRgb && compression != kBiBitfields)
    return "is a compressed bitmap (compression " + std::to_string(compression) + ")";
  // The height counts the colour image and the mask below it.
  const std::uint64_t w = static_cast<std::uint64_t>(width < 0 ? -width : width);
  // A 32x32 icon stores a height of 64, hence the halving.
  const std::uint64_t h = static_cast<std::uint64_t>(height < 0 ? -height : height) / 2;
  const std::string shown = std::to_string(w) + "x" + std::to_string(h);
  if (w == 0 || h == 0) return "is a bitmap of no pixels (" + shown + ")";
  // Up to 8 bits per pixel need a table of 4-byte colours; a count of 0 means the full table, so 8
  // bits give 256 * 4 = 1024 bytes.
  std::uint64_t palette = bits <= 8 ? (colorsUsed ? colorsUsed : 1u << bits) * 4ull : 0;
  // Three 4-byte colour masks follow the header.
  if (compression == kBiBitfields) palette += 12;
  // Must come before the product below: with both sides at most 2^20, need stays far within 64
  // bits.
  if (w > kMaxSide || h > kMaxSide)
    return "is a bitmap of " + shown + " pixels, but holds " + std::to_string(size) + " bytes";
  // Rows of both the colour image and the 1-bit mask are padded to 4 bytes. At 32x32 and 32 bits:
  // 40 + 0 + 128 * 32 + 4 * 32 = 4264.
  const std::uint64_t need =
      kBitmapInfoHeaderSize + palette + (w * bits + 31) / 32 * 4 * h + (w + 31) / 32 * 4 * h;
  if (need > size)
    return "is a bitmap of " + shown + " pixels, which needs " + std::to_string(need) +
           " bytes, but holds " + std::to_string(size);
  return std::nullopt;
}

}  // namespace

// The result is a phrase starting with "is", so that a caller can put the image's name before it.
// The first bytes alone decide which of the two checks runs.
std::optional<std::string> IconImageProblem(std::span<const std::uint8_t> head,
                                            std::uint64_t size) {
  const ByteReader r(head, "an icon image");
  if (head.size() >= sizeof kPngSignature &&
      std::equal(std::begin(kPngSignature), std::end(kPngSignature), head.begin()))
    return PngProblem(r);
  // A bitmap inside an icon starts straight at its info header, without the header of a .bmp file;
  // the first field is that header's own size.
  if (!r.Holds(0, kBitmapInfoHeaderSize) || r.U32(0) != kBitmapInfoHeaderSize)
    return std::string("is neither a PNG nor a bitmap");
  return BitmapProblem(r, size);
}

std::vector<IconImage> ReadIconFile(const fs::path& file) {
  InputFile in(file);
  const std::string named = "the icon " + ShowPath(file);
  // Checked before the buffer is allocated, so a huge file costs no memory.
  if (in.Size() > kMaxIconFile) Fail(named + " is too large for an icon file");
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(in.Size()));
  in.ReadAt(0, bytes);
  const ByteReader r(bytes, named);
  if (bytes.size() < ico::kHeaderSize) Fail(named + " is cut short: it has no icon directory");
  if (r.U16(0) != 0 || r.U16(2) != ico::kTypeIcon)
    Fail(named + " is not an icon file (its header is not that of an .ico)");
  const std::uint16_t count = r.U16(4);
  if (count == 0) Fail(named + " holds no images");
  if (count > kMaxIconImages)
    Fail(named + " holds " + Images(count) + "; an icon may hold at most " +
         std::to_string(kMaxIconImages));
  // The message counts the whole entries present: a file of 46 bytes has (46 - 6) / 16 = 2.
  if (!r.Holds(ico::kHeaderSize, static_cast<std::uint64_t>(count) * ico::kEntrySize))
    Fail(named + " claims " + Images(count) + ", but its directory is cut short after " +
         std::to_string((bytes.size() - ico::kHeaderSize) / ico::kEntrySize));
  std::vector<IconImage> images;
  std::uint64_t total = 0;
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
    // No image may start inside the directory. With a count of 3 the directory ends at 6 + 48 =
    // 54, so an image at 38 shows that only two entries are there.
    if (offset < ico::kHeaderSize + static_cast<std::uint64_t>(count) * ico::kEntrySize)
      Fail(named + " claims " + Images(count) +
           ", but its directory runs into the images' data (it holds fewer)");
    if (!r.Holds(offset, size))
      Fail(named + " is cut short: " + which + " lies past the end of the file");
    const auto data = r.Bytes(offset, size);
    image.png = data.size() >= sizeof kPngSignature &&
                std::equal(std::begin(kPngSignature), std::end(kPngSignature), data.begin());
    if (const auto problem = IconImageProblem(data, data.size()))
      Fail(named + ": " + which + " " + *problem + ", so Windows shows no icon");
    // Entries sharing the same bytes are each added in full, since IconResources makes a separate
    // resource for each entry.
    total += size;
    if (total > kMaxIconImageBytes)
      Fail(named + "'s images come to more than " + std::to_string(kMaxIconImageBytes >> 20) +
           " MiB, counted once for each entry; an icon holds far less");
    // bytes stays empty: the path and range stand in for it, and a set path is what makes Size()
    // return size.
    image.file = file;
    image.offset = offset;
    image.size = size;
    images.push_back(std::move(image));
  }
  return images;
}

// Items come out in image order with the group last. Numbers are 16 bits wide, so firstId +
// images.size() - 1 must not pass 65535.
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
    dir.U32(static_cast<std::uint32_t>(image.Size()));
    // The 2-byte number takes the place of the 4-byte file offset of an .ico entry, which is why a
    // group entry is 14 bytes and not 16.
    dir.U16(id);
    ResourceItem item;
    item.type = ResourceId::Number(kRtIcon);
    item.name = ResourceId::Number(id);
    item.language = language;
    // An empty path means the image is held in memory; otherwise only its place in the file is
    // recorded, and no image data is read here.
    if (image.file.empty()) {
      item.data.bytes = image.bytes;
    } else {
      item.data.where = ResourceData::Where::kFile;
      item.data.file = image.file;
      item.data.offset = image.offset;
    }
    item.data.size = image.Size();
    items.push_back(std::move(item));
  }
  ResourceItem g;
  g.type = ResourceId::Number(kRtGroupIcon);
  g.name = group;
  g.language = language;
  g.data.bytes = std::move(dir.Data());
  // Taken from the item after the move, as the writer's buffer has been given away.
  g.data.size = g.data.bytes.size();
  items.push_back(std::move(g));
  return items;
}

// Entry i starts at 6 + 14 * i, so the second is at 20. A count of 0 gives an empty list, and
// bytes after the last entry are ignored.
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
