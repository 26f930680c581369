// Small inputs for the packer's PE tests, built byte by byte: .ico files and their images,
// .res files and their entries, each as the text WriteFile takes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sfx::pack::test {

std::string Le16(std::uint16_t v);
std::string Le32(std::uint32_t v);

// A whole 32-bit bitmap icon image of size x size pixels: header, pixels, AND mask.
std::string Bitmap(int size, std::uint8_t fill);
// A PNG stream: the signature and an IHDR chunk of size x size, then filler.
std::string Png(std::uint8_t fill, int size = 256);

struct IcoImage {
  int size;  // pixels; 256 is written as 0
  std::string bytes;
};
// An .ico; claim overrides the image count in its header.
std::string Ico(const std::vector<IcoImage>& images, int claim = -1);

// A .res type or name: a number, or a name when given as text.
struct ResId {
  ResId(std::uint16_t n, std::u16string text = {}) : number(n), name(std::move(text)) {}
  std::uint16_t number;
  std::u16string name;
};
std::string ResEntry(const ResId& type, const ResId& name, const std::string& data,
                     std::uint16_t language = 0x0409);
// The bytes of an RT_VERSION resource giving fileVersion ("1.2.3.4") and one string,
// ProductName, in a string table of that language.
std::string VersionBytes(const std::string& fileVersion, const std::string& productName,
                         std::uint16_t language = 0x0409);

// A .res file: the empty entry that opens it, then the entries.
std::string Res(const std::vector<std::string>& entries);

}  // namespace sfx::pack::test
