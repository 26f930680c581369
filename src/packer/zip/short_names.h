// MS-DOS short names (8.3) as NTFS makes them where a volume keeps them: a name that does not
// fit 8.3 also answers to STEM~N.EXT. An archive entry named so can land on another entry's
// file, so the packer compares them.
#pragma once

#include <optional>
#include <string>

namespace sfx::pack {

// STEM.EXT that a short name of component starts from ("longfilename.txt" -> "LONGFI.TXT"),
// when the component gets a short name at all (it does not fit 8.3 as it stands).
std::optional<std::u16string> ShortNameBase(const std::u16string& component);

// The same STEM.EXT when component is itself shaped like a short name ("LONGFI~1.TXT").
std::optional<std::u16string> AliasBase(const std::u16string& component);

}  // namespace sfx::pack
