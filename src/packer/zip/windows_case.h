// Letter case as Windows file systems see it: two names are one name when their UTF-16
// units, each upper-cased by the simple Unicode mapping, are equal. This covers all of
// Unicode's cased letters (Ü/ü, Ω/ω, Д/д), not only A-Z.
#pragma once

#include <string>
#include <string_view>

namespace sfx::pack {

// The unit's simple uppercase mapping; the unit itself where it has none.
char16_t WindowsUpper(char16_t unit);

// The name with every unit upper-cased: the key under which a file system finds it.
std::u16string WindowsCaseKey(std::u16string_view name);

}  // namespace sfx::pack
