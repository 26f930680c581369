// The uppercase table, generated at build time from the Unicode Character Database.
#include "packer/zip/windows_case.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace sfx::pack {

namespace {

struct UpperPair {
  char16_t unit;
  char16_t upper;
};

// Sorted by unit.
constexpr UpperPair kUpper[] = {
#include "upcase_table.inc"
};

}  // namespace

char16_t WindowsUpper(char16_t unit) {
  if (unit < 0x80) return unit >= u'a' && unit <= u'z' ? unit - (u'a' - u'A') : unit;
  const auto it = std::lower_bound(std::begin(kUpper), std::end(kUpper), unit,
                                   [](const UpperPair& p, char16_t u) { return p.unit < u; });
  return it != std::end(kUpper) && it->unit == unit ? it->upper : unit;
}

std::u16string WindowsCaseKey(std::u16string_view name) {
  std::u16string key(name);
  for (char16_t& c : key) c = WindowsUpper(c);
  return key;
}

}  // namespace sfx::pack
