// Version information for a packed executable: the numbers and strings a user gives, encoded
// as one RT_VERSION resource in the VS_VERSIONINFO layout Windows reads (the fixed file info,
// a StringFileInfo with one string table, a VarFileInfo with its translation), and decoded
// again for info.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace sfx::pack {

inline constexpr std::uint16_t kRtVersion = 16;
// The one version resource Windows reads (VS_VERSION_INFO in its headers).
inline constexpr std::uint16_t kVersionId = 1;
inline constexpr std::uint16_t kDefaultVersionLanguage = 0x0409;
inline constexpr std::uint16_t kDefaultVersionCodePage = 1200;

struct VersionNumber {
  std::array<std::uint16_t, 4> parts{};
  std::string text;  // as given: the FileVersion and ProductVersion strings
  bool operator==(const VersionNumber&) const = default;
};
// "1", "1.2", "1.2.3" or "1.2.3.4", each part 0 to 65535; option names the option in the
// message of a refusal.
VersionNumber ParseVersionNumber(const std::string& text, const std::string& option);

struct VersionInfo {
  std::optional<VersionNumber> fileVersion;
  std::optional<VersionNumber> productVersion;
  std::vector<std::pair<std::string, std::string>> strings;  // UTF-8 key and value, in order
  std::uint16_t language = kDefaultVersionLanguage;
  std::uint16_t codePage = kDefaultVersionCodePage;
};

std::vector<std::uint8_t> EncodeVersionResource(const VersionInfo& info);

// What a version resource holds, read back; nothing when it is not in the layout above.
struct DecodedVersion {
  std::array<std::uint16_t, 4> fileVersion{};
  std::array<std::uint16_t, 4> productVersion{};
  std::vector<std::pair<std::string, std::string>> strings;
  std::optional<std::uint16_t> language;  // of the string table
  std::optional<std::uint16_t> codePage;
};
// why, when given, is set to the reason when it is not.
std::optional<DecodedVersion> DecodeVersionResource(std::span<const std::uint8_t> bytes,
                                                    std::string* why = nullptr);

std::string VersionText(const std::array<std::uint16_t, 4>& parts);

}  // namespace sfx::pack
