// A number with its noun in the number's form: "1 entry", "2 entries", "1 byte", for the
// lines the packer writes for people.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sfx::pack {

inline std::string Counted(std::uint64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

inline std::string EntriesText(std::uint64_t n) { return Counted(n, "entry", "entries"); }
inline std::string BytesText(std::uint64_t n) { return Counted(n, "byte", "bytes"); }

}  // namespace sfx::pack
