// Where each field of a packed executable's identity came from (its icon, its version numbers,
// language and strings): the stub, the setup program it runs, an option, a .res file or a
// default. sfxpack build records it in a resource of its own so that info can say it later.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sfx::pack {

// RT_RCDATA, by name: read by sfxpack only, never by the launcher.
inline constexpr char16_t kResIdentitySources[] = u"SFXIDENTITY";

struct IdentitySource {
  std::string field;   // "Icon", "Version", "FileVersion (fixed)", "Language", a string's key
  std::string source;  // "the stub", "the run file setup.exe", "--icon app.ico", ...
  bool operator==(const IdentitySource&) const = default;
};

// One line a field: UTF-8, the field, a tab, the source; a tab or line end in either is
// written as a space, an empty one as "?".
std::vector<std::uint8_t> EncodeIdentitySources(const std::vector<IdentitySource>& sources);
// Nothing when the bytes are not such lines.
std::optional<std::vector<IdentitySource>> DecodeIdentitySources(
    std::span<const std::uint8_t> bytes);

}  // namespace sfx::pack
