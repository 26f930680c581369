// The byte layouts of .ico, bitmap, PNG and .res inputs, written out for the tests.
#include "resource_fixtures.h"

#include "packer/pe/pe_version.h"

namespace sfx::pack::test {

// Binary inputs are put together as strings by appending little-endian fields, so a result may
// hold NUL bytes and its length is size(), not strlen. Ico takes finished images, such as those of
// Bitmap and Png, and places its directory before them. Res joins finished entries from ResEntry,
// which pads each to four bytes so that the next one starts aligned.
std::string Le16(std::uint16_t v) { return {char(v & 0xFF), char(v >> 8)}; }
std::string Le32(std::uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

std::string Bitmap(int size, std::uint8_t fill) {
  // The mask has one bit a pixel and each row is rounded up to 32 bits: 48 pixels give (48 + 31) /
  // 32 = 2 words, so 8 bytes.
  const std::uint32_t maskRow = (static_cast<std::uint32_t>(size) + 31) / 32 * 4;
  // BITMAPINFOHEADER: the height counts the colour image and the mask.
  std::string out = Le32(40) + Le32(size) + Le32(2 * size) + Le16(1) + Le16(32) + Le32(0) +
                    Le32(0) + Le32(0) + Le32(0) + Le32(0) + Le32(0);
  out += std::string(4u * size * size, char(fill));
  return out + std::string(maskRow * size, '\0');
}

std::string Png(std::uint8_t fill, int size) {
  // PNG numbers are big-endian: Le32(0x0D000000) writes 00 00 00 0D, the IHDR length of 13, and a
  // size of 256 becomes 0, 0, 1, 0. Filler stands where the checksum and image data would be, so
  // this suits code that reads the header, not a decoder.
  return std::string("\x89PNG\r\n\x1a\n", 8) + Le32(0x0D000000) + "IHDR" +
         std::string{0, 0, char(size >> 8), char(size), 0, 0, char(size >> 8), char(size)} +
         std::string{8, 6, 0, 0, 0} + std::string(40, char(fill));
}

std::string Ico(const std::vector<IcoImage>& images, int claim) {
  std::string out = Le16(0) + Le16(1) + Le16(claim < 0 ? images.size() : claim);
  // Image data starts after the 6-byte header and one 16-byte directory entry per image, at 38 for
  // two images. It follows the real count even when claim differs.
  std::uint32_t at = 6 + 16 * images.size();
  for (const IcoImage& i : images) {
    const char px = char(i.size == 256 ? 0 : i.size);
    out += std::string{px, px, 0, 0} + Le16(1) + Le16(32) + Le32(i.bytes.size()) + Le32(at);
    at += i.bytes.size();
  }
  // The images must follow in directory order, as the offsets above were summed that way.
  for (const IcoImage& i : images) out += i.bytes;
  return out;
}

namespace {

std::string ResIdBytes(const ResId& id) {
  if (id.name.empty()) return Le16(0xFFFF) + Le16(id.number);
  std::string out;
  for (char16_t c : id.name) out += Le16(c);
  return out + Le16(0);
}

}  // namespace

std::string ResEntry(const ResId& type, const ResId& name, const std::string& data,
                     std::uint16_t language) {
  // The two size fields written later take 8 bytes and count towards the alignment. With two
  // numeric ids the header is 8 bytes here and 24 once complete, so its size field says 32.
  std::string header = ResIdBytes(type) + ResIdBytes(name);
  while ((8 + header.size()) % 4) header += '\0';
  header += Le32(0) + Le16(0x30) + Le16(language) + Le32(0) + Le32(0);
  // The data size leaves out the padding that follows the data.
  std::string out = Le32(data.size()) + Le32(8 + header.size()) + header + data;
  while (out.size() % 4) out += '\0';
  return out;
}

std::string VersionBytes(const std::string& fileVersion, const std::string& productName,
                         std::uint16_t language) {
  VersionInfo info;
  info.fileVersion = ParseVersionNumber(fileVersion, "version");
  info.productVersion = info.fileVersion;
  info.strings = {{"ProductName", productName}};
  info.language = language;
  const std::vector<std::uint8_t> bytes = EncodeVersionResource(info);
  return std::string(bytes.begin(), bytes.end());
}

std::string Res(const std::vector<std::string>& entries) {
  std::string out = ResEntry({0}, {0}, "", 0);
  for (const std::string& e : entries) out += e;
  return out;
}

}  // namespace sfx::pack::test
